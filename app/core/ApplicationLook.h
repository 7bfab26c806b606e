// The application looks: ten look commands, of which the window applies one at every start
// and keeps it in the "Settings" section as "ApplicationLook". No menu or key carries them.
// The banner shows its background strip and logo under the program's own look (the four
// commands from kLookOwnFirst); every other look paints it as a plain bar.
#pragma once
#include "app/core/SettingsFlags.h"
#include "app/core/Texts.h"

namespace app {

inline constexpr int kLookFirst = 32833;
inline constexpr int kLookOwnFirst = 32838;
inline constexpr int kLookOwnLast = 32841;
inline constexpr int kLookLast = 32842;
inline constexpr int kLookCount = kLookLast - kLookFirst + 1;

inline constexpr bool IsLookCommand(int look) { return look >= kLookFirst && look <= kLookLast; }
inline constexpr bool LookPaintsBanner(int look) { return look >= kLookOwnFirst && look <= kLookOwnLast; }

class CApplicationLook {
public:
    explicit CApplicationLook(IProfile& profile) : m_profile(profile) {}
    // Makes look the current one and writes it to the profile; an id that is no look
    // changes nothing and gives false.
    bool Apply(int look);
    int Current() const { return m_nAppLook; }
    // The radio mark of a look command.
    bool IsChecked(int look) const { return look == m_nAppLook; }
    bool PaintsBanner() const { return LookPaintsBanner(m_nAppLook); }

private:
    IProfile& m_profile;
    int m_nAppLook = texts::kApplicationLook;
};

} // namespace app
