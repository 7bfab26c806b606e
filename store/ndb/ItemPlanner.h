// Plans a walk's items ahead of it, on a thread of its own: where each item's first block and
// subnode block lie, and so the span that the read ahead reads for it. The block B-tree is
// searched with a look-up state of the planner's own (its own page and block caches over the
// same open file), so that the walk's thread spends no time on those searches.
//
// What the planner finds changes no result. A search that finds a block records no damage and
// gives the same place whatever was searched before (the file never changes while it is open),
// so a place the planner found is the one the walk's own search would find; a search that
// fails is left to the walk, which searches again and records the damage as it always has.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "store/ndb/NodeDatabase.h"

namespace ov {

class CItemPlanner {
public:
    // Items planned and not yet released at most: the walk releases an item once it has
    // handed its job to the read ahead, so the planner stays within twice the read ahead's
    // room of the item the walk is at.
    static constexpr size_t kCapacity = CReadAhead::kCapacity;

    CItemPlanner() = default;
    ~CItemPlanner();
    CItemPlanner(const CItemPlanner&) = delete;
    CItemPlanner& operator=(const CItemPlanner&) = delete;

    // Starts planning the items of a walk over walker's store, searching its block B-tree with
    // its variant and root (the thread starts on the first walk and stays until Stop). False,
    // and nothing planned, when the store cannot be opened a second time or no thread can be
    // had. A walk in progress is ended first. items stay the caller's and must outlive the walk.
    bool Begin(const CNodeDatabase& walker, std::span<const ST_NBT_ENTRY> items);
    // Items planned so far (numbered from 0 in walk order); with wait, once the walk's next
    // item (the first not released) is planned.
    size_t Planned(bool wait);
    // A planned item that has not been released.
    const ST_PLANNED_ITEM& Item(size_t item) const { return m_ring[item % kCapacity]; }
    // The walk is done with the items before item: their room goes to the items after them.
    void Release(size_t item);
    // Whether what the planner finds is what walker's own searches find: the same variant and
    // block B-tree root as when the walk began.
    bool Follows(const CNodeDatabase& walker) const { return m_lookup.SearchesAs(walker); }
    // Ends the walk: the item being planned is waited for, no other is started.
    void End();
    // Ends the walk and the thread, and closes the planner's view of the file.
    void Stop();

private:
    void Work();

    CNodeDatabase m_lookup;   // the planner's own look-up state over the walker's open file
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_roomOrWork, m_itemPlanned;
    std::span<const ST_NBT_ENTRY> m_items;   // the walk's, borrowed
    ST_PLANNED_ITEM m_ring[kCapacity];
    size_t m_planned = 0;       // items planned in this walk
    size_t m_released = 0;      // of those, the ones the walk is done with
    bool m_walking = false;
    bool m_planning = false;    // the thread is planning an item of the walk
    bool m_walkWaits = false;   // the walk waits for its next item
    bool m_stopping = false;
};

}  // namespace ov
