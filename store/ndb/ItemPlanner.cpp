#include "store/ndb/ItemPlanner.h"

#include <system_error>

#include "platform/ThreadName.h"

namespace ov {

CItemPlanner::~CItemPlanner() { Stop(); }

bool CItemPlanner::Begin(const CNodeDatabase& walker, std::span<const ST_NBT_ENTRY> items) {
    End();
    // Only this thread and End touch the look-up state while no item is being planned.
    if (!m_lookup.FollowSearches(walker)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) {
        m_stopping = false;
        try {
            m_thread = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            return false;   // no thread to be had: the walk plans its items itself
        }
    }
    m_items = items;
    m_planned = m_released = 0;
    m_walking = true;
    m_roomOrWork.notify_one();
    return true;
}

size_t CItemPlanner::Planned(bool wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (wait && m_planned == m_released && m_released < m_items.size()) {
        m_walkWaits = true;
        m_itemPlanned.wait(lock, [&] { return m_planned > m_released; });
        m_walkWaits = false;
    }
    return m_planned;
}

void CItemPlanner::Release(size_t item) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (item <= m_released) return;
        // The planner waits only with its room full: it goes on once some of it is free.
        wake = m_planned - m_released == kCapacity;
        m_released = std::min(item, m_planned);
    }
    if (wake) m_roomOrWork.notify_one();
}

void CItemPlanner::End() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_walking = false;
    m_itemPlanned.wait(lock, [&] { return !m_planning; });
    m_items = {};
    m_planned = m_released = 0;
}

void CItemPlanner::Stop() {
    End();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_roomOrWork.notify_one();
    if (m_thread.joinable()) m_thread.join();
    m_lookup.Close();
}

void CItemPlanner::Work() {
    platform::NameThisThread("ov-item-plan");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_roomOrWork.wait(lock, [&] {
            return m_stopping || (m_walking && m_planned < m_items.size() && m_planned - m_released < kCapacity);
        });
        if (m_stopping) return;
        const ST_NBT_ENTRY entry = m_items[m_planned];
        ST_PLANNED_ITEM& slot = m_ring[m_planned % kCapacity];
        m_planning = true;
        lock.unlock();
        try {
            slot = m_lookup.PlanItem(entry);
        } catch (...) {
            // Out of memory: nothing found, so the walk reads and searches for itself.
            slot = ST_PLANNED_ITEM{};
            slot.job.bidData = entry.bidData;
            slot.job.bidSub = entry.bidSub;
        }
        lock.lock();
        m_planning = false;
        if (m_walking) ++m_planned;
        // The walk waiting for this item, or End waiting for the planner to be idle.
        if (m_walkWaits || !m_walking) m_itemPlanned.notify_all();
    }
}

}  // namespace ov
