// Little-endian reads from and writes to byte buffers. Callers check bounds first.
#pragma once
#include <cstdint>

namespace ov {

inline uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t ReadLe64(const uint8_t* p) { return uint64_t(ReadLe32(p)) | uint64_t(ReadLe32(p + 4)) << 32; }
inline void WriteLe64(uint8_t* p, uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
}

}  // namespace ov
