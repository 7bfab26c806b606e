#include "app/core/TitleTipInput.h"

namespace app {

ETipForward CTipPressClock::Press(ETipPress press, uint32_t nowMs) {
    switch (press) {
    case ETipPress::Right: return ETipForward::RightDown;
    case ETipPress::Middle: return ETipForward::MiddleDown;
    case ETipPress::Left: break;
    }
    // Unsigned: a tick that wrapped between the two presses still measures the gap.
    const bool twice = m_lastLeftMs && uint32_t(nowMs - *m_lastLeftMs) <= m_doubleClickMs;
    m_lastLeftMs = nowMs;
    return twice ? ETipForward::LeftDoubleClick : ETipForward::LeftDown;
}

} // namespace app
