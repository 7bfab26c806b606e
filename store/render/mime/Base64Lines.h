// Base64 in the form GMime's encoder writes it for a MIME part: lines of 76 characters, each
// ended by a line feed, the last (shorter) one too; no bytes give no text. Encoding a part's
// bytes here, in one pass, gives the same text as the encoding filter that GMime would run
// over them while writing; with crlf, the lines end in CR LF as a written message has them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ov {

// Bytes per full line (76 characters).
inline constexpr size_t kBase64LineBytes = 57;

// The characters that size bytes encode to, line ends included. Size must be below
// SIZE_MAX / 2.
constexpr size_t Base64LinesSize(size_t size, bool crlf = false) {
    return (size + 2) / 3 * 4 + (crlf ? 2 : 1) * ((size + kBase64LineBytes - 1) / kBase64LineBytes);
}

namespace base64_detail {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of each 12-bit value, so that three bytes take two look-ups.
constexpr std::array<char, 8192> MakePairs() {
    std::array<char, 8192> pairs{};
    for (size_t value = 0; value < 4096; ++value) {
        pairs[2 * value] = kAlphabet[value >> 6];
        pairs[2 * value + 1] = kAlphabet[value & 63];
    }
    return pairs;
}

inline constexpr std::array<char, 8192> kPairs = MakePairs();

inline char* EncodeGroup(const uint8_t* in, char* out) {
    const uint32_t value = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    std::memcpy(out, &kPairs[(value >> 12) * 2], 2);
    std::memcpy(out + 2, &kPairs[(value & 0xFFF) * 2], 2);
    return out + 4;
}

}  // namespace base64_detail

// Writes the Base64LinesSize(size, crlf) characters that encode bytes to out.
inline void EncodeBase64Lines(const uint8_t* bytes, size_t size, char* out, bool crlf = false) {
    using base64_detail::EncodeGroup;
    using base64_detail::kAlphabet;
    size_t at = 0;
    for (; size - at >= kBase64LineBytes; at += kBase64LineBytes) {
        for (size_t group = 0; group < kBase64LineBytes; group += 3) out = EncodeGroup(bytes + at + group, out);
        if (crlf) *out++ = '\r';
        *out++ = '\n';
    }
    if (at == size) return;
    for (; size - at >= 3; at += 3) out = EncodeGroup(bytes + at, out);
    if (size - at == 2) {
        const uint8_t first = bytes[at], second = bytes[at + 1];
        *out++ = kAlphabet[first >> 2];
        *out++ = kAlphabet[(first & 3) << 4 | second >> 4];
        *out++ = kAlphabet[(second & 15) << 2];
        *out++ = '=';
    } else if (size - at == 1) {
        const uint8_t first = bytes[at];
        *out++ = kAlphabet[first >> 2];
        *out++ = kAlphabet[(first & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    }
    if (crlf) *out++ = '\r';
    *out = '\n';
}

}  // namespace ov
