// The property-context loader (MS-PST's LTP layer over the node database): heap-on-node,
// its BTH (index levels included) and the property records on top of it, and the
// named-property map. The one door from a node's block into the property layer.
#pragma once
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/ltp/NamedPropMap.h"
#include "store/ltp/PropertyList.h"
#include "store/ndb/NodeDatabase.h"

namespace ov {

// The property ids a caller keeps from a property context; the others' records are checked
// as ever, but their values are neither read nor kept.
struct ST_PROPERTY_FILTER {
    std::bitset<0x10000> ids;
    bool Keeps(uint16_t id) const { return ids[id]; }
};

// What a walk over a property context's heap meets besides the values it keeps: damage that
// makes it give up on a part, and kept values held in subnodes, which it leaves to the sink.
class IPropertyHeapSink {
public:
    virtual ~IPropertyHeapSink() = default;
    virtual void Damaged(EDamage reason) = 0;
    virtual void SubnodeValue(uint16_t id, uint16_t type, uint32_t hnid, ST_PROPERTY_LIST& props) = 0;
};

// Appends the properties of the heap-on-node in buffer (a property context; any other heap
// gives nothing) to props: the values of the ids that keep keeps (all without keep), kept
// values in the heap copied into the list. map: the blocks of a heap gathered from several;
// grains: the block read only where it is looked at (buffer is then its Data()). Needs nothing
// but its arguments, so that it can run on any thread.
void WalkPropertyHeap(const uint8_t* buffer, size_t size, ST_PROPERTY_LIST& props, const ST_BLOCK_MAP* map,
                      CBlockGrains* grains, const ST_PROPERTY_FILTER* keep, IPropertyHeapSink& sink);

class CPropertyContextLoader {
public:
    // newSpillPath: a new file path for a value held in a subnode (empty: none can be made).
    using SpillPathMaker = std::function<std::string()>;

    CPropertyContextLoader(CNodeDatabase& ndb, SpillPathMaker newSpillPath)
        : m_ndb(ndb), m_newSpillPath(std::move(newSpillPath)) {}

    // Values held in subnodes stay in memory up to perValue bytes each while all the values
    // this loader holds stay within total; a larger one goes to a spill file.
    void SetHeldLimits(uint64_t perValue, uint64_t total) {
        m_maxHeldValue = perValue;
        m_maxHeldTotal = total;
    }
    // Bytes of the values held in memory that some property list still keeps.
    uint64_t HeldBytes() const { return *m_heldPool; }

    // The door: a node's first block, as read from where, prepared (inflated, decoded or
    // gathered) and loaded. With lazy, values held in subnodes are left out but the headers.
    void LoadBlock(std::vector<uint8_t>& block, uint64_t bid, const ST_BLOCK_REF& where, ST_PROPERTY_LIST& props,
                   const ST_SUBNODE_LIST& subnodes, ST_BLOCK_MAP* map, bool lazy);
    // An item's first block at where (which CheckBlockPlace has passed) with the values of
    // the ids that keep keeps (all of them without keep); values held in subnodes are left
    // out but the headers. A block that needs no more than decoding is read only where its
    // heap's page map, its property records and the kept values lie.
    void LoadItemBlock(uint64_t bid, const ST_BLOCK_REF& where, ST_PROPERTY_LIST& props,
                       const ST_SUBNODE_LIST& subnodes, const ST_PROPERTY_FILTER* keep);
    // The node whose data block is bidData.
    void LoadNode(uint64_t bidData, ST_PROPERTY_LIST& props, const ST_SUBNODE_LIST& subnodes, ST_BLOCK_MAP* map);
    // A heap that is already prepared (a subnode's stream, or a prepared block).
    void LoadPropertyContext(const uint8_t* buffer, size_t size, ST_PROPERTY_LIST& props,
                             const ST_SUBNODE_LIST& subnodes, const ST_BLOCK_MAP* map, bool lazy);
    // The allocation [start, end) of a heap id.
    static bool ResolveHid(size_t size, const uint8_t* buffer, unsigned ibHnpm, uint32_t hid,
                           const ST_BLOCK_MAP* map, size_t& start, size_t& end);
    // The property context held in subnode nid (an attachment, an embedded message), with its
    // own subnode list; false when the subnode holds none. bytesRead, when given: the bytes of
    // the subnode's stream read, with those of its values held in subnodes of their own.
    bool LoadSubnode(uint64_t nid, const ST_SUBNODE_LIST& subnodes, ST_PROPERTY_LIST& props,
                     ST_SUBNODE_LIST& ownSubnodes, uint64_t* bytesRead = nullptr);
    // Loads the store's name-to-id map (node 0x61) into map.
    void LoadNamedPropMap(ST_NAMED_PROP_MAP& map);

private:
    // LoadPropertyContext, reading the bytes through grains when it is given, and keeping
    // only the values of what keep keeps when it is given.
    void LoadHeap(const uint8_t* buffer, size_t size, ST_PROPERTY_LIST& props, const ST_SUBNODE_LIST& subnodes,
                  const ST_BLOCK_MAP* map, bool lazy, CBlockGrains* grains, const ST_PROPERTY_FILTER* keep);
    void LoadSubnodeProperty(uint16_t id, uint16_t type, uint32_t hnid, ST_PROPERTY_LIST& props,
                             const ST_SUBNODE_LIST& subnodes, bool lazy);

    CNodeDatabase& m_ndb;
    SpillPathMaker m_newSpillPath;
    std::shared_ptr<uint64_t> m_heldPool = std::make_shared<uint64_t>(0);
    uint64_t m_maxHeldValue = 4u << 20;
    uint64_t m_maxHeldTotal = 32u << 20;
    uint64_t m_blockOffset = 0;   // file offset of the block being loaded (damage reports)
    CBlockGrains m_itemGrains;      // kept from item to item, as is its buffer
    std::vector<uint8_t> m_itemBlock;
};

}  // namespace ov
