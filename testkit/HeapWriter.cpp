// Heap-on-node with a BTH of property records: the property context of a node.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "testkit/BuilderBytes.h"

namespace pstbuild {
namespace {

enum : uint8_t { kHeapSig = 0xEC, kClientPc = 0xBC, kBthType = 0xB5 };
enum : uint32_t { kBthHeaderHid = 0x20 };   // allocation 1 of block 0
constexpr size_t kRecordSize = 8;
constexpr size_t kIndexRecordSize = 6;   // key (2 bytes), heap id of the leaf (4 bytes)
constexpr size_t kRecordsPerLeaf = kMaxHeapAllocation / kRecordSize;
constexpr size_t kMaxAllocationsPerBlock = 2047;   // hidIndex has 11 bits

bool IsInlineType(uint16_t type) {
    return type <= 4 || type == 0x000A || type == 0x000B;
}

// Bytes before the first allocation of heap block b: HNHDR, HNBITMAPHDR (blocks 8, 136, ...)
// or HNPAGEHDR.
size_t BlockHeaderSize(size_t b) {
    if (b == 0) return 12;
    return b % 128 == 8 ? 66 : 2;
}

// Size of a block holding allocations up to `used` bytes and `count` allocations.
size_t BlockSizeWith(size_t used, size_t count) { return AlignUp(used, 2) + 4 + 2 * (count + 1); }

} // namespace

std::vector<ST_HEAP_PLACE> PlaceHeapAllocations(const std::vector<size_t>& sizes, size_t maxBlock) {
    std::vector<ST_HEAP_PLACE> places;
    places.reserve(sizes.size());
    size_t block = 0, used = BlockHeaderSize(0), count = 0;
    for (size_t size : sizes) {
        if (count > 0 && (count == kMaxAllocationsPerBlock || BlockSizeWith(used + size, count + 1) > maxBlock)) {
            ++block;
            used = BlockHeaderSize(block);
            count = 0;
        }
        if (BlockSizeWith(used + size, count + 1) > maxBlock)
            throw std::length_error("heap block size too small for an allocation of " + std::to_string(size) + " bytes");
        places.push_back({block, ++count, used});
        used += size;
    }
    return places;
}

std::vector<std::vector<uint8_t>> LayOutHeap(const std::vector<std::vector<uint8_t>>& allocs,
                                             const std::vector<ST_HEAP_PLACE>& places, uint8_t clientSig,
                                             uint32_t hidUserRoot) {
    // Each block: header, allocations, page map at an even offset.
    const size_t blockCount = places.back().block + 1;
    std::vector<std::vector<uint8_t>> blocks(blockCount);
    size_t a = 0;
    for (size_t b = 0; b < blockCount; ++b) {
        std::vector<uint16_t> starts;
        std::vector<uint8_t>& out = blocks[b];
        out.assign(BlockHeaderSize(b), 0);
        for (; a < places.size() && places[a].block == b; ++a) {
            starts.push_back(uint16_t(out.size()));
            out.insert(out.end(), allocs[a].begin(), allocs[a].end());
        }
        starts.push_back(uint16_t(out.size()));
        const size_t ibHnpm = AlignUp(out.size(), 2);
        out.resize(ibHnpm + 4 + 2 * starts.size(), 0);
        PutLe16(out.data(), uint16_t(ibHnpm));
        if (b == 0) {
            out[2] = kHeapSig;
            out[3] = clientSig;
            PutLe32(out.data() + 4, hidUserRoot);
        }
        PutLe16(out.data() + ibHnpm, uint16_t(starts.size() - 1));   // cAlloc; cFree stays 0
        for (size_t k = 0; k < starts.size(); ++k) PutLe16(out.data() + ibHnpm + 4 + 2 * k, starts[k]);
    }
    return blocks;
}

std::vector<std::vector<uint8_t>> BuildPcHeap(const std::vector<ST_PROP>& props, size_t maxBlock,
                                              const std::function<uint32_t()>& newValueNid,
                                              std::vector<ST_VALUE_SUBNODE>& valueSubnodes) {
    // Allocation 0 is the BTH header, 1 the record array (when there are records), then the
    // heap-held values in record order. More records than one allocation holds make a BTH of
    // index level 1: allocation 1 is then the index, followed by the leaves it names.
    std::vector<size_t> sizes{8};
    const size_t leafCount = (props.size() + kRecordsPerLeaf - 1) / kRecordsPerLeaf;
    const bool indexed = leafCount > 1;
    if (indexed) sizes.push_back(leafCount * kIndexRecordSize);
    for (size_t leaf = 0; leaf < leafCount; ++leaf)
        sizes.push_back(std::min(kRecordsPerLeaf, props.size() - leaf * kRecordsPerLeaf) * kRecordSize);
    const size_t firstLeaf = indexed ? 2 : 1;

    std::vector<uint32_t> hnids(props.size(), 0);
    std::vector<size_t> heapValueOf(props.size(), SIZE_MAX);   // allocation index per record
    std::vector<const std::vector<uint8_t>*> heapValues;
    for (size_t i = 0; i < props.size(); ++i) {
        const ST_PROP& p = props[i];
        if (IsInlineType(p.type)) {
            if (p.value.size() > 4) throw std::length_error("inline property value longer than 4 bytes");
            uint8_t field[4] = {0, 0, 0, 0};
            std::copy(p.value.begin(), p.value.end(), field);
            hnids[i] = uint32_t(field[0] | field[1] << 8 | field[2] << 16) | uint32_t(field[3]) << 24;
        } else if (p.inSubnode || p.value.size() > kMaxHeapAllocation) {
            hnids[i] = newValueNid();
            valueSubnodes.push_back({hnids[i], &p.value});
        } else {
            heapValueOf[i] = sizes.size();
            sizes.push_back(p.value.size());
            heapValues.push_back(&p.value);
        }
    }

    const std::vector<ST_HEAP_PLACE> places = PlaceHeapAllocations(sizes, maxBlock);
    if (places.size() > 1 && places[1].block != 0)
        throw std::length_error("heap block size too small for the property records");
    for (size_t i = 0; i < props.size(); ++i)
        if (heapValueOf[i] != SIZE_MAX) hnids[i] = places[heapValueOf[i]].Hid();

    // The bytes of each allocation.
    std::vector<std::vector<uint8_t>> allocs(sizes.size());
    allocs[0] = {kBthType, 2, 6, uint8_t(indexed ? 1 : 0), 0, 0, 0, 0};
    if (!props.empty()) {
        PutLe32(allocs[0].data() + 4, places[1].Hid());
        if (indexed) allocs[1].resize(leafCount * kIndexRecordSize);
        for (size_t leaf = 0; leaf < leafCount; ++leaf) {
            const size_t first = leaf * kRecordsPerLeaf;
            const size_t count = std::min(kRecordsPerLeaf, props.size() - first);
            std::vector<uint8_t>& records = allocs[firstLeaf + leaf];
            records.resize(count * kRecordSize);
            for (size_t i = 0; i < count; ++i) {
                uint8_t* r = records.data() + i * kRecordSize;
                PutLe16(r, props[first + i].id);
                PutLe16(r + 2, props[first + i].type);
                PutLe32(r + 4, hnids[first + i]);
            }
            if (indexed) {
                uint8_t* x = allocs[1].data() + leaf * kIndexRecordSize;
                PutLe16(x, props[first].id);
                PutLe32(x + 2, places[firstLeaf + leaf].Hid());
            }
        }
    }
    for (size_t k = 0; k < heapValues.size(); ++k) allocs[sizes.size() - heapValues.size() + k] = *heapValues[k];

    return LayOutHeap(allocs, places, kClientPc, kBthHeaderHid);
}

} // namespace pstbuild
