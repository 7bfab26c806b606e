#include "platform/Accessible.h"

#include <dlfcn.h>

namespace platform {

namespace {
template <typename Fn>
Fn Lookup(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

using WordsFn = std::function<std::string(size_t)>;

// The toolkit's list functions, found once.
struct ST_LIST_FUNCTIONS {
    using CellDataFn = void (*)(void* column, void* cell, void* model, void* iter, void* data);
    void* (*newTextCell)() = Lookup<void* (*)()>("gtk_cell_renderer_text_new");
    void (*packEnd)(void*, void*, int) = Lookup<void (*)(void*, void*, int)>("gtk_tree_view_column_pack_end");
    void (*setDataFunc)(void*, void*, CellDataFn, void*, void (*)(void*)) =
        Lookup<void (*)(void*, void*, CellDataFn, void*, void (*)(void*))>("gtk_tree_view_column_set_cell_data_func");
    void (*setProperties)(void*, const char*, ...) = Lookup<void (*)(void*, const char*, ...)>("g_object_set");
    void* (*pathOf)(void*, void*) = Lookup<void* (*)(void*, void*)>("gtk_tree_model_get_path");
    int (*pathDepth)(void*) = Lookup<int (*)(void*)>("gtk_tree_path_get_depth");
    int* (*pathIndices)(void*) = Lookup<int* (*)(void*)>("gtk_tree_path_get_indices");
    void (*freePath)(void*) = Lookup<void (*)(void*)>("gtk_tree_path_free");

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
} // namespace

void SetAccessibleText(void* nativeWidget, const std::string& name, const std::string& description) {
    using AccessibleFn = void* (*)(void*);
    using SetTextFn = void (*)(void*, const char*);
    static const auto accessible = Lookup<AccessibleFn>("gtk_widget_get_accessible");
    static const auto setName = Lookup<SetTextFn>("atk_object_set_name");
    static const auto setDescription = Lookup<SetTextFn>("atk_object_set_description");
    if (nativeWidget == nullptr || accessible == nullptr || setName == nullptr || setDescription == nullptr) return;
    void* object = accessible(nativeWidget);
    if (object == nullptr) return;
    setName(object, name.c_str());
    setDescription(object, description.c_str());
}

void SetColumnHeaderName(void* nativeColumn, const std::string& name) {
    using ButtonFn = void* (*)(void*);
    using AccessibleFn = void* (*)(void*);
    using SetTextFn = void (*)(void*, const char*);
    static const auto button = reinterpret_cast<ButtonFn>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_column_get_button"));
    static const auto accessible = reinterpret_cast<AccessibleFn>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
    static const auto setName = reinterpret_cast<SetTextFn>(::dlsym(RTLD_DEFAULT, "atk_object_set_name"));
    if (nativeColumn == nullptr || button == nullptr || accessible == nullptr || setName == nullptr) return;
    // The header is a button of the column's own; the table reads its header's name there.
    void* header = button(nativeColumn);
    void* object = header != nullptr ? accessible(header) : nullptr;
    if (object != nullptr) setName(object, name.c_str());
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

void ScrollWithoutVerticalBar(void* nativeScrolledWindow) {
    using PolicyFn = void (*)(void*, int, int);
    static const auto setPolicy = Lookup<PolicyFn>("gtk_scrolled_window_set_policy");
    constexpr int kAutomatic = 1, kExternal = 3;   // a bar when needed; scrolled, but never a bar
    if (nativeScrolledWindow != nullptr && setPolicy != nullptr) setPolicy(nativeScrolledWindow, kAutomatic, kExternal);
}

}  // namespace platform
