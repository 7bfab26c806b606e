// Table contexts of the store writer: a heap-on-node holding TCINFO with the column
// descriptors, the row index (a BTH from row id to row number) and the row matrix, which goes
// to a subnode when it does not fit one heap allocation. Also the folders' tables.
#include "testkit/PstBuilder.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "testkit/BuilderBytes.h"
#include "testkit/BuilderFormat.h"

namespace pstbuild {
namespace {

enum : uint8_t { kClientTc = 0x7C, kBthType = 0xB5 };
enum : uint16_t { kLtpRowId = 0x67F2, kLtpRowVer = 0x67F3 };
enum : uint16_t { kTypeInt32 = 0x0003, kTypeBool = 0x000B, kTypeString8 = 0x001E, kTypeUnicode = 0x001F };
constexpr size_t kTcInfoSize = 22, kColumnDescSize = 8, kBthHeaderSize = 8;

bool IsFixedType(uint16_t type) {
    return (type >= 0x0002 && type <= 0x0007) || type == 0x000A || type == kTypeBool || type == 0x0014 ||
           type == 0x0040;
}

// Bytes of a cell: fixed-size values in place, every other value as a heap or subnode id.
unsigned CellSize(uint16_t type) {
    switch (type) {
    case 0x0002: return 2;
    case kTypeBool: return 1;
    case 0x0005: case 0x0006: case 0x0007: case 0x0014: case 0x0040: return 8;
    default: return 4;
    }
}

struct ST_COLUMN_PLACE {
    uint16_t id = 0, type = 0;
    uint16_t ib = 0;
    uint8_t cb = 0, iBit = 0;
};

// Row ids first, then the 8- and 4-byte cells, the 2-byte cells, the 1-byte cells and the
// cell existence bitmap; a column's bit is its place in that order.
std::vector<ST_COLUMN_PLACE> PlaceColumns(const std::vector<ST_TABLE_COLUMN>& columns, uint16_t rgib[4]) {
    std::vector<ST_COLUMN_PLACE> out = {{kLtpRowId, kTypeInt32}, {kLtpRowVer, kTypeInt32}};
    for (unsigned size : {8u, 4u, 2u, 1u})
        for (const ST_TABLE_COLUMN& c : columns)
            if (c.id != kLtpRowId && c.id != kLtpRowVer && CellSize(c.type) == size) out.push_back({c.id, c.type});
    if (out.size() > 255) throw std::length_error("a table has at most 255 columns");
    uint16_t ib = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].ib = ib;
        out[i].cb = uint8_t(CellSize(out[i].type));
        out[i].iBit = uint8_t(i);
        ib = uint16_t(ib + out[i].cb);
        const bool groupEnds = i + 1 == out.size() || CellSize(out[i + 1].type) != out[i].cb;
        if (groupEnds && out[i].cb >= 4) rgib[0] = ib;
        if (groupEnds && out[i].cb == 2) rgib[1] = ib;
        if (groupEnds && out[i].cb == 1) rgib[2] = ib;
    }
    if (rgib[1] < rgib[0]) rgib[1] = rgib[0];
    if (rgib[2] < rgib[1]) rgib[2] = rgib[1];
    rgib[3] = uint16_t(rgib[2] + (out.size() + 7) / 8);
    return out;
}

// A string cell in the column's string type: 8-bit strings widened byte by byte, UTF-16
// narrowed to Latin-1 ('?' for the rest).
std::vector<uint8_t> CellBytes(const ST_PROP& cell, uint16_t columnType) {
    if (cell.type == columnType) return cell.value;
    std::vector<uint8_t> out;
    if (cell.type == kTypeString8 && columnType == kTypeUnicode) {
        for (uint8_t b : cell.value) out.insert(out.end(), {b, 0});
    } else if (cell.type == kTypeUnicode && columnType == kTypeString8) {
        for (size_t i = 0; i + 1 < cell.value.size(); i += 2)
            out.push_back(cell.value[i + 1] == 0 ? cell.value[i] : uint8_t('?'));
    } else {
        throw std::invalid_argument("table cell of another type than its column");
    }
    return out;
}

// The node sizes of a BTH over count records, leaves first, then each index level (the key
// and a heap id per child) up to a single root.
std::vector<std::vector<size_t>> BthLevels(size_t count, size_t keySize, size_t recordSize) {
    std::vector<std::vector<size_t>> levels;
    for (size_t n = count, record = recordSize; n > 0; record = keySize + 4) {
        const size_t per = kMaxHeapAllocation / record;
        std::vector<size_t> sizes;
        for (size_t at = 0; at < n; at += per) sizes.push_back(std::min(per, n - at) * record);
        levels.push_back(sizes);
        n = sizes.size() > 1 ? sizes.size() : 0;
    }
    return levels;
}

} // namespace

ST_TC_HEAP BuildTcHeap(const ST_TABLE& table, const ST_FORMAT& fmt, size_t maxBlock,
                       const std::function<uint32_t()>& newValueNid) {
    uint16_t rgib[4] = {0, 0, 0, 0};
    const std::vector<ST_COLUMN_PLACE> columns = PlaceColumns(table.columns, rgib);
    const size_t rowSize = rgib[3], rows = table.rows.size();
    std::unordered_map<uint16_t, size_t> columnOf;
    for (size_t c = 0; c < columns.size(); ++c) columnOf[columns[c].id] = c;

    ST_TC_HEAP out;
    out.rowSize = rowSize;
    out.rowsPerBlock = fmt.maxBlockData / rowSize;
    std::vector<uint8_t> matrix(rows * rowSize, 0);

    // Fixed cells now; variable ones get their heap or subnode id once the heap is placed.
    struct ST_VARIABLE { size_t cellOffset; std::vector<uint8_t> bytes; size_t alloc = SIZE_MAX; };
    std::vector<ST_VARIABLE> variables;
    for (size_t r = 0; r < rows; ++r) {
        const ST_TABLE_ROW& row = table.rows[r];
        uint8_t* p = matrix.data() + r * rowSize;
        uint8_t* ceb = p + rgib[2];
        PutLe32(p, row.rowId);
        PutLe32(p + 4, row.rowVer);
        ceb[0] |= 0xC0;
        for (const ST_PROP& cell : row.cells) {
            const auto it = columnOf.find(cell.id);
            if (it == columnOf.end()) throw std::invalid_argument("table cell without a column");
            const ST_COLUMN_PLACE& c = columns[it->second];
            if (c.id == kLtpRowId || c.id == kLtpRowVer) continue;
            ceb[c.iBit / 8] |= uint8_t(0x80 >> (c.iBit % 8));
            if (IsFixedType(c.type)) {
                if (cell.type != c.type || cell.value.size() > c.cb)
                    throw std::invalid_argument("table cell of another type than its column");
                std::copy(cell.value.begin(), cell.value.end(), p + c.ib);
            } else {
                variables.push_back({r * rowSize + c.ib, CellBytes(cell, c.type)});
            }
        }
    }

    // Allocations: TCINFO, the row index's header and nodes, the row matrix when it fits,
    // then the cell values.
    const size_t indexEntry = fmt.variant == EVariant::Ansi ? 2 : 4;   // dwRowIndex
    const std::vector<std::vector<size_t>> levels = BthLevels(rows, 4, 4 + indexEntry);
    std::vector<size_t> sizes = {kTcInfoSize + kColumnDescSize * columns.size(), kBthHeaderSize};
    std::vector<size_t> firstOfLevel;
    for (const auto& level : levels) {
        firstOfLevel.push_back(sizes.size());
        sizes.insert(sizes.end(), level.begin(), level.end());
    }
    const bool matrixInHeap = rows > 0 && matrix.size() <= kMaxHeapAllocation;
    const size_t matrixAlloc = sizes.size();
    if (matrixInHeap) sizes.push_back(matrix.size());
    for (ST_VARIABLE& v : variables) {
        if (v.bytes.size() > kMaxHeapAllocation) continue;
        v.alloc = sizes.size();
        sizes.push_back(v.bytes.size());
    }
    const std::vector<ST_HEAP_PLACE> places = PlaceHeapAllocations(sizes, maxBlock);
    std::vector<std::vector<uint8_t>> allocs(sizes.size());

    // Cell values: in the heap, or in a subnode of their own when too large.
    for (ST_VARIABLE& v : variables) {
        uint32_t hnid;
        if (v.alloc != SIZE_MAX) {
            hnid = places[v.alloc].Hid();
            allocs[v.alloc] = std::move(v.bytes);
        } else {
            hnid = newValueNid();
            out.values.emplace_back(hnid, std::move(v.bytes));
        }
        PutLe32(matrix.data() + v.cellOffset, hnid);
    }

    // The row index: (row id, row number) sorted by row id in the leaves; each index level
    // holds its children's first keys.
    std::vector<std::pair<uint32_t, uint32_t>> index(rows);
    for (size_t r = 0; r < rows; ++r) index[r] = {table.rows[r].rowId, uint32_t(r)};
    std::sort(index.begin(), index.end());
    std::vector<uint32_t> firstKeys;
    for (const auto& entry : index) firstKeys.push_back(entry.first);
    for (size_t l = 0; l < levels.size(); ++l) {
        const size_t record = l == 0 ? 4 + indexEntry : 8;
        const size_t per = kMaxHeapAllocation / record;
        std::vector<uint32_t> nextKeys;
        for (size_t n = 0; n < levels[l].size(); ++n) {
            std::vector<uint8_t>& node = allocs[firstOfLevel[l] + n];
            node.assign(levels[l][n], 0);
            nextKeys.push_back(firstKeys[n * per]);
            for (size_t i = 0; i * record < node.size(); ++i) {
                const size_t k = n * per + i;
                uint8_t* e = node.data() + i * record;
                PutLe32(e, firstKeys[k]);
                if (l > 0) PutLe32(e + 4, places[firstOfLevel[l - 1] + k].Hid());
                else if (indexEntry == 2) PutLe16(e + 4, uint16_t(index[k].second));
                else PutLe32(e + 4, index[k].second);
            }
        }
        firstKeys.swap(nextKeys);
    }
    allocs[1] = {kBthType, 4, uint8_t(indexEntry), uint8_t(levels.empty() ? 0 : levels.size() - 1), 0, 0, 0, 0};
    if (!levels.empty()) PutLe32(allocs[1].data() + 4, places[firstOfLevel.back()].Hid());

    uint32_t hnidRows = 0;
    if (matrixInHeap) {
        hnidRows = places[matrixAlloc].Hid();
        allocs[matrixAlloc] = matrix;
    } else if (rows > 0) {
        hnidRows = out.rowMatrixNid = newValueNid();
        out.rowMatrix = std::move(matrix);
    }

    std::vector<uint8_t>& info = allocs[0];
    info.assign(sizes[0], 0);
    info[0] = kClientTc;
    info[1] = uint8_t(columns.size());
    for (int i = 0; i < 4; ++i) PutLe16(&info[2 + 2 * i], rgib[i]);
    PutLe32(&info[10], places[1].Hid());
    PutLe32(&info[14], hnidRows);
    std::vector<ST_COLUMN_PLACE> byTag = columns;
    std::sort(byTag.begin(), byTag.end(), [](const ST_COLUMN_PLACE& a, const ST_COLUMN_PLACE& b) {
        return (uint32_t(a.id) << 16 | a.type) < (uint32_t(b.id) << 16 | b.type);
    });
    for (size_t c = 0; c < byTag.size(); ++c) {
        uint8_t* d = &info[kTcInfoSize + kColumnDescSize * c];
        PutLe32(d, uint32_t(byTag[c].id) << 16 | byTag[c].type);
        PutLe16(d + 4, byTag[c].ib);
        d[6] = byTag[c].cb;
        d[7] = byTag[c].iBit;
    }

    out.blocks = LayOutHeap(allocs, places, kClientTc, places[0].Hid());
    return out;
}
// ---- the builder's tables -------------------------------------------------------------------

namespace {

// Columns of the folders' tables, string columns in the variant's string type.
std::vector<ST_TABLE_COLUMN> HierarchyColumns(uint16_t text) {
    return {{0x3001, text}, {0x3602, kTypeInt32}, {0x3603, kTypeInt32}, {0x360A, kTypeBool}, {0x3613, text}};
}
// Importance, message class, subject, submit time, sender's name, delivery time, flags, size.
std::vector<ST_TABLE_COLUMN> ContentsColumns(uint16_t text) {
    return {{0x0017, kTypeInt32}, {0x001A, text}, {0x0037, text},      {0x0039, 0x0040},
            {0x0042, text},       {0x0E06, 0x0040}, {0x0E07, kTypeInt32}, {0x0E08, kTypeInt32}};
}
bool IsContentsColumn(uint16_t id) {
    for (const ST_TABLE_COLUMN& c : ContentsColumns(kTypeUnicode))
        if (c.id == id) return true;
    return false;
}
enum : uint32_t { kMsgFlagRead = 0x01 };
enum : uint8_t { kNidTypeAttachment = 0x05 };
enum : uint16_t { kTypeBinary = 0x0102 };
enum : uint32_t { kMapiMailUser = 6, kDtMailUser = 0, kNoRenderingPosition = 0xFFFFFFFF };

// Size, file name, method and rendering position: the columns of MS-PST's attachment table.
std::vector<ST_TABLE_COLUMN> AttachmentColumns(uint16_t text) {
    return {{0x0E20, kTypeInt32}, {0x3704, text}, {0x3705, kTypeInt32}, {0x370B, kTypeInt32}};
}
// Type, responsibility, record key, object type, entry id, display name, address type, address,
// search key, display type, 7-bit display name and rich-text flag: the recipient table's.
std::vector<ST_TABLE_COLUMN> RecipientColumns(uint16_t text) {
    return {{0x0C15, kTypeInt32}, {0x0E0F, kTypeBool},   {0x0FF9, kTypeBinary}, {0x0FFE, kTypeInt32},
            {0x0FFF, kTypeBinary}, {0x3001, text},        {0x3002, text},        {0x3003, text},
            {0x300B, kTypeBinary}, {0x3900, kTypeInt32}, {0x39FF, text},        {0x3A40, kTypeBool}};
}

const ST_PROP* FindProp(const std::vector<ST_PROP>& props, uint16_t id) {
    for (const ST_PROP& p : props)
        if (p.id == id) return &p;
    return nullptr;
}

} // namespace

bool CPstBuilder::MakeAttachmentTable(const std::vector<ST_SUBNODE>& subnodes, ST_SUBNODE& table) const {
    const uint16_t text = m_fmt.variant == EVariant::Ansi ? kTypeString8 : kTypeUnicode;
    ST_TABLE attachments{AttachmentColumns(text), {}};
    for (const ST_SUBNODE& s : subnodes) {
        if (s.nid == NID_ATTACHMENT_TABLE) return false;   // the message brings its own
        if ((s.nid & 0x1F) != kNidTypeAttachment || !s.data.isPropertyContext) continue;
        const std::vector<ST_PROP>& props = s.data.props;
        ST_TABLE_ROW row{s.nid, 1, {Int32Prop(0x370B, kNoRenderingPosition)}};
        for (uint16_t id : {uint16_t(0x0E20), uint16_t(0x3705)})
            if (const ST_PROP* p = FindProp(props, id)) row.cells.push_back(*p);
        // The file name, else the long file name, else the display name.
        for (uint16_t id : {uint16_t(0x3704), uint16_t(0x3707), uint16_t(0x3001)}) {
            const ST_PROP* p = FindProp(props, id);
            if (p == nullptr || (p->type != kTypeString8 && p->type != kTypeUnicode)) continue;
            ST_PROP name = *p;
            name.id = 0x3704;
            row.cells.push_back(std::move(name));
            break;
        }
        attachments.rows.push_back(std::move(row));
    }
    if (attachments.rows.empty()) return false;
    table = {NID_ATTACHMENT_TABLE, TableData(std::move(attachments))};
    return true;
}

ST_SUBNODE CPstBuilder::RecipientTable(const std::vector<ST_RECIPIENT>& recipients) const {
    const bool ansi = m_fmt.variant == EVariant::Ansi;
    const uint16_t text = ansi ? kTypeString8 : kTypeUnicode;
    const auto textProp = [ansi](uint16_t id, const std::string& value) {
        return ansi ? String8Prop(id, value) : UnicodeProp(id, value);
    };
    ST_TABLE table{RecipientColumns(text), {}};
    for (size_t i = 0; i < recipients.size(); ++i) {
        const ST_RECIPIENT& r = recipients[i];
        // The search key: address type, a colon and the address in upper case, ending in a zero.
        std::string searchKey = r.addressType + ":";
        for (char c : r.address) searchKey += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        // The name in ASCII: a '?' for each other character (UTF-8 continuation bytes are no
        // characters of their own).
        std::string sevenBit;
        for (char c : r.name) {
            const auto byte = uint8_t(c);
            if (byte < 0x80) sevenBit += c;
            else if (ansi || byte >= 0xC0) sevenBit += '?';
        }
        table.rows.push_back(
            {uint32_t(i), 1,
             {Int32Prop(0x0C15, r.type), BoolProp(0x0E0F, true), Int32Prop(0x0FFE, kMapiMailUser),
              textProp(0x3001, r.name), textProp(0x3002, r.addressType), textProp(0x3003, r.address),
              BinaryProp(0x300B, std::vector<uint8_t>(searchKey.c_str(), searchKey.c_str() + searchKey.size() + 1)),
              Int32Prop(0x3900, kDtMailUser), textProp(0x39FF, sevenBit), BoolProp(0x3A40, false)}});
    }
    return {NID_RECIPIENT_TABLE, TableData(std::move(table))};
}

void CPstBuilder::AddTable(uint32_t nid, uint32_t parentNid, const ST_TABLE& table) {
    AddNode(nid, parentNid, TableData(table));
}

uint64_t CPstBuilder::WriteTable(const ST_TABLE& table, std::vector<ST_SL_ENTRY>& subnodes, bool indexed) {
    std::unordered_set<uint32_t> used;
    for (const ST_SL_ENTRY& e : subnodes) used.insert(e.nid);
    uint32_t nextIndex = 1;
    ST_TC_HEAP heap = BuildTcHeap(table, m_fmt, HeapBlockLimit(), [&]() {
        uint32_t nid;
        do nid = nextIndex++ << 5 | 0x1F;
        while (used.count(nid));
        return nid;
    });
    for (const auto& [valueNid, bytes] : heap.values)
        subnodes.push_back({valueNid, WriteRaw(bytes.data(), bytes.size(), indexed), 0});
    if (heap.rowMatrixNid != 0)
        subnodes.push_back({heap.rowMatrixNid,
                            WriteRaw(heap.rowMatrix.data(), heap.rowMatrix.size(), indexed, heap.rowsPerBlock * heap.rowSize),
                            0});
    return WriteHeapBlocks(heap.blocks, indexed);
}

void CPstBuilder::NoteTableFolder(uint32_t nid, uint32_t parentNid, const std::vector<ST_PROP>& props,
                                  uint32_t contentCount) {
    ST_TABLE_FOLDER folder{nid, parentNid, contentCount, {}};
    for (const ST_PROP& p : props)
        if (p.id == 0x3001 || p.id == 0x3613) folder.cells.push_back(p);
    m_tableFolders.push_back(std::move(folder));
}

void CPstBuilder::NoteTableMessage(uint32_t nid, uint32_t parentFolderNid, const std::vector<ST_PROP>& props) {
    const uint64_t start = m_tableCells.size();
    for (const ST_PROP& p : props) {
        if (!IsContentsColumn(p.id)) continue;
        uint8_t head[8];
        PutLe16(head, p.id);
        PutLe16(head + 2, p.type);
        PutLe32(head + 4, uint32_t(p.value.size()));
        m_tableCells.insert(m_tableCells.end(), head, head + 8);
        m_tableCells.insert(m_tableCells.end(), p.value.begin(), p.value.end());
    }
    m_tableMessages.push_back({nid, parentFolderNid, start, uint32_t(m_tableCells.size() - start)});
}

// Every folder's hierarchy table (a row per subfolder), contents table (a row per message, in
// the order they were added) and empty associated contents table, and the templates.
void CPstBuilder::WriteFolderTables() {
    const uint16_t text = m_fmt.variant == EVariant::Ansi ? kTypeString8 : kTypeUnicode;
    const std::vector<ST_TABLE_COLUMN> hierarchy = HierarchyColumns(text), contents = ContentsColumns(text);
    AddTable(NID_HIERARCHY_TABLE_TEMPLATE, 0, {hierarchy, {}});
    AddTable(NID_CONTENTS_TABLE_TEMPLATE, 0, {contents, {}});
    AddTable(NID_ASSOC_CONTENTS_TABLE_TEMPLATE, 0, {contents, {}});

    std::unordered_map<uint32_t, size_t> folderOf;
    for (size_t f = 0; f < m_tableFolders.size(); ++f) folderOf.emplace(m_tableFolders[f].nid, f);
    std::vector<std::vector<size_t>> subfolders(m_tableFolders.size()), messages(m_tableFolders.size());
    for (size_t f = 0; f < m_tableFolders.size(); ++f) {
        const auto parent = folderOf.find(m_tableFolders[f].parent);
        if (parent != folderOf.end() && m_tableFolders[f].parent != m_tableFolders[f].nid)
            subfolders[parent->second].push_back(f);
    }
    std::vector<uint32_t> unread(m_tableFolders.size(), 0);
    for (size_t m = 0; m < m_tableMessages.size(); ++m) {
        const auto folder = folderOf.find(m_tableMessages[m].folder);
        if (folder == folderOf.end()) continue;
        messages[folder->second].push_back(m);
    }

    // A message's cells, unpacked.
    auto cellsOf = [this](const ST_TABLE_MESSAGE& m) {
        std::vector<ST_PROP> cells;
        for (uint64_t at = m.offset; at < m.offset + m.size;) {
            const uint8_t* head = m_tableCells.data() + at;
            ST_PROP p;
            p.id = uint16_t(head[0] | head[1] << 8);
            p.type = uint16_t(head[2] | head[3] << 8);
            const uint32_t size = uint32_t(head[4] | head[5] << 8 | head[6] << 16) | uint32_t(head[7]) << 24;
            p.value.assign(head + 8, head + 8 + size);
            at += 8 + size;
            cells.push_back(std::move(p));
        }
        return cells;
    };

    for (size_t f = 0; f < m_tableFolders.size(); ++f) {
        ST_TABLE table{contents, {}};
        table.rows.reserve(messages[f].size());
        for (size_t m : messages[f]) {
            ST_TABLE_ROW row{m_tableMessages[m].nid, 1, cellsOf(m_tableMessages[m])};
            for (const ST_PROP& p : row.cells)
                if (p.id == 0x0E07 && p.value.size() == 4 && !(p.value[0] & kMsgFlagRead)) ++unread[f];
            table.rows.push_back(std::move(row));
        }
        AddTable(TableNid(m_tableFolders[f].nid, NID_TYPE_CONTENTS_TABLE), 0, table);
        AddTable(TableNid(m_tableFolders[f].nid, NID_TYPE_ASSOC_CONTENTS_TABLE), 0, {contents, {}});
    }
    for (size_t f = 0; f < m_tableFolders.size(); ++f) {
        ST_TABLE table{hierarchy, {}};
        for (size_t child : subfolders[f]) {
            const ST_TABLE_FOLDER& c = m_tableFolders[child];
            ST_TABLE_ROW row{c.nid, 1, c.cells};
            row.cells.push_back(Int32Prop(0x3602, c.contentCount));
            row.cells.push_back(Int32Prop(0x3603, unread[child]));
            row.cells.push_back(BoolProp(0x360A, !subfolders[child].empty()));
            table.rows.push_back(std::move(row));
        }
        AddTable(TableNid(m_tableFolders[f].nid, NID_TYPE_HIERARCHY_TABLE), 0, table);
    }
    m_tableFolders.clear();
    m_tableMessages.clear();
    m_tableCells.clear();
    m_tableCells.shrink_to_fit();
}

} // namespace pstbuild
