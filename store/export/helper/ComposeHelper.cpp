// ovcompose: builds exported messages for the export of the program that started it, so that
// several messages are built at once, each in a process of its own (GMime's objects share
// locks across the threads of one process). It reads requests from its standard input and
// answers each with the message, until its input ends:
//   request: 8-byte little-endian length, then the request (store/export/ComposeRequest)
//   answer:  8-byte little-endian length, then the message (length 0: it could not be built)
#include <cstdint>
#include <string>

#include "platform/HelperProcess.h"
#include "store/export/ComposeRequest.h"
#include "store/ndb/Endian.h"
#include "store/render/MimeEmail.h"

namespace {

// A request holds at most the builder's in-memory bound of content, and its texts.
constexpr uint64_t kMaxRequestBytes = uint64_t(64) << 20;

bool ReadLength(uint64_t& length) {
    uint8_t bytes[8];
    if (!platform::ReadStandardInput(bytes, sizeof bytes)) return false;
    length = ov::ReadLe64(bytes);
    return true;
}

bool WriteAnswer(const std::string& message) {
    uint8_t bytes[8];
    ov::WriteLe64(bytes, message.size());
    return platform::WriteStandardOutput(bytes, sizeof bytes) &&
           platform::WriteStandardOutput(message.data(), message.size());
}

} // namespace

int main() {
    // The e-mail module is loaded while the program is still reading its first items.
    { const ov::CMimeEmail loadsTheModule; }
    std::string request;
    for (;;) {
        uint64_t length = 0;
        if (!ReadLength(length)) return 0;   // the program closed the connection
        if (length > kMaxRequestBytes) return 1;
        request.resize(size_t(length));
        if (!platform::ReadStandardInput(request.data(), request.size())) return 1;
        ov::ST_COMPOSE_SETTINGS settings;
        ov::ST_MAIL_BUILD_JOB job;
        std::string message;
        if (ov::ReadComposeRequest(request, settings, job)) {
            ov::ApplyComposeSettings(settings);
            message = ov::BuildMessageText(job);
        }
        if (!WriteAnswer(message)) return 1;
    }
}
