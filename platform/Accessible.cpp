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

}  // namespace platform
