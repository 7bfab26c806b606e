// A native list whose items, a small picture and a name each, flow side by side in rows, as
// many to a row as its width holds; the rows further down are reached by the wheel or the
// keys. Screen readers read its items (their names, their count) and can choose one, and
// moving in it by keys sends the toolkit's own events. The toolkit is reached through the
// toolkit the program has already loaded (the build needs none of its headers).
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Makes the list, empty, with that accessible name. Returns the handle of its outer native
// widget (the one to host in a window), or null when the toolkit's functions cannot be found.
void* CreateFlowList(const std::string& accessibleName);

// Replaces the list's items: names[i] with the picture picture(i) returns (a native pixel
// buffer handle that lives as long as the list; null for none). The list is detached from its
// items while they are filled, so that it is laid out once. It holds the first 1,000 names at
// first and the next 1,000 each time its cursor or its scrolled view comes near the end of
// what it holds, since the toolkit lays out all its items again whenever it changes.
void SetFlowListItems(void* list, const std::vector<std::string>& names, const std::function<void*(size_t)>& picture);

// The names the list holds so far, in its order (read back from the native list).
std::vector<std::string> FlowListNames(void* list);

// The index of the one chosen item, or -1 when none or several are chosen.
long FlowListSelected(void* list);

// Sets the rows one line's height apart, so that a list of that height shows one whole line
// of names and no cut-off part of the next; moving to a name scrolls its line into view.
void SetFlowListLineHeight(void* list, int height);

// The native widget that shows the items and takes the keys (inside the outer one).
void* FlowListItemsWidget(void* list);

// True once the list has laid out its items and some of them lie in its view.
bool FlowListShowsItems(void* list);

}  // namespace platform
