// The node database: header, B-tree pages, block look-up, data blocks, data trees, subnode
// trees and the normalisation of a node's first block for the property layer.
#include "store/ndb/NodeDatabase.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>

#include "store/ndb/CryptBlock.h"
#include "store/ndb/Endian.h"
#include "store/ndb/Inflate.h"
#include "store/ndb/ItemPlanner.h"

namespace ov {

namespace {

// The caches start small and grow to these bounds (the page cache to the store's size, the
// block look-up cache with its use): the look-ups of a short job then land on a few memory
// pages instead of being spread over a large table.
constexpr size_t kPageCacheBudget = 32u << 20;    // bytes of cached B-tree pages
constexpr unsigned kMaxBlockCacheBits = 13;       // recent block look-ups (8192 slots, 256 KB)
constexpr unsigned kMinBlockCacheBits = 8;
constexpr unsigned kMaxPageSize = 4096;           // the largest page of any variant
constexpr size_t kMaxGatheredHeap = 16u << 20;
constexpr size_t kHeaderBytes = 1024;             // every header field read lies within it

} // namespace

// ---- header -------------------------------------------------------------------------------

void ST_PST_HEADER::Read(const uint8_t* bytes) {
    dwMagic = ReadLe32(bytes);
    dwCRCPartial = ReadLe32(bytes + 4);
    wMagicClient = ReadLe16(bytes + 8);
    wVer = ReadLe16(bytes + 10);
    wVerClient = ReadLe16(bytes + 12);
    bPlatformCreate = bytes[14];
    bPlatformAccess = bytes[15];
    dwReserved1 = ReadLe32(bytes + 16);
    dwReserved2 = ReadLe32(bytes + 20);
    b4kPages = 0;
}

void DecideVariant(uint16_t wVer, int& fileFormat, bool& fourKPages) {
    fourKPages = false;
    if (wVer == 14 || wVer == 15) fileFormat = kFormatAnsi;
    else if (wVer == 21 || wVer == 23) fileFormat = kFormatUnicode;
    else if (wVer < 35) fileFormat = kFormatAnsi;
    else {
        fileFormat = kFormatUnicode;
        fourKPages = true;
    }
}

void CNodeDatabase::SetFileFormat(int format) {
    m_nFileFormat = format;
    m_fmt = &FormatFor(m_b4kPages, format);
    // Entry widths change, and with them what was worked out from the pages.
    m_bbtPath.clear();
    m_pageCache.Reset(0, 0);
    m_blockCache.reset();
    m_itemBlocks = {};
}

CNodeDatabase::CNodeDatabase() = default;

CNodeDatabase::~CNodeDatabase() { Close(); }

void CNodeDatabase::Close() {
    // The threads that read ahead, and the planner's, use the file.
    if (m_planner) m_planner->Stop();
    if (m_readAhead) m_readAhead->Stop();
    m_bWalking = m_bPlanned = false;
    m_itemBlocks = {};
    m_inflationsAhead = nullptr;
    m_file.Close();
}

bool CNodeDatabase::Open(const std::string& path, const CFile641* shared) {
    Close();
    m_window.Release();
    m_pageCache.Reset(0, 0);
    m_blockCache.reset();
    m_bbtPath.clear();
    m_bEncodingKnown = false;
    m_contentSize = 0;
    if (!(shared != nullptr ? m_file.OpenShared(*shared) : m_file.Open(path))) return false;

    std::vector<uint8_t> head(kHeaderBytes, 0);
    m_file.ReadAt(0, head.data(), head.size());
    m_header.Read(head.data());

    int format = kFormatAnsi;
    bool fourK = false;
    DecideVariant(m_header.wVer, format, fourK);
    m_b4kPages = fourK;
    m_header.b4kPages = fourK ? 1 : 0;
    SetFileFormat(format);

    const ST_PST_FORMAT& f = *m_fmt;
    m_nCryptMethod = head[f.headerCryptAt];
    m_ibBbtRoot = f.wideIds ? ReadLe64(head.data() + f.headerBbtRootAt) : ReadLe32(head.data() + f.headerBbtRootAt);
    m_ibNbtRoot = f.wideIds ? ReadLe64(head.data() + f.headerNbtRootAt) : ReadLe32(head.data() + f.headerNbtRootAt);
    return true;
}

// ---- pages ----------------------------------------------------------------------------------

const uint8_t* CNodeDatabase::ReadPage(uint64_t offset) {
    if (offset >= m_file.GetLength()) return nullptr;
    if (m_pageCache.PageSize() != m_fmt->pageSize)
        m_pageCache.Reset(m_fmt->pageSize, size_t(std::min<uint64_t>(kPageCacheBudget, m_file.GetLength())));
    if (const uint8_t* cached = m_pageCache.Find(offset)) return cached;
    uint8_t* page = m_pageCache.Insert(offset);
    if (m_file.ReadAt(offset, page, m_fmt->pageSize) != m_fmt->pageSize) {   // cut short
        m_pageCache.Drop(offset);
        return nullptr;
    }
    return page;
}

bool CNodeDatabase::IsBTreePage(const uint8_t* page, unsigned& cEnt, unsigned& cEntMax, unsigned& cbEnt,
                                unsigned& cLevel, bool bbt) const {
    const ST_PST_FORMAT& f = *m_fmt;
    cEnt = f.wideCounters ? ReadLe16(page + f.cEntAt) : page[f.cEntAt];
    cEntMax = f.wideCounters ? ReadLe16(page + f.cEntMaxAt) : page[f.cEntMaxAt];
    cbEnt = page[f.cbEntAt];
    cLevel = page[f.cLevelAt];
    const bool nbtLeaf = cLevel == 0 && !bbt;
    if (cEntMax != (nbtLeaf ? f.nbtLeafMax : f.otherMax) || cbEnt != (nbtLeaf ? f.nbtLeafEntry : f.otherEntry))
        return false;
    return cEnt <= cEntMax;  // the accepted pairs keep cEnt entries inside the entry area
}

// Reads a B-tree page of the given type that passes the page test; a child must lie
// below its parent's level (parentLevel -1 for a root).
bool CNodeDatabase::ReadBTreePage(uint64_t offset, bool bbt, int parentLevel, const uint8_t*& page,
                                  ST_BT_PAGE_INFO& info) {
    page = ReadPage(offset);
    if (page == nullptr) {
        m_damage.Record(EDamage::PageOutsideFile, offset);
        return false;
    }
    const uint8_t* p = page;
    if (p[m_fmt->pageTypeAt] != (bbt ? kPageTypeBbt : kPageTypeNbt)) {
        m_damage.Record(EDamage::PageTypeWrong, offset);
        return false;
    }
    if (!IsBTreePage(p, info.cEnt, info.cEntMax, info.cbEnt, info.cLevel, bbt)) {
        m_damage.Record(EDamage::PageMetadataWrong, offset);
        return false;
    }
    if (parentLevel >= 0 && int(info.cLevel) >= parentLevel) {
        m_damage.Record(EDamage::ChildNotBelowParent, offset);
        return false;
    }
    return true;
}

uint64_t CNodeDatabase::EntryKey(const uint8_t* entry) const {
    return m_fmt->wideIds ? ReadLe64(entry) : ReadLe32(entry);
}

uint64_t CNodeDatabase::EntryChild(const uint8_t* entry) const {
    return m_fmt->wideIds ? ReadLe64(entry + m_fmt->btChildAt) : ReadLe32(entry + m_fmt->btChildAt);
}

// ST_NBT_LEAF decodes the listing's leaf entries (every entry once per folder) with the two
// widths' offsets as constants, which the format table confirms.
static_assert(kAnsiFormat.nbtDataAt == 4 && kAnsiFormat.nbtSubAt == 8 && kAnsiFormat.nbtParentAt == 12);
static_assert(kUnicodeFormat.nbtDataAt == 8 && kUnicodeFormat.nbtSubAt == 16 && kUnicodeFormat.nbtParentAt == 24);
static_assert(kFourKFormat.nbtDataAt == 8 && kFourKFormat.nbtSubAt == 16 && kFourKFormat.nbtParentAt == 24);

ST_NBT_ENTRY CNodeDatabase::ReadNbtEntry(const uint8_t* e) const {
    return ST_NBT_LEAF{e, 1, 0, m_fmt->wideIds}.Entry(0);
}

// Search mode of an intermediate page: the child whose key range holds the key, or 0.
uint64_t CNodeDatabase::SearchBtEntries(const uint8_t* page, const ST_BT_PAGE_INFO& info, uint64_t key) const {
    uint64_t child = 0;
    for (unsigned i = 0; i < info.cEnt; ++i) {
        const uint8_t* e = page + size_t(i) * info.cbEnt;
        if (EntryKey(e) > key) return child;
        child = EntryChild(e);
    }
    return child;
}

bool CNodeDatabase::KeysInOrder(const uint8_t* page, const ST_BT_PAGE_INFO& info) {
    enum : uint8_t { kUnknown = 0, kInOrder = 1, kOutOfOrder = 2 };
    uint8_t& note = m_pageCache.Note(page);
    if (note == kUnknown) {
        note = kInOrder;
        for (unsigned i = 1; i < info.cEnt && note == kInOrder; ++i)
            if (EntryKey(page + size_t(i) * info.cbEnt) < EntryKey(page + size_t(i - 1) * info.cbEnt)) note = kOutOfOrder;
    }
    return note == kInOrder;
}

// The first entry whose key is above key (above: true) or not below it (false), found by
// halving; only for keys in order, where it is the entry that reading them in turn finds.
unsigned CNodeDatabase::FirstKeyFrom(const uint8_t* page, const ST_BT_PAGE_INFO& info, uint64_t key, bool above) const {
    unsigned low = 0, high = info.cEnt;
    while (low < high) {
        const unsigned middle = low + (high - low) / 2;
        const uint64_t k = EntryKey(page + size_t(middle) * info.cbEnt);
        if (above ? k <= key : k < key) low = middle + 1;
        else high = middle;
    }
    return low;
}

CNodeDatabase::ST_BBT_STEP CNodeDatabase::SearchBbtStep(uint64_t pageOffset, const uint8_t* page,
                                                        const ST_BT_PAGE_INFO& info, uint64_t key, bool inOrder) const {
    ST_BBT_STEP step{pageOffset, 0, UINT64_MAX, 0, int(info.cLevel)};
    if (inOrder) {
        const unsigned next = FirstKeyFrom(page, info, key, true);
        if (next < info.cEnt) step.high = EntryKey(page + size_t(next) * info.cbEnt);
        if (next > 0) {
            const uint8_t* chosen = page + size_t(next - 1) * info.cbEnt;
            step.low = EntryKey(chosen);
            step.child = EntryChild(chosen);
        }
        return step;
    }
    // The entries are read as SearchBtEntries reads them: a key goes to the same child when no
    // key up to the chosen entry exceeds it and the next entry's does.
    for (unsigned i = 0; i < info.cEnt; ++i) {
        const uint8_t* e = page + size_t(i) * info.cbEnt;
        const uint64_t entryKey = EntryKey(e);
        if (entryKey > key) {
            step.high = entryKey;
            break;
        }
        step.low = std::max(step.low, entryKey);
        step.child = EntryChild(e);
    }
    return step;
}

template <class OnLeaf>
void CNodeDatabase::WalkBTree(uint64_t root, bool bbt, EWalkOrder order, const uint64_t* searchKey, OnLeaf&& onLeaf,
                              uint64_t* pagesPassed, const std::function<void(int)>* progress) {
    static_assert(kFourKFormat.pageSize <= kMaxPageSize && kUnicodeFormat.pageSize <= kMaxPageSize);
    uint8_t own[kMaxPageSize];
    std::unordered_set<uint64_t> visited;
    // Level by level: a queue read from the front. Depth first: a stack whose children are
    // pushed last first, which visits the pages in the order of a recursive descent.
    std::vector<std::pair<uint64_t, int>> pending{{root, -1}};
    size_t next = 0;
    const bool levels = order == EWalkOrder::LevelByLevel;
    const bool stoppable = !bbt;   // block look-ups run to their end
    m_bWalkStopped = false;
    while (levels ? next < pending.size() : !pending.empty()) {
        if (stoppable && Stop()) {
            m_bWalkStopped = true;
            return;
        }
        std::pair<uint64_t, int> item;
        if (levels) {
            // The bar counts the pages queued below the root: the root's children first.
            if (progress && next >= 2) (*progress)(int(100 * (next - 1) / (pending.size() - 1)));
            item = pending[next++];
        } else {
            item = pending.back();
            pending.pop_back();
        }
        const auto [pageOffset, parentLevel] = item;
        if (!visited.insert(pageOffset).second) {
            m_damage.Record(EDamage::RepeatedPageSkipped, pageOffset);
            continue;
        }
        const uint8_t* cached = nullptr;
        ST_BT_PAGE_INFO info;
        if (!ReadBTreePage(pageOffset, bbt, parentLevel, cached, info)) continue;
        if (pagesPassed) ++*pagesPassed;
        // The visitor and the stop check may read other pages: the walk keeps its own copy.
        std::memcpy(own, cached, m_fmt->pageSize);
        const uint8_t* p = own;
        if (info.cLevel == 0) {
            if (onLeaf(p, info, pageOffset)) return;
            continue;
        }
        if (searchKey != nullptr) {
            const uint64_t child = SearchBtEntries(p, info, *searchKey);
            if (child != 0) pending.emplace_back(child, int(info.cLevel));
            continue;
        }
        const size_t firstChild = pending.size();
        for (unsigned k = 0; k < info.cEnt; ++k) {
            if (stoppable && Stop()) {
                m_bWalkStopped = true;
                return;
            }
            const uint64_t child = EntryChild(p + size_t(k) * info.cbEnt);
            if (levels && child >= m_file.GetLength()) {
                m_damage.Record(EDamage::PageOutsideFile, child);
                continue;
            }
            pending.emplace_back(child, int(info.cLevel));
        }
        if (!levels) std::reverse(pending.begin() + ptrdiff_t(firstChild), pending.end());
    }
}

// ---- block B-tree ------------------------------------------------------------------------------

// A search goes down one page per level, each below its parent's level, so its path is
// never longer than the levels a page can name (and the root).
bool CNodeDatabase::LookupBlockStandard(uint64_t bid, ST_BLOCK_REF& ref) {
    m_lastSearchedPage = m_ibBbtRoot;
    if (m_ibBbtRoot >= m_file.GetLength()) return false;
    for (const ST_BLOCK_CACHE_SLOT& known : m_itemBlocks)
        if (known.filled && known.bid == bid) {
            ref = known.ref;
            return true;
        }
    if (!m_blockCache) ResizeBlockCache(kMinBlockCacheBits);
    const ST_BLOCK_CACHE_SLOT& slot = BlockCacheSlot(bid);
    if (slot.filled && slot.bid == bid) {
        ref = slot.ref;
        return true;
    }
    const ST_PST_FORMAT& f = *m_fmt;
    uint64_t path[257];
    size_t depth = 0;
    uint64_t pageOffset = m_ibBbtRoot;
    int parentLevel = -1;
    // The steps of the last search that send bid the same way are taken as they were.
    while (depth < m_bbtPath.size() && m_bbtPath[depth].low <= bid && bid < m_bbtPath[depth].high) {
        path[depth] = m_bbtPath[depth].page;
        pageOffset = m_bbtPath[depth].child;
        parentLevel = m_bbtPath[depth].level;
        ++depth;
    }
    m_bbtPath.resize(depth);
    const uint8_t* p = nullptr;
    ST_BT_PAGE_INFO info;
    for (;;) {
        if (std::find(path, path + depth, pageOffset) != path + depth) {
            m_damage.Record(EDamage::RepeatedPageSkipped, pageOffset);
            return false;
        }
        if (depth == std::size(path)) return false;
        path[depth++] = pageOffset;
        if (!ReadBTreePage(pageOffset, true, parentLevel, p, info)) return false;
        if (info.cLevel == 0) break;
        const ST_BBT_STEP step = SearchBbtStep(pageOffset, p, info, bid, KeysInOrder(p, info));
        if (step.child == 0) return false;
        m_bbtPath.push_back(step);
        parentLevel = step.level;
        pageOffset = step.child;
    }
    // A leaf ends the search, found or not: its first entry with the id.
    m_lastSearchedPage = pageOffset;
    for (unsigned k = KeysInOrder(p, info) ? FirstKeyFrom(p, info, bid, false) : 0; k < info.cEnt; ++k) {
        const uint8_t* e = p + size_t(k) * info.cbEnt;
        if (EntryKey(e) != bid) continue;
        ref.offset = f.wideIds ? ReadLe64(e + f.bbtOffsetAt) : ReadLe32(e + f.bbtOffsetAt);
        ref.size = ReadLe16(e + f.bbtSizeAt);
        ref.inflatedSize = f.bbtInflatedAt >= 0 ? ReadLe16(e + f.bbtInflatedAt) : ref.size;
        RememberBlock(bid, ref);
        return true;
    }
    return false;
}

// A table of 2^bits empty slots, taken zeroed from the system, into which the entries of the
// old one move.
void CNodeDatabase::ResizeBlockCache(unsigned bits) {
    std::unique_ptr<ST_BLOCK_CACHE_SLOT[], ST_FREE> old = std::move(m_blockCache);
    const size_t oldSlots = old ? size_t(1) << m_blockCacheBits : 0;
    m_blockCache.reset(static_cast<ST_BLOCK_CACHE_SLOT*>(std::calloc(size_t(1) << bits, sizeof(ST_BLOCK_CACHE_SLOT))));
    if (!m_blockCache) throw std::bad_alloc();
    m_blockCacheBits = bits;
    m_blockCacheFills = 0;
    for (size_t i = 0; i < oldSlots; ++i)
        if (old[i].filled) BlockCacheSlot(old[i].bid) = old[i];
}

CNodeDatabase::ST_BLOCK_CACHE_SLOT& CNodeDatabase::BlockCacheSlot(uint64_t bid) {
    return m_blockCache[size_t((bid * 0x9E3779B97F4A7C15ull) >> (64 - m_blockCacheBits))];
}

// The table doubles each time it has taken as many new entries as it has slots.
void CNodeDatabase::RememberBlock(uint64_t bid, const ST_BLOCK_REF& ref) {
    if (++m_blockCacheFills > (size_t(1) << m_blockCacheBits) && m_blockCacheBits < kMaxBlockCacheBits)
        ResizeBlockCache(m_blockCacheBits + 1);
    BlockCacheSlot(bid) = ST_BLOCK_CACHE_SLOT{bid, ref, true};
}

ST_BLOCK_REF CNodeDatabase::RefAt(uint64_t ib, uint32_t cb) const {
    ST_BLOCK_REF ref{ib, cb, cb};
    if (m_fmt->trailerInflatedAt < 0) return ref;
    uint8_t field[2] = {0, 0};
    if (m_file.ReadAt(m_fmt->TrailerOffset(ib, cb) + unsigned(m_fmt->trailerInflatedAt), field, 2) == 2)
        ref.inflatedSize = ReadLe16(field);
    return ref;
}

bool CNodeDatabase::LookupBlock(uint64_t bid, ST_BLOCK_REF& ref) {
    if (LookupBlockStandard(bid, ref)) return true;
    uint64_t offset = 0;
    uint32_t size = 0;
    if (m_blockSource != nullptr && m_blockSource->FindBlock(bid, offset, size)) {
        ref = RefAt(offset, size);
        return true;
    }
    if (bid != 0) m_damage.Record(EDamage::BlockNotFound, m_lastSearchedPage);
    return false;
}

bool CNodeDatabase::PeekBlock(uint64_t bid, ST_BLOCK_REF& ref) {
    const CDamageTally kept = m_damage;
    const bool found = LookupBlockStandard(bid, ref);
    m_damage = kept;
    return found;
}

void CNodeDatabase::CountBbt() {
    m_stats.bbtPages = m_stats.bbtEntries = 0;
    WalkBTree(
        m_ibBbtRoot, true, EWalkOrder::LevelByLevel, nullptr,
        [&](const uint8_t*, const ST_BT_PAGE_INFO& info, uint64_t) {
            m_stats.bbtEntries += info.cEnt;
            return false;
        },
        &m_stats.bbtPages, nullptr);
}

uint64_t CNodeDatabase::ContentSize() {
    if (m_contentSize != 0) return m_contentSize;
    uint64_t gained = 0;
    if (m_b4kPages && m_fmt->bbtInflatedAt >= 0) {
        const ST_PST_FORMAT& f = *m_fmt;
        WalkBTree(
            m_ibBbtRoot, true, EWalkOrder::LevelByLevel, nullptr,
            [&](const uint8_t* p, const ST_BT_PAGE_INFO& info, uint64_t) {
                for (unsigned k = 0; k < info.cEnt; ++k) {
                    const uint8_t* e = p + size_t(k) * info.cbEnt;
                    const uint16_t stored = ReadLe16(e + f.bbtSizeAt);
                    const uint16_t inflated = ReadLe16(e + f.bbtInflatedAt);
                    if (inflated > stored) gained += inflated - stored;
                }
                return false;
            },
            nullptr, nullptr);
    }
    m_contentSize = std::max<uint64_t>(FileLength() + gained, 1);
    return m_contentSize;
}

// ---- node B-tree ---------------------------------------------------------------------------------

void CNodeDatabase::WalkNbtLevels(const NbtVisitor& visit, const std::function<void(int)>& progress) {
    m_stats.nbtPages = m_stats.nbtEntries = 0;
    WalkBTree(
        m_ibNbtRoot, false, EWalkOrder::LevelByLevel, nullptr,
        [&](const uint8_t* p, const ST_BT_PAGE_INFO& info, uint64_t) {
            m_stats.nbtEntries += info.cEnt;
            for (unsigned k = 0; k < info.cEnt; ++k) visit(ReadNbtEntry(p + size_t(k) * info.cbEnt));
            return false;
        },
        &m_stats.nbtPages, progress ? &progress : nullptr);
}

void CNodeDatabase::WalkNbtDepthFirst(uint64_t pageOffset, const NbtLeafVisitor& visit) {
    WalkBTree(
        pageOffset, false, EWalkOrder::DepthFirst, nullptr,
        [&](const uint8_t* p, const ST_BT_PAGE_INFO& info, uint64_t) {
            return visit(ST_NBT_LEAF{p, info.cEnt, info.cbEnt, m_fmt->wideIds});
        },
        nullptr, nullptr);
}

void CNodeDatabase::SearchNbt(uint64_t pageOffset, uint64_t nid, uint64_t& bidData, uint64_t& bidSub) {
    bidData = bidSub = 0;
    WalkBTree(
        pageOffset, false, EWalkOrder::DepthFirst, &nid,
        [&](const uint8_t* p, const ST_BT_PAGE_INFO& info, uint64_t) {
            bidData = bidSub = 0;
            for (unsigned k = 0; k < info.cEnt; ++k) {
                if (Stop()) return true;
                const ST_NBT_ENTRY e = ReadNbtEntry(p + size_t(k) * info.cbEnt);
                if (e.nid == nid) {   // the last entry with the id counts
                    bidData = e.bidData;
                    bidSub = e.bidSub;
                }
            }
            return true;
        },
        nullptr, nullptr);
}

// ---- blocks ------------------------------------------------------------------------------------

bool CNodeDatabase::CheckBlockPlace(uint64_t ib, uint64_t cb) {
    if (cb <= kMaxBlockSize && ib < m_file.GetLength()) return true;
    m_damage.Record(EDamage::BlockOutsideFile, ib);
    return false;
}

bool CNodeDatabase::ReadBlockAt(uint64_t ib, uint64_t cb, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!CheckBlockPlace(ib, cb)) return false;
    bytes.assign(size_t(cb), 0);
    m_window.ReadAt(ib, bytes.data(), bytes.size());   // bytes past the end of the file stay zero
    return true;
}

bool CNodeDatabase::ReadRawBlock(uint64_t bid, std::vector<uint8_t>& bytes, ST_BLOCK_REF* where) {
    ST_BLOCK_REF ref;
    bytes.clear();
    if (!LookupBlock(bid, ref) || !ReadBlockAt(ref.offset, ref.size, bytes)) return false;
    if (where) *where = ref;
    return true;
}

void CNodeDatabase::DecodeDataBlock(std::vector<uint8_t>& bytes, uint32_t key, const ST_BLOCK_REF& where) {
    if (m_nCryptMethod != kCryptNone) CryptBlock(bytes.data(), bytes.size(), key, 1, m_nCryptMethod);
    // Only a block whose entry gives it a larger inflated size was stored compressed; the
    // bytes of any other block are its data, whatever they begin with.
    if (Compressed(where) && !InflateBuffer(bytes, where.inflatedSize, m_inflationsAhead))
        m_damage.Record(EDamage::InflateFailed, where.offset);
}

void CNodeDatabase::ReadDataBlock(uint64_t bid, CByteSink& out) {
    const uint64_t id = uint32_t(bid) & ~uint64_t(1);
    std::vector<uint8_t> bytes;
    ST_BLOCK_REF where;
    if (!ReadRawBlock(id, bytes, &where)) return;
    DecodeDataBlock(bytes, uint32_t(id), where);
    out.Append(bytes.data(), bytes.size());
}

void CNodeDatabase::ReadDataTree(uint64_t bid, CByteSink& out) {
    std::unordered_set<uint64_t> namedBlocks;
    ReadDataTreeLevel(bid, out, 0, namedBlocks);
}

void CNodeDatabase::PlanDataBlock(uint64_t bid, CDataPlan& plan) {
    // ReadDataBlock's look-up and checks, in its order, without the read.
    const uint64_t id = uint32_t(bid) & ~uint64_t(1);
    ST_BLOCK_REF where;
    if (!LookupBlock(id, where)) return;
    if (Compressed(where)) {
        std::vector<uint8_t> bytes;
        if (!ReadBlockAt(where.offset, where.size, bytes)) return;
        DecodeDataBlock(bytes, uint32_t(id), where);
        plan.Append(bytes.data(), bytes.size());
        return;
    }
    if (CheckBlockPlace(where.offset, where.size)) plan.AddBlock(where.offset, where.size, uint32_t(id));
}

void CNodeDatabase::ReadDataTreeLevel(uint64_t bid, CByteSink& out, int depth,
                                      std::unordered_set<uint64_t>& namedBlocks, CDataPlan* plan) {
    std::vector<uint8_t> bytes;
    ST_BLOCK_REF where;
    if (!ReadRawBlock(bid, bytes, &where)) return;
    if (!IsDataTreeBlock(bytes.data(), bytes.size(), bid)) {
        DecodeDataBlock(bytes, uint32_t(bid), where);
        out.Append(bytes.data(), bytes.size());
        return;
    }
    if (depth >= 2) {   // deeper nesting than an XXBLOCK is not followed
        m_damage.Record(EDamage::TreeTooDeep, where.offset);
        return;
    }
    const size_t width = m_fmt->IdSize();
    const unsigned level = bytes[1];
    // The tree's root states the size of all its data (lcbTotal, after the entry count).
    if (depth == 0 && bytes.size() >= 8) out.ExpectSize(ReadLe32(bytes.data() + 4));
    for (size_t i = 0; m_fmt->dataTreeHeader + (i + 1) * width <= bytes.size(); ++i) {
        const uint64_t child = ReadLe32(bytes.data() + m_fmt->dataTreeHeader + i * width);  // low 32 bits of the id
        // A sound tree names each block once. A damaged one that repeats an id would otherwise
        // read that block (or that whole XBLOCK) again for every repetition.
        if (!namedBlocks.insert(child & ~uint64_t(1)).second) {
            m_damage.Record(EDamage::RepeatedBlockSkipped, where.offset);
            continue;
        }
        if (level != 1) ReadDataTreeLevel(child, out, depth + 1, namedBlocks, plan);
        else if (plan != nullptr) PlanDataBlock(child, *plan);
        else ReadDataBlock(child, out);
    }
}

void CNodeDatabase::ReadSubnodeData(uint64_t nid, const ST_SUBNODE_LIST& subnodes, CByteSink& out,
                                    uint64_t& subBid) {
    uint64_t bidData = 0;
    subBid = 0;
    if (!subnodes.Find(nid, bidData, subBid)) return;
    if (IsInternalBid(bidData)) {
        ReadDataTree(bidData, out);
        return;
    }
    std::vector<uint8_t> bytes;
    ST_BLOCK_REF where;
    if (!ReadRawBlock(bidData, bytes, &where)) return;
    DecodeDataBlock(bytes, uint32_t(bidData), where);
    out.Append(bytes.data(), bytes.size());
}

void CNodeDatabase::PlanSubnodeData(uint64_t nid, const ST_SUBNODE_LIST& subnodes, CDataPlan& plan) {
    uint64_t bidData = 0, subBid = 0;
    if (!subnodes.Find(nid, bidData, subBid)) return;
    if (IsInternalBid(bidData)) {
        std::unordered_set<uint64_t> namedBlocks;
        ReadDataTreeLevel(bidData, plan, 0, namedBlocks, &plan);
        return;
    }
    // A stream of one block is read now: it is small. (Find gave its id normalised.)
    ReadDataBlock(bidData, plan);
}

void CNodeDatabase::ReadSubnodeList(uint64_t bidSub, ST_SUBNODE_LIST& subnodes) {
    if (bidSub == 0) return;
    std::vector<uint8_t> bytes;
    if (ReadRawBlock(bidSub, bytes)) ParseSubnodeBlock(bytes.data(), bytes.size(), subnodes);
}

void CNodeDatabase::ReadItemSubnodeList(uint64_t bidSub, const ST_BLOCK_REF& item, ST_SUBNODE_LIST& subnodes) {
    // ReadSubnodeList's steps, with the span of both blocks held before the read.
    ST_BLOCK_REF ref;
    if (bidSub == 0 || !LookupBlock(bidSub, ref)) return;
    const uint64_t start = std::min(ref.offset, item.offset);
    const uint64_t end = std::max(ref.offset + ref.size, item.offset + item.size);
    if (end - start <= CFileWindow::kMaxSpan) m_window.Hold(start, size_t(end - start));
    if (ReadBlockAt(ref.offset, ref.size, m_itemSubnodeBlock))
        ParseSubnodeBlock(m_itemSubnodeBlock.data(), m_itemSubnodeBlock.size(), subnodes);
}

void CNodeDatabase::ParseSubnodeLevel(const uint8_t* bytes, size_t size, ST_SUBNODE_LIST& subnodes,
                                      bool allowIndex) {
    const ST_PST_FORMAT& f = *m_fmt;
    const size_t header = f.subnodeHeader;
    if (size <= header || bytes[0] != kBlockTypeSubnodeTree) return;
    const unsigned level = bytes[1];
    const size_t count = ReadLe16(bytes + 2);
    if (level == 0) {
        const size_t width = f.subnodeLeafEntry;
        if (size < count * width + header) return;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = bytes + header + i * width;
            if (!f.wideIds) subnodes.Add(ReadLe32(e), ReadLe32(e + 4), ReadLe32(e + 8));
            else subnodes.Add(ReadLe32(e), ReadLe64(e + 8), ReadLe64(e + 16));
        }
    } else if (level == 1 && allowIndex) {
        const size_t width = f.subnodeIndexEntry;
        if (size < count * width + header) return;
        std::unordered_set<uint64_t> namedBlocks;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = bytes + header + i * width;
            const uint64_t childBid =
                f.wideIds ? ReadLe64(e + f.subnodeIndexChildAt) : ReadLe32(e + f.subnodeIndexChildAt);
            // An SLBLOCK named again (damage) would add all its subnodes once more each time.
            if (!namedBlocks.insert(childBid).second) {
                m_damage.Record(EDamage::RepeatedBlockSkipped, childBid);
                continue;
            }
            std::vector<uint8_t> child;
            if (ReadRawBlock(childBid, child))
                ParseSubnodeLevel(child.data(), child.size(), subnodes, false);  // SLBLOCKs only
        }
    }
}

void CNodeDatabase::ParseSubnodeBlock(const uint8_t* bytes, size_t size, ST_SUBNODE_LIST& subnodes) {
    ParseSubnodeLevel(bytes, size, subnodes, true);
}

// ---- walks over many items ------------------------------------------------------------------------

namespace {

// A walk shorter than this gains nothing from threads that read ahead.
constexpr size_t kMinItemsReadAhead = 64;

// Threads that read ahead: enough to keep pace with the walk, which takes a processor of its
// own, more where they inflate.
size_t ReadAheadThreads(bool inflating) {
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(processors - 2, 1, inflating ? 6 : 4);
}

} // namespace

ST_PLANNED_ITEM CNodeDatabase::PlanItem(const ST_NBT_ENTRY& item) {
    ST_PLANNED_ITEM planned;
    ST_READ_AHEAD_JOB& job = planned.job;
    job.bidData = item.bidData;
    job.bidSub = item.bidSub;
    ST_BLOCK_REF& data = planned.data;
    ST_BLOCK_REF& sub = planned.sub;
    planned.dataFound = PeekBlock(item.bidData, data);
    if (!planned.dataFound || data.size == 0 || data.size > kMaxBlockSize || data.offset >= m_file.GetLength())
        return planned;
    uint64_t start = data.offset, end = data.offset + data.size;
    job.subFound = item.bidSub != 0 && PeekBlock(item.bidSub, sub);
    if (job.subFound) {
        job.subOffset = sub.offset;
        job.subSize = sub.size;
        const uint64_t both = std::max(end, sub.offset + sub.size) - std::min(start, sub.offset);
        if (both <= CFileWindow::kMaxSpan) {
            start = std::min(start, sub.offset);
            end = start + both;
            job.subAt = uint32_t(sub.offset - start);
        }
    }
    job.offset = start;
    job.size = uint32_t(end - start);
    job.blockAt = uint32_t(data.offset - start);
    job.blockSize = data.size;
    job.blockInflatedSize = data.inflatedSize;
    if (Compressed(data)) job.inflatedSize = data.inflatedSize;
    return planned;
}

bool CNodeDatabase::BeginItemWalk(std::span<const ST_NBT_ENTRY> items, const IItemPreparer* preparer) {
    if (!m_bReadAhead || m_bWalking || items.size() < kMinItemsReadAhead || !m_file.IsOpen()) return false;
    if (!m_readAhead) m_readAhead = std::make_unique<CReadAhead>(m_file);
    m_readAhead->Begin(ReadAheadThreads(m_b4kPages), preparer);
    if (!m_planner) {
        m_planner = std::make_unique<CItemPlanner>();
        m_walkFound = std::make_unique<ST_FOUND_BLOCKS[]>(CReadAhead::kCapacity);
    }
    m_bPlanned = m_planner->Begin(*this, items);
    m_walkItems = items;
    m_bWalking = true;
    return true;
}

void CNodeDatabase::SubmitItems(size_t at, size_t last) {
    CReadAhead& ahead = *m_readAhead;
    if (!m_bPlanned) {
        while (ahead.Submitted() < last && ahead.Submit(PlanItem(m_walkItems[ahead.Submitted()]).job)) {
        }
        return;
    }
    // The items the planner has ready; the walk's own item is waited for, as it is about to be
    // taken. Where it found their blocks is kept until the walk is at them.
    CItemPlanner& planner = *m_planner;
    const size_t ready = std::min(last, planner.Planned(ahead.Submitted() <= at));
    size_t next = ahead.Submitted();
    for (; next < ready; ++next) {
        const ST_PLANNED_ITEM& item = planner.Item(next);
        if (!ahead.Submit(item.job)) break;
        m_walkFound[next % CReadAhead::kCapacity] = {ST_BLOCK_CACHE_SLOT{item.job.bidData, item.data, item.dataFound},
                                                     ST_BLOCK_CACHE_SLOT{item.job.bidSub, item.sub, item.job.subFound}};
    }
    planner.Release(next);
}

void CNodeDatabase::EnterItem(size_t i) {
    if (!m_bWalking) return;
    m_inflationsAhead = nullptr;
    // The items ahead are topped up whenever an eighth of the read-ahead's room is free.
    CReadAhead& ahead = *m_readAhead;
    if (ahead.Submitted() < std::min(m_walkItems.size(), i + CReadAhead::kCapacity * 7 / 8)) {
        SubmitItems(i, std::min(m_walkItems.size(), i + CReadAhead::kCapacity));
        ahead.Flush();
    }
    // The blocks the planner found for the item are where the walk's own search would find
    // them, unless the walk no longer searches as the planner does.
    m_itemBlocks = {};
    if (m_bPlanned && i < ahead.Submitted() && m_planner->Follows(*this))
        m_itemBlocks = m_walkFound[i % CReadAhead::kCapacity];
    uint64_t offset = 0;
    if (!ahead.TakeSpan(i, offset, m_spanBuffer)) return;
    m_window.Adopt(offset, m_spanBuffer);
    m_inflationsAhead = &ahead;
}

void CNodeDatabase::EndItemWalk() {
    if (!m_bWalking) return;
    if (m_bPlanned) m_planner->End();
    m_readAhead->End();
    m_bWalking = m_bPlanned = false;
    m_itemBlocks = {};
    m_inflationsAhead = nullptr;
    m_window.Release();
}

// Another thread's look-up state starts with nothing worked out, as a store just opened.
bool CNodeDatabase::FollowSearches(const CNodeDatabase& walker) {
    if (m_file.IsOpen() && SearchesAs(walker)) return true;
    if (!m_file.IsOpen() && !m_file.OpenShared(walker.m_file)) return false;
    m_header = walker.m_header;
    m_b4kPages = walker.m_b4kPages;
    m_nFileFormat = walker.m_nFileFormat;
    m_fmt = walker.m_fmt;
    m_ibBbtRoot = walker.m_ibBbtRoot;
    m_ibNbtRoot = walker.m_ibNbtRoot;
    m_nCryptMethod = walker.m_nCryptMethod;
    m_bbtPath.clear();
    m_pageCache.Reset(0, 0);
    m_blockCache.reset();
    return true;
}

// ---- heap blocks and the encoding ----------------------------------------------------------------

ST_HEAP_DETECTION DetectHeapBlock(std::vector<uint8_t>& buffer, uint32_t key, bool compressed, int knownMethod,
                                  bool& inflateFailed, size_t inflatedSize, IInflationSource* ahead) {
    inflateFailed = false;
    ST_HEAP_DETECTION found;
    if (buffer.size() < 3) return found;
    // Compressed and not encoded: the stream itself.
    if (compressed && HasZlibHeader(buffer.data(), buffer.size())) {
        if (!InflateBuffer(buffer, inflatedSize, ahead)) {
            inflateFailed = true;
            return found;
        }
        found.heap = buffer.size() >= 3 && buffer[2] == kHeapSignature;
        if (found.heap) found.method = kCryptNone;
        return found;
    }
    if ((knownMethod < 0 || knownMethod == kCryptNone) && buffer[2] == kHeapSignature) {
        found.heap = true;
        found.method = kCryptNone;
        return found;
    }
    for (int method : {kCryptPermute, kCryptCyclic}) {
        if (knownMethod >= 0 && method != knownMethod) continue;
        if (!compressed) {
            // Decoded in place; a block that is no heap this way is encoded back.
            CryptBlock(buffer.data(), buffer.size(), key, 1, method);
            if (buffer[2] == kHeapSignature) {
                found.heap = true;
                found.method = method;
                return found;
            }
            CryptBlock(buffer.data(), buffer.size(), key, 0, method);
            continue;
        }
        std::vector<uint8_t> copy = buffer;
        CryptBlock(copy.data(), copy.size(), key, 1, method);
        // Compressed, then encoded: inflated once decoded.
        if (compressed && HasZlibHeader(copy.data(), copy.size()) && !InflateBuffer(copy, inflatedSize)) {
            inflateFailed = true;
            continue;
        }
        if (copy.size() >= 3 && copy[2] == kHeapSignature) {
            buffer.swap(copy);
            found.heap = true;
            found.method = method;
            return found;
        }
    }
    return found;
}

void CNodeDatabase::EstablishEncoding(int method) {
    if (method < 0 || m_bEncodingKnown) return;
    m_nCryptMethod = method;
    m_bEncodingKnown = true;
}

void CNodeDatabase::NormalizeHeapBlock(std::vector<uint8_t>& buffer, uint64_t key, const ST_BLOCK_REF& where,
                                       ST_HEAP_DETECTION& found) {
    bool inflateFailed = false;
    found = DetectHeapBlock(buffer, uint32_t(key), Compressed(where), m_bEncodingKnown ? m_nCryptMethod : -1,
                            inflateFailed, where.inflatedSize, m_inflationsAhead);
    if (inflateFailed) m_damage.Record(EDamage::InflateFailed, where.offset);
    if (!found.heap) m_damage.Record(EDamage::NoHeapSignature, where.offset);
    EstablishEncoding(found.method);
}

void CNodeDatabase::GatherHeapChildren(const std::vector<uint8_t>& tree, int depth, std::vector<uint8_t>& gathered,
                                       ST_BLOCK_MAP* map, std::unordered_set<uint64_t>& seen,
                                       ST_HEAP_DETECTION& found) {
    const ST_PST_FORMAT& f = *m_fmt;
    const size_t width = f.IdSize();
    const size_t count = ReadLe16(tree.data() + 2);
    const unsigned level = tree[1];
    for (size_t i = 0; i < count && f.dataTreeHeader + (i + 1) * width <= tree.size(); ++i) {
        const uint8_t* at = tree.data() + f.dataTreeHeader + i * width;
        const uint64_t child = f.wideIds ? ReadLe64(at) : ReadLe32(at);
        // A damaged tree that names a block again, or an empty block, adds nothing.
        if (!seen.insert(child).second) {
            m_damage.Record(EDamage::RepeatedBlockSkipped, child);
            continue;
        }
        std::vector<uint8_t> bytes;
        ST_BLOCK_REF where;
        if (!ReadRawBlock(child, bytes, &where) || bytes.empty()) continue;
        if (level == 2) {
            if (depth == 0 && IsDataTreeBlock(bytes.data(), bytes.size(), child))
                GatherHeapChildren(bytes, 1, gathered, map, seen, found);
            continue;
        }
        // Each child is inflated or decoded with its own id before it joins the heap. Only the
        // first block carries the heap signature that tells the encoding; the others follow it.
        if (gathered.empty()) NormalizeHeapBlock(bytes, child, where, found);
        else DecodeDataBlock(bytes, uint32_t(child), where);
        if (gathered.size() + bytes.size() > kMaxGatheredHeap) return;
        if (map) {
            map->starts.push_back(uint32_t(gathered.size()));
            map->sizes.push_back(uint32_t(bytes.size()));
        }
        gathered.insert(gathered.end(), bytes.begin(), bytes.end());
    }
}

ST_HEAP_DETECTION CNodeDatabase::NormalizeBlock(std::vector<uint8_t>& buffer, uint64_t key, ST_BLOCK_MAP* map,
                                                const ST_BLOCK_REF& where) {
    ST_HEAP_DETECTION found;
    if (buffer.size() < 2) {
        m_damage.Record(EDamage::NoHeapSignature, where.offset);
        return found;
    }
    if (IsDataTreeBlock(buffer.data(), buffer.size(), key)) {
        std::vector<uint8_t> gathered;
        std::unordered_set<uint64_t> seen;
        GatherHeapChildren(buffer, 0, gathered, map, seen, found);
        if (!gathered.empty()) buffer.swap(gathered);
        return found;
    }
    NormalizeHeapBlock(buffer, key, where, found);
    return found;
}

bool CNodeDatabase::BeginBlockGrains(CBlockGrains& grains, uint64_t bid, const ST_BLOCK_REF& where) {
    // A block up to this size is read whole at once: one read of a few KB costs less than the
    // two or three smaller ones that its page map (at the end) and its values would take. It is
    // decoded only where it is looked at. A block held in memory is copied only where it is.
    constexpr size_t kWholeUpTo = 8192;
    const bool knownMethod =
        m_nCryptMethod == kCryptNone || m_nCryptMethod == kCryptPermute || m_nCryptMethod == kCryptCyclic;
    // Only an internal id names a data tree.
    if (!m_bEncodingKnown || !knownMethod || Compressed(where) || IsInternalBid(bid) || where.size < 3) return false;
    grains.Begin(m_window, where.offset, where.size, uint32_t(bid), m_nCryptMethod);
    if (!m_window.Holds(where.offset, where.size)) grains.Read(0, kWholeUpTo);
    grains.Need(0, 3);
    // Decoded with the established encoding, anything but a heap is NormalizeBlock's to tell.
    return grains.Data()[2] == kHeapSignature;
}

}  // namespace ov
