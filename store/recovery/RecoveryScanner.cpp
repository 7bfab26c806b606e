#include "store/recovery/RecoveryScanner.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/File641.h"
#include "store/ndb/Endian.h"
#include "store/ndb/PstCrc.h"
#include "store/ndb/PstFormat.h"

namespace ov {

namespace {

// The scan's worker threads take batches of this many chunks; each reads the chunk before its
// batch again, so that a block reaching back into it is checked as the scan on one thread
// checks it.
constexpr uint64_t kBatchChunks = 16;
constexpr unsigned kMaxScanWorkers = 4;
// Files smaller than this many chunks are scanned on the calling thread.
constexpr uint64_t kMinChunksForWorkers = 4 * kBatchChunks;

const ST_PST_FORMAT& LayoutFor(bool fourKPages, int fileFormat) { return FormatFor(fourKPages, fileFormat); }

std::unique_ptr<COrbitexVirtualLinkList> MakeList(uint16_t recordSize, const std::string& name) {
    return std::make_unique<COrbitexVirtualLinkList>(recordSize, name);
}

} // namespace

// ---- record sets ---------------------------------------------------------------------------

ST_SDNL_LISTS::ST_SDNL_LISTS(const std::string& suffix)
    : pNids(MakeList(8, "SDNLListDId" + suffix)),
      pDataBids(MakeList(8, "SDNLListFOII" + suffix)),
      pSubBids(MakeList(8, "SDNLListFOIILD" + suffix)),
      pParents(MakeList(8, "SDNLListPID" + suffix)),
      pFlags(MakeList(1, "SDNLID" + suffix)) {}

void ST_SDNL_LISTS::Append(const ST_SDNL_RECORD& record) {
    pNids->Append(&record.nid);
    pDataBids->Append(&record.bidData);
    pSubBids->Append(&record.bidSub);
    pParents->Append(&record.nidParent);
    pFlags->Append(&record.flag);
}

void ST_SDNL_LISTS::Rewind() {
    for (auto* list : {&pNids, &pDataBids, &pSubBids, &pParents, &pFlags}) (*list)->Rewind();
}

bool ST_SDNL_LISTS::Next(ST_SDNL_RECORD& record) {
    return pNids->Next(&record.nid) && pDataBids->Next(&record.bidData) && pSubBids->Next(&record.bidSub) &&
           pParents->Next(&record.nidParent) && pFlags->Next(&record.flag);
}

bool ST_SDNL_LISTS::ReadAt(uint64_t index, ST_SDNL_RECORD& record) {
    return pNids->ReadAt(index, &record.nid) && pDataBids->ReadAt(index, &record.bidData) &&
           pSubBids->ReadAt(index, &record.bidSub) && pParents->ReadAt(index, &record.nidParent) &&
           pFlags->ReadAt(index, &record.flag);
}

ST_SON_LISTS::ST_SON_LISTS()
    : pBids(MakeList(8, "SONListID")), pOffsets(MakeList(8, "SONListFO")), pSizes(MakeList(2, "SONListS")) {}

void ST_SON_LISTS::Append(const ST_SON_RECORD& record) {
    pBids->Append(&record.bid);
    pOffsets->Append(&record.ib);
    pSizes->Append(&record.cb);
}

void ST_SON_LISTS::Rewind() {
    pBids->Rewind();
    pOffsets->Rewind();
    pSizes->Rewind();
}

bool ST_SON_LISTS::Next(ST_SON_RECORD& record) {
    return pBids->Next(&record.bid) && pOffsets->Next(&record.ib) && pSizes->Next(&record.cb);
}

// ---- scanner -------------------------------------------------------------------------------

COrbitexPstParseSlow::COrbitexPstParseSlow() : m_folderLists(""), m_messageLists("2") {}

COrbitexPstParseSlow::~COrbitexPstParseSlow() = default;

void COrbitexPstParseSlow::ReportProgress(uint64_t chunk, uint64_t chunks) {
    if (m_pProgressBar != nullptr) m_pProgressBar->SetPos(int(chunk * 100 / chunks));
    if (m_pFolderText != nullptr)
        m_pFolderText->SetText("Processing : " + std::to_string(chunk * kChunkSize) + " of " +
                               std::to_string(chunks * kChunkSize));
}

void COrbitexPstParseSlow::ScanFile() {
    if (m_pFile == nullptr) return;
    m_nFileSize = m_pFile->GetLength();
    const uint64_t chunks = m_nFileSize / kChunkSize;
    const uint32_t tail = uint32_t(m_nFileSize % kChunkSize);
    CScanWindow window(kChunkSize);
    const unsigned workers = WorkersFor(chunks);
    if (workers == 0) ScanChunksHere(chunks, window);
    else ScanChunksWithWorkers(chunks, workers, window);
    // The partial last chunk is scanned after a Stop too; the chunk before it stays in the
    // window only when the scan reached it.
    if (tail != 0) {
        ST_CHUNK_FINDINGS found;
        ScanChunk(window, m_nFileSize - tail, tail, found);
        Keep(found);
    }
}

unsigned COrbitexPstParseSlow::WorkersFor(uint64_t chunks) const {
    if (m_nWorkerThreads >= 0) return unsigned(std::min(m_nWorkerThreads, int(kMaxScanWorkers)));
    // A small file is read before threads would have started.
    if (chunks < kMinChunksForWorkers) return 0;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 0 : std::min(cores - 1, kMaxScanWorkers);
}

void COrbitexPstParseSlow::ScanChunksHere(uint64_t chunks, CScanWindow& window) {
    ST_CHUNK_FINDINGS found;
    for (uint64_t i = 0; i < chunks; ++i) {
        if (Pump()) return;
        if (i % 20 == 0) ReportProgress(i, chunks);
        found.Clear();
        ScanChunk(window, i * kChunkSize, kChunkSize, found);
        Keep(found);
    }
}

namespace {

// Worker threads that scan batches of chunks ahead of the thread that keeps what they find,
// at most a few batches ahead of it. The findings are taken batch by batch in file order.
class CScanWorkers {
public:
    using BatchFn = std::function<void(uint64_t batch, std::vector<ST_CHUNK_FINDINGS>& found)>;

    CScanWorkers(uint64_t batches, unsigned workers, BatchFn scan)
        : m_nBatches(batches), m_slots(2 * size_t(workers)), m_scan(std::move(scan)) {
        try {
            for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for; none at all is told by Started().
        }
    }
    ~CScanWorkers() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_workCv.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    CScanWorkers(const CScanWorkers&) = delete;
    CScanWorkers& operator=(const CScanWorkers&) = delete;

    bool Started() const { return !m_threads.empty(); }

    // The findings of batch b, the one after the batch taken before; rethrows what the
    // worker that scanned it threw.
    void Take(uint64_t b, std::vector<ST_CHUNK_FINDINGS>& found) {
        ST_SLOT& slot = m_slots[size_t(b % m_slots.size())];
        std::unique_lock<std::mutex> lock(m_mutex);
        m_doneCv.wait(lock, [&] { return slot.ready && slot.batch == b; });
        std::exception_ptr error = slot.error;
        found.swap(slot.found);
        slot.ready = false;
        slot.error = nullptr;
        m_nTaken = b + 1;
        lock.unlock();
        m_workCv.notify_all();
        if (error) std::rethrow_exception(error);
    }

private:
    struct ST_SLOT {
        uint64_t batch = 0;
        bool ready = false;
        std::vector<ST_CHUNK_FINDINGS> found;
        std::exception_ptr error;
    };

    void Work() {
        std::vector<ST_CHUNK_FINDINGS> found;
        for (;;) {
            uint64_t b = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_workCv.wait(lock, [&] {
                    return m_bStop || m_nNext >= m_nBatches || m_nNext < m_nTaken + m_slots.size();
                });
                if (m_bStop || m_nNext >= m_nBatches) return;
                b = m_nNext++;
            }
            std::exception_ptr error;
            try {
                m_scan(b, found);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ST_SLOT& slot = m_slots[size_t(b % m_slots.size())];
                slot.batch = b;
                slot.found.swap(found);
                slot.error = error;
                slot.ready = true;
            }
            m_doneCv.notify_all();
        }
    }

    const uint64_t m_nBatches;
    std::vector<ST_SLOT> m_slots;   // batch b goes to slot b % size, taken before b + size is scanned
    BatchFn m_scan;
    std::mutex m_mutex;
    std::condition_variable m_workCv, m_doneCv;
    uint64_t m_nNext = 0;    // the next batch to scan
    uint64_t m_nTaken = 0;   // batches taken so far
    bool m_bStop = false;
    std::vector<std::thread> m_threads;
};

} // namespace

void COrbitexPstParseSlow::ScanChunksWithWorkers(uint64_t chunks, unsigned workers, CScanWindow& window) {
    const uint64_t batches = (chunks + kBatchChunks - 1) / kBatchChunks;
    CScanWorkers pool(batches, workers, [this, chunks](uint64_t b, std::vector<ST_CHUNK_FINDINGS>& found) {
        const uint64_t first = b * kBatchChunks;
        ScanBatch(first, std::min(kBatchChunks, chunks - first), found);
    });
    if (!pool.Started()) {
        ScanChunksHere(chunks, window);
        return;
    }
    std::vector<ST_CHUNK_FINDINGS> batch;
    for (uint64_t i = 0; i < chunks; ++i) {
        if (Pump()) return;
        if (i % 20 == 0) ReportProgress(i, chunks);
        if (i % kBatchChunks == 0) pool.Take(i / kBatchChunks, batch);
        Keep(batch[size_t(i % kBatchChunks)]);
    }
    // The last whole chunk, for a partial chunk after it.
    if (chunks > 0) {
        const uint64_t last = (chunks - 1) * kChunkSize;
        window.EndChunk(m_pFile->ReadAt(last, window.BeginChunk(last), kChunkSize));
    }
}

void COrbitexPstParseSlow::ScanBatch(uint64_t first, uint64_t count, std::vector<ST_CHUNK_FINDINGS>& found) const {
    found.resize(size_t(count));
    CScanWindow window(kChunkSize);
    if (first > 0) {
        const uint64_t before = (first - 1) * kChunkSize;
        window.EndChunk(m_pFile->ReadAt(before, window.BeginChunk(before), kChunkSize));
    }
    for (uint64_t k = 0; k < count; ++k) {
        found[size_t(k)].Clear();
        ScanChunk(window, (first + k) * kChunkSize, kChunkSize, found[size_t(k)]);
    }
}

void COrbitexPstParseSlow::Keep(const ST_CHUNK_FINDINGS& found) {
    for (const ST_SDNL_RECORD& r : found.folders) m_folderLists.Append(r);
    for (const ST_SDNL_RECORD& r : found.messages) m_messageLists.Append(r);
    for (const ST_SON_RECORD& r : found.blocks) m_blockLists.Append(r);
}

void COrbitexPstParseSlow::ScanChunk(CScanWindow& window, uint64_t offset, uint32_t size,
                                     ST_CHUNK_FINDINGS& found) const {
    uint8_t* buffer = window.BeginChunk(offset);
    // Only the bytes this read delivered are scanned: a failed read scans nothing.
    const size_t got = m_pFile->ReadAt(offset, buffer, size);
    window.EndChunk(got);
    ScanBuffer(window, buffer, got, offset, found);
}

void COrbitexPstParseSlow::ScanBuffer(CScanWindow& window, const uint8_t* buffer, size_t size, uint64_t offset,
                                      ST_CHUNK_FINDINGS& found) const {
    const unsigned pageSize = LayoutFor(m_b4kPages, m_nFileFormat).pageSize;
    for (size_t p = 0; p + pageSize <= size; p += pageSize) ClassifyPage(window, buffer + p, offset + p, found);
}

void COrbitexPstParseSlow::ClassifyPage(CScanWindow& window, const uint8_t* page, uint64_t pageOffset,
                                        ST_CHUNK_FINDINGS& found) const {
    const ST_PST_FORMAT& l = LayoutFor(m_b4kPages, m_nFileFormat);
    const uint8_t type = page[l.pageTypeAt];
    const bool typed = l.pageTypeRepeatAt < 0 || page[l.pageTypeRepeatAt] == type;
    if (typed && type == kPageTypeNbt) HarvestNbtPage(page, found);
    // Every page is searched for block trailers, typed pages too: blocks are written over the
    // space of freed pages without reaching their old page trailers, which go on naming a
    // page type. A real page's own trailer does not pass for a block trailer: its cb field
    // holds the page type pair, and its signature and CRC are those of the page.
    ScanForBlockTrailers(window, page, pageOffset, found);
}

bool COrbitexPstParseSlow::IsBTreePage(const uint8_t* page, unsigned& slots, unsigned& cLevel) const {
    const ST_PST_FORMAT& l = LayoutFor(m_b4kPages, m_nFileFormat);
    const unsigned cEnt = l.wideCounters ? ReadLe16(page + l.cEntAt) : page[l.cEntAt];
    const unsigned cEntMax = l.wideCounters ? ReadLe16(page + l.cEntMaxAt) : page[l.cEntMaxAt];
    const unsigned cbEnt = page[l.cbEntAt];
    cLevel = page[l.cLevelAt];
    const bool leaf = cLevel == 0;
    if (cEntMax != (leaf ? l.nbtLeafMax : l.otherMax) || cbEnt != (leaf ? l.nbtLeafEntry : l.otherEntry)) return false;
    if (cEnt > cEntMax) return false;
    // Every slot of the entry area, whatever cEnt says, so that entries a page has dropped
    // from its live range are found too.
    slots = l.entryArea / cbEnt;
    return true;
}

void COrbitexPstParseSlow::HarvestNbtPage(const uint8_t* page, ST_CHUNK_FINDINGS& found) const {
    unsigned slots = 0, cLevel = 0;
    if (!IsBTreePage(page, slots, cLevel) || cLevel != 0) return;
    const ST_PST_FORMAT& l = LayoutFor(m_b4kPages, m_nFileFormat);
    const unsigned cbEnt = l.nbtLeafEntry;
    ST_SDNL_RECORD previous;
    for (unsigned k = 0; k < slots; ++k) {
        const uint8_t* e = page + size_t(k) * cbEnt;
        ST_SDNL_RECORD r;
        // Node ids are 32-bit; they are widened without sign as everywhere else in the reader.
        r.nid = ReadLe32(e);
        r.bidData = l.wideIds ? ReadLe64(e + l.nbtDataAt) : ReadLe32(e + l.nbtDataAt);
        r.bidSub = l.wideIds ? ReadLe64(e + l.nbtSubAt) : ReadLe32(e + l.nbtSubAt);
        r.nidParent = ReadLe32(e + l.nbtParentAt);
        r.flag = 1;
        // A slot equal to the one before it is the copy a shift of the entries leaves behind.
        if (r.nid == previous.nid && r.bidData == previous.bidData && r.bidSub == previous.bidSub &&
            r.nidParent == previous.nidParent)
            continue;
        previous = r;
        const unsigned type = unsigned(r.nid & 0x1F);
        if (type == NID_TYPE_NORMAL_FOLDER) found.folders.push_back(r);
        else if (type == NID_TYPE_NORMAL_MESSAGE) found.messages.push_back(r);
    }
}

void COrbitexPstParseSlow::ScanForBlockTrailers(CScanWindow& window, const uint8_t* page, uint64_t pageOffset,
                                                ST_CHUNK_FINDINGS& found) const {
    const ST_PST_FORMAT& l = LayoutFor(m_b4kPages, m_nFileFormat);
    const unsigned trailer = l.unit - l.trailerSize;   // where the trailer begins in a unit
    for (unsigned k = 0; k < l.pageSize / l.unit; ++k) {
        const uint8_t* unit = page + size_t(k) * l.unit;
        const uint32_t cb = ReadLe16(unit + trailer + l.trailerCbAt);
        if (cb == 0 || (l.maxTrailerCb != 0 && cb > l.maxTrailerCb)) continue;
        const uint8_t* bidField = unit + trailer + l.trailerBidAt;
        const uint64_t bid = l.wideIds ? ReadLe64(bidField) : ReadLe32(bidField);
        if (l.trailerBidMustBePositive && int64_t(bid) <= 0) continue;
        const uint64_t end = pageOffset + uint64_t(k + 1) * l.unit;
        // Data plus trailer, raised to whole units, ends at the end of this unit; a block
        // that would have to begin before the start of the file is no block.
        const uint64_t extent = ((cb + l.trailerSize + l.unit - 1) / l.unit) * l.unit;
        if (extent > end) continue;
        const uint64_t ib = end - extent;
        const uint16_t sig = ReadLe16(unit + trailer + l.trailerSigAt);
        if (ComputeSig(ib, bid) != sig && !CheckBlockCrc(window, ib, cb, ReadLe32(unit + trailer + l.trailerCrcAt)))
            continue;
        found.blocks.push_back(ST_SON_RECORD{bid, ib, uint16_t(cb)});
    }
}

bool COrbitexPstParseSlow::CheckBlockCrc(CScanWindow& window, uint64_t ib, uint32_t cb, uint32_t crc) const {
    uint32_t computed = 0;
    if (!window.RangeCrc(ib, cb, computed)) {
        // Outside the chunks in memory (after a gap in the scan): read the block; bytes that
        // cannot be read count as zeros.
        std::vector<uint8_t> bytes(cb, 0);
        if (m_pFile != nullptr) m_pFile->ReadAt(ib, bytes.data(), bytes.size());
        computed = ComputeCRC(0, bytes.data(), bytes.size());
    }
    return computed == crc;
}

bool COrbitexPstParseSlow::EnsureBlockIndex() {
    constexpr uint64_t kMaxIndexedBlocks = 8u << 20;   // about 200 MB of records at most
    const uint64_t count = m_blockLists.Count();
    if (count == 0 || count > kMaxIndexedBlocks) return false;
    if (m_blockIndex.size() == count) return true;
    m_blockIndex.clear();
    m_blockIndex.reserve(size_t(count));
    m_blockLists.Rewind();
    ST_SON_RECORD r;
    while (m_blockLists.Next(r)) m_blockIndex.push_back(r);
    std::stable_sort(m_blockIndex.begin(), m_blockIndex.end(),
                     [](const ST_SON_RECORD& a, const ST_SON_RECORD& b) { return a.bid < b.bid; });
    return m_blockIndex.size() == count;
}

namespace {

// The records of one block id in an index sorted by block id.
std::pair<std::vector<ST_SON_RECORD>::const_iterator, std::vector<ST_SON_RECORD>::const_iterator>
EqualBid(const std::vector<ST_SON_RECORD>& index, uint64_t bid) {
    return std::equal_range(index.begin(), index.end(), ST_SON_RECORD{bid, 0, 0},
                            [](const ST_SON_RECORD& a, const ST_SON_RECORD& b) { return a.bid < b.bid; });
}

} // namespace

bool COrbitexPstParseSlow::BlockCrcVerifies(uint64_t ib, uint32_t cb) const {
    if (m_pFile == nullptr) return false;
    const ST_PST_FORMAT& l = LayoutFor(m_b4kPages, m_nFileFormat);
    uint8_t field[4] = {0, 0, 0, 0};
    if (m_pFile->ReadAt(l.TrailerOffset(ib, cb) + l.trailerCrcAt, field, sizeof field) != sizeof field) return false;
    std::vector<uint8_t> bytes(cb, 0);
    if (m_pFile->ReadAt(ib, bytes.data(), bytes.size()) != bytes.size()) return false;
    return ComputeCRC(0, bytes.data(), bytes.size()) == ReadLe32(field);
}

bool COrbitexPstParseSlow::FindBlock(uint64_t bid, uint64_t& offset, uint32_t& size) {
    // Every copy of the block, in file order; the first whose CRC verifies is taken, else the
    // first of all (a copy accepted on its trailer's offset and id alone).
    std::vector<uint64_t> offsets, sizes;
    CollectBlockRefs(bid, offsets, sizes);
    if (offsets.empty()) return false;
    size_t chosen = 0;
    if (offsets.size() > 1) {
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (BlockCrcVerifies(offsets[i], uint32_t(sizes[i]))) {
                chosen = i;
                break;
            }
        }
    }
    offset = offsets[chosen];
    size = uint32_t(sizes[chosen]);
    return true;
}

void COrbitexPstParseSlow::CollectBlockRefs(uint64_t bid, std::vector<uint64_t>& offsets,
                                            std::vector<uint64_t>& sizes) {
    if (EnsureBlockIndex()) {
        const auto range = EqualBid(m_blockIndex, bid);
        for (auto it = range.first; it != range.second; ++it) {
            offsets.push_back(it->ib);
            sizes.push_back(it->cb);
        }
        return;
    }
    m_blockLists.Rewind();
    ST_SON_RECORD r;
    while (m_blockLists.Next(r)) {
        if (r.bid != bid) continue;
        offsets.push_back(r.ib);
        sizes.push_back(r.cb);
    }
}

}  // namespace ov
