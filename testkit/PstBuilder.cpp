// The store writer: page trailers, layout queries, space allocation and the nodes of a store.
#include "testkit/PstBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "testkit/BuilderBytes.h"
#include "testkit/BuilderFormat.h"
#include "store/ndb/PstCrc.h"

using namespace ov;

namespace pstbuild {

const ST_FORMAT& FormatOf(EVariant variant) {
    switch (variant) {
    case EVariant::Ansi: return kAnsi;
    case EVariant::Unicode: return kUnicode;
    case EVariant::FourK: break;
    }
    return kFourK;
}

void StampPageTrailer(uint8_t* page, const ST_FORMAT& fmt, uint8_t ptype, uint16_t sig, uint64_t bid) {
    uint8_t* t = page + fmt.PageTrailerOffset();
    t[0] = t[1] = ptype;
    PutLe16(t + 2, sig);
    if (fmt.variant == EVariant::Ansi) {
        PutLe32(t + 4, uint32_t(bid));
    } else {
        PutLe64(t + 8, bid);
        if (IsFourK(fmt)) PutLe64(t + 16, 1);   // always 1 in stores of this variant
    }
    UpdatePageCrc(page, fmt);
}

void UpdatePageCrc(uint8_t* page, const ST_FORMAT& fmt) {
    const unsigned n = fmt.PageTrailerOffset();
    PutLe32(page + n + (fmt.variant == EVariant::Ansi ? 8 : 4), ComputeCRC(0, page, n));
}

// ---- layout queries ------------------------------------------------------------------------

const ST_NODE_INFO* ST_LAYOUT::Node(uint32_t nid) const {
    for (const ST_NODE_INFO& n : nodes)
        if (n.nid == nid) return &n;
    return nullptr;
}

const ST_BLOCK_INFO* ST_LAYOUT::Block(uint64_t bid) const {
    for (const ST_BLOCK_INFO& b : blocks)
        if (b.bid == bid) return &b;
    return nullptr;
}

uint64_t ST_LAYOUT::DataOffset(uint32_t nid) const {
    const ST_NODE_INFO* n = Node(nid);
    const ST_BLOCK_INFO* b = n ? Block(n->bidData) : nullptr;
    return b ? b->offset : 0;
}

std::vector<ST_PAGE_INFO> ST_LAYOUT::Pages(bool bbt, unsigned level) const {
    std::vector<ST_PAGE_INFO> out;
    for (const ST_PAGE_INFO& p : pages)
        if (p.bbt == bbt && p.level == level) out.push_back(p);
    return out;
}

// ---- builder -------------------------------------------------------------------------------

CPstBuilder::CPstBuilder(const ST_BUILD_OPTIONS& options)
    : m_opt(options), m_fmt(FormatOf(options.variant)) {
    m_end = m_fmt.firstMapOffset;
    m_file.resize(m_end, 0);
}

void CPstBuilder::RequireOpen() const {
    if (m_built) throw std::logic_error("the store is already built");
}

uint64_t CPstBuilder::NewBid(bool internal) { return m_nextBidIndex++ << 2 | (internal ? 2 : 0); }

uint64_t CPstBuilder::MapOffset(uint64_t index) const { return m_fmt.firstMapOffset + index * m_fmt.mapCoverage; }

uint64_t CPstBuilder::MapRegionEnd(uint64_t index) const {
    return MapOffset(index) + m_fmt.pageSize + (HasPMap(m_fmt, index) ? 512 : 0);
}

uint64_t CPstBuilder::Allocate(uint64_t size, uint64_t align) {
    uint64_t pos = AlignUp(m_end, align);
    // Map pages sit at fixed places: reserve the next one before anything reaches it.
    while (pos + size > MapOffset(m_mapCount)) {
        const uint64_t regionEnd = MapRegionEnd(m_mapCount);
        ReserveMapPages();
        pos = std::max(pos, AlignUp(regionEnd, align));
    }
    if (m_fmt.idSize == 4 && pos + size > UINT32_MAX) throw std::length_error("ANSI stores end at 4 GB");
    m_end = pos + size;
    if (m_file.size() < m_end) {
        if (m_file.capacity() < m_end) m_file.reserve(std::max<uint64_t>(m_end, 2 * m_file.capacity()));
        m_file.resize(m_end, 0);
    }
    MarkAllocated(pos, size);
    return pos;
}

void CPstBuilder::ReserveMapPages() {
    const uint64_t index = m_mapCount++;
    const uint64_t start = MapOffset(index), end = MapRegionEnd(index);
    if (m_file.size() < end) m_file.resize(end, 0);
    if (m_opt.allocationMaps) m_layout.mapPages.push_back(start);
    MarkAllocated(start, end - start);
}

void CPstBuilder::MarkAllocated(uint64_t offset, uint64_t size) {
    if (!m_opt.allocationMaps || size == 0) return;
    const uint64_t unitsPerMap = m_fmt.mapCoverage / m_fmt.unitSize;
    const uint64_t first = (offset - m_fmt.firstMapOffset) / m_fmt.unitSize;
    const uint64_t last = (offset + size - 1 - m_fmt.firstMapOffset) / m_fmt.unitSize;
    for (uint64_t u = first; u <= last; ++u) {
        const uint64_t bit = u % unitsPerMap;
        m_file[MapOffset(u / unitsPerMap) + MapBitsOffset(m_fmt) + bit / 8] |= uint8_t(0x80 >> (bit % 8));
    }
}

void CPstBuilder::AddNode(uint32_t nid, uint32_t parentNid, const ST_NODE_DATA& data, ENodeState state) {
    RequireOpen();
    ST_NODE_INFO info;
    info.nid = nid;
    info.parent = parentNid;
    info.state = state;
    WriteNodeData(data, state != ENodeState::Deleted, info.bidData, info.bidSub);
    m_layout.nodes.push_back(info);
}

void CPstBuilder::AddMessageStore(std::string_view displayName, std::vector<ST_PROP> extraProps) {
    extraProps.push_back(UnicodeProp(0x3001, displayName));
    const bool hasRecordKey = std::any_of(extraProps.begin(), extraProps.end(),
                                          [](const ST_PROP& p) { return p.id == 0x0FF9; });
    if (m_opt.folderTables && !hasRecordKey)
        extraProps.push_back(BinaryProp(0x0FF9, std::vector<uint8_t>(kStoreRecordKey.begin(), kStoreRecordKey.end())));
    AddNode(NID_MESSAGE_STORE, 0, PcData(std::move(extraProps)));
}

void CPstBuilder::AddRootFolder(std::string_view displayName, std::vector<ST_PROP> extraProps) {
    AddFolder(NID_ROOT_FOLDER, NID_ROOT_FOLDER, displayName, "", 0, std::move(extraProps));
}

void CPstBuilder::AddFolder(uint32_t nid, uint32_t parentNid, std::string_view displayName,
                            std::string_view containerClass, uint32_t contentCount, std::vector<ST_PROP> extraProps) {
    extraProps.push_back(UnicodeProp(0x3001, displayName));
    if (!containerClass.empty()) extraProps.push_back(UnicodeProp(0x3613, containerClass));
    extraProps.push_back(Int32Prop(0x3602, contentCount));
    if (m_opt.folderTables) NoteTableFolder(nid, parentNid, extraProps, contentCount);
    AddNode(nid, parentNid, PcData(std::move(extraProps)));
}

void CPstBuilder::AddMessage(uint32_t nid, uint32_t parentFolderNid, std::vector<ST_PROP> props,
                             std::vector<ST_SUBNODE> subnodes, ENodeState state) {
    if (m_opt.folderTables && state == ENodeState::Live) NoteTableMessage(nid, parentFolderNid, props);
    ST_SUBNODE attachmentTable;
    if (m_opt.folderTables && MakeAttachmentTable(subnodes, attachmentTable)) subnodes.push_back(std::move(attachmentTable));
    AddNode(nid, parentFolderNid, PcData(std::move(props), std::move(subnodes)), state);
}

void CPstBuilder::AddNameToIdMap(const std::vector<ST_NAMEID_ENTRY>& entries) {
    std::vector<GUID16> guids;
    std::vector<uint8_t> guidStream, entryStream(entries.size() * 8);
    for (size_t i = 0; i < entries.size(); ++i) {
        const ST_NAMEID_ENTRY& e = entries[i];
        uint16_t wGuid;
        if (e.guid == PS_MAPI) {
            wGuid = 1;
        } else if (e.guid == PS_PUBLIC_STRINGS) {
            wGuid = 2;
        } else {
            auto it = std::find(guids.begin(), guids.end(), e.guid);
            if (it == guids.end()) {
                guids.push_back(e.guid);
                guidStream.insert(guidStream.end(), e.guid.begin(), e.guid.end());
                it = guids.end() - 1;
            }
            wGuid = uint16_t(3 + (it - guids.begin()));
        }
        uint8_t* p = &entryStream[i * 8];
        PutLe32(p, e.lid);
        PutLe16(p + 4, uint16_t(wGuid << 1));   // bit 0 clear: a numeric name
        PutLe16(p + 6, e.propIdx);
    }
    AddNode(NID_NAME_TO_ID_MAP, 0,
            PcData({Int32Prop(0x0001, 251), BinaryProp(0x0002, std::move(guidStream)),
                    BinaryProp(0x0003, std::move(entryStream)), BinaryProp(0x0004, {})}));
}

} // namespace pstbuild
