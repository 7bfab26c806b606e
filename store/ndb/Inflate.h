// The inflation of compressed blocks (zlib streams). A block's stream is inflated whole, in one
// call, into room of the size its entry states; a decoder made for whole buffers does that
// faster than a streaming one. Whether a stream inflates, and to what, is zlib's word: a stream
// that the fast decoder rejects is given to zlib, which decides as it always has.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov {

// No stream of a store inflates beyond this; a larger result is taken for damage.
constexpr size_t kMaxInflated = 4u << 20;

// Inflates the zlib stream of size bytes at packed into out (replacing what it held). True
// when the stream is sound, ends, and gives at most kMaxInflated bytes; out is then what it
// gives, whatever sizeHint (the size it should give, when known; 0 otherwise) says. On false,
// out holds nothing of use. Any thread may call it; nothing is kept between calls.
bool InflateStream(const uint8_t* packed, size_t size, size_t sizeHint, std::vector<uint8_t>& out);

// Inflations made elsewhere (ahead of a walk, on other threads) by InflateStream. Take
// replaces bytes by the inflation made from exactly those bytes, swapping it in, or gives
// false when it has none.
class IInflationSource {
public:
    virtual ~IInflationSource() = default;
    virtual bool Take(std::vector<uint8_t>& bytes) = 0;
};

// InflateStream in place. Only a stream that inflates replaces the bytes; otherwise they stay
// as they were and the result is false. The streams a thread inflated last are kept and found
// again by their bytes (a folder's items are inflated for their rows and again when they are
// rendered). An inflation that ahead (when given) made is taken as it is, and not kept: it
// was made for a walk that looks at each item once.
bool InflateBuffer(std::vector<uint8_t>& bytes, size_t sizeHint = 0, IInflationSource* ahead = nullptr);

}  // namespace ov
