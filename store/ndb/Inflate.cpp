// Inflation of compressed blocks: libdeflate for the streams it inflates, zlib for the others.
#include "store/ndb/Inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

namespace ov {

namespace {

// The room a stream is first given: what it should inflate to, and never less than a page.
size_t FirstRoom(size_t sizeHint) { return std::clamp<size_t>(sizeHint, 4096, kMaxInflated); }

// One inflate state per thread, reset for each stream rather than made anew.
class CZlibInflater {
public:
    CZlibInflater() { m_ready = inflateInit(&m_zs) == Z_OK; }
    ~CZlibInflater() {
        if (m_ready) inflateEnd(&m_zs);
    }
    CZlibInflater(const CZlibInflater&) = delete;
    CZlibInflater& operator=(const CZlibInflater&) = delete;
    // The state, ready for a new stream; null when zlib could not make one.
    z_stream* Begin() { return m_ready && inflateReset(&m_zs) == Z_OK ? &m_zs : nullptr; }

private:
    z_stream m_zs{};
    bool m_ready = false;
};

// zlib's inflation: the output is made the hinted size at once and inflated in one call where
// that suffices; a stream that inflates to more gets more room, up to kMaxInflated.
bool InflateWithZlib(const uint8_t* packed, size_t size, size_t sizeHint, std::vector<uint8_t>& out) {
    thread_local CZlibInflater inflater;
    z_stream* zs = inflater.Begin();
    if (zs == nullptr) return false;
    out.assign(FirstRoom(sizeHint), 0);
    zs->next_in = const_cast<uint8_t*>(packed);
    zs->avail_in = uInt(size);
    size_t produced = 0;
    int rc = Z_OK;
    for (;;) {
        zs->next_out = out.data() + produced;
        zs->avail_out = uInt(out.size() - produced);
        rc = inflate(zs, Z_FINISH);
        produced = out.size() - zs->avail_out;
        if (rc == Z_STREAM_END) break;
        // Only a full output area asks for more room: anything else is damage or a stream
        // that ends early.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || zs->avail_out != 0) break;
        if (out.size() >= kMaxInflated) {
            rc = Z_DATA_ERROR;
            break;
        }
        out.resize(std::min(out.size() * 2, kMaxInflated));
    }
    if (rc != Z_STREAM_END) return false;
    out.resize(produced);
    return true;
}

struct ST_FREE_DECOMPRESSOR {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The streams inflated last, found again by their bytes: a folder's items are inflated for
// their rows and again when they are rendered, and a block that several of an item's parts
// name once for each. A stream's bytes decide what it inflates to, so an entry whose bytes are
// the same gives the same result, whatever block they were read from. The oldest entries make
// room for new ones; what is kept is bounded in bytes and in entries.
class CRecentInflations {
public:
    const std::vector<uint8_t>* Find(const std::vector<uint8_t>& packed) const {
        const auto [first, last] = m_byKey.equal_range(KeyOf(packed));
        for (auto it = first; it != last; ++it)
            if (it->second->packed == packed) return &it->second->plain;
        return nullptr;
    }
    void Add(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& plain) {
        if (plain.size() > kLargestKept) return;
        const size_t bytes = packed.size() + plain.size();
        while (!m_entries.empty() && (m_nBytes + bytes > kBytesKept || m_entries.size() >= kEntries)) DropOldest();
        m_entries.push_back(ST_ENTRY{KeyOf(packed), packed, plain});
        m_byKey.emplace(m_entries.back().key, &m_entries.back());
        m_nBytes += bytes;
    }

private:
    static constexpr size_t kEntries = 4096;
    static constexpr size_t kBytesKept = 8u << 20;
    static constexpr size_t kLargestKept = 64u << 10;
    struct ST_ENTRY {
        uint64_t key = 0;
        std::vector<uint8_t> packed, plain;
    };
    // The size and the first and last bytes: enough to pass over nearly every other entry
    // before the bytes are compared whole.
    static uint64_t KeyOf(const std::vector<uint8_t>& packed) {
        uint64_t head = 0, tail = 0;
        std::memcpy(&head, packed.data(), std::min<size_t>(8, packed.size()));
        if (packed.size() >= 8) std::memcpy(&tail, packed.data() + packed.size() - 8, 8);
        return (head * 0x9E3779B97F4A7C15ull) ^ tail ^ (uint64_t(packed.size()) << 40);
    }
    void DropOldest() {
        const ST_ENTRY& oldest = m_entries.front();
        const auto [first, last] = m_byKey.equal_range(oldest.key);
        for (auto it = first; it != last; ++it) {
            if (it->second != &oldest) continue;
            m_byKey.erase(it);
            break;
        }
        m_nBytes -= oldest.packed.size() + oldest.plain.size();
        m_entries.pop_front();
    }

    std::deque<ST_ENTRY> m_entries;   // oldest first; a deque keeps the others in place
    std::unordered_multimap<uint64_t, const ST_ENTRY*> m_byKey;
    size_t m_nBytes = 0;
};

} // namespace

bool InflateStream(const uint8_t* packed, size_t size, size_t sizeHint, std::vector<uint8_t>& out) {
    thread_local std::unique_ptr<libdeflate_decompressor, ST_FREE_DECOMPRESSOR> decompressor(
        libdeflate_alloc_decompressor());
    if (size == 0) {
        out.clear();
        return false;
    }
    if (decompressor) {
        // The room is taken as it is (what it held is overwritten), not cleared first.
        for (size_t room = FirstRoom(sizeHint);; room = std::min(room * 2, kMaxInflated)) {
            out.resize(room);
            size_t produced = 0;
            const libdeflate_result rc =
                libdeflate_zlib_decompress(decompressor.get(), packed, size, out.data(), room, &produced);
            if (rc == LIBDEFLATE_SUCCESS) {
                out.resize(produced);
                return true;
            }
            if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) break;
            if (room == kMaxInflated) {   // zlib too stops at this size
                out.clear();
                return false;
            }
        }
    }
    // Damage, as a rule. zlib decides, as it has always done: the fast decoder may reject a
    // stream that zlib takes.
    return InflateWithZlib(packed, size, sizeHint, out);
}

bool InflateBuffer(std::vector<uint8_t>& bytes, size_t sizeHint, IInflationSource* ahead) {
    thread_local CRecentInflations recent;
    if (bytes.empty()) return false;
    if (ahead != nullptr && ahead->Take(bytes)) return true;
    if (const std::vector<uint8_t>* known = recent.Find(bytes)) {
        bytes = *known;
        return true;
    }
    std::vector<uint8_t> out;
    if (!InflateStream(bytes.data(), bytes.size(), sizeHint, out)) return false;
    recent.Add(bytes, out);
    bytes.swap(out);
    return true;
}

}  // namespace ov
