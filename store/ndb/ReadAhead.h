// Reads ahead of a walk over many items, on threads of its own: for each item, the span of the
// store file that holds its first blocks, and, when its first block is stored compressed, that
// block inflated. The walk then takes an item's bytes from memory instead of waiting for the
// file and for zlib. What is read ahead changes no result: the walk looks at the same bytes it
// would have read, and an inflation is taken only for the very bytes it was made from.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/File641.h"
#include "store/ndb/Inflate.h"

namespace ov {

// One item's work: the bytes [offset, offset + size) of the file, and, when inflatedSize is not
// 0, the block of blockSize bytes at blockAt within them, which is stored compressed.
struct ST_READ_AHEAD_JOB {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t blockAt = 0, blockSize = 0, inflatedSize = 0;
    // The item, for a preparer: its first block's and subnode block's ids, and where the
    // block B-tree puts its subnode block (found or not; subAt: within the span, or kNotInSpan).
    static constexpr uint32_t kNotInSpan = UINT32_MAX;
    uint64_t bidData = 0, bidSub = 0;
    uint32_t blockInflatedSize = 0;   // the first block's inflated size as its entry gives it
    bool subFound = false;
    uint64_t subOffset = 0;
    uint32_t subSize = 0, subAt = kNotInSpan;
};

// What a walk's owner makes of an item on the read-ahead threads, handed to the walk with it.
class IItemPreparation {
public:
    virtual ~IItemPreparation() = default;
};

class IItemPreparer {
public:
    virtual ~IItemPreparer() = default;
    // Prepares the item of job, whose span was read (held bytes of it) and whose compressed
    // block, if any, inflated to plain (null when it has none or it did not inflate), in into:
    // an earlier item's preparation to reuse, or null. False when it makes nothing of the item.
    // Runs on several threads at once.
    virtual bool Prepare(const ST_READ_AHEAD_JOB& job, const uint8_t* span, size_t held,
                         const std::vector<uint8_t>* plain, std::unique_ptr<IItemPreparation>& into) const = 0;
};

class CReadAhead final : public IInflationSource {
public:
    // Items read ahead at most; a walk submits up to this many past the one it is at.
    static constexpr size_t kCapacity = 512;

    explicit CReadAhead(const CFile641& file) : m_file(file) {}
    ~CReadAhead() override;
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // Starts a walk with up to workers threads (they start on the first walk that wants them
    // and stay until Stop), whose items preparer (when given) prepares. A walk in progress is
    // ended first.
    void Begin(size_t workers, const IItemPreparer* preparer = nullptr);
    // Queues the job of the next item (items are numbered from 0 in walk order, each submitted
    // once, in order, at most kCapacity past the one taken last). Workers start on what is
    // queued when Flush is called.
    // False (nothing queued) when that would pass the limit.
    bool Submit(const ST_READ_AHEAD_JOB& job);
    void Flush();
    // Items submitted so far.
    size_t Submitted() const { return m_submitted; }
    // Waits for the item's job and hands over its span: its offset, the bytes read (fewer than
    // asked at the end of the file) swapped into bytes, whose old buffer the read ahead keeps
    // for later jobs. The item's inflation, if any, is then what Take (below) gives. False
    // when the item was not submitted or its span could not be read.
    bool TakeSpan(size_t item, uint64_t& offset, std::vector<uint8_t>& bytes);
    // IInflationSource: the inflation of the item taken last, when bytes are its very bytes
    // (whose buffer the read ahead then keeps for later jobs).
    bool Take(std::vector<uint8_t>& bytes) override;
    // What the preparer made of the item taken last (once), or null; it stays the read ahead's
    // and is good until the next item is taken.
    IItemPreparation* TakePreparation() {
        ST_SLOT* slot = m_preparedSlot;
        m_preparedSlot = nullptr;
        return slot != nullptr ? slot->preparation.get() : nullptr;
    }
    // Ends the walk: queued jobs are dropped and running ones waited for.
    void End();
    // Ends the walk and the threads (before the file is closed).
    void Stop();

private:
    struct ST_SLOT {
        ST_READ_AHEAD_JOB job;
        size_t item = SIZE_MAX;       // the item whose job the slot holds
        // Set by the worker once the job is done (all it wrote then visible to the walk, which
        // reads it without the lock).
        std::atomic<bool> done{false};
        size_t held = 0;              // bytes of span read
        std::vector<uint8_t> span;
        bool inflated = false;
        std::vector<uint8_t> packed, plain;   // the compressed block and what it inflates to
        std::unique_ptr<IItemPreparation> preparation;   // kept from item to item
        bool prepared = false;
    };

    void Work();
    void Run(ST_SLOT& slot) const;
    ST_SLOT& SlotOf(size_t item) { return m_slots[item % kCapacity]; }

    const CFile641& m_file;
    const IItemPreparer* m_preparer = nullptr;   // the walk's, borrowed
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_workReady, m_jobDone;
    ST_SLOT m_slots[kCapacity];
    size_t m_submitted = 0;   // items submitted in this walk
    size_t m_queued = 0;      // of those, the ones workers may start (up to the last Flush)
    size_t m_started = 0;     // ... and the ones started
    size_t m_running = 0;     // workers with jobs under way
    // The item the walk waits for (told by the worker that does it), or SIZE_MAX.
    std::atomic<size_t> m_waitingFor{SIZE_MAX};
    std::atomic<bool> m_ending{false};     // End waits for the running jobs
    bool m_stopping = false;
    // The inflation of the item taken last.
    bool m_hasInflation = false;
    std::vector<uint8_t> m_packed, m_plain;
    ST_SLOT* m_preparedSlot = nullptr;   // the slot of the item taken last, when it was prepared
};

}  // namespace ov
