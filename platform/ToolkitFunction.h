// Functions of the libraries the window links (the desktop toolkit, its accessibility library,
// the web engine), found by name in the running program, so that the platform layer uses them
// without building against their headers.
#pragma once
#include <dlfcn.h>

namespace platform {

// The function of that name as a pointer of type Fn; null when it is not there.
template <typename Fn>
Fn ToolkitFunction(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

} // namespace platform
