// Allocation and page maps, the header and the output of the store writer.
#include "testkit/PstBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "testkit/BuilderBytes.h"
#include "testkit/BuilderFormat.h"
#include "store/ndb/PstCrc.h"

using namespace ov;

namespace pstbuild {

// ---- maps, header, output ------------------------------------------------------------------

void CPstBuilder::FinishMapPages() {
    const unsigned bits = MapBitsOffset(m_fmt);
    for (uint64_t k = 0; k < m_mapCount; ++k) {
        uint8_t* amap = m_file.data() + MapOffset(k);
        StampPageTrailer(amap, m_fmt, kPageAMap, 0, MapOffset(k));
        if (HasPMap(m_fmt, k)) {
            uint8_t* pmap = amap + m_fmt.pageSize;
            std::memset(pmap + bits, 0xFF, MapBitsBytes(m_fmt));
            StampPageTrailer(pmap, m_fmt, kPagePMap, 0, MapOffset(k) + m_fmt.pageSize);
        }
    }
}

void CPstBuilder::WriteHeader(const ST_PAGE_INFO& nbtRoot, const ST_PAGE_INFO& bbtRoot) {
    // Next free index per node type (at least 0x400), as the header's rgnid keeps them.
    uint32_t nextNid[32];
    std::fill(std::begin(nextNid), std::end(nextNid), 0x400u);
    for (const ST_NODE_INFO& n : m_layout.nodes)
        nextNid[n.nid & 0x1F] = std::max(nextNid[n.nid & 0x1F], (n.nid >> 5) + 1);
    uint64_t freeBytes = 0;
    for (uint64_t k = 0; m_opt.allocationMaps && k < m_mapCount; ++k) {
        const uint8_t* b = m_file.data() + MapOffset(k) + MapBitsOffset(m_fmt);
        for (unsigned i = 0; i < MapBitsBytes(m_fmt); ++i) freeBytes += (8 - __builtin_popcount(b[i])) * m_fmt.unitSize;
    }
    const uint64_t lastMap = m_mapCount ? MapOffset(m_mapCount - 1) : 0;
    const uint8_t fAMapValid = m_opt.allocationMaps ? 2 : 0;

    uint8_t* h = m_file.data();
    std::memcpy(h, "!BDN", 4);
    PutLe16(h + 8, 0x4D53);
    PutLe16(h + 10, m_fmt.wVer);
    PutLe16(h + 12, 19);
    h[14] = h[15] = 1;
    if (m_fmt.variant == EVariant::Ansi) {
        PutLe32(h + 24, uint32_t(m_nextBidIndex << 2));
        PutLe32(h + 28, uint32_t(m_nextPageBid));
        PutLe32(h + 32, 1);
        for (int t = 0; t < 32; ++t) PutLe32(h + 36 + 4 * t, nextNid[t]);
        PutLe32(h + 168, uint32_t(m_file.size()));
        PutLe32(h + 172, uint32_t(lastMap));
        PutLe32(h + 176, uint32_t(freeBytes));
        PutLe32(h + 184, uint32_t(nbtRoot.bid));
        PutLe32(h + 188, uint32_t(nbtRoot.offset));
        PutLe32(h + 192, uint32_t(bbtRoot.bid));
        PutLe32(h + 196, uint32_t(bbtRoot.offset));
        h[200] = fAMapValid;
        std::memset(h + 332, 0xFF, 128);   // rgbFP
        h[460] = 0x80;                     // bSentinel
        h[461] = uint8_t(m_opt.crypt);
        PutLe32(h + 4, ComputeCRC(0, h + 8, 471));
        return;
    }
    PutLe64(h + 32, m_nextPageBid);
    PutLe32(h + 40, 1);
    for (int t = 0; t < 32; ++t) PutLe32(h + 44 + 4 * t, nextNid[t]);
    PutLe64(h + 184, m_file.size());
    PutLe64(h + 192, lastMap);
    PutLe64(h + 200, freeBytes);
    PutLe64(h + 216, nbtRoot.bid);
    PutLe64(h + 224, nbtRoot.offset);
    PutLe64(h + 232, bbtRoot.bid);
    PutLe64(h + 240, bbtRoot.offset);
    h[248] = fAMapValid;
    std::memset(h + 384, 0xFF, 128);   // rgbFP
    h[512] = 0x80;                     // bSentinel
    h[513] = uint8_t(m_opt.crypt);
    PutLe64(h + 516, m_nextBidIndex << 2);
    PutLe32(h + 4, ComputeCRC(0, h + 8, 471));
    PutLe32(h + 524, ComputeCRC(0, h + 8, 516));
}

void CPstBuilder::Finish() {
    if (m_built) return;
    if (m_opt.folderTables) WriteFolderTables();
    std::vector<ST_BT_ENTRY> live, stale;
    for (size_t i = 0; i < m_layout.nodes.size(); ++i) {
        const ST_NODE_INFO& n = m_layout.nodes[i];
        const unsigned id = m_fmt.idSize;
        ST_BT_ENTRY e;
        e.key = n.nid;
        e.node = i;
        PutId(e.bytes.data(), n.nid, id);
        PutId(e.bytes.data() + id, n.bidData, id);
        PutId(e.bytes.data() + 2 * id, n.bidSub, id);
        PutLe32(e.bytes.data() + 3 * id, n.parent);
        (n.state == ENodeState::Live ? live : stale).push_back(e);
    }
    const ST_PAGE_INFO nbtRoot = WriteBTree(false, std::move(live), std::move(stale));
    const ST_PAGE_INFO bbtRoot = WriteBTree(true, m_bbtEntries, {});
    if (m_opt.allocationMaps) FinishMapPages();
    WriteHeader(nbtRoot, bbtRoot);
    m_layout.nbtRoot = nbtRoot.offset;
    m_layout.bbtRoot = bbtRoot.offset;
    m_layout.fileSize = m_file.size();
    m_bbtEntries.clear();
    m_built = true;
}

std::vector<uint8_t> CPstBuilder::Build() {
    Finish();
    return m_file;
}

bool CPstBuilder::WriteFile(const std::string& path) {
    Finish();
    return WriteBytes(path, m_file);
}

} // namespace pstbuild
