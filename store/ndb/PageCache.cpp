#include "store/ndb/PageCache.h"

#include <algorithm>
#include <new>

namespace ov {

void CPageCache::Reset(size_t pageSize, size_t budget) {
    m_pageSize = std::max<size_t>(pageSize, 1);
    size_t sets = 1;
    m_setBits = 0;
    while (sets * 2 * kWays * m_pageSize <= budget) {
        sets *= 2;
        ++m_setBits;
    }
    m_wayCount = sets * kWays;
    // calloc takes a large block straight from the system, already zeroed and not touched.
    m_sets = nullptr;
    m_setMemory.reset(std::calloc(sets + 1, sizeof(ST_SET)));
    if (!m_setMemory) throw std::bad_alloc();
    const auto at = reinterpret_cast<uintptr_t>(m_setMemory.get());
    m_sets = reinterpret_cast<ST_SET*>((at + alignof(ST_SET) - 1) / alignof(ST_SET) * alignof(ST_SET));
    m_tick = 0;
    m_nextSlot = 0;
    m_pages.reset();
    m_notes.reset();
}

size_t CPageCache::SetOf(uint64_t offset) const {
    if (m_setBits == 0) return 0;
    return size_t((offset * 0x9E3779B97F4A7C15ull) >> (64 - m_setBits));
}

const uint8_t* CPageCache::Find(uint64_t offset) {
    if (!m_pages) return nullptr;
    ST_WAY* set = SetFor(offset);
    for (ST_WAY* way = set; way != set + kWays; ++way) {
        if (way->key != offset + 1) continue;
        way->used = ++m_tick;
        return m_pages.get() + size_t(way->slot - 1) * m_pageSize;
    }
    return nullptr;
}

uint8_t* CPageCache::Insert(uint64_t offset) {
    if (m_wayCount == 0) return nullptr;
    // Default-initialised: the memory of pages never filled is not touched.
    if (!m_pages) {
        m_pages.reset(new uint8_t[m_wayCount * m_pageSize]);
        m_notes.reset(new uint8_t[m_wayCount]);
    }
    ST_WAY* set = SetFor(offset);
    ST_WAY* victim = set;
    for (ST_WAY* way = set; way != set + kWays; ++way) {
        if (way->key == offset + 1 || way->key == 0) {
            victim = way;
            break;
        }
        // Ticks wrap around: the way whose last use lies furthest back goes.
        if (uint32_t(m_tick - way->used) > uint32_t(m_tick - victim->used)) victim = way;
    }
    // Each way holds at most one slot, so the slots never run out.
    if (victim->slot == 0) victim->slot = ++m_nextSlot;
    victim->key = offset + 1;
    victim->used = ++m_tick;
    m_notes[victim->slot - 1] = 0;
    return m_pages.get() + size_t(victim->slot - 1) * m_pageSize;
}

void CPageCache::Drop(uint64_t offset) {
    if (m_wayCount == 0) return;
    ST_WAY* set = SetFor(offset);
    for (ST_WAY* way = set; way != set + kWays; ++way)
        if (way->key == offset + 1) way->key = 0;
}

}  // namespace ov
