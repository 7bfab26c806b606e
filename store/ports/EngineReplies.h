// Where the companion engine's replies go: the main frame's handler in the shell, a recorder in
// the tests. Code 3 carries the size written so far (8 bytes), code 4 two file names (1204 bytes).
#pragma once
#include <cstdint>
#include <vector>

namespace ov {

class IEngineReplyHandler {
public:
    virtual ~IEngineReplyHandler() = default;
    virtual void OnEngineReply(uint32_t code, const std::vector<uint8_t>& data) = 0;
};

}  // namespace ov
