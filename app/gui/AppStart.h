// Start-up of the program: the single-instance guard and the configuration file.
#pragma once
#include <memory>
#include <string>

#include "app/core/Prompt.h"
#include "platform/InstanceLock.h"

class wxFileConfig;

namespace app {

// Takes the single-instance lock in lockFolder. When another instance holds it, shows
// "Another instance of program is running" and returns false. A lock file that cannot be
// opened at all does not keep the program from running.
bool AcquireSingleInstance(platform::CInstanceLock& lock, const std::string& lockFolder, IPrompt& prompt);

// The configuration file under the user's configuration folder (empty when there is none).
std::string ConfigFilePath();
// Opens the configuration, making its folder when there is none. The main window writes the
// application look into it at every start.
std::unique_ptr<wxFileConfig> OpenConfig(const std::string& path);

} // namespace app
