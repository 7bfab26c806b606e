#include "store/ndb/PstCrc.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/CpuFeatures.h"
#include "store/ndb/Endian.h"

namespace ov {

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

// Slicing-by-16: table k advances the register over a byte followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables kTables = MakeCrcTables();

// x^4 times the low nibble of a register, reduced: multiplying by x^4 is
// (r >> 4) ^ kTimesX4[r & 0xF] in the reflected bit order (bit 31 is x^0).
constexpr std::array<uint32_t, 16> MakeTimesX4() {
    std::array<uint32_t, 16> t{};
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 4; ++bit) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[n] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 16> kTimesX4 = MakeTimesX4();

uint32_t TimesX(uint32_t r) { return (r & 1) ? (r >> 1) ^ kPoly : r >> 1; }

// Product of two polynomials modulo the CRC polynomial, four bits of a at a time from its
// highest degree (bit 0) down.
uint32_t MulModP(uint32_t a, uint32_t b) {
    // nibbleTimesB[n]: the 4-bit polynomial n (bit j standing for x^(3-j)) times b.
    uint32_t nibbleTimesB[16];
    nibbleTimesB[0] = 0;
    nibbleTimesB[8] = b;
    nibbleTimesB[4] = TimesX(b);
    nibbleTimesB[2] = TimesX(nibbleTimesB[4]);
    nibbleTimesB[1] = TimesX(nibbleTimesB[2]);
    for (uint32_t n = 1; n < 16; ++n) {
        const uint32_t low = n & (0u - n);
        if (n != low) nibbleTimesB[n] = nibbleTimesB[low] ^ nibbleTimesB[n ^ low];
    }
    uint32_t p = 0;
    for (int shift = 0; shift < 32; shift += 4)
        p = ((p >> 4) ^ kTimesX4[p & 0xF]) ^ nibbleTimesB[(a >> shift) & 0xF];
    return p;
}

// x^(8n) modulo the polynomial: what n zero bytes do to the register. Whole 64-byte units
// up to a little more than two 64 KB chunks come from a table; other lengths are composed
// from the powers x^(8 * 2^k).
class CZeroBytePowers {
public:
    CZeroBytePowers() {
        m_pow2[0] = 1u << 23; // x^8
        for (size_t k = 1; k < m_pow2.size(); ++k) m_pow2[k] = MulModP(m_pow2[k - 1], m_pow2[k - 1]);
        const uint32_t unit = Compose(kUnit);
        m_units[0] = 1u << 31; // x^0
        for (size_t m = 1; m < m_units.size(); ++m) m_units[m] = MulModP(m_units[m - 1], unit);
        // x^(8 * 64 - 33), then x^(8 * 64 * m - 33) for m >= 1.
        uint32_t unitLess33 = 1u << 31;
        for (int bit = 0; bit < 8 * int(kUnit) - 33; ++bit) unitLess33 = TimesX(unitLess33);
        for (size_t m = 1; m < m_unitsLess33.size(); ++m) m_unitsLess33[m] = MulModP(m_units[m - 1], unitLess33);
    }
    uint32_t Get(uint64_t n) const {
        if (n % kUnit == 0 && n / kUnit < m_units.size()) return m_units[n / kUnit];
        return Compose(n);
    }
    // x^(8n - 33) for n a whole number of units from the table, else 0. The carry-less
    // product of two registers, taken as eight bytes of data, comes out multiplied by x^33.
    uint32_t GetLess33(uint64_t n) const {
        return n % kUnit == 0 && n != 0 && n / kUnit < m_unitsLess33.size() ? m_unitsLess33[n / kUnit] : 0;
    }

private:
    static constexpr uint64_t kUnit = 64;
    uint32_t Compose(uint64_t n) const {
        uint32_t p = 1u << 31;
        for (size_t k = 0; n != 0; ++k, n >>= 1)
            if (n & 1) p = MulModP(m_pow2[k], p);
        return p;
    }
    std::array<uint32_t, 64> m_pow2{};
    std::array<uint32_t, 2 * 1024 + 64> m_units{};
    std::array<uint32_t, 2 * 1024 + 64> m_unitsLess33{};
};

const CZeroBytePowers& ZeroBytePowers() {
    static const CZeroBytePowers powers;
    return powers;
}

} // namespace

uint16_t ComputeSig(uint64_t ib, uint64_t bid) {
    const uint64_t x = ib ^ bid;
    return uint16_t((x ^ (x >> 16)) & 0xFFFF);
}

namespace {

uint32_t ComputeCrcTables(uint32_t crc, const uint8_t* p, size_t size) {
    const auto& t = kTables;
    while (size >= 16) {
        const uint32_t a = crc ^ ReadLe32(p);
        const uint32_t b = ReadLe32(p + 4), c = ReadLe32(p + 8), d = ReadLe32(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += 16;
        size -= 16;
    }
    while (size-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#if defined(__x86_64__)

// Carry-less multiplication folding: four 128-bit lanes are folded forward 512 bits at a
// time, then into one lane, then reduced to 32 bits (Barrett). The constants are powers of
// x modulo the polynomial in the reflected bit order: x^(4*128+32) and x^(4*128-32) for the
// four-lane fold, x^(128+32) and x^(128-32) for the one-lane fold, x^64 for 64 to 32 bits,
// and the polynomial with its Barrett quotient.
constexpr uint64_t kFold4Lo = 0x154442bd4, kFold4Hi = 0x1c6e41596;
constexpr uint64_t kFold1Lo = 0x1751997d0, kFold1Hi = 0x0ccaa009e;
constexpr uint64_t kFold64 = 0x163cd6124;
constexpr uint64_t kPolyFull = 0x1db710641, kBarrettMu = 0x1f7011641;

__attribute__((target("pclmul,sse4.1")))
inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// One lane of 128 bits reduced to the 32-bit CRC: 128 to 64 bits, 64 to 32 bits, then
// Barrett.
__attribute__((target("pclmul,sse4.1")))
inline uint32_t Reduce128(__m128i x1) {
    const __m128i fold1 = _mm_set_epi64x(int64_t(kFold1Hi), int64_t(kFold1Lo));
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x2 = _mm_clmulepi64_si128(x1, fold1, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    const __m128i fold64 = _mm_set_epi64x(0, int64_t(kFold64));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00), x2);
    const __m128i barrett = _mm_set_epi64x(int64_t(kBarrettMu), int64_t(kPolyFull));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), barrett, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}

// size: at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1")))
uint32_t ComputeCrcClmul(uint32_t crc, const uint8_t* p, size_t size) {
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    size -= 64;
    const __m128i fold4 = _mm_set_epi64x(int64_t(kFold4Hi), int64_t(kFold4Lo));
    while (size >= 64) {
        x1 = Fold(x1, fold4, load(p));
        x2 = Fold(x2, fold4, load(p + 16));
        x3 = Fold(x3, fold4, load(p + 32));
        x4 = Fold(x4, fold4, load(p + 48));
        p += 64;
        size -= 64;
    }
    const __m128i fold1 = _mm_set_epi64x(int64_t(kFold1Hi), int64_t(kFold1Lo));
    x1 = Fold(x1, fold1, x2);
    x1 = Fold(x1, fold1, x3);
    x1 = Fold(x1, fold1, x4);
    while (size >= 16) {
        x1 = Fold(x1, fold1, load(p));
        p += 16;
        size -= 16;
    }
    return Reduce128(x1);
}

// The CRC of four lanes that hold a whole number of 64-byte units: the lanes are folded
// into one, which is then reduced.
__attribute__((target("pclmul,sse4.1")))
inline uint32_t ReduceLanes(__m128i x1, __m128i x2, __m128i x3, __m128i x4) {
    const __m128i fold1 = _mm_set_epi64x(int64_t(kFold1Hi), int64_t(kFold1Lo));
    x1 = Fold(x1, fold1, x2);
    x1 = Fold(x1, fold1, x3);
    x1 = Fold(x1, fold1, x4);
    return Reduce128(x1);
}

// out[k] for k = 1..units: the CRC (from 0) of the first 64 * k bytes. The four lanes run
// through the data once; each checkpoint reduces a copy of them, which does not hold up the
// next unit's fold.
__attribute__((target("pclmul,sse4.1")))
void ComputeCheckpointsClmul(const uint8_t* p, size_t units, uint32_t* out) {
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    out[1] = ReduceLanes(x1, x2, x3, x4);
    const __m128i fold4 = _mm_set_epi64x(int64_t(kFold4Hi), int64_t(kFold4Lo));
    for (size_t k = 2; k <= units; ++k) {
        p += 64;
        x1 = Fold(x1, fold4, load(p));
        x2 = Fold(x2, fold4, load(p + 16));
        x3 = Fold(x3, fold4, load(p + 32));
        x4 = Fold(x4, fold4, load(p + 48));
        out[k] = ReduceLanes(x1, x2, x3, x4);
    }
}

// a * b modulo the polynomial with b = x^(-33) times the wanted factor: their carry-less
// product, as the last eight bytes of a lane whose first eight are zero, reduces to the CRC
// of those eight bytes, which is the product times x^33.
__attribute__((target("pclmul,sse4.1")))
uint32_t MulLess33Clmul(uint32_t a, uint32_t bLess33) {
    const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(bLess33)), 0x00);
    return Reduce128(_mm_slli_si128(product, 8));
}

bool HaveClmul() {
    static const bool have = platform::CpuHasCarrylessMultiply();
    return have;
}

#endif

} // namespace

uint32_t ComputeCRC(uint32_t crc, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
    if (size >= 64 && HaveClmul()) {
        const size_t folded = size & ~size_t(15);
        crc = ComputeCrcClmul(crc, p, folded);
        p += folded;
        size -= folded;
    }
#endif
    return ComputeCrcTables(crc, p, size);
}

void ComputeCrcCheckpoints(const void* data, size_t units, uint32_t* out) {
    const auto* p = static_cast<const uint8_t*>(data);
    out[0] = 0;
    if (units == 0) return;
#if defined(__x86_64__)
    if (HaveClmul()) {
        ComputeCheckpointsClmul(p, units, out);
        return;
    }
#endif
    for (size_t k = 0; k < units; ++k) out[k + 1] = ComputeCrcTables(out[k], p + 64 * k, 64);
}

uint32_t ComputeCrcPortable(uint32_t crc, const void* data, size_t size) {
    return ComputeCrcTables(crc, static_cast<const uint8_t*>(data), size);
}

uint32_t CrcCombine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
    if (crcA == 0) return crcB;
#if defined(__x86_64__)
    if (HaveClmul()) {
        const uint32_t power = ZeroBytePowers().GetLess33(lengthB);
        if (power != 0) return MulLess33Clmul(crcA, power) ^ crcB;
    }
#endif
    return MulModP(ZeroBytePowers().Get(lengthB), crcA) ^ crcB;
}

}  // namespace ov
