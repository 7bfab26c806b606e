#include "platform/Accessible.h"

#include <dlfcn.h>

namespace platform {

void SetAccessibleText(void* nativeWidget, const std::string& name, const std::string& description) {
    using AccessibleFn = void* (*)(void*);
    using SetTextFn = void (*)(void*, const char*);
    static const auto accessible = reinterpret_cast<AccessibleFn>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
    static const auto setName = reinterpret_cast<SetTextFn>(::dlsym(RTLD_DEFAULT, "atk_object_set_name"));
    static const auto setDescription = reinterpret_cast<SetTextFn>(::dlsym(RTLD_DEFAULT, "atk_object_set_description"));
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

}  // namespace platform
