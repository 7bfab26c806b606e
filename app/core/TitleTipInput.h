// What a title tip does with a press it takes while it holds the mouse: it hides and hands the
// press on to the window beneath, a left press that follows the previous one within the
// double-click time as a double click.
#pragma once
#include <cstdint>
#include <optional>

namespace app {

enum class ETipPress { Left, Right, Middle };
enum class ETipForward { LeftDown, LeftDoubleClick, RightDown, MiddleDown };

class CTipPressClock {
public:
    explicit CTipPressClock(uint32_t doubleClickMs) : m_doubleClickMs(doubleClickMs) {}

    // A press at nowMs (a millisecond tick that may wrap): what the window beneath gets.
    // Only left presses are timed; the first one the tip forwards is never a double click.
    ETipForward Press(ETipPress press, uint32_t nowMs);

private:
    uint32_t m_doubleClickMs;
    std::optional<uint32_t> m_lastLeftMs;
};

} // namespace app
