#include "store/ltp/ItemPreparer.h"

#include "store/ltp/PropTags.h"
#include "store/ndb/CryptBlock.h"

namespace ov {

namespace {

// A heap walk that meets nothing but the heap: any damage, or a kept value that the listing
// would read from a subnode (its transport headers; the others it passes by), spoils it.
class CPureHeapSink final : public IPropertyHeapSink {
public:
    bool spoilt = false;
    void Damaged(EDamage) override { spoilt = true; }
    void SubnodeValue(uint16_t id, uint16_t, uint32_t, ST_PROPERTY_LIST&) override {
        if (id == PROP_TRANSPORT_HEADERS) spoilt = true;
    }
};

} // namespace

CItemPreparer::CItemPreparer(const CNodeDatabase& ndb, const ST_PROPERTY_FILTER* keep)
    : m_format(ndb.Format()), m_bEncodingKnown(ndb.EncodingEstablished()),
      m_nCryptMethod(ndb.CryptMethod()), m_fileLength(ndb.FileLength()),
      m_keep(keep != nullptr ? std::make_unique<const ST_PROPERTY_FILTER>(*keep) : nullptr) {}

// The listing's steps for an item (AddItemRow), each taken only where it reads nothing more and
// records nothing: its subnode list (ReadItemSubnodeList), then its first block as
// LoadItemBlock reads it, whole or grain by grain.
bool CItemPreparer::Prepare(const ST_READ_AHEAD_JOB& job, const uint8_t* span, size_t held,
                            const std::vector<uint8_t>* plain, std::unique_ptr<IItemPreparation>& into) const {
    const bool knownMethod =
        m_nCryptMethod == kCryptNone || m_nCryptMethod == kCryptPermute || m_nCryptMethod == kCryptCyclic;
    if (!m_bEncodingKnown || !knownMethod || job.blockSize == 0 || job.blockAt + uint64_t(job.blockSize) > held)
        return false;

    // The subnode list: found by the block B-tree, inside the file, and no index of lists.
    if (job.bidSub != 0) {
        if (!job.subFound || job.subSize > kMaxBlockSize || job.subOffset >= m_fileLength) return false;
        if (job.subAt == ST_READ_AHEAD_JOB::kNotInSpan || job.subAt + uint64_t(job.subSize) > held) return false;
        const uint8_t* sub = span + job.subAt;
        if (job.subSize > m_format.subnodeHeader && sub[0] == kBlockTypeSubnodeTree && sub[1] == 1) return false;
    }

    // The first block: decoded with the file's encoding, or inflated; a heap either way.
    thread_local std::vector<uint8_t> decoded;
    const std::vector<uint8_t>* heap = nullptr;
    const uint8_t* block = span + job.blockAt;
    if (job.inflatedSize == 0) {
        if (IsInternalBid(job.bidData) || job.blockSize < 3) return false;
        decoded.assign(block, block + job.blockSize);
        if (m_nCryptMethod != kCryptNone)
            CryptBlock(decoded.data(), decoded.size(), uint32_t(job.bidData), 1, m_nCryptMethod);
        heap = &decoded;
    } else {
        if (IsDataTreeBlock(block, job.blockSize, job.bidData) || !HasZlibHeader(block, job.blockSize) ||
            plain == nullptr)
            return false;
        heap = plain;
    }
    if (heap->size() < 3 || (*heap)[2] != kHeapSignature) return false;
    // An earlier item's list keeps its storage for this one.
    if (into == nullptr || !IsOwnKind(*into)) into = MakeItem();
    auto* item = static_cast<ST_PREPARED_ITEM*>(into.get());
    item->props.Clear();
    CPureHeapSink sink;
    WalkPropertyHeap(heap->data(), heap->size(), item->props, nullptr, nullptr, m_keep.get(), sink);
    if (sink.spoilt) return false;
    item->bidData = job.bidData;
    item->bidSub = job.bidSub;
    item->where = ST_BLOCK_REF{job.offset + job.blockAt, job.blockSize, job.blockInflatedSize};
    Finish(*item);
    return true;
}

ST_PREPARED_ITEM* TakePreparedItem(CNodeDatabase& ndb, uint64_t bidData, uint64_t bidSub, const ST_BLOCK_REF& where) {
    auto* item = dynamic_cast<ST_PREPARED_ITEM*>(ndb.TakeItemPreparation());
    if (item == nullptr || item->bidData != bidData || item->bidSub != bidSub || item->where.offset != where.offset ||
        item->where.size != where.size || item->where.inflatedSize != where.inflatedSize)
        return nullptr;
    return item;
}

}  // namespace ov
