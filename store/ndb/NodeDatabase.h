// The node database (MS-PST's NDB layer): the store file, its header and variant, the
// B-tree pages of the node and block trees, block look-up, data blocks and their encodings
// and compression, data trees and subnode trees. It knows nothing of the layers above it.
#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/File641.h"
#include "store/ndb/BlockGrains.h"
#include "store/ndb/ByteSink.h"
#include "store/ndb/DamageTally.h"
#include "store/ndb/DataPlan.h"
#include "store/ndb/FileWindow.h"
#include "store/ndb/Inflate.h"
#include "store/ndb/PageCache.h"
#include "store/ndb/PstFormat.h"
#include "store/ndb/ReadAhead.h"
#include "store/ndb/SubnodeList.h"

namespace ov {

// The parsed prefix of the file header.
struct ST_PST_HEADER {
    uint32_t dwMagic = 0, dwCRCPartial = 0;
    uint16_t wMagicClient = 0, wVer = 0, wVerClient = 0;
    uint8_t bPlatformCreate = 0, bPlatformAccess = 0;
    uint32_t dwReserved1 = 0, dwReserved2 = 0;
    uint8_t b4kPages = 0;
    void Read(const uint8_t* bytes);
};

// Variant decision by wVer: file format (1 ANSI, 0 Unicode) and the 4096-byte page flag.
void DecideVariant(uint16_t wVer, int& fileFormat, bool& fourKPages);

// Where a block lies: its stored bytes and, for a compressed block, its size once inflated
// (equal to size for a block stored as it is).
struct ST_BLOCK_REF {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t inflatedSize = 0;
};

// An item of a walk as its read ahead needs it: its job, and where the block B-tree put its
// first block (when dataFound) and its subnode block (when job.subFound).
struct ST_PLANNED_ITEM {
    ST_READ_AHEAD_JOB job;
    bool dataFound = false;
    ST_BLOCK_REF data, sub;
};

class CItemPlanner;

// A second place to find blocks that the block B-tree does not name. The reader supplies
// one in advanced mode (the recovery scan's block index); the node database only asks it.
class IBlockSource {
public:
    virtual ~IBlockSource() = default;
    virtual bool FindBlock(uint64_t bid, uint64_t& offset, uint32_t& size) = 0;
};

struct ST_BT_PAGE_INFO { unsigned cEnt = 0, cEntMax = 0, cbEnt = 0, cLevel = 0; };
struct ST_WALK_STATS { uint64_t nbtPages = 0, nbtEntries = 0, bbtPages = 0, bbtEntries = 0; };
struct ST_NBT_ENTRY { uint64_t nid = 0, bidData = 0, bidSub = 0, parent = 0; };

// The entries of one node-tree leaf page, decoded on demand (the offsets are those of the
// format table's node-tree leaf entries, checked there).
struct ST_NBT_LEAF {
    const uint8_t* page = nullptr;
    size_t count = 0;
    unsigned entrySize = 0;
    bool wideIds = false;

    ST_NBT_ENTRY Entry(size_t i) const {
        const uint8_t* e = page + i * entrySize;
        ST_NBT_ENTRY n;
        n.nid = Le32(e);   // node ids are 32-bit in both widths
        if (wideIds) {
            n.bidData = uint64_t(Le32(e + 8)) | uint64_t(Le32(e + 12)) << 32;
            n.bidSub = uint64_t(Le32(e + 16)) | uint64_t(Le32(e + 20)) << 32;
            n.parent = Le32(e + 24);
        } else {
            n.bidData = Le32(e + 4);
            n.bidSub = Le32(e + 8);
            n.parent = Le32(e + 12);
        }
        return n;
    }

private:
    static uint32_t Le32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

// Outcome of preparing a node's first block for the property layer.
struct ST_HEAP_DETECTION {
    bool heap = false;   // the block now reads as a heap-on-node
    int method = -1;     // the encoding that made it one; -1 when it tells nothing
};

// Inflates or decodes one heap block in place. knownMethod: the file's encoding when it is
// established (only that one is tried), else -1 (none, permutative and cyclic are tried in
// turn). compressed: the block's entry says it was stored compressed, inflatedSize (when
// known) the size it gives; ahead, when given, may have inflated it already.
ST_HEAP_DETECTION DetectHeapBlock(std::vector<uint8_t>& buffer, uint32_t key, bool compressed, int knownMethod,
                                  bool& inflateFailed, size_t inflatedSize = 0, IInflationSource* ahead = nullptr);

class CNodeDatabase {
public:
    using StopCheck = bool (*)(void* context);
    using NbtVisitor = std::function<void(const ST_NBT_ENTRY& entry)>;
    // The entries of one leaf page, in order; true asks the walk to stop.
    using NbtLeafVisitor = std::function<bool(const ST_NBT_LEAF& leaf)>;

    CNodeDatabase();
    ~CNodeDatabase();
    CNodeDatabase(const CNodeDatabase&) = delete;
    CNodeDatabase& operator=(const CNodeDatabase&) = delete;

    // ---- file, header and variant --------------------------------------------------------
    // Opens the store and reads its header; false when the file cannot be opened. With
    // shared, the store is opened through that open file, under the lock it holds.
    bool Open(const std::string& path, const CFile641* shared = nullptr);
    void Close();
    CFile641& File() { return m_file; }
    const CFile641& File() const { return m_file; }
    uint64_t FileLength() const { return m_file.GetLength(); }
    const ST_PST_HEADER& Header() const { return m_header; }
    const ST_PST_FORMAT& Format() const { return *m_fmt; }
    int FileFormat() const { return m_nFileFormat; }
    void SetFileFormat(int format);
    bool Is4kPages() const { return m_b4kPages; }
    uint64_t BbtRoot() const { return m_ibBbtRoot; }
    uint64_t NbtRoot() const { return m_ibNbtRoot; }
    // The block encoding: the header's word until a valid heap establishes it; from then on
    // it is a fact of the file that no later block changes.
    int CryptMethod() const { return m_nCryptMethod; }
    void SetCryptMethod(int method) { m_nCryptMethod = method; }
    bool EncodingEstablished() const { return m_bEncodingKnown; }

    // ---- hooks ---------------------------------------------------------------------------
    void SetStopCheck(StopCheck check, void* context) { m_stop = check; m_stopContext = context; }
    void SetBlockSource(IBlockSource* source) { m_blockSource = source; }
    CDamageTally& Damage() { return m_damage; }
    const CDamageTally& Damage() const { return m_damage; }
    const ST_WALK_STATS& Stats() const { return m_stats; }

    // ---- B-trees ---------------------------------------------------------------------------
    bool IsBTreePage(const uint8_t* page, unsigned& cEnt, unsigned& cEntMax, unsigned& cbEnt, unsigned& cLevel,
                     bool bbt) const;
    // Block id to where it lies: the block B-tree, then the block source (if any).
    bool LookupBlock(uint64_t bid, ST_BLOCK_REF& ref);
    // LookupBlock in the block B-tree alone, recording no damage: for reads that are only
    // made ahead of time.
    bool PeekBlock(uint64_t bid, ST_BLOCK_REF& ref);
    // Every leaf entry of the node B-tree, level by level, each page read once; progress
    // (0 to 100) is reported per page after the root.
    void WalkNbtLevels(const NbtVisitor& visit, const std::function<void(int)>& progress);
    // Every leaf page under the page at pageOffset, depth first in key order (the listing's
    // order), its entries handed over together.
    void WalkNbtDepthFirst(uint64_t pageOffset, const NbtLeafVisitor& visit);
    // True when the last walk of the node B-tree ended on a stop request.
    bool LastWalkStopped() const { return m_bWalkStopped; }
    // Searches the tree under pageOffset for nid: its data and subnode block ids (0 when missing).
    void SearchNbt(uint64_t pageOffset, uint64_t nid, uint64_t& bidData, uint64_t& bidSub);
    // Walks the whole block B-tree once, counting pages and entries.
    void CountBbt();
    // What the store holds, each block counted once: its size, plus what its compressed
    // blocks gain when inflated (read from the block B-tree once, then kept).
    uint64_t ContentSize();

    // ---- blocks ----------------------------------------------------------------------------
    // A block's stored bytes (no decoding); false when it cannot be found or lies outside the file.
    bool ReadRawBlock(uint64_t bid, std::vector<uint8_t>& bytes, ST_BLOCK_REF* where = nullptr);
    // cb bytes at ib: false when the block is too large or does not begin inside the file
    // (bytes past the end of the file stay zero). The one reader of a block at an offset.
    bool ReadBlockAt(uint64_t ib, uint64_t cb, std::vector<uint8_t>& bytes);
    // ReadBlockAt's test of where a block lies, without the read: false (and recorded) when
    // it is too large or does not begin inside the file.
    bool CheckBlockPlace(uint64_t ib, uint64_t cb);
    // Where a block found by its offset lies, its inflated size read from its trailer (4K).
    ST_BLOCK_REF RefAt(uint64_t ib, uint32_t cb) const;
    // Undoes the encoding and the compression of a data block.
    void DecodeDataBlock(std::vector<uint8_t>& bytes, uint32_t key, const ST_BLOCK_REF& where);
    void ReadDataBlock(uint64_t bid, CByteSink& out);
    void ReadDataTree(uint64_t bid, CByteSink& out);
    void ReadSubnodeData(uint64_t nid, const ST_SUBNODE_LIST& subnodes, CByteSink& out, uint64_t& subBid);
    // ReadSubnodeData's steps, with the data blocks of a data tree found and checked but not
    // read: plan reads them later (a block stored compressed is read now, as only then is its
    // size known). Every look-up and check is made, and recorded, as the read would make it.
    void PlanSubnodeData(uint64_t nid, const ST_SUBNODE_LIST& subnodes, CDataPlan& plan);
    void ReadSubnodeList(uint64_t bidSub, ST_SUBNODE_LIST& subnodes);
    // ReadSubnodeList for an item whose first block lies at item: when the list's block lies
    // close to it, both are read at once and held for the item's reads until ReleaseHeld.
    void ReadItemSubnodeList(uint64_t bidSub, const ST_BLOCK_REF& item, ST_SUBNODE_LIST& subnodes);
    void ReleaseHeld() { m_window.Release(); }

    // ---- walks over many items ----------------------------------------------------------------
    // A walk over the items of a folder (their data and subnode block ids, in walk order) whose
    // first blocks other threads read, and inflate, ahead of it. False, and nothing read ahead,
    // when another walk is under way or the walk is too short to gain from it. The results of
    // every read are what they would be without it.
    // preparer (when given) makes what it can of each item on those threads.
    bool BeginItemWalk(std::span<const ST_NBT_ENTRY> items, const IItemPreparer* preparer = nullptr);
    // Whether walks read ahead (they do unless told otherwise).
    void SetReadAhead(bool on) { m_bReadAhead = on; }
    // The walk is at item i (each in turn): the blocks read ahead for it serve its reads.
    void EnterItem(size_t i);
    // What the walk's preparer made of the item the walk is at (once), or null; good until the
    // walk moves on.
    IItemPreparation* TakeItemPreparation() { return m_bWalking ? m_readAhead->TakePreparation() : nullptr; }
    void EndItemWalk();
    void ParseSubnodeBlock(const uint8_t* bytes, size_t size, ST_SUBNODE_LIST& subnodes);
    // Prepares a node's first block for the property layer: inflates it, undoes the encoding
    // (establishing it from the first valid heap), or gathers a multi-block heap (recording
    // its blocks in map). Gives what the detection found.
    ST_HEAP_DETECTION NormalizeBlock(std::vector<uint8_t>& buffer, uint64_t key, ST_BLOCK_MAP* map,
                                     const ST_BLOCK_REF& where);
    // Starts reading a node's first block (which CheckBlockPlace has passed) grain by grain, when
    // NormalizeBlock would only decode it and find a heap: its encoding is established and it
    // is neither compressed nor a data tree. False (nothing recorded) when it must be read
    // whole and prepared by NormalizeBlock instead.
    bool BeginBlockGrains(CBlockGrains& grains, uint64_t bid, const ST_BLOCK_REF& where);

private:
    friend class CItemPlanner;
    enum class EWalkOrder { LevelByLevel, DepthFirst };

    bool Stop() { return m_stop != nullptr && m_stop(m_stopContext); }
    // The page at offset, or null when it does not lie whole inside the file. The bytes stay
    // valid until the next page is read.
    const uint8_t* ReadPage(uint64_t offset);
    bool ReadBTreePage(uint64_t offset, bool bbt, int parentLevel, const uint8_t*& page, ST_BT_PAGE_INFO& info);
    uint64_t EntryKey(const uint8_t* entry) const;
    uint64_t EntryChild(const uint8_t* entry) const;
    ST_NBT_ENTRY ReadNbtEntry(const uint8_t* entry) const;
    uint64_t SearchBtEntries(const uint8_t* page, const ST_BT_PAGE_INFO& info, uint64_t key) const;
    // One step of a block B-tree search: the intermediate page at page (of the given level)
    // sends every key in [low, high) to child.
    struct ST_BBT_STEP {
        uint64_t page = 0, low = 0, high = 0, child = 0;
        int level = 0;
    };
    // SearchBtEntries, also giving the range of keys that the page sends to the same child.
    // inOrder: the page's keys are in order (KeysInOrder), which lets the search halve.
    ST_BBT_STEP SearchBbtStep(uint64_t pageOffset, const uint8_t* page, const ST_BT_PAGE_INFO& info, uint64_t key,
                              bool inOrder) const;
    // Whether the keys of a cached page that passed the page test never fall: worked out once
    // a page and kept with it in the page cache.
    bool KeysInOrder(const uint8_t* page, const ST_BT_PAGE_INFO& info);
    unsigned FirstKeyFrom(const uint8_t* page, const ST_BT_PAGE_INFO& info, uint64_t key, bool above) const;
    // The one B-tree page walker. From root, reads every page that passes the page test and
    // whose level lies below its parent's, each once; a leaf goes to onLeaf (true: stop), an
    // intermediate page's children are followed (only the one whose key range holds
    // *searchKey when it is given). onPage counts the pages that passed.
    template <class OnLeaf>
    void WalkBTree(uint64_t root, bool bbt, EWalkOrder order, const uint64_t* searchKey, OnLeaf&& onLeaf,
                   uint64_t* pagesPassed, const std::function<void(int)>* progress);
    bool LookupBlockStandard(uint64_t bid, ST_BLOCK_REF& ref);
    void EstablishEncoding(int method);
    // namedBlocks: the child ids this tree has named so far (each is read once).
    // With plan (which out then is), the data blocks are planned instead of read.
    void ReadDataTreeLevel(uint64_t bid, CByteSink& out, int depth, std::unordered_set<uint64_t>& namedBlocks,
                           CDataPlan* plan = nullptr);
    void PlanDataBlock(uint64_t bid, CDataPlan& plan);
    void ParseSubnodeLevel(const uint8_t* bytes, size_t size, ST_SUBNODE_LIST& subnodes, bool allowIndex);
    void NormalizeHeapBlock(std::vector<uint8_t>& buffer, uint64_t key, const ST_BLOCK_REF& where,
                            ST_HEAP_DETECTION& found);
    void GatherHeapChildren(const std::vector<uint8_t>& tree, int depth, std::vector<uint8_t>& gathered,
                            ST_BLOCK_MAP* map, std::unordered_set<uint64_t>& seen, ST_HEAP_DETECTION& found);
    bool Compressed(const ST_BLOCK_REF& where) const { return m_b4kPages && where.inflatedSize > where.size; }
    // The read-ahead job of a walk's item: the span of its first block and (when close to it)
    // its subnode block, as ReadItemSubnodeList holds it (empty when its block is not found),
    // and where the block B-tree put the blocks it found.
    ST_PLANNED_ITEM PlanItem(const ST_NBT_ENTRY& item);
    // Submits the jobs of the walk's next items, up to item last (exclusive), as far as the read
    // ahead has room; at: the item the walk is at, whose job must be among them.
    void SubmitItems(size_t at, size_t last);
    // For a look-up state of another thread: opens walker's store through its open file and
    // searches its block B-tree as it does (its variant and root, taken as they are, not worked
    // out again); what was worked out is kept while they stay the same. False when the store
    // cannot be opened.
    bool FollowSearches(const CNodeDatabase& walker);
    bool SearchesAs(const CNodeDatabase& walker) const {
        return m_fmt == walker.m_fmt && m_b4kPages == walker.m_b4kPages && m_nFileFormat == walker.m_nFileFormat &&
               m_ibBbtRoot == walker.m_ibBbtRoot && m_file.GetLength() == walker.m_file.GetLength();
    }

    CFile641 m_file;
    CFileWindow m_window{m_file};   // block reads go through it
    ST_PST_HEADER m_header;
    const ST_PST_FORMAT* m_fmt = &kAnsiFormat;
    int m_nFileFormat = kFormatAnsi;
    bool m_b4kPages = false;
    int m_nCryptMethod = 0;
    bool m_bEncodingKnown = false;
    uint64_t m_ibBbtRoot = 0;
    uint64_t m_ibNbtRoot = 0;

    StopCheck m_stop = nullptr;
    void* m_stopContext = nullptr;
    IBlockSource* m_blockSource = nullptr;   // borrowed
    CDamageTally m_damage;                   // over the reader's life, every store it opened
    uint64_t m_lastSearchedPage = 0;          // the block B-tree page where the last look-up ended
    uint64_t m_contentSize = 0;               // 0 until ContentSize() has walked the block B-tree
    bool m_bWalkStopped = false;
    ST_WALK_STATS m_stats;

    // Caches that change no result: the file never changes while it is open. Both are
    // bounded, whatever the size of the store.
    struct ST_BLOCK_CACHE_SLOT {
        uint64_t bid = 0;
        ST_BLOCK_REF ref;
        bool filled = false;
    };
    struct ST_FREE {
        void operator()(void* memory) const { std::free(memory); }
    };
    void ResizeBlockCache(unsigned bits);
    ST_BLOCK_CACHE_SLOT& BlockCacheSlot(uint64_t bid);
    void RememberBlock(uint64_t bid, const ST_BLOCK_REF& ref);

    CPageCache m_pageCache;                          // B-tree pages by offset
    // Recent block B-tree hits, by block id: a small table on the first look-up that grows
    // with use, each taken zeroed (all slots empty) so only the slots used are ever touched.
    std::unique_ptr<ST_BLOCK_CACHE_SLOT[], ST_FREE> m_blockCache;
    unsigned m_blockCacheBits = 0;                   // the table has 2^bits slots
    size_t m_blockCacheFills = 0;                    // entries taken since it last grew
    // The intermediate steps of the last block B-tree search, from the root down. A search
    // for a key that every step of a prefix sends the same way goes the same way, page
    // checks included, so it starts below that prefix (the next row's block usually lies
    // in the same leaf or beside it).
    std::vector<ST_BBT_STEP> m_bbtPath;
    std::vector<uint8_t> m_itemSubnodeBlock;   // ReadItemSubnodeList's, kept from item to item

    // The walk whose items are read ahead, if any.
    std::unique_ptr<CReadAhead> m_readAhead;     // made on the first walk that wants it
    // Plans the walk's items on a thread of its own (made on the first walk that wants it);
    // while none can, the walk plans them itself.
    std::unique_ptr<CItemPlanner> m_planner;
    bool m_bPlanned = false;                      // the walk's items come from the planner
    // Where the planner found the first and subnode blocks of the items submitted and not yet
    // taken, by item (made with the planner), and of the item the walk is at, which the block
    // look-up asks first.
    using ST_FOUND_BLOCKS = std::array<ST_BLOCK_CACHE_SLOT, 2>;
    std::unique_ptr<ST_FOUND_BLOCKS[]> m_walkFound;
    ST_FOUND_BLOCKS m_itemBlocks{};
    std::span<const ST_NBT_ENTRY> m_walkItems;
    bool m_bWalking = false;
    bool m_bReadAhead = true;
    IInflationSource* m_inflationsAhead = nullptr;   // the walk's item's inflation, while it is at one
    std::vector<uint8_t> m_spanBuffer;               // a span's buffer on its way back to the read ahead
};

}  // namespace ov
