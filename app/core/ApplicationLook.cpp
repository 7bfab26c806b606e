#include "app/core/ApplicationLook.h"

namespace app {

bool CApplicationLook::Apply(int look) {
    if (!IsLookCommand(look)) return false;
    m_nAppLook = look;
    m_profile.WriteProfileInt(texts::kSettingsSection, texts::kApplicationLookEntry, look);
    return true;
}

} // namespace app
