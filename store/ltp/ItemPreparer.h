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

// What the read-ahead threads made of an item: its first block's properties, loaded as the
// listing loads them, and whatever a listing's own preparer works out from them there.
struct ST_PREPARED_ITEM : IItemPreparation {
    uint64_t bidData = 0, bidSub = 0;
    ST_BLOCK_REF where;   // the first block, as the block B-tree gives it
    ST_PROPERTY_LIST props;
};

class CItemPreparer : public IItemPreparer {
public:
    // For a listing of ndb's store that keeps the values of keep's ids (all of them without
    // keep), which it copies. Prepares nothing while the encoding is unknown.
    CItemPreparer(const CNodeDatabase& ndb, const ST_PROPERTY_FILTER* keep);

    bool Prepare(const ST_READ_AHEAD_JOB& job, const uint8_t* span, size_t held, const std::vector<uint8_t>* plain,
                 std::unique_ptr<IItemPreparation>& into) const final;

protected:
    // A listing that works out more of an item on the read-ahead threads keeps it in a kind of
    // its own: it makes that kind, tells it from others, and fills it in once the item's
    // properties are loaded (on several threads at once, reading nothing but the item).
    virtual std::unique_ptr<ST_PREPARED_ITEM> MakeItem() const { return std::make_unique<ST_PREPARED_ITEM>(); }
    virtual bool IsOwnKind(const IItemPreparation& item) const {
        return dynamic_cast<const ST_PREPARED_ITEM*>(&item) != nullptr;
    }
    virtual void Finish(ST_PREPARED_ITEM&) const {}

private:
    const ST_PST_FORMAT& m_format;
    bool m_bEncodingKnown;
    int m_nCryptMethod;
    uint64_t m_fileLength;
    std::unique_ptr<const ST_PROPERTY_FILTER> m_keep;   // null: every id
};

// What the read-ahead threads made of the item the listing is at (its properties loaded as the
// listing loads them, and what else its preparer made of it): the read ahead's, good until the
// next item is taken. Null when they did not prepare it, or prepared another item.
ST_PREPARED_ITEM* TakePreparedItem(CNodeDatabase& ndb, uint64_t bidData, uint64_t bidSub, const ST_BLOCK_REF& where);

}  // namespace ov
