// Heap-on-node, its BTH, the property context on top of it, and the named-property map.
#include "store/ltp/PropertyContext.h"

#include <algorithm>

#include "platform/TempFolder.h"
#include "store/ltp/PropTags.h"
#include "store/ndb/Endian.h"

namespace ov {

namespace {

constexpr uint8_t kClientPropertyContext = 0xBC;
constexpr uint8_t kBthSignature = 0xB5;
constexpr unsigned kBthKeySize = 2, kBthRecordSize = 6;   // a property context's BTH
constexpr size_t kPcRecordSize = 8;                        // key, type, value or heap id
constexpr size_t kBthIndexRecordSize = kBthKeySize + 4;    // key, heap id of the level below
constexpr unsigned kMaxBthIndexLevels = 8;
// An attachment's or embedded message's property context; anything larger is no such thing.
constexpr uint64_t kMaxSubnodePropertyContext = 16u << 20;

// Passes a stream on and counts every byte offered, those the target refuses included.
class CCountingSink final : public CByteSink {
public:
    explicit CCountingSink(CByteSink& target) : m_target(target) {}
    void Append(const uint8_t* bytes, size_t count) override {
        m_offered += count;
        m_target.Append(bytes, count);
    }
    uint64_t Size() const override { return m_target.Size(); }
    void ExpectSize(uint64_t total) override { m_target.ExpectSize(total); }
    uint64_t Offered() const { return m_offered; }

private:
    CByteSink& m_target;
    uint64_t m_offered = 0;
};

bool IsInlineType(uint16_t type) {
    switch (type) {
    case PT_UNSPECIFIED: case PT_NULL: case PT_I2: case PT_LONG: case PT_FLOAT: case PT_ERROR: case PT_BOOLEAN:
        return true;
    default:
        return false;
    }
}

// The allocation [start, end) of hidIndex in the page map at ibHnpm (relative to the block)
// of a heap block that spans [blockStart, blockEnd) of the buffer; false when anything,
// the page map included, lies outside the block or the index exceeds the allocation count.
bool AllocationRange(const uint8_t* buffer, size_t blockStart, size_t blockEnd, size_t pageMap, unsigned hidIndex,
                     size_t& start, size_t& end) {
    const size_t ibHnpm = blockStart + pageMap;
    if (ibHnpm + 4 > blockEnd) return false;
    const unsigned cAlloc = ReadLe16(buffer + ibHnpm);
    if (hidIndex > cAlloc) return false;
    const size_t slot = ibHnpm + 2 + 2 * size_t(hidIndex);
    if (slot + 4 > blockEnd) return false;
    start = blockStart + ReadLe16(buffer + slot);
    end = blockStart + ReadLe16(buffer + slot + 2);
    return start < end && end <= blockEnd;
}

} // namespace

namespace {

// ResolveHid, and whether a failure is only an empty allocation (a zero-length value).
bool ResolveHidRange(size_t size, const uint8_t* buffer, unsigned ibHnpm, uint32_t hid, const ST_BLOCK_MAP* map,
                     size_t& start, size_t& end, bool& empty) {
    start = end = 0;
    empty = false;
    const unsigned hidIndex = (hid >> 5) & 0x7FF;
    const size_t blockIndex = hid >> 16;
    if (hidIndex == 0 || buffer == nullptr) return false;
    size_t blockStart = 0, blockEnd = size;
    if (map != nullptr && blockIndex < map->starts.size()) {
        blockStart = map->starts[blockIndex];
        blockEnd = std::min<size_t>(size, blockStart + map->sizes[blockIndex]);
    } else if (blockIndex != 0) {
        return false;
    }
    if (blockStart + 2 > blockEnd) return false;
    const size_t pageMap = blockIndex == 0 ? ibHnpm : ReadLe16(buffer + blockStart);
    if (!AllocationRange(buffer, blockStart, blockEnd, pageMap, hidIndex, start, end)) {
        empty = start == end && start != 0 && end <= blockEnd;
        start = end = 0;
        return false;
    }
    return true;
}

} // namespace

bool CPropertyContextLoader::ResolveHid(size_t size, const uint8_t* buffer, unsigned ibHnpm, uint32_t hid,
                                        const ST_BLOCK_MAP* map, size_t& start, size_t& end) {
    bool empty = false;
    return ResolveHidRange(size, buffer, ibHnpm, hid, map, start, end, empty);
}

void CPropertyContextLoader::LoadBlock(std::vector<uint8_t>& block, uint64_t bid, const ST_BLOCK_REF& where,
                                       ST_PROPERTY_LIST& props, const ST_SUBNODE_LIST& subnodes, ST_BLOCK_MAP* map,
                                       bool lazy) {
    ST_BLOCK_MAP localMap;
    ST_BLOCK_MAP* useMap = map ? map : &localMap;
    m_ndb.NormalizeBlock(block, bid, useMap, where);
    m_blockOffset = where.offset;
    LoadPropertyContext(block.data(), block.size(), props, subnodes, useMap, lazy);
    m_blockOffset = 0;
}

void CPropertyContextLoader::LoadItemBlock(uint64_t bid, const ST_BLOCK_REF& where, ST_PROPERTY_LIST& props,
                                           const ST_SUBNODE_LIST& subnodes, const ST_PROPERTY_FILTER* keep) {
    m_blockOffset = where.offset;
    if (m_ndb.BeginBlockGrains(m_itemGrains, bid, where)) {
        LoadHeap(m_itemGrains.Data(), m_itemGrains.Size(), props, subnodes, nullptr, true, &m_itemGrains, keep);
    } else if (m_ndb.ReadBlockAt(where.offset, where.size, m_itemBlock)) {
        ST_BLOCK_MAP map;
        m_ndb.NormalizeBlock(m_itemBlock, bid, &map, where);
        LoadHeap(m_itemBlock.data(), m_itemBlock.size(), props, subnodes, &map, true, nullptr, keep);
        // A gathered or inflated heap is not kept for the next item.
        if (m_itemBlock.capacity() > kMaxBlockSize) std::vector<uint8_t>().swap(m_itemBlock);
    }
    m_blockOffset = 0;
}

void CPropertyContextLoader::LoadNode(uint64_t bidData, ST_PROPERTY_LIST& props, const ST_SUBNODE_LIST& subnodes,
                                      ST_BLOCK_MAP* map) {
    std::vector<uint8_t> bytes;
    ST_BLOCK_REF where;
    if (!m_ndb.ReadRawBlock(bidData, bytes, &where)) return;
    LoadBlock(bytes, bidData, where, props, subnodes, map, false);
}

bool CPropertyContextLoader::LoadSubnode(uint64_t nid, const ST_SUBNODE_LIST& subnodes, ST_PROPERTY_LIST& props,
                                         ST_SUBNODE_LIST& ownSubnodes, uint64_t* bytesRead) {
    CBlockMemorySink sink(kMaxSubnodePropertyContext, true);
    CCountingSink counted(sink);
    uint64_t subBid = 0;
    m_ndb.ReadSubnodeData(nid, subnodes, counted, subBid);
    if (bytesRead != nullptr) *bytesRead = counted.Offered();
    if (sink.overflow || sink.data.empty()) return false;
    m_ndb.ReadSubnodeList(subBid, ownSubnodes);
    LoadPropertyContext(sink.data.data(), sink.data.size(), props, ownSubnodes, &sink.map, false);
    if (bytesRead != nullptr)
        for (const ST_PROPERTY_NODE& node : props.Nodes()) *bytesRead += node.SpilledSize();
    return !props.Empty();
}

void CPropertyContextLoader::LoadPropertyContext(const uint8_t* buffer, size_t size, ST_PROPERTY_LIST& props,
                                                 const ST_SUBNODE_LIST& subnodes, const ST_BLOCK_MAP* map,
                                                 bool lazy) {
    LoadHeap(buffer, size, props, subnodes, map, lazy, nullptr, nullptr);
}

void WalkPropertyHeap(const uint8_t* buffer, size_t size, ST_PROPERTY_LIST& props, const ST_BLOCK_MAP* map,
                      CBlockGrains* grains, const ST_PROPERTY_FILTER* keep, IPropertyHeapSink& sink) {
    // Each range is made readable before it is looked at (a heap read whole has them all).
    const auto need = [grains](size_t start, size_t end) {
        if (grains != nullptr) grains->Need(start, end);
    };
    if (buffer == nullptr || size < 16) return;
    need(0, 4);
    if (buffer[2] != kHeapSignature) return;   // told by the block layer
    const size_t ibHnpm = ReadLe16(buffer);
    if (ibHnpm + 4 > size) {
        sink.Damaged(EDamage::IndexOutOfRange);
        return;
    }
    need(ibHnpm, ibHnpm + 4);
    const size_t cAlloc = ReadLe16(buffer + ibHnpm);
    if (ibHnpm + 2 * cAlloc + 6 > size) {
        sink.Damaged(EDamage::IndexOutOfRange);
        return;
    }
    need(ibHnpm, ibHnpm + 2 * cAlloc + 6);   // the page map: every heap id resolves through it
    if (buffer[3] != kClientPropertyContext) return;   // another kind of heap (a table, say)
    if (cAlloc < 2) {
        sink.Damaged(EDamage::NoPropertyTable);
        return;
    }

    // The first allocation is the BTH header.
    const size_t first = ReadLe16(buffer + ibHnpm + 4);
    if (!(first + 8 < size && first + 8 < ibHnpm)) {
        sink.Damaged(EDamage::IndexOutOfRange);
        return;
    }
    need(first, first + 8);
    if (buffer[first] != kBthSignature || buffer[first + 1] != kBthKeySize || buffer[first + 2] != kBthRecordSize) {
        sink.Damaged(EDamage::NoPropertyTable);
        return;
    }
    const unsigned indexLevels = buffer[first + 3];
    const uint32_t hidRoot = ReadLe32(buffer + first + 4);
    if (indexLevels > kMaxBthIndexLevels) {
        sink.Damaged(EDamage::NoPropertyTable);
        return;
    }

    // The leaf record ranges, in key order: index levels are walked down to their leaves.
    // Without index levels (nearly every item) the root is the one leaf.
    std::vector<std::pair<size_t, size_t>> leaves;
    std::vector<std::pair<uint32_t, unsigned>> pending;
    std::pair<size_t, size_t> rootLeaf{0, 0};
    if (hidRoot != 0 && indexLevels == 0) {   // 0: a table without records
        if (!CPropertyContextLoader::ResolveHid(size, buffer, unsigned(ibHnpm), hidRoot, map, rootLeaf.first, rootLeaf.second))
            sink.Damaged(EDamage::IndexOutOfRange);
    } else if (hidRoot != 0) {
        pending.emplace_back(hidRoot, indexLevels);
    }
    while (!pending.empty()) {
        const auto [hid, level] = pending.back();
        pending.pop_back();
        size_t start = 0, end = 0;
        if (!CPropertyContextLoader::ResolveHid(size, buffer, unsigned(ibHnpm), hid, map, start, end)) {
            sink.Damaged(EDamage::IndexOutOfRange);
            continue;
        }
        if (level == 0) {
            leaves.emplace_back(start, end);
            continue;
        }
        need(start, end);
        const size_t count = (end - start) / kBthIndexRecordSize;
        for (size_t i = count; i-- > 0;)   // last first: the stack gives them back in order
            pending.emplace_back(ReadLe32(buffer + start + i * kBthIndexRecordSize + kBthKeySize), level - 1);
    }

    const std::pair<size_t, size_t>* firstLeaf = indexLevels == 0 ? &rootLeaf : leaves.data();
    const std::pair<size_t, size_t>* lastLeaf = indexLevels == 0 ? &rootLeaf + 1 : leaves.data() + leaves.size();
    for (const std::pair<size_t, size_t>* leaf = firstLeaf; leaf != lastLeaf; ++leaf) {
        const auto [start, end] = *leaf;
        const size_t records = ((end - start) & 0xFFFF) / kPcRecordSize;
        need(start, start + records * kPcRecordSize);
        if (indexLevels == 0) props.Reserve(records);   // the one leaf (many leaves grow as they come)
        for (size_t r = 0; r < records; ++r) {
            const uint8_t* rec = buffer + start + kPcRecordSize * r;
            const uint16_t id = ReadLe16(rec);
            const uint16_t type = ReadLe16(rec + 2);
            const uint32_t hnid = ReadLe32(rec + 4);
            const bool kept = keep == nullptr || keep->Keeps(id);
            if (IsInlineType(type)) {
                if (kept) props.AddValue(id, type, 4, rec + 4);
            } else if ((hnid & 0xF) == 0xF) {
                if (kept) sink.SubnodeValue(id, type, hnid, props);
            } else if (hnid != 0) {
                size_t vs = 0, ve = 0;
                bool empty = false;
                if (ResolveHidRange(size, buffer, unsigned(ibHnpm), hnid, map, vs, ve, empty)) {
                    if (!kept) continue;
                    need(vs, ve);
                    props.AddValue(id, type, uint32_t(ve - vs), buffer + vs);
                } else if (!empty)
                    sink.Damaged(EDamage::IndexOutOfRange);
            }
        }
    }
}

void CPropertyContextLoader::LoadHeap(const uint8_t* buffer, size_t size, ST_PROPERTY_LIST& props,
                                      const ST_SUBNODE_LIST& subnodes, const ST_BLOCK_MAP* map, bool lazy,
                                      CBlockGrains* grains, const ST_PROPERTY_FILTER* keep) {
    // Damage is told at the block being loaded; values held in subnodes are read from there.
    struct CSink final : IPropertyHeapSink {
        CPropertyContextLoader& loader;
        const ST_SUBNODE_LIST& subnodes;
        bool lazy;
        CSink(CPropertyContextLoader& l, const ST_SUBNODE_LIST& s, bool z) : loader(l), subnodes(s), lazy(z) {}
        void Damaged(EDamage reason) override { loader.m_ndb.Damage().Record(reason, loader.m_blockOffset); }
        void SubnodeValue(uint16_t id, uint16_t type, uint32_t hnid, ST_PROPERTY_LIST& list) override {
            loader.LoadSubnodeProperty(id, type, hnid, list, subnodes, lazy);
        }
    } sink(*this, subnodes, lazy);
    WalkPropertyHeap(buffer, size, props, map, grains, keep, sink);
}

namespace {

// Keeps a value in memory up to a limit; past it, moves what it has to a new spill file and
// appends the rest there.
class CSpillingSink final : public CByteSink {
public:
    CSpillingSink(uint64_t memoryLimit, const CPropertyContextLoader::SpillPathMaker& newPath)
        : m_memoryLimit(memoryLimit), m_newPath(newPath) {}
    void Append(const uint8_t* bytes, size_t count) override {
        if (m_failed || count == 0) return;
        if (!m_file && count <= m_memoryLimit - m_memory.size()) {
            m_memory.insert(m_memory.end(), bytes, bytes + count);
            return;
        }
        if (!m_file && !OpenFile()) return;
        m_file->Append(bytes, count);
    }
    uint64_t Size() const override { return m_file ? m_file->Size() : m_memory.size(); }
    // Closes the spill file; false when a write failed or no file could be made.
    bool Finish() { return !m_failed && (!m_file || m_file->Close()); }
    bool InFile() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }
    std::vector<uint8_t>& Memory() { return m_memory; }

private:
    bool OpenFile() {
        m_path = m_newPath ? m_newPath() : std::string();
        if (!m_path.empty()) m_file = std::make_unique<CFileSink>(m_path);
        if (!m_file || !m_file->IsOpen()) {
            m_failed = true;
            m_file.reset();
            m_memory.clear();
            return false;
        }
        m_file->Append(m_memory.data(), m_memory.size());
        std::vector<uint8_t>().swap(m_memory);
        return true;
    }

    uint64_t m_memoryLimit;
    const CPropertyContextLoader::SpillPathMaker& m_newPath;
    std::vector<uint8_t> m_memory;
    std::unique_ptr<CFileSink> m_file;
    std::string m_path;
    bool m_failed = false;
};

} // namespace

// A value held in a subnode: kept in memory when it is small enough, else spilled to a work
// file; either way it reads as a spilled value. The attachment data is neither: its node
// keeps the subnode id so the attachment reader can stream it itself.
void CPropertyContextLoader::LoadSubnodeProperty(uint16_t id, uint16_t type, uint32_t hnid, ST_PROPERTY_LIST& props,
                                                 const ST_SUBNODE_LIST& subnodes, bool lazy) {
    if (lazy && id != PROP_TRANSPORT_HEADERS) return;
    if (id == PROP_ATTACH_DATA) {
        uint8_t raw[4] = {uint8_t(hnid), uint8_t(hnid >> 8), uint8_t(hnid >> 16), uint8_t(hnid >> 24)};
        props.AddValue(id, type, 4, raw).inSubnode = true;
        return;
    }
    const uint64_t room = m_maxHeldTotal > *m_heldPool ? m_maxHeldTotal - *m_heldPool : 0;
    CSpillingSink sink(std::min(m_maxHeldValue, room), m_newSpillPath);
    uint64_t subBid = 0;
    m_ndb.ReadSubnodeData(hnid, subnodes, sink, subBid);
    const bool complete = sink.Finish();
    if (sink.InFile()) {
        if (complete && sink.Size() != 0) props.AddFile(id, type, sink.Path());
        else platform::DeleteFile(sink.Path());
        return;
    }
    if (!complete || sink.Size() == 0) return;
    auto held = std::make_shared<ST_HELD_VALUE>();
    held->bytes = std::move(sink.Memory());
    held->bytes.push_back(0);
    held->bytes.push_back(0);
    held->bytes.shrink_to_fit();
    *m_heldPool += held->bytes.size();
    held->pool = m_heldPool;
    props.AddHeld(id, type, std::move(held));
}

void CPropertyContextLoader::LoadNamedPropMap(ST_NAMED_PROP_MAP& namedProps) {
    uint64_t bidData = 0, bidSub = 0;
    m_ndb.SearchNbt(m_ndb.NbtRoot(), NID_NAME_TO_ID_MAP, bidData, bidSub);
    ST_SUBNODE_LIST subnodes;
    m_ndb.ReadSubnodeList(bidSub, subnodes);
    ST_PROPERTY_LIST props;
    ST_BLOCK_MAP map;
    LoadNode(bidData, props, subnodes, &map);
    std::vector<std::string> guids;
    const std::vector<uint8_t> guidStream = props.GetValueBytes(PROP_NAMEID_GUID_STREAM);
    if (guidStream.size() >= 2) ParseNameidGuidStream(guidStream.data(), guidStream.size() - 2, guids);
    const std::vector<uint8_t> entries = props.GetValueBytes(PROP_NAMEID_ENTRY_STREAM);
    if (entries.size() >= 2) ParseNameidEntries(entries.data(), entries.size() - 2, guids, namedProps);
    props.Clear();
}

}  // namespace ov
