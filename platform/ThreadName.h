// Names the calling thread, as profilers and debuggers show it (at most 15 characters).
#pragma once

namespace platform {

void NameThisThread(const char* name);

} // namespace platform
