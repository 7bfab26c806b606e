// The request that hands one message's build to the compose helper, and the settings of this
// process that the build depends on: the system code page and the time zone.
#pragma once
#include <string>
#include <string_view>

#include "store/render/QuillMimeHandler.h"

namespace ov {

struct ST_COMPOSE_SETTINGS {
    unsigned ansiCodePage = 0;
    bool hasTimeZone = false;   // TZ is set, to timeZone
    std::string timeZone;
};

// This process's settings, as a request carries them.
ST_COMPOSE_SETTINGS CurrentComposeSettings();
// Makes them this process's own (in the helper, before it builds the request's message).
void ApplyComposeSettings(const ST_COMPOSE_SETTINGS& settings);

std::string WriteComposeRequest(const ST_COMPOSE_SETTINGS& settings, const ST_MAIL_BUILD_JOB& job);
// False when the bytes are not a whole request of this form.
bool ReadComposeRequest(std::string_view bytes, ST_COMPOSE_SETTINGS& settings, ST_MAIL_BUILD_JOB& job);

}  // namespace ov
