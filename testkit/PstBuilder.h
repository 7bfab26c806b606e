// Test fixture: writes small, valid store files in the three variants (ANSI, Unicode,
// Unicode with 4096-byte pages) and the three block encodings, and damages what it wrote.
//
// Typical use:
//     pstbuild::CPstBuilder b({pstbuild::EVariant::Unicode, pstbuild::ECrypt::Cyclic});
//     b.AddMessageStore("Store");
//     b.AddRootFolder();
//     b.AddFolder(0x8022, pstbuild::NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
//     b.AddMessage(0x200024, 0x8022, {pstbuild::UnicodeProp(0x0037, "Hello")});
//     std::vector<uint8_t> bytes = b.Build();
//     const pstbuild::ST_LAYOUT& where = b.Layout();   // file offsets for aiming damage
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pstbuild {

enum class EVariant { Ansi, Unicode, FourK };
enum class ECrypt : uint8_t { None = 0, Permute = 1, Cyclic = 2 };

// Fixed geometry of one variant.
struct ST_FORMAT {
    EVariant variant;
    uint16_t wVer;
    unsigned idSize;             // bytes of a block id, node id field and file offset: 4 or 8
    unsigned pageSize;           // 512 or 4096
    unsigned pageTrailerSize;    // 12, 16 or 24; the trailer ends the page
    unsigned entryArea;          // bytes of B-tree entries before the page metadata
    unsigned unitSize;           // block alignment: 64 or 512
    unsigned blockTrailerSize;   // 12, 16 or 24; the trailer ends the block's last unit
    unsigned maxBlockData;       // largest data block: 8180, 8176 or 65512 bytes
    unsigned nbtLeafEntrySize, nbtLeafMax;   // NBT leaf pages
    unsigned btEntrySize, btMax;             // BBT leaf pages use btEntrySize too
    unsigned cryptOffset;        // bCryptMethod in the header
    unsigned nbtRootOffset;      // BREFNBT.ib in the header (BREFNBT.bid lies idSize bytes before)
    unsigned bbtRootOffset;      // BREFBBT.ib in the header
    uint64_t firstMapOffset;     // first allocation map page
    uint64_t mapCoverage;        // bytes one allocation map page describes

    unsigned PageTrailerOffset() const { return pageSize - pageTrailerSize; }
};
const ST_FORMAT& FormatOf(EVariant variant);

// Node ids with a fixed meaning.
enum : uint32_t {
    NID_MESSAGE_STORE = 0x21,
    NID_NAME_TO_ID_MAP = 0x61,
    NID_ROOT_FOLDER = 0x122,
    NID_HIERARCHY_TABLE_TEMPLATE = 0x60D,
    NID_CONTENTS_TABLE_TEMPLATE = 0x60E,
    NID_ASSOC_CONTENTS_TABLE_TEMPLATE = 0x60F,
};
// Node types of a folder's tables; the table node has the folder's index.
enum : uint8_t { NID_TYPE_HIERARCHY_TABLE = 0x0D, NID_TYPE_CONTENTS_TABLE = 0x0E, NID_TYPE_ASSOC_CONTENTS_TABLE = 0x0F };
inline uint32_t TableNid(uint32_t folderNid, uint8_t type) { return (folderNid & ~0x1Fu) | type; }
// Largest value kept in the heap; larger values go to a subnode.
enum : size_t { kMaxHeapAllocation = 3580 };

// One property of a property context. For the inline types (0, 1, 2, 3, 4, 10, 11) value
// holds the 1 to 4 bytes that go into the record itself.
struct ST_PROP {
    uint16_t id = 0;
    uint16_t type = 0;
    std::vector<uint8_t> value;
    bool inSubnode = false;   // keep a non-inline value in a subnode even when it is small
};

ST_PROP UnicodeProp(uint16_t id, std::string_view utf8);     // PT_UNICODE, stored as UTF-16LE
ST_PROP String8Prop(uint16_t id, std::string_view bytes);    // PT_STRING8, bytes as given
ST_PROP Int32Prop(uint16_t id, uint32_t value);
ST_PROP BoolProp(uint16_t id, bool value);
ST_PROP Int64Prop(uint16_t id, uint64_t value);
ST_PROP TimeProp(uint16_t id, uint64_t fileTime);            // PT_SYSTIME (FILETIME)
ST_PROP BinaryProp(uint16_t id, std::vector<uint8_t> bytes);
// A compressed-RTF property value in its uncompressed ("MELA") form holding rtf.
std::vector<uint8_t> UncompressedRtfValue(const std::string& rtf);
ST_PROP MultiBinaryProp(uint16_t id, const std::vector<std::vector<uint8_t>>& values);
// The same property, stored in a subnode.
ST_PROP InSubnode(ST_PROP prop);

// A table context. Every table starts with the columns PidTagLtpRowId and PidTagLtpRowVer,
// which need not be listed: each row gives them as rowId (the node id of the object the row
// stands for) and rowVer.
struct ST_TABLE_COLUMN {
    uint16_t id = 0;
    uint16_t type = 0;
};
struct ST_TABLE_ROW {
    uint32_t rowId = 0;
    uint32_t rowVer = 1;
    std::vector<ST_PROP> cells;   // a column without a cell stays unset in the row; a string
                                  // cell of the other string type is converted
};
struct ST_TABLE {
    std::vector<ST_TABLE_COLUMN> columns;
    std::vector<ST_TABLE_ROW> rows;
};

struct ST_SUBNODE;
// What a node or a subnode holds: a property context, a table context or raw bytes, plus its
// subnodes.
struct ST_NODE_DATA {
    bool isPropertyContext = true;
    bool isTable = false;
    std::vector<ST_PROP> props;
    ST_TABLE table;
    std::vector<uint8_t> raw;
    std::vector<ST_SUBNODE> subnodes;
};
struct ST_SUBNODE {
    uint32_t nid = 0;
    ST_NODE_DATA data;
};
ST_NODE_DATA PcData(std::vector<ST_PROP> props, std::vector<ST_SUBNODE> subnodes = {});
ST_NODE_DATA TableData(ST_TABLE table);
ST_NODE_DATA RawData(std::vector<uint8_t> bytes, std::vector<ST_SUBNODE> subnodes = {});

// Subnodes of a message with a fixed meaning: its attachment table and recipient table.
enum : uint32_t { NID_ATTACHMENT_TABLE = 0x671, NID_RECIPIENT_TABLE = 0x692 };
// One recipient of a message. Texts as the store keeps them: UTF-8 (stored as UTF-16) in the
// Unicode variants, the 8-bit bytes as given in ANSI stores.
struct ST_RECIPIENT {
    uint32_t type = 1;   // PidTagRecipientType: 1 To, 2 Cc, 3 Bcc
    std::string name, address;
    std::string addressType = "SMTP";
};

using GUID16 = std::array<uint8_t, 16>;
// "{00062004-0000-0000-C000-000000000046}" (braces optional) to the stored byte order.
GUID16 ParseGuid(std::string_view text);
// The builder's store: its record key (PidTagRecordKey of the message store) and an entry id
// of one of its nodes (flags, the store's record key, the node id), as the message store's
// PidTagIpmSubTreeEntryId and the like hold them.
extern const GUID16 kStoreRecordKey;
ST_PROP EntryIdProp(uint16_t id, uint32_t nid);
extern const GUID16 PS_MAPI;
extern const GUID16 PS_PUBLIC_STRINGS;

// One numeric entry of the name-to-id map.
struct ST_NAMEID_ENTRY {
    uint32_t lid = 0;        // dwPropertyID
    GUID16 guid{};           // property set; PS_MAPI and PS_PUBLIC_STRINGS get their fixed indexes
    uint16_t propIdx = 0;    // the item-local property id is 0x8000 + propIdx
};

// How a node's entry appears in the node B-tree.
enum class ENodeState {
    Live,      // counted entry of a leaf page
    Stale,     // in a leaf page's slots beyond cEnt; its blocks stay in the block B-tree
    Deleted,   // in a leaf page's slots beyond cEnt; its blocks are in the file only
};

struct ST_BUILD_OPTIONS {
    EVariant variant = EVariant::Unicode;
    ECrypt crypt = ECrypt::None;
    // 4K stores without encoding: a data block is stored zlib-compressed when that makes it smaller.
    bool compressBlocks = true;
    // Limits that force the multi-level structures with little data; 0 means "as much as fits".
    unsigned maxPageEntries = 0;    // entries per B-tree page (deeper NBT and BBT)
    unsigned maxDataBlock = 0;      // bytes per data block of raw data (data trees)
    unsigned maxHeapBlock = 0;      // bytes per heap block (heaps over several blocks)
    unsigned maxBlockEntries = 0;   // ids per XBLOCK/XXBLOCK, entries per SLBLOCK/SIBLOCK
    // Fill the allocation map pages (and the 512-byte variants' page maps); otherwise their
    // places stay zero.
    bool allocationMaps = true;
    // Write what readers that go through the folder tables need: the hierarchy, contents and
    // associated contents tables of every live folder (rows for its live subfolders and
    // messages), the three table templates and the message store's record key. The folders'
    // rows take PidTagDisplayName, PidTagContainerClass and PidTagContentCount from AddFolder;
    // the messages' rows take the contents table's columns from the messages' properties. A
    // message with attachments (subnodes of node type 0x05 holding a property context) gets
    // its attachment table too, unless it brings one.
    bool folderTables = false;
};

// Where Build put things.
struct ST_BLOCK_INFO {
    uint64_t bid = 0;
    uint64_t offset = 0;          // file offset of the stored bytes
    uint16_t size = 0;            // stored size (cb)
    uint16_t inflatedSize = 0;    // size before compression (= size when not compressed)
    bool internal = false;        // XBLOCK, XXBLOCK, SLBLOCK, SIBLOCK
    bool indexed = true;          // listed in the block B-tree
};
struct ST_PAGE_INFO {
    uint64_t offset = 0;
    uint64_t bid = 0;
    bool bbt = false;
    unsigned level = 0;           // 0 = leaf
    unsigned entries = 0;         // cEnt
    unsigned staleEntries = 0;    // filled slots after cEnt (NBT leaves)
};
struct ST_NODE_INFO {
    uint32_t nid = 0;
    uint32_t parent = 0;
    uint64_t bidData = 0;
    uint64_t bidSub = 0;
    ENodeState state = ENodeState::Live;
    uint64_t leafPage = 0;        // offset of the NBT leaf page that holds the entry
    unsigned slot = 0;            // entry index within that page
};
struct ST_LAYOUT {
    uint64_t nbtRoot = 0, bbtRoot = 0, fileSize = 0;
    std::vector<ST_PAGE_INFO> pages;     // B-tree pages, each tree bottom up (root last)
    std::vector<ST_BLOCK_INFO> blocks;   // in the order they were written
    std::vector<ST_NODE_INFO> nodes;     // in the order they were added
    std::vector<uint64_t> mapPages;      // allocation map page offsets

    const ST_NODE_INFO* Node(uint32_t nid) const;
    const ST_BLOCK_INFO* Block(uint64_t bid) const;
    // File offset of a node's data block (the data tree block when it has one); 0 when unknown.
    uint64_t DataOffset(uint32_t nid) const;
    // The pages of one tree and level.
    std::vector<ST_PAGE_INFO> Pages(bool bbt, unsigned level) const;
};

class CPstBuilder {
public:
    explicit CPstBuilder(const ST_BUILD_OPTIONS& options = {});

    const ST_FORMAT& Format() const { return m_fmt; }
    const ST_BUILD_OPTIONS& Options() const { return m_opt; }

    // Adds a node; its blocks are written at once. The same nid may be added twice (both
    // entries go into the node B-tree, as in a damaged store).
    void AddNode(uint32_t nid, uint32_t parentNid, const ST_NODE_DATA& data,
                 ENodeState state = ENodeState::Live);
    // Node 0x21 with PidTagDisplayName.
    void AddMessageStore(std::string_view displayName, std::vector<ST_PROP> extraProps = {});
    // Node 0x122, its own parent.
    void AddRootFolder(std::string_view displayName = "", std::vector<ST_PROP> extraProps = {});
    // A folder with PidTagDisplayName, PidTagContainerClass (left out when empty) and
    // PidTagContentCount.
    void AddFolder(uint32_t nid, uint32_t parentNid, std::string_view displayName, std::string_view containerClass,
                   uint32_t contentCount, std::vector<ST_PROP> extraProps = {});
    void AddMessage(uint32_t nid, uint32_t parentFolderNid, std::vector<ST_PROP> props,
                    std::vector<ST_SUBNODE> subnodes = {}, ENodeState state = ENodeState::Live);
    // A node holding a table context.
    void AddTable(uint32_t nid, uint32_t parentNid, const ST_TABLE& table);
    // A message's recipient table (subnode 0x692), with the columns that MS-PST's template
    // gives it, in the variant's string type.
    ST_SUBNODE RecipientTable(const std::vector<ST_RECIPIENT>& recipients) const;
    // Node 0x61: GUID stream (0x0002), entry stream (0x0003), empty string stream (0x0004).
    void AddNameToIdMap(const std::vector<ST_NAMEID_ENTRY>& entries);

    // Writes the B-trees, the allocation maps and the header; the store is then complete and
    // no more nodes can be added. Later calls return the same bytes.
    std::vector<uint8_t> Build();
    // Build, then write the bytes to path; false when the file cannot be written.
    bool WriteFile(const std::string& path);
    // Valid after Build.
    const ST_LAYOUT& Layout() const { return m_layout; }

private:
    struct ST_SL_ENTRY { uint32_t nid; uint64_t bidData, bidSub; };
    struct ST_BT_ENTRY {
        uint64_t key = 0;
        std::array<uint8_t, 32> bytes{};
        size_t node = 0;   // NBT entries: index into m_layout.nodes
    };

    void RequireOpen() const;
    void Finish();
    uint64_t NewBid(bool internal);
    uint64_t Allocate(uint64_t size, uint64_t align);
    void ReserveMapPages();
    uint64_t MapOffset(uint64_t index) const;
    uint64_t MapRegionEnd(uint64_t index) const;
    void MarkAllocated(uint64_t offset, uint64_t size);

    uint64_t WriteBlock(std::vector<uint8_t> bytes, bool internal, bool indexed);
    void WriteNodeData(const ST_NODE_DATA& data, bool indexed, uint64_t& bidData, uint64_t& bidSub);
    // Blocks of chunk bytes (0: as many as a block holds) under a data tree when there is more
    // than one.
    uint64_t WriteRaw(const uint8_t* bytes, size_t size, bool indexed, size_t chunk = 0);
    uint64_t WriteHeapBlocks(const std::vector<std::vector<uint8_t>>& blocks, bool indexed);
    // A table context's heap; its large values and row matrix go to subnodes of node ids that
    // subnodes does not use, appended there.
    uint64_t WriteTable(const ST_TABLE& table, std::vector<ST_SL_ENTRY>& subnodes, bool indexed);
    void NoteTableFolder(uint32_t nid, uint32_t parentNid, const std::vector<ST_PROP>& props, uint32_t contentCount);
    void NoteTableMessage(uint32_t nid, uint32_t parentFolderNid, const std::vector<ST_PROP>& props);
    void WriteFolderTables();
    // The attachment table (subnode 0x671) over a message's attachment subnodes, or none.
    bool MakeAttachmentTable(const std::vector<ST_SUBNODE>& subnodes, ST_SUBNODE& table) const;
    uint64_t WriteTree(const std::vector<uint64_t>& bids, const std::vector<uint32_t>& sizes, bool indexed);
    uint64_t WriteTreeBlock(unsigned level, const uint64_t* bids, size_t count, uint64_t total, bool indexed);
    uint64_t WriteHeap(const std::vector<ST_PROP>& props, std::vector<ST_SL_ENTRY>& subnodes, bool indexed);
    uint64_t WriteSubnodeTree(std::vector<ST_SL_ENTRY> entries, bool indexed);
    uint64_t WriteSubnodeBlock(unsigned level, const ST_SL_ENTRY* entries, size_t count, bool indexed);
    unsigned BlockEntryLimit(size_t capacity) const;
    size_t HeapBlockLimit() const;
    size_t DataBlockLimit() const;

    ST_PAGE_INFO WriteBTree(bool bbt, std::vector<ST_BT_ENTRY> entries, std::vector<ST_BT_ENTRY> stale);
    ST_PAGE_INFO WritePage(bool bbt, unsigned level, const std::vector<const ST_BT_ENTRY*>& entries,
                           size_t liveCount);
    void FinishMapPages();
    void WriteHeader(const ST_PAGE_INFO& nbtRoot, const ST_PAGE_INFO& bbtRoot);

    ST_BUILD_OPTIONS m_opt;
    const ST_FORMAT& m_fmt;
    std::vector<uint8_t> m_file;
    uint64_t m_end = 0;                  // end of the last allocation
    uint64_t m_mapCount = 0;             // allocation map pages reserved so far
    uint64_t m_nextBidIndex = 1;
    uint64_t m_nextPageBid = 1;
    bool m_built = false;
    std::vector<ST_BT_ENTRY> m_bbtEntries;
    ST_LAYOUT m_layout;
    // With folderTables: the folders and the messages' contents table cells, packed as
    // (id, type, size, bytes) one after the other, until Build writes the tables.
    struct ST_TABLE_FOLDER { uint32_t nid, parent, contentCount; std::vector<ST_PROP> cells; };
    struct ST_TABLE_MESSAGE { uint32_t nid, folder; uint64_t offset; uint32_t size; };
    std::vector<ST_TABLE_FOLDER> m_tableFolders;
    std::vector<ST_TABLE_MESSAGE> m_tableMessages;
    std::vector<uint8_t> m_tableCells;
};

// ---- damage ------------------------------------------------------------------------------
// These change bytes the builder produced (or bytes read from a written file). They leave the
// header and page CRCs as they were unless they say otherwise.

// Zeroes BREFNBT.ib (or BREFBBT.ib) of the header.
void ZeroNbtRoot(std::vector<uint8_t>& file, EVariant variant);
void ZeroBbtRoot(std::vector<uint8_t>& file, EVariant variant);
// Zeroes length bytes from offset (clipped to the file).
void ZeroRange(std::vector<uint8_t>& file, uint64_t offset, uint64_t length);
// Cuts the file to length bytes (no change when it is already shorter).
void CutFile(std::vector<uint8_t>& file, uint64_t length);
// Makes entry `entry` of the intermediate B-tree page at pageOffset point at targetPage (an
// ancestor gives a cycle) and recomputes the page's CRC.
void RedirectChild(std::vector<uint8_t>& file, EVariant variant, uint64_t pageOffset, unsigned entry,
                   uint64_t targetPage);
// Lowers cEnt of the B-tree page at pageOffset by count: its last live entries stay in their
// slots, uncounted (stale). Recomputes the page's CRC.
void DropLeafEntries(std::vector<uint8_t>& file, EVariant variant, uint64_t pageOffset, unsigned count);
// Recomputes the CRC in the trailer of the page at pageOffset.
void RestampPage(std::vector<uint8_t>& file, EVariant variant, uint64_t pageOffset);
// Reads the file at path, lets edit change the bytes and writes them back; false on I/O failure.
bool EditFile(const std::string& path, const std::function<void(std::vector<uint8_t>&)>& edit);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace pstbuild
