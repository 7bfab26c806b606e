#include "store/ndb/ReadAhead.h"

#include <algorithm>
#include <cstring>

#include "platform/ThreadName.h"

namespace ov {

CReadAhead::~CReadAhead() { Stop(); }

void CReadAhead::Begin(size_t workers, const IItemPreparer* preparer) {
    End();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_preparer = preparer;
    m_stopping = false;
    while (m_threads.size() < workers) m_threads.emplace_back([this] { Work(); });
}

bool CReadAhead::Submit(const ST_READ_AHEAD_JOB& job) {
    // A slot whose item has been taken or dropped is free: no worker touches it.
    ST_SLOT& slot = SlotOf(m_submitted);
    if (slot.item != SIZE_MAX) return false;
    slot.job = job;
    slot.item = m_submitted;
    slot.done = false;
    ++m_submitted;
    return true;
}

void CReadAhead::Flush() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queued == m_submitted) return;
        m_queued = m_submitted;
    }
    m_workReady.notify_all();
}

bool CReadAhead::TakeSpan(size_t item, uint64_t& offset, std::vector<uint8_t>& bytes) {
    m_hasInflation = false;
    m_preparedSlot = nullptr;
    if (item >= m_submitted || m_threads.empty()) return false;
    ST_SLOT& slot = SlotOf(item);
    if (slot.item != item) return false;
    // A job done is taken without the lock; one not done yet is waited for.
    if (!slot.done.load()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_queued <= item) {   // not flushed yet: it is wanted now
            m_queued = m_submitted;
            m_workReady.notify_all();
        }
        m_waitingFor.store(item);
        m_jobDone.wait(lock, [&] { return slot.done.load(); });
        m_waitingFor.store(SIZE_MAX);
    }
    slot.item = SIZE_MAX;   // taken: the slot is free for a later item
    if (slot.held == 0) return false;
    offset = slot.job.offset;
    bytes.swap(slot.span);
    bytes.resize(slot.held);
    if (slot.inflated) {
        m_packed.swap(slot.packed);
        m_plain.swap(slot.plain);
        m_hasInflation = true;
    }
    if (slot.prepared) m_preparedSlot = &slot;
    return true;
}

bool CReadAhead::Take(std::vector<uint8_t>& bytes) {
    if (!m_hasInflation || bytes != m_packed) return false;
    m_hasInflation = false;
    bytes.swap(m_plain);
    return true;
}

void CReadAhead::End() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Jobs not started are dropped; the walk waits for the others, which use its slots.
    m_queued = m_started;
    m_ending.store(true);
    m_jobDone.wait(lock, [&] { return m_running == 0; });
    m_ending.store(false);
    for (ST_SLOT& slot : m_slots) slot.item = SIZE_MAX;
    m_submitted = m_queued = m_started = 0;
    m_hasInflation = false;
    m_preparedSlot = nullptr;
    m_preparer = nullptr;
}

void CReadAhead::Stop() {
    End();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
}

void CReadAhead::Work() {
    platform::NameThisThread("ov-read-ahead");
    // Where many jobs are queued, a worker takes a few in a row at once, so that the workers
    // meet at the lock less often; near the walk's frontier it takes one at a time.
    constexpr size_t kRun = 4, kRunWhenQueued = 64;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_workReady.wait(lock, [&] { return m_stopping || m_started < m_queued; });
        if (m_stopping) return;
        const size_t first = m_started;
        const size_t count = m_queued - first >= kRunWhenQueued ? kRun : 1;
        m_started += count;
        ++m_running;
        lock.unlock();
        for (size_t item = first; item < first + count && !m_ending.load(); ++item) {
            ST_SLOT& slot = SlotOf(item);
            Run(slot);
            // Read before the walk may take the slot over.
            const size_t done = slot.item;
            slot.done.store(true);
            if (m_waitingFor.load() == done) {
                const std::lock_guard<std::mutex> tell(m_mutex);
                m_jobDone.notify_all();
            }
        }
        lock.lock();
        --m_running;
        if (m_ending.load() && m_running == 0) m_jobDone.notify_all();
    }
}

// One job: the span read, its compressed block inflated, and the item prepared. A failed
// inflation is left to the walk, which inflates the block itself and so finds the damage where
// it always has.
void CReadAhead::Run(ST_SLOT& slot) const {
    const ST_READ_AHEAD_JOB& job = slot.job;
    slot.inflated = false;
    slot.held = 0;
    slot.prepared = false;
    try {
        if (slot.span.size() < job.size) slot.span.resize(job.size);
        slot.held = m_file.ReadAt(job.offset, slot.span.data(), job.size);
        if (slot.held == 0) return;
        // A block read whole is inflated where it lies; its bytes are copied for the walk (which
        // takes the inflation only for the very same bytes) when the item was not prepared.
        const bool whole = job.blockAt + uint64_t(job.blockSize) <= slot.held;
        if (job.inflatedSize != 0 && whole) {
            slot.inflated = InflateStream(slot.span.data() + job.blockAt, job.blockSize, job.inflatedSize, slot.plain);
        } else if (job.inflatedSize != 0 && job.blockAt + uint64_t(job.blockSize) <= job.size) {
            // The block as the walk reads it: bytes past the end of the file read as zero.
            slot.packed.assign(slot.span.begin() + job.blockAt, slot.span.begin() + job.blockAt + job.blockSize);
            std::fill(slot.packed.begin() + ptrdiff_t(std::max<size_t>(slot.held, job.blockAt) - job.blockAt),
                      slot.packed.end(), uint8_t(0));
            slot.inflated = InflateStream(slot.packed.data(), slot.packed.size(), job.inflatedSize, slot.plain);
        }
        if (m_preparer != nullptr)
            slot.prepared = m_preparer->Prepare(job, slot.span.data(), slot.held, slot.inflated ? &slot.plain : nullptr,
                                                slot.preparation);
        // A prepared item is not loaded again: its inflation is of no more use.
        if (slot.inflated && whole && slot.prepared) slot.inflated = false;
        else if (slot.inflated && whole)
            slot.packed.assign(slot.span.begin() + job.blockAt, slot.span.begin() + job.blockAt + job.blockSize);
    } catch (...) {
        // Out of memory: the walk reads the item itself.
        slot.held = 0;
        slot.inflated = false;
        slot.prepared = false;
    }
}

}  // namespace ov
