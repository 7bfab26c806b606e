#include "store/ndb/DamageTally.h"

#include <cinttypes>
#include <cstdio>

namespace ov {

const char* DamageName(EDamage reason) {
    switch (reason) {
    case EDamage::PageOutsideFile: return "page outside the file";
    case EDamage::PageTypeWrong: return "page type wrong";
    case EDamage::PageMetadataWrong: return "page metadata wrong";
    case EDamage::ChildNotBelowParent: return "child not below parent";
    case EDamage::RepeatedPageSkipped: return "repeated page skipped";
    case EDamage::BlockNotFound: return "block not found";
    case EDamage::BlockOutsideFile: return "block outside the file";
    case EDamage::InflateFailed: return "inflate failed";
    case EDamage::NoHeapSignature: return "no heap signature";
    case EDamage::NoPropertyTable: return "no property table";
    case EDamage::IndexOutOfRange: return "index out of range";
    case EDamage::RepeatedBlockSkipped: return "repeated block skipped";
    case EDamage::TreeTooDeep: return "tree too deep";
    case EDamage::ItemListingFailed: return "exception while listing an item";
    case EDamage::ScanFailed: return "exception while scanning";
    case EDamage::RenderFailed: return "exception while rendering";
    case EDamage::RtfBodyDamaged: return "RTF body damaged";
    case EDamage::Count: break;
    }
    return "unknown";
}

uint64_t CDamageTally::Total() const {
    uint64_t total = 0;
    for (const ST_ENTRY& e : m_entries) total += e.count;
    return total;
}

std::string CDamageTally::Lines(const std::string& scope) const {
    std::string text;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].count == 0) continue;
        char line[160];
        std::snprintf(line, sizeof line, "damage: %s%s: %" PRIu64 ", last offset 0x%" PRIX64 "\n", scope.c_str(),
                      DamageName(EDamage(i)), m_entries[i].count, m_entries[i].lastOffset);
        text += line;
    }
    return text;
}

}  // namespace ov
