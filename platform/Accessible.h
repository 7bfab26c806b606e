// What a screen reader is told about a widget that draws itself: its name and description on
// the desktop's accessibility bus. The toolkit's accessibility library is reached through the
// toolkit, which has already loaded it (the build needs none of its headers).
#pragma once
#include <string>

namespace platform {

// Sets the accessible name and description of a native widget (a window's handle). Does
// nothing when the library's functions cannot be found.
void SetAccessibleText(void* nativeWidget, const std::string& name, const std::string& description);

// Sets the accessible name of a column's header in a native tree or list view (the view's
// column object), so that a header that shows only a picture, or none, is still read by name.
// Nothing on screen changes.
void SetColumnHeaderName(void* nativeColumn, const std::string& name);

}  // namespace platform
