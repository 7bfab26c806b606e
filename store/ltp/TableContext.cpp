#include "store/ltp/TableContext.h"

#include <algorithm>

#include "store/ltp/PropertyContext.h"
#include "store/ltp/PropertyList.h"
#include "store/ndb/ByteSink.h"
#include "store/ndb/Endian.h"

namespace ov {

namespace {

constexpr uint8_t kClientTableContext = 0x7C;
constexpr size_t kTcInfoSize = 22;       // bType, cCols, rgib[4], hidRowIndex, hnidRows, hidIndex
constexpr size_t kColumnDescSize = 8;    // tag, ibData, cbData, iBit
constexpr uint64_t kMaxTableBytes = 16u << 20;
constexpr uint64_t kMaxCellBytes = 1u << 20;
enum : size_t { TCI_4b = 0, TCI_2b = 1, TCI_1b = 2, TCI_bm = 3 };

// Types whose cell holds the heap or subnode id of the value rather than the value.
bool IsVariableType(uint16_t type) {
    switch (type) {
    case PT_STRING8: case PT_UNICODE: case PT_BINARY: case PT_CLSID: case 0x000D: case 0x00FB: case 0x00FD: case 0x00FE:
        return true;
    default:
        return (type & 0x1000) != 0;
    }
}

struct ST_COLUMN {
    bool found = false;
    uint16_t type = 0;
    uint16_t offset = 0;
    uint8_t size = 0;
    uint8_t bit = 0;
};

// A table's heap: the bytes of its blocks and where each block starts.
struct ST_HEAP {
    std::vector<uint8_t> bytes;
    ST_BLOCK_MAP map;
    unsigned pageMap = 0;   // ibHnpm of the first block

    // The allocation of a heap id; false when it lies outside the heap.
    bool Allocation(uint32_t hid, const uint8_t*& data, size_t& size) const {
        size_t start = 0, end = 0;
        if (!CPropertyContextLoader::ResolveHid(bytes.size(), bytes.data(), pageMap, hid, &map, start, end)) return false;
        data = bytes.data() + start;
        size = end - start;
        return true;
    }
};

// The data of a subnode into sink; false when it is larger than the sink takes, or empty.
bool ReadSubnode(CNodeDatabase& ndb, uint64_t nid, const ST_SUBNODE_LIST& subnodes, CBlockMemorySink& sink,
                 uint64_t& subBid) {
    ndb.ReadSubnodeData(nid, subnodes, sink, subBid);
    return !sink.overflow && !sink.data.empty();
}

class CTableReader {
public:
    CTableReader(CNodeDatabase& ndb, const ST_HEAP& heap, const ST_SUBNODE_LIST& own)
        : m_ndb(ndb), m_heap(heap), m_own(own) {}

    bool Read(const std::vector<uint16_t>& ids, size_t maxRows, std::vector<std::vector<ST_TABLE_CELL>>& rows) {
        const uint8_t* info = nullptr;
        size_t infoSize = 0;
        if (m_heap.bytes.size() < 8 || !m_heap.Allocation(ReadLe32(m_heap.bytes.data() + 4), info, infoSize) ||
            infoSize < kTcInfoSize || info[0] != kClientTableContext)
            return false;
        const size_t columnCount = info[1];
        if (infoSize < kTcInfoSize + kColumnDescSize * columnCount) return false;
        uint16_t rgib[4];
        for (size_t i = 0; i < 4; ++i) rgib[i] = ReadLe16(info + 2 + 2 * i);
        m_rowSize = rgib[TCI_bm];
        m_cebOffset = rgib[TCI_1b];
        if (m_rowSize == 0 || m_cebOffset + (columnCount + 7) / 8 > m_rowSize) return false;
        const uint32_t hnidRows = ReadLe32(info + 14);

        m_columns.assign(ids.size(), ST_COLUMN());
        for (size_t c = 0; c < columnCount; ++c) {
            const uint8_t* d = info + kTcInfoSize + kColumnDescSize * c;
            const uint32_t tag = ReadLe32(d);
            ST_COLUMN column{true, uint16_t(tag & 0xFFFF), ReadLe16(d + 4), d[6], d[7]};
            // A cell must lie in the row before its existence bits, and its bit among them.
            if (column.size == 0 || column.size > 8 || column.offset + column.size > m_cebOffset ||
                column.bit >= columnCount || (IsVariableType(column.type) && column.size != 4))
                continue;
            for (size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == tag >> 16 && !m_columns[i].found) m_columns[i] = column;
        }
        if (hnidRows == 0) return true;
        if ((hnidRows & 0x1F) == 0) {
            const uint8_t* matrix = nullptr;
            size_t size = 0;
            if (m_heap.Allocation(hnidRows, matrix, size)) ReadRows(matrix, size, maxRows, rows);
            return true;
        }
        // A row matrix of its own, whose blocks each hold whole rows.
        CBlockMemorySink sink(kMaxTableBytes, false);
        uint64_t unused = 0;
        m_ndb.ReadSubnodeData(hnidRows, m_own, sink, unused);
        for (size_t b = 0; b < sink.map.starts.size() && rows.size() < maxRows; ++b) {
            const size_t start = sink.map.starts[b];
            const size_t size = std::min<size_t>(sink.map.sizes[b], sink.data.size() - std::min(start, sink.data.size()));
            ReadRows(sink.data.data() + start, size, maxRows, rows);
        }
        return true;
    }

private:
    void ReadRows(const uint8_t* matrix, size_t size, size_t maxRows, std::vector<std::vector<ST_TABLE_CELL>>& rows) {
        for (size_t at = 0; at + m_rowSize <= size && rows.size() < maxRows; at += m_rowSize) {
            const uint8_t* row = matrix + at;
            std::vector<ST_TABLE_CELL>& cells = rows.emplace_back(m_columns.size());
            for (size_t i = 0; i < m_columns.size(); ++i) ReadCell(row, m_columns[i], cells[i]);
        }
    }

    void ReadCell(const uint8_t* row, const ST_COLUMN& column, ST_TABLE_CELL& cell) {
        if (!column.found || (row[m_cebOffset + column.bit / 8] & (0x80 >> (column.bit % 8))) == 0) return;
        cell.type = column.type;
        const uint8_t* value = row + column.offset;
        if (!IsVariableType(column.type)) {
            cell.bytes.assign(reinterpret_cast<const char*>(value), column.size);
            cell.present = true;
            return;
        }
        const uint32_t hnid = ReadLe32(value);
        if (hnid == 0) {
            cell.present = true;   // an empty value
            return;
        }
        if ((hnid & 0x1F) == 0) {
            const uint8_t* data = nullptr;
            size_t size = 0;
            if (!m_heap.Allocation(hnid, data, size)) return;
            cell.bytes.assign(reinterpret_cast<const char*>(data), size);
            cell.present = true;
            return;
        }
        CBlockMemorySink sink(kMaxCellBytes, false);
        uint64_t unused = 0;
        if (!ReadSubnode(m_ndb, hnid, m_own, sink, unused)) return;
        cell.bytes.assign(sink.data.begin(), sink.data.end());
        cell.present = true;
    }

    CNodeDatabase& m_ndb;
    const ST_HEAP& m_heap;
    const ST_SUBNODE_LIST& m_own;
    std::vector<ST_COLUMN> m_columns;
    size_t m_rowSize = 0;
    size_t m_cebOffset = 0;
};

} // namespace

bool ReadSubnodeTable(CNodeDatabase& ndb, uint64_t nid, const ST_SUBNODE_LIST& subnodes,
                      const std::vector<uint16_t>& ids, size_t maxRows, std::vector<std::vector<ST_TABLE_CELL>>& rows) {
    rows.clear();
    CBlockMemorySink sink(kMaxTableBytes, false);
    uint64_t subBid = 0;
    if (!ReadSubnode(ndb, nid, subnodes, sink, subBid)) return false;
    ST_HEAP heap;
    heap.bytes = std::move(sink.data);
    heap.map = std::move(sink.map);
    if (heap.bytes.size() < 8 || heap.bytes[2] != kHeapSignature || heap.bytes[3] != kClientTableContext) return false;
    heap.pageMap = ReadLe16(heap.bytes.data());
    ST_SUBNODE_LIST own;
    ndb.ReadSubnodeList(subBid, own);
    return CTableReader(ndb, heap, own).Read(ids, maxRows, rows);
}

}  // namespace ov
