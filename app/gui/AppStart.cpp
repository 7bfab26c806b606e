#include "app/gui/AppStart.h"

#include <wx/fileconf.h>
#include <wx/filename.h>

#include "app/core/Texts.h"
#include "platform/DesktopPaths.h"

namespace app {

bool AcquireSingleInstance(platform::CInstanceLock& lock, const std::string& lockFolder, IPrompt& prompt) {
    const std::string name = std::string(texts::kInstanceGuid) + ".lock";
    if (lock.Acquire(lockFolder, name) == platform::CInstanceLock::EResult::HeldElsewhere) {
        prompt.Notice(texts::kAnotherInstance);
        return false;
    }
    return true;
}

std::string ConfigFilePath() {
    const std::string folder = platform::UserConfigFolder();
    if (folder.empty()) return std::string();
    return folder + texts::kRegistryKey + "/" + texts::kAppTitle + ".conf";
}

std::unique_ptr<wxFileConfig> OpenConfig(const std::string& path) {
    if (path.empty()) return nullptr;
    const wxString file = wxString::FromUTF8(path);
    wxFileName::Mkdir(wxFileName(file).GetPath(), 0700, wxPATH_MKDIR_FULL);
    auto config = std::make_unique<wxFileConfig>(wxString::FromUTF8(texts::kAppTitle), wxString::FromUTF8(texts::kRegistryKey),
                                                 file, wxString(), wxCONFIG_USE_LOCAL_FILE);
    return config;
}

} // namespace app
