#include "platform/NativeTree.h"

#include "platform/ToolkitFunction.h"

namespace platform {

void DisableTreeSearch(void* nativeTreeView) {
    static const auto enable = ToolkitFunction<void (*)(void*, int)>("gtk_tree_view_set_enable_search");
    if (nativeTreeView != nullptr && enable != nullptr) enable(nativeTreeView, 0);
}

bool SetTreeCursor(void* nativeTreeView, const std::vector<int>& path) {
    static const auto newPath = ToolkitFunction<void* (*)()>("gtk_tree_path_new");
    static const auto appendIndex = ToolkitFunction<void (*)(void*, int)>("gtk_tree_path_append_index");
    static const auto freePath = ToolkitFunction<void (*)(void*)>("gtk_tree_path_free");
    static const auto setCursor = ToolkitFunction<void (*)(void*, void*, void*, int)>("gtk_tree_view_set_cursor");
    static const auto scrollTo =
        ToolkitFunction<void (*)(void*, void*, void*, int, float, float)>("gtk_tree_view_scroll_to_cell");
    if (nativeTreeView == nullptr || path.empty() || newPath == nullptr || appendIndex == nullptr ||
        freePath == nullptr || setCursor == nullptr || scrollTo == nullptr)
        return false;
    void* row = newPath();
    if (row == nullptr) return false;
    for (int index : path) appendIndex(row, index);
    setCursor(nativeTreeView, row, nullptr, 0);
    scrollTo(nativeTreeView, row, nullptr, 0, 0.0f, 0.0f);
    freePath(row);
    return true;
}

}  // namespace platform
