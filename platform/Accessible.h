// What a screen reader is told about a widget that draws itself: its name and description on
// the desktop's accessibility bus. The toolkit's accessibility library is reached through the
// toolkit, which has already loaded it (the build needs none of its headers).
#pragma once
#include <string>

namespace platform {

// Sets the accessible name and description of a native widget (a window's handle). Does
// nothing when the library's functions cannot be found.
void SetAccessibleText(void* nativeWidget, const std::string& name, const std::string& description);

}  // namespace platform
