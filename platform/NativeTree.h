// The native tree view's own search and cursor, for a view that decides itself what typed
// text does. The toolkit's library is reached through the toolkit, which has already loaded
// it (the build needs none of its headers).
#pragma once
#include <vector>

namespace platform {

// Keeps a native tree view (its handle) from opening its own search when a key is typed in
// it. Does nothing when the toolkit's function cannot be found.
void DisableTreeSearch(void* nativeTreeView);

// Moves a native tree view's cursor, and with it its selection, to the row at path (the
// row's index among its siblings, from the top level down), scrolled into view; the view
// reports the change as it reports a key's, to its owner and to screen readers. Returns false
// when the path is empty or the toolkit's functions cannot be found.
bool SetTreeCursor(void* nativeTreeView, const std::vector<int>& path);

}  // namespace platform
