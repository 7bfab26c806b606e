// What a screen reader is told about a widget that draws itself: its name and description on
// the desktop's accessibility bus, and the words of list cells that show only a picture. The
// toolkit's accessibility library is reached through the toolkit, which has already loaded it
// (the build needs none of its headers).
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Sets the accessible name and description of a native widget (a window's handle). Does
// nothing when the library's functions cannot be found.
void SetAccessibleText(void* nativeWidget, const std::string& name, const std::string& description);

// Sets the accessible name of a column's header in a native tree or list view (the view's
// column object), so that a header that shows only a picture, or none, is still read by name.
// Nothing on screen changes.
void SetColumnHeaderName(void* nativeColumn, const std::string& name);

// Gives every cell of a native list's column (its native column's handle) the text that words
// returns for the cell's row, as a part of the cell that is never drawn: screen readers read
// it, the column shows what it showed. Returns false when the toolkit's functions cannot be
// found (the cells then stay without text).
bool SetCellWords(void* nativeColumn, std::function<std::string(size_t row)> words);

}  // namespace platform
