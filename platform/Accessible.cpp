#include "platform/Accessible.h"

#include "platform/ToolkitFunction.h"

namespace platform {

namespace {
using WordsFn = std::function<std::string(size_t)>;

// The toolkit's list functions, found once.
struct ST_LIST_FUNCTIONS {
    using CellDataFn = void (*)(void* column, void* cell, void* model, void* iter, void* data);
    void* (*newTextCell)() = ToolkitFunction<void* (*)()>("gtk_cell_renderer_text_new");
    void (*packEnd)(void*, void*, int) = ToolkitFunction<void (*)(void*, void*, int)>("gtk_tree_view_column_pack_end");
    void (*setDataFunc)(void*, void*, CellDataFn, void*, void (*)(void*)) =
        ToolkitFunction<void (*)(void*, void*, CellDataFn, void*, void (*)(void*))>("gtk_tree_view_column_set_cell_data_func");
    void (*setProperties)(void*, const char*, ...) = ToolkitFunction<void (*)(void*, const char*, ...)>("g_object_set");
    void* (*pathOf)(void*, void*) = ToolkitFunction<void* (*)(void*, void*)>("gtk_tree_model_get_path");
    int (*pathDepth)(void*) = ToolkitFunction<int (*)(void*)>("gtk_tree_path_get_depth");
    int* (*pathIndices)(void*) = ToolkitFunction<int* (*)(void*)>("gtk_tree_path_get_indices");
    void (*freePath)(void*) = ToolkitFunction<void (*)(void*)>("gtk_tree_path_free");

    bool Found() const {
        return newTextCell && packEnd && setDataFunc && setProperties && pathOf && pathDepth && pathIndices && freePath;
    }
};

const ST_LIST_FUNCTIONS& ListFunctions() {
    static const ST_LIST_FUNCTIONS functions;
    return functions;
}

// Sets the hidden text part of a cell to its row's words, whenever the list asks for the cell.
void FillWords(void*, void* cell, void* model, void* iter, void* data) {
    const ST_LIST_FUNCTIONS& gtk = ListFunctions();
    std::string text;
    if (void* path = gtk.pathOf(model, iter)) {
        const int* indices = gtk.pathIndices(path);
        if (gtk.pathDepth(path) >= 1 && indices != nullptr && indices[0] >= 0)
            text = (*static_cast<WordsFn*>(data))(size_t(indices[0]));
        gtk.freePath(path);
    }
    gtk.setProperties(cell, "text", text.c_str(), static_cast<char*>(nullptr));
}

void DeleteWords(void* data) { delete static_cast<WordsFn*>(data); }

// Names a widget's accessible object; returns that object, or null when the widget or the
// accessibility library's functions are missing.
void* SetAccessibleName(void* nativeWidget, const std::string& name) {
    static const auto accessible = ToolkitFunction<void* (*)(void*)>("gtk_widget_get_accessible");
    static const auto setName = ToolkitFunction<void (*)(void*, const char*)>("atk_object_set_name");
    if (nativeWidget == nullptr || accessible == nullptr || setName == nullptr) return nullptr;
    void* object = accessible(nativeWidget);
    if (object != nullptr) setName(object, name.c_str());
    return object;
}

} // namespace

void SetAccessibleText(void* nativeWidget, const std::string& name, const std::string& description) {
    using SetTextFn = void (*)(void*, const char*);
    static const auto setDescription = ToolkitFunction<SetTextFn>("atk_object_set_description");
    void* object = SetAccessibleName(nativeWidget, name);
    if (object != nullptr && setDescription != nullptr) setDescription(object, description.c_str());
}

void SetColumnHeaderName(void* nativeColumn, const std::string& name) {
    static const auto button = ToolkitFunction<void* (*)(void*)>("gtk_tree_view_column_get_button");
    // The header is a button of the column's own; the table reads its header's name there.
    if (nativeColumn != nullptr && button != nullptr) SetAccessibleName(button(nativeColumn), name);
}

bool SetCellWords(void* nativeColumn, std::function<std::string(size_t row)> words) {
    const ST_LIST_FUNCTIONS& gtk = ListFunctions();
    if (nativeColumn == nullptr || !gtk.Found()) return false;
    void* cell = gtk.newTextCell();
    if (cell == nullptr) return false;
    // Never drawn and taking no room: only the accessibility library reads its text.
    gtk.setProperties(cell, "visible", 0, static_cast<char*>(nullptr));
    gtk.packEnd(nativeColumn, cell, 0);
    gtk.setDataFunc(nativeColumn, cell, &FillWords, new WordsFn(std::move(words)), &DeleteWords);
    return true;
}

}  // namespace platform
