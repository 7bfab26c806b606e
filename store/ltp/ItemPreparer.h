// A folder listing's items, prepared on the threads that read ahead of it: an item's first
// block loaded into its property list, as the listing itself loads it. Only what needs nothing
// but the block's bytes is prepared: an item whose loading would record damage, read another
// block (a value held in a subnode, a heap over several blocks, a subnode index) or establish
// the store's encoding is left to the listing, which loads it as it always has. A prepared list
// is then exactly what the listing would have loaded, and loading it recorded nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "store/ltp/PropertyContext.h"
#include "store/ltp/PropertyList.h"
#include "store/ndb/NodeDatabase.h"

namespace ov {

class CItemPreparer final : public IItemPreparer {
public:
    // For a listing of ndb's store that keeps the values of keep's ids (all of them without
    // keep), which it copies. Prepares nothing while the encoding is unknown.
    CItemPreparer(const CNodeDatabase& ndb, const ST_PROPERTY_FILTER* keep);

    bool Prepare(const ST_READ_AHEAD_JOB& job, const uint8_t* span, size_t held, const std::vector<uint8_t>* plain,
                 std::unique_ptr<IItemPreparation>& into) const override;

private:
    const ST_PST_FORMAT& m_format;
    bool m_bEncodingKnown;
    int m_nCryptMethod;
    uint64_t m_fileLength;
    std::unique_ptr<const ST_PROPERTY_FILTER> m_keep;   // null: every id
};

// The properties of the item the listing is at, as the read-ahead threads loaded them, swapped
// into props (which is empty); false when they did not load them, or loaded another item.
bool TakePreparedItem(CNodeDatabase& ndb, uint64_t bidData, uint64_t bidSub, const ST_BLOCK_REF& where,
                      ST_PROPERTY_LIST& props);

}  // namespace ov
