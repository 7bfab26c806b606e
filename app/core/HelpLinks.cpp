#include "app/core/HelpLinks.h"

#include "app/core/Texts.h"

namespace app {

std::string HelpTopicUrl(int mapId) { return std::string(texts::kUserGuide) + "#topic-" + std::to_string(mapId); }

} // namespace app
