#include "store/ndb/PageCache.h"

#include <algorithm>

namespace ov {

void CPageCache::Reset(size_t pageSize, size_t budget) {
    m_pageSize = std::max<size_t>(pageSize, 1);
    size_t sets = 1;
    m_setBits = 0;
    while (sets * 2 * kWays * m_pageSize <= budget) {
        sets *= 2;
        ++m_setBits;
    }
    m_keys.assign(sets * kWays, 0);
    m_slots.assign(sets * kWays, kNoSlot);
    m_used.assign(sets * kWays, 0);
    m_tick = 0;
    m_nextSlot = 0;
    m_pages.reset();
}

size_t CPageCache::SetOf(uint64_t offset) const {
    if (m_setBits == 0) return 0;
    return size_t((offset * 0x9E3779B97F4A7C15ull) >> (64 - m_setBits));
}

const uint8_t* CPageCache::Find(uint64_t offset) {
    if (m_keys.empty() || !m_pages) return nullptr;
    const size_t first = SetOf(offset) * kWays;
    for (size_t way = first; way < first + kWays; ++way) {
        if (m_keys[way] != offset + 1) continue;
        m_used[way] = ++m_tick;
        return m_pages.get() + size_t(m_slots[way]) * m_pageSize;
    }
    return nullptr;
}

uint8_t* CPageCache::Insert(uint64_t offset) {
    if (m_keys.empty()) return nullptr;
    // Default-initialised: the memory of pages never filled is not touched.
    if (!m_pages) m_pages.reset(new uint8_t[m_keys.size() * m_pageSize]);
    const size_t first = SetOf(offset) * kWays;
    size_t victim = first;
    for (size_t way = first; way < first + kWays; ++way) {
        if (m_keys[way] == offset + 1 || m_keys[way] == 0) {
            victim = way;
            break;
        }
        // Ticks wrap around: the way whose last use lies furthest back goes.
        if (uint32_t(m_tick - m_used[way]) > uint32_t(m_tick - m_used[victim])) victim = way;
    }
    // Each way holds at most one slot, so the slots never run out.
    if (m_slots[victim] == kNoSlot) m_slots[victim] = m_nextSlot++;
    m_keys[victim] = offset + 1;
    m_used[victim] = ++m_tick;
    return m_pages.get() + size_t(m_slots[victim]) * m_pageSize;
}

void CPageCache::Drop(uint64_t offset) {
    if (m_keys.empty()) return;
    const size_t first = SetOf(offset) * kWays;
    for (size_t way = first; way < first + kWays; ++way)
        if (m_keys[way] == offset + 1) m_keys[way] = 0;
}

}  // namespace ov
