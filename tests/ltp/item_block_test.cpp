// An item's first block loaded for a listing (read grain by grain when it only needs decoding,
// only the values of the kept ids) holds what the same block read whole and loaded holds,
// those ids' values in the same order, and tallies the same damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/ltp/PropertyContext.h"
#include "store/ndb/NodeDatabase.h"
#include "testkit/BuilderBytes.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"

using namespace ov;
using namespace pstbuild;

namespace {

constexpr uint32_t NID_TOP = 0x8022, NID_INBOX = 0x8042;
constexpr uint32_t kMail = 0x200004, kWide = 0x200024, kDamaged = 0x200044, kInSubnode = 0x200064;
constexpr uint16_t kNamed = 0x8005, kDamagedId = 0x3A05, kEmptyId = 0x3A06;

// A property context as raw bytes (stored like any data block): class and subject, then a
// kept record whose heap id lies past the page map's allocations, a dropped one likewise,
// and a kept one whose allocation is empty. With filler, the page map lies far behind them
// (a block read grain by grain in a 4K store; a data tree in the others).
std::vector<uint8_t> DamagedContext(bool filler) {
    const std::vector<uint8_t> cls = {'I', 0, 'P', 0, 'M', 0};
    const std::vector<uint8_t> subject = {'h', 0, 'i', 0};
    std::vector<uint8_t> heap(12, 0);
    heap[2] = 0xEC;
    heap[3] = 0xBC;
    std::vector<uint16_t> starts;
    const auto alloc = [&](const std::vector<uint8_t>& bytes) {
        starts.push_back(uint16_t(heap.size()));
        heap.insert(heap.end(), bytes.begin(), bytes.end());
    };
    alloc({0xB5, 2, 6, 0, 0x40, 0, 0, 0});   // BTH header, root: allocation 2
    const auto record = [](uint16_t id, uint16_t type, uint32_t hnid) {
        std::vector<uint8_t> r(8);
        PutLe16(r.data(), id);
        PutLe16(r.data() + 2, type);
        PutLe32(r.data() + 4, hnid);
        return r;
    };
    std::vector<uint8_t> records;
    for (const std::vector<uint8_t>& r : {record(0x001A, 0x001F, 3 << 5), record(0x0037, 0x001F, 4 << 5),
                                          record(kDamagedId, 0x001F, 40 << 5), record(0x3A07, 0x001F, 41 << 5),
                                          record(kEmptyId, 0x001F, 5 << 5)})
        records.insert(records.end(), r.begin(), r.end());
    alloc(records);
    alloc(cls);
    alloc(subject);
    alloc({});   // allocation 5: empty
    if (filler) alloc(std::vector<uint8_t>(9000, 0x55));
    starts.push_back(uint16_t(heap.size()));
    const size_t map = heap.size();
    heap.resize(map + 4 + 2 * starts.size(), 0);
    PutLe16(heap.data(), uint16_t(map));
    PutLe16(heap.data() + map, uint16_t(starts.size() - 1));
    for (size_t i = 0; i < starts.size(); ++i) PutLe16(heap.data() + map + 4 + 2 * i, starts[i]);
    return heap;
}

std::string Text(size_t length, char c) { return std::string(length, c); }

std::vector<uint8_t> BuildStore(const ST_BUILD_OPTIONS& options) {
    CPstBuilder b(options);
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", 4);
    b.AddMessage(kMail, NID_INBOX,
                 {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "Subject"), Int32Prop(0x0E07, 1),
                  UnicodeProp(0x1000, Text(1500, 'b')), UnicodeProp(kNamed, "named"),
                  UnicodeProp(0x0C1A, "Ann Lee")});
    // Values enough for a block past the whole-read size (in a 4K store; elsewhere a tree).
    std::vector<ST_PROP> wide = {UnicodeProp(0x001A, "IPM.Note")};
    for (uint16_t i = 0; i < 16; ++i) wide.push_back(UnicodeProp(uint16_t(0x3A10 + i), Text(700, char('c' + i))));
    wide.push_back(UnicodeProp(0x0037, "Wide subject"));
    b.AddMessage(kWide, NID_INBOX, std::move(wide));
    b.AddNode(kDamaged, NID_INBOX, RawData(DamagedContext(options.variant == EVariant::FourK)));
    b.AddMessage(kInSubnode, NID_INBOX,
                 {UnicodeProp(0x001A, "IPM.Note"), InSubnode(UnicodeProp(0x007D, "Received: x\r\n")),
                  InSubnode(UnicodeProp(0x1000, "body in a subnode"))});
    return b.Build();
}

// A database with its encoding established by the message store's heap.
struct ST_OPENED {
    CNodeDatabase ndb;
    CPropertyContextLoader pc{ndb, {}};
    explicit ST_OPENED(const std::string& path) {
        EXPECT_TRUE(ndb.Open(path));
        uint64_t bidData = 0, bidSub = 0;
        ndb.SearchNbt(ndb.NbtRoot(), 0x21, bidData, bidSub);
        ST_PROPERTY_LIST props;
        pc.LoadNode(bidData, props, {}, nullptr);
        EXPECT_TRUE(ndb.EncodingEstablished());
        ndb.Damage().Reset();
    }
    // The item's block, its place and its subnodes.
    bool Locate(uint32_t nid, uint64_t& bid, ST_BLOCK_REF& where, ST_SUBNODE_LIST& subnodes) {
        uint64_t bidSub = 0;
        ndb.SearchNbt(ndb.NbtRoot(), nid, bid, bidSub);
        ndb.ReadSubnodeList(bidSub, subnodes);
        return ndb.LookupBlock(bid, where);
    }
};

struct ST_VALUE {
    uint16_t id, type;
    std::vector<uint8_t> bytes;
    bool held;
    bool operator==(const ST_VALUE&) const = default;
};

std::vector<ST_VALUE> Values(const ST_PROPERTY_LIST& props, const ST_PROPERTY_FILTER* keep) {
    std::vector<ST_VALUE> values;
    for (const ST_PROPERTY_NODE& n : props.Nodes()) {
        if (keep != nullptr && !keep->Keeps(n.id)) continue;
        const uint8_t* bytes = n.Bytes();
        values.push_back({n.id, n.type, bytes ? std::vector<uint8_t>(bytes, bytes + n.byteCount) : std::vector<uint8_t>{},
                          n.held != nullptr});
    }
    return values;
}

struct ST_VARIANT {
    const char* name;
    EVariant variant;
    ECrypt crypt;
};

class ItemBlock : public ::testing::TestWithParam<ST_VARIANT> {};

} // namespace

TEST_P(ItemBlock, HoldsWhatTheBlockReadWholeHoldsForTheKeptIds) {
    ST_BUILD_OPTIONS options;
    options.variant = GetParam().variant;
    options.crypt = GetParam().crypt;
    options.compressBlocks = false;
    // Two copies: a store is locked while it is open.
    const std::vector<uint8_t> bytes = BuildStore(options);
    const std::string name = std::string("item_block_") + GetParam().name;
    const std::string wholePath = testsupport::WriteScratchFile(name + "_whole.pst", bytes);
    const std::string listedPath = testsupport::WriteScratchFile(name + "_listed.pst", bytes);
    ST_PROPERTY_FILTER row;
    for (uint16_t id : {0x001A, 0x0037, 0x007D, int(kNamed), int(kDamagedId), int(kEmptyId), 0x3A15})
        row.ids.set(id);

    for (uint32_t nid : {kMail, kWide, kDamaged, kInSubnode}) {
        for (const ST_PROPERTY_FILTER* keep : {static_cast<const ST_PROPERTY_FILTER*>(nullptr),
                                                static_cast<const ST_PROPERTY_FILTER*>(&row)}) {
            SCOPED_TRACE(testing::Message() << "node " << std::hex << nid << (keep ? ", filtered" : ", all"));
            ST_OPENED whole(wholePath), listed(listedPath);
            uint64_t bid = 0;
            ST_BLOCK_REF where;
            ST_SUBNODE_LIST subnodes;
            ASSERT_TRUE(whole.Locate(nid, bid, where, subnodes));
            std::vector<uint8_t> block;
            ASSERT_TRUE(whole.ndb.ReadBlockAt(where.offset, where.size, block));
            ST_PROPERTY_LIST expected;
            ST_BLOCK_MAP map;
            whole.pc.LoadBlock(block, bid, where, expected, subnodes, &map, true);

            ST_SUBNODE_LIST listedSubnodes;
            ASSERT_TRUE(listed.Locate(nid, bid, where, listedSubnodes));
            ST_PROPERTY_LIST props;
            listed.pc.LoadItemBlock(bid, where, props, listedSubnodes, keep);

            ASSERT_FALSE(expected.Empty());
            EXPECT_EQ(Values(props, nullptr), Values(expected, keep));
            EXPECT_EQ(listed.ndb.Damage().Lines(), whole.ndb.Damage().Lines());
            if (nid == kDamaged) {
                EXPECT_EQ(listed.ndb.Damage().Count(EDamage::IndexOutOfRange), 2u);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, ItemBlock,
                         ::testing::Values(ST_VARIANT{"unicode_permute", EVariant::Unicode, ECrypt::Permute},
                                           ST_VARIANT{"unicode_cyclic", EVariant::Unicode, ECrypt::Cyclic},
                                           ST_VARIANT{"ansi_plain", EVariant::Ansi, ECrypt::None},
                                           ST_VARIANT{"fourk_plain", EVariant::FourK, ECrypt::None}),
                         [](const auto& variant) { return std::string(variant.param.name); });
