// Where the program's help is: the online user guide, and a topic of it by its help id.
#pragma once
#include <string>

namespace app {

// The user guide's page at the topic with the given help id (an anchor of the page).
std::string HelpTopicUrl(int mapId);

} // namespace app
