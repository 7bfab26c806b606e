// Blocks, data trees (XBLOCK, XXBLOCK), heaps and subnode trees (SLBLOCK, SIBLOCK) of the store writer.
#include "testkit/PstBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include <zlib.h>

#include "testkit/BuilderBytes.h"
#include "testkit/BuilderFormat.h"
#include "store/ndb/CryptBlock.h"
#include "store/ndb/PstCrc.h"

using namespace ov;

namespace pstbuild {
namespace {

// The zlib stream of bytes when it is shorter than they are.
bool Compress(std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK ||
        size >= bytes.size())
        return false;
    out.resize(size);
    bytes.swap(out);
    return true;
}

} // namespace

unsigned CPstBuilder::BlockEntryLimit(size_t capacity) const {
    return unsigned(m_opt.maxBlockEntries ? std::min<size_t>(capacity, m_opt.maxBlockEntries) : capacity);
}

size_t CPstBuilder::HeapBlockLimit() const {
    return m_opt.maxHeapBlock ? std::min(m_opt.maxHeapBlock, m_fmt.maxBlockData) : m_fmt.maxBlockData;
}

size_t CPstBuilder::DataBlockLimit() const {
    return m_opt.maxDataBlock ? std::min(m_opt.maxDataBlock, m_fmt.maxBlockData) : m_fmt.maxBlockData;
}

// Data blocks are compressed (4K, no encoding) and encoded with the file's method, the key
// being the low 32 bits of the block id; internal blocks are stored as they are.
uint64_t CPstBuilder::WriteBlock(std::vector<uint8_t> bytes, bool internal, bool indexed) {
    RequireOpen();
    if (bytes.size() > m_fmt.maxBlockData) throw std::length_error("block larger than the variant allows");
    const uint64_t bid = NewBid(internal);
    const uint16_t inflatedSize = uint16_t(bytes.size());
    if (!internal) {
        if (IsFourK(m_fmt) && m_opt.compressBlocks && m_opt.crypt == ECrypt::None) Compress(bytes);
        if (m_opt.crypt != ECrypt::None && !bytes.empty())
            CryptBlock(bytes.data(), bytes.size(), uint32_t(bid), 0, int(m_opt.crypt));
    }
    const uint16_t cb = uint16_t(bytes.size());
    const uint64_t total = AlignUp(cb + m_fmt.blockTrailerSize, m_fmt.unitSize);
    const uint64_t offset = Allocate(total, m_fmt.unitSize);
    uint8_t* p = m_file.data() + offset;
    if (cb) std::memcpy(p, bytes.data(), cb);

    uint8_t* t = p + total - m_fmt.blockTrailerSize;
    const uint32_t crc = ComputeCRC(0, bytes.data(), cb);
    PutLe16(t, cb);
    PutLe16(t + 2, ComputeSig(offset, bid));
    if (m_fmt.variant == EVariant::Ansi) {
        PutLe32(t + 4, uint32_t(bid));
        PutLe32(t + 8, crc);
    } else {
        PutLe32(t + 4, crc);
        PutLe64(t + 8, bid);
        if (IsFourK(m_fmt)) {
            PutLe16(t + 16, 2);   // always 2 in stores of this variant
            PutLe16(t + 18, inflatedSize);
        }
    }

    m_layout.blocks.push_back({bid, offset, cb, inflatedSize, internal, indexed});
    if (indexed) {
        // BBTENTRY: BREF, cb, then cbInflated (4K only) and cRef.
        ST_BT_ENTRY e;
        e.key = bid;
        const unsigned n = m_fmt.idSize;
        PutId(e.bytes.data(), bid, n);
        PutId(e.bytes.data() + n, offset, n);
        PutLe16(e.bytes.data() + 2 * n, cb);
        if (IsFourK(m_fmt)) {
            PutLe16(e.bytes.data() + 2 * n + 2, inflatedSize);
            PutLe16(e.bytes.data() + 2 * n + 4, kBlockRefCount);
        } else {
            PutLe16(e.bytes.data() + 2 * n + 2, kBlockRefCount);
        }
        m_bbtEntries.push_back(e);
    }
    return bid;
}

uint64_t CPstBuilder::WriteRaw(const uint8_t* bytes, size_t size, bool indexed, size_t chunk) {
    if (chunk == 0) chunk = DataBlockLimit();
    if (size <= chunk) return WriteBlock(std::vector<uint8_t>(bytes, bytes + size), false, indexed);
    std::vector<uint64_t> bids;
    std::vector<uint32_t> sizes;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = std::min(chunk, size - at);
        bids.push_back(WriteBlock(std::vector<uint8_t>(bytes + at, bytes + at + n), false, indexed));
        sizes.push_back(uint32_t(n));
    }
    return WriteTree(bids, sizes, indexed);
}

// XBLOCK over the data blocks, or an XXBLOCK over XBLOCKs when one XBLOCK cannot hold them.
uint64_t CPstBuilder::WriteTree(const std::vector<uint64_t>& bids, const std::vector<uint32_t>& sizes, bool indexed) {
    const size_t fanout = BlockEntryLimit((m_fmt.maxBlockData - 8) / m_fmt.idSize);
    uint64_t total = 0;
    for (uint32_t s : sizes) total += s;
    if (bids.size() <= fanout) return WriteTreeBlock(1, bids.data(), bids.size(), total, indexed);

    std::vector<uint64_t> xblocks;
    for (size_t at = 0; at < bids.size(); at += fanout) {
        const size_t n = std::min(fanout, bids.size() - at);
        uint64_t part = 0;
        for (size_t i = at; i < at + n; ++i) part += sizes[i];
        xblocks.push_back(WriteTreeBlock(1, bids.data() + at, n, part, indexed));
    }
    if (xblocks.size() > fanout) throw std::length_error("data too large for a two-level data tree");
    return WriteTreeBlock(2, xblocks.data(), xblocks.size(), total, indexed);
}

uint64_t CPstBuilder::WriteTreeBlock(unsigned level, const uint64_t* bids, size_t count, uint64_t total,
                                     bool indexed) {
    std::vector<uint8_t> b(8 + count * m_fmt.idSize, 0);
    b[0] = kBlockTree;
    b[1] = uint8_t(level);
    PutLe16(&b[2], uint16_t(count));
    PutLe32(&b[4], uint32_t(total));
    for (size_t i = 0; i < count; ++i) PutId(&b[8 + i * m_fmt.idSize], bids[i], m_fmt.idSize);
    return WriteBlock(std::move(b), true, indexed);
}

uint64_t CPstBuilder::WriteHeap(const std::vector<ST_PROP>& props, std::vector<ST_SL_ENTRY>& subnodes, bool indexed) {
    std::vector<ST_PROP> sorted = props;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ST_PROP& a, const ST_PROP& b) { return a.id < b.id; });

    // Values kept in subnodes get node ids of type 0x1F that the node's own subnodes do not use.
    std::unordered_set<uint32_t> used;
    for (const ST_SL_ENTRY& e : subnodes) used.insert(e.nid);
    uint32_t nextIndex = 1;
    auto newValueNid = [&]() {
        uint32_t nid;
        do nid = nextIndex++ << 5 | 0x1F;
        while (used.count(nid));
        return nid;
    };
    std::vector<ST_VALUE_SUBNODE> values;
    const std::vector<std::vector<uint8_t>> blocks = BuildPcHeap(sorted, HeapBlockLimit(), newValueNid, values);

    for (const ST_VALUE_SUBNODE& v : values)
        subnodes.push_back({v.nid, WriteRaw(v.bytes->data(), v.bytes->size(), indexed), 0});
    return WriteHeapBlocks(blocks, indexed);
}

uint64_t CPstBuilder::WriteHeapBlocks(const std::vector<std::vector<uint8_t>>& blocks, bool indexed) {
    if (blocks.size() == 1) return WriteBlock(blocks[0], false, indexed);
    std::vector<uint64_t> bids;
    std::vector<uint32_t> sizes;
    for (const auto& b : blocks) {
        bids.push_back(WriteBlock(b, false, indexed));
        sizes.push_back(uint32_t(b.size()));
    }
    return WriteTree(bids, sizes, indexed);
}

// SLBLOCK, or an SIBLOCK over SLBLOCKs when one SLBLOCK cannot hold every entry.
uint64_t CPstBuilder::WriteSubnodeTree(std::vector<ST_SL_ENTRY> entries, bool indexed) {
    if (entries.empty()) return 0;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ST_SL_ENTRY& a, const ST_SL_ENTRY& b) { return a.nid < b.nid; });
    const size_t header = m_fmt.variant == EVariant::Ansi ? 4 : 8;
    const size_t slFanout = BlockEntryLimit((m_fmt.maxBlockData - header) / (3 * m_fmt.idSize));
    const size_t siFanout = BlockEntryLimit((m_fmt.maxBlockData - header) / (2 * m_fmt.idSize));
    if (entries.size() <= slFanout) return WriteSubnodeBlock(0, entries.data(), entries.size(), indexed);

    std::vector<ST_SL_ENTRY> lists;
    for (size_t at = 0; at < entries.size(); at += slFanout) {
        const size_t n = std::min(slFanout, entries.size() - at);
        lists.push_back({entries[at].nid, WriteSubnodeBlock(0, entries.data() + at, n, indexed), 0});
    }
    if (lists.size() > siFanout) throw std::length_error("too many subnodes for one SIBLOCK");
    return WriteSubnodeBlock(1, lists.data(), lists.size(), indexed);
}

uint64_t CPstBuilder::WriteSubnodeBlock(unsigned level, const ST_SL_ENTRY* entries, size_t count, bool indexed) {
    const unsigned id = m_fmt.idSize;
    const size_t header = id == 4 ? 4 : 8;
    const size_t entrySize = (level == 0 ? 3 : 2) * id;
    std::vector<uint8_t> b(header + count * entrySize, 0);
    b[0] = kBlockSubnodes;
    b[1] = uint8_t(level);
    PutLe16(&b[2], uint16_t(count));
    for (size_t i = 0; i < count; ++i) {
        uint8_t* e = &b[header + i * entrySize];
        PutId(e, entries[i].nid, id);
        PutId(e + id, entries[i].bidData, id);
        if (level == 0) PutId(e + 2 * id, entries[i].bidSub, id);
    }
    return WriteBlock(std::move(b), true, indexed);
}

void CPstBuilder::WriteNodeData(const ST_NODE_DATA& data, bool indexed, uint64_t& bidData, uint64_t& bidSub) {
    std::vector<ST_SL_ENTRY> subnodes;
    for (const ST_SUBNODE& s : data.subnodes) {
        ST_SL_ENTRY e{s.nid, 0, 0};
        WriteNodeData(s.data, indexed, e.bidData, e.bidSub);
        subnodes.push_back(e);
    }
    if (data.isTable) bidData = WriteTable(data.table, subnodes, indexed);
    else if (data.isPropertyContext) bidData = WriteHeap(data.props, subnodes, indexed);
    else bidData = WriteRaw(data.raw.data(), data.raw.size(), indexed);
    bidSub = WriteSubnodeTree(std::move(subnodes), indexed);
}

} // namespace pstbuild
