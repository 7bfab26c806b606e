#include "platform/InputEvent.h"

#include "platform/ToolkitFunction.h"

namespace platform {

EInputEvent CurrentInputEvent() {
    using CurrentFn = void* (*)();
    using TypeFn = int (*)(const void*);
    using FreeFn = void (*)(void*);
    static const auto current = ToolkitFunction<CurrentFn>("gtk_get_current_event");
    static const auto type = ToolkitFunction<TypeFn>("gdk_event_get_event_type");
    static const auto release = ToolkitFunction<FreeFn>("gdk_event_free");
    if (current == nullptr || type == nullptr || release == nullptr) return EInputEvent::kNone;
    void* event = current();
    if (event == nullptr) return EInputEvent::kNone;
    const int kind = type(event);
    release(event);
    // The toolkit's event types: a press (single, double, triple), a release, a key's press
    // and its release.
    switch (kind) {
    case 4:
    case 5:
    case 6:
        return EInputEvent::kPointerPress;
    case 7:
        return EInputEvent::kPointerRelease;
    case 8:
        return EInputEvent::kKeyPress;
    case 9:
        return EInputEvent::kKeyRelease;
    default:
        return EInputEvent::kOther;
    }
}

}  // namespace platform
