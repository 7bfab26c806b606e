// Why reads gave up: one count and the last file offset per reason. The engine records a
// reason wherever it returns nothing (or less) because the store is damaged; results do not
// depend on the tally, which tells a user or a test how much was unreadable and why.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace ov {

enum class EDamage : uint8_t {
    PageOutsideFile,       // a B-tree page beyond the end of the file or cut short
    PageTypeWrong,         // a B-tree page of another type than its tree
    PageMetadataWrong,     // entry counts or sizes a B-tree page of its level cannot have
    ChildNotBelowParent,   // a child page whose level is not below its parent's
    RepeatedPageSkipped,   // a B-tree page reached a second time
    BlockNotFound,         // a block id that no block B-tree entry (or scan) names
    BlockOutsideFile,      // a block that begins beyond the end of the file or is too large
    InflateFailed,         // a compressed block whose stream does not inflate
    NoHeapSignature,       // a node's first block that is no heap-on-node
    NoPropertyTable,       // a heap whose BTH header is not a property table's
    IndexOutOfRange,       // a heap id or record range outside its heap block
    RepeatedBlockSkipped,  // a data or subnode tree that names a block again
    TreeTooDeep,           // a data tree nested deeper than an XXBLOCK
    ItemListingFailed,     // exception while listing an item
    ScanFailed,            // exception while scanning the store
    RenderFailed,          // exception while rendering an item
    RtfBodyDamaged,        // an RTF body that could not be read whole (cut short, or damaged)
    Count
};

// The reason's text as the benchmark program prints it.
const char* DamageName(EDamage reason);

class CDamageTally {
public:
    struct ST_ENTRY {
        uint64_t count = 0;
        uint64_t lastOffset = 0;
    };

    void Record(EDamage reason, uint64_t offset) {
        ST_ENTRY& e = m_entries[size_t(reason)];
        ++e.count;
        e.lastOffset = offset;
    }
    uint64_t Count(EDamage reason) const { return m_entries[size_t(reason)].count; }
    const ST_ENTRY& Entry(EDamage reason) const { return m_entries[size_t(reason)]; }
    uint64_t Total() const;
    void Reset() { m_entries = {}; }
    // "damage: <scope><reason>: <count>, last offset 0x<hex>" per reason that fired, one a line.
    std::string Lines(const std::string& scope = std::string()) const;

private:
    std::array<ST_ENTRY, size_t(EDamage::Count)> m_entries{};
};

}  // namespace ov
