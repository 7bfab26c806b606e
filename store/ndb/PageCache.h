// A bounded cache of fixed-size file pages by offset, all kept in one block of memory.
// Pages are found through a set-associative table: an offset hashes to one set of a few
// ways, and a full set gives up its least recently used page. Pages take their memory in
// the order they come, so a small store touches little of it; nothing is allocated per page.
// The table itself is taken zeroed from the system (an empty way is all zeros), so only the
// sets that are used are ever touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ov {

class CPageCache {
public:
    static constexpr unsigned kWays = 4;

    // Empties the cache and sizes it for pages of pageSize bytes within budget bytes (at
    // least one set). The page memory is taken on the first insertion.
    void Reset(size_t pageSize, size_t budget);
    size_t PageSize() const { return m_pageSize; }
    size_t Capacity() const { return m_wayCount; }

    // The cached page at offset, or null. Valid until the next Insert or Reset.
    const uint8_t* Find(uint64_t offset);
    // A slot for the page at offset (giving up the set's least recently used page), to be
    // filled with PageSize() bytes; Drop(offset) when it could not be filled.
    uint8_t* Insert(uint64_t offset);
    void Drop(uint64_t offset);
    // A byte kept with a cached page (page as Find or Insert gave it) for what its users worked
    // out from it once; 0 when the page enters the cache.
    uint8_t& Note(const uint8_t* page) { return m_notes[size_t(page - m_pages.get()) / m_pageSize]; }

private:
    size_t SetOf(uint64_t offset) const;

    size_t m_pageSize = 0;
    unsigned m_setBits = 0;
    struct ST_WAY {
        uint64_t key;                  // offset + 1; 0 marks an empty way
        uint32_t slot;                 // the page slot + 1 (kept by an emptied way); 0: none yet
        uint32_t used;                 // the tick of the way's last use
    };
    // A set's ways share one cache line, so a look-up touches one line before the page.
    struct alignas(64) ST_SET {
        ST_WAY ways[kWays];
    };

    ST_WAY* SetFor(uint64_t offset) const { return m_sets[SetOf(offset)].ways; }

    struct ST_FREE {
        void operator()(void* memory) const { std::free(memory); }
    };
    std::unique_ptr<void, ST_FREE> m_setMemory;   // zeroed, with room to align the sets
    ST_SET* m_sets = nullptr;
    size_t m_wayCount = 0;
    uint32_t m_tick = 0;
    uint32_t m_nextSlot = 0;           // slots handed out (numbered from 1)
    std::unique_ptr<uint8_t[]> m_pages;
    std::unique_ptr<uint8_t[]> m_notes;   // one a slot
};

}  // namespace ov
