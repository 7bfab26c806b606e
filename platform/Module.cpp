#include "platform/Module.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/DesktopPaths.h"

namespace platform {

namespace {

std::mutex& ModuleMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& ModuleFolderOverride() {
    static std::string folder;
    return folder;
}

std::string ModuleFolder() {
    std::string folder = ModuleFolderOverride();
    if (folder.empty()) return ExecutableFolder();
    if (folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

void* FindModuleSymbol(const std::string& fileName, const char* symbol, std::string& error) {
    std::lock_guard<std::mutex> guard(ModuleMutex());
    const std::string path = ModuleFolder() + fileName;
    // Never unloaded: the library may register types and leave objects the program still holds.
    // Bound at once, so that a library missing a symbol fails here instead of at its first call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : path + ": cannot be loaded";
        return nullptr;
    }
    void* address = ::dlsym(handle, symbol);
    if (address == nullptr) error = path + ": no " + symbol;
    return address;
}

void SetModuleFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(ModuleMutex());
    ModuleFolderOverride() = folder;
}

} // namespace platform
