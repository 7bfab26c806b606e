// A data block read only where it is looked at. Listing a folder needs a few hundred bytes of
// each item's first block (its heap's page map, property records and a dozen values), while
// the block itself is often 8 KB: copying the rest from the file is most of a row's cost.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/ndb/FileWindow.h"
#include "store/ndb/PstFormat.h"

namespace ov {

class CBlockGrains {
public:
    // Bytes are read in grains of this size, so that neighbouring small spans take one read.
    static constexpr size_t kGrain = 512;

    // Starts on the size bytes at offset of file (size at most kMaxBlockSize), decoded with
    // method (kCryptNone, kCryptPermute or kCryptCyclic) and key, the block's id. Nothing is
    // read yet; the buffer is kept from block to block.
    void Begin(const CFileWindow& file, uint64_t offset, size_t size, uint32_t key, int method);
    // Makes [start, end) of the block (clamped to it) readable in Data(): read where it was
    // not yet, zero past the end of the file as a whole read leaves it, and decoded.
    void Need(size_t start, size_t end);
    // Reads [start, end) where it was not yet, in one read, leaving it encoded until it is
    // needed: for a span whose parts will mostly be needed, but not all of them.
    void Read(size_t start, size_t end);
    // The block's bytes: only those that Need has made readable may be looked at.
    const uint8_t* Data() const { return m_bytes.data(); }
    size_t Size() const { return m_size; }
    // Reads made since Begin.
    unsigned Reads() const { return m_reads; }

private:
    void ReadGrains(size_t first, size_t last);

    const CFileWindow* m_file = nullptr;
    uint64_t m_offset = 0;
    size_t m_size = 0;
    uint32_t m_key = 0;
    int m_method = 0;
    unsigned m_reads = 0;
    std::vector<uint8_t> m_bytes;
    std::bitset<kMaxBlockSize / kGrain> m_read, m_decoded;
};

}  // namespace ov
