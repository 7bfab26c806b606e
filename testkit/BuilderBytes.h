// Little helpers shared by the builder's source files: little-endian writes, the page trailer
// and the heap-on-node writer.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "testkit/PstBuilder.h"

namespace pstbuild {

inline void PutLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutLe32(uint8_t* p, uint32_t v) { PutLe16(p, uint16_t(v)); PutLe16(p + 2, uint16_t(v >> 16)); }
inline void PutLe64(uint8_t* p, uint64_t v) { PutLe32(p, uint32_t(v)); PutLe32(p + 4, uint32_t(v >> 32)); }
// A 32- or 64-bit field, as the variant's id size says.
inline void PutId(uint8_t* p, uint64_t v, unsigned idSize) {
    if (idSize == 4) PutLe32(p, uint32_t(v)); else PutLe64(p, v);
}
inline uint64_t AlignUp(uint64_t v, uint64_t align) { return (v + align - 1) / align * align; }

// Writes the trailer of the page that starts at page: type, its repeat, signature, block id
// and the CRC of the bytes before the trailer.
void StampPageTrailer(uint8_t* page, const ST_FORMAT& fmt, uint8_t ptype, uint16_t sig, uint64_t bid);
// Recomputes only the CRC of a page trailer.
void UpdatePageCrc(uint8_t* page, const ST_FORMAT& fmt);

// Where an allocation of a heap-on-node lies: block, 1-based index in the block, offset.
struct ST_HEAP_PLACE {
    size_t block = 0, index = 0, offset = 0;
    uint32_t Hid() const { return uint32_t(block << 16 | index << 5); }
};
// Places allocations of the given sizes in order, starting a new block when one is full (in
// bytes or in allocations). Throws std::length_error when one allocation cannot fit a block.
std::vector<ST_HEAP_PLACE> PlaceHeapAllocations(const std::vector<size_t>& sizes, size_t maxBlock);
// The heap's blocks: headers (the first one with clientSig and hidUserRoot), the allocations
// where places put them, and each block's page map.
std::vector<std::vector<uint8_t>> LayOutHeap(const std::vector<std::vector<uint8_t>>& allocs,
                                             const std::vector<ST_HEAP_PLACE>& places, uint8_t clientSig,
                                             uint32_t hidUserRoot);

// A property value that goes to a subnode of its own.
struct ST_VALUE_SUBNODE {
    uint32_t nid = 0;
    const std::vector<uint8_t>* bytes = nullptr;
};
// Lays out a property context (props sorted by id) as a heap-on-node whose blocks hold at
// most maxBlock bytes. Values that do not belong in the heap are listed in valueSubnodes,
// each with a node id from newValueNid. Throws std::length_error when a structure cannot fit.
std::vector<std::vector<uint8_t>> BuildPcHeap(const std::vector<ST_PROP>& props, size_t maxBlock,
                                              const std::function<uint32_t()>& newValueNid,
                                              std::vector<ST_VALUE_SUBNODE>& valueSubnodes);

// A table context laid out as a heap-on-node. When the row matrix does not fit one heap
// allocation it is returned in rowMatrix, to be stored in subnode rowMatrixNid in blocks of
// rowsPerBlock rows; cell values too large for the heap are returned in values, each for a
// subnode of its own.
struct ST_TC_HEAP {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> values;
    std::vector<uint8_t> rowMatrix;
    uint32_t rowMatrixNid = 0;
    size_t rowSize = 0, rowsPerBlock = 0;
};
ST_TC_HEAP BuildTcHeap(const ST_TABLE& table, const ST_FORMAT& fmt, size_t maxBlock,
                       const std::function<uint32_t()>& newValueNid);

} // namespace pstbuild
