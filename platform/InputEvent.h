// Which of the user's input events the toolkit is handling at this moment: a widget that
// takes a press for itself (the native tree selects a row on the press and keeps it) tells
// its owner of the change only, and this says whether the pointer, a key or neither made it.
// The toolkit's library is reached through the toolkit, which has already loaded it.
#pragma once

namespace platform {

enum class EInputEvent {
    kNone,            // no input event is being handled (assistive technology, a timer, the program)
    kPointerPress,
    kPointerRelease,
    kKeyPress,
    kKeyRelease,
    kOther,           // motion, focus, scrolling and the like
};

// The kind of the event being handled now; kNone when the toolkit's functions cannot be found.
EInputEvent CurrentInputEvent();

}  // namespace platform
