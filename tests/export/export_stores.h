// Pieces of the builder stores that the export tests write.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/PstBuilder.h"

namespace exportstores {

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// An attachment of the given data, typed application/octet-stream.
inline pstbuild::ST_SUBNODE Attachment(uint32_t index, const std::string& name, std::vector<uint8_t> data) {
    using namespace pstbuild;
    return ST_SUBNODE{(index << 5) | 0x05, PcData({BinaryProp(0x3701, std::move(data)),
                                                   UnicodeProp(0x370E, "application/octet-stream"),
                                                   UnicodeProp(0x3001, name)})};
}

// A message with GMime's random multipart boundaries ("=-" and 20 characters) made alike.
inline std::string WithBoundariesAlike(std::string bytes) {
    for (size_t at = bytes.find("=-"); at != std::string::npos; at = bytes.find("=-", at + 2))
        if (at + 22 <= bytes.size()) bytes.replace(at + 2, 20, 20, 'x');
    return bytes;
}

} // namespace exportstores
