// The store engine over stores written by the test builder: every variant and encoding,
// multi-level B-trees, data trees, subnode trees, multi-block heaps, and damaged trees.
#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/PstBuilder.h"
#include "store/OrbitexPstParser.h"
#include "testkit/StoreKinds.h"
#include "testkit/TestSupport.h"

using namespace ov;

using namespace pstbuild;

namespace {

std::string NewPath(const char* stem) {
    static int n = 0;
    return testsupport::ScratchDir() + "/" + stem + std::to_string(++n);
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31 + seed + i / 251);
    return bytes;
}

// Loads a node's property context the way every caller does.
void LoadNode(COrbitexPstParser& reader, uint32_t nid, ST_PROPERTY_LIST& props, ST_SUBNODE_LIST& subnodes) {
    uint64_t bidData = 0, bidSub = 0;
    ASSERT_TRUE(reader.FindNode(nid, bidData, bidSub)) << std::hex << nid;
    reader.ReadSubnodeList(bidSub, subnodes);
    reader.LoadNodeProperties(bidData, props, subnodes, nullptr);
}

class EveryCombination : public testing::TestWithParam<testsupport::ST_STORE_KIND> {};

} // namespace

TEST_P(EveryCombination, DeepTreesDataTreesSubnodesAndSplitHeaps) {
    ST_BUILD_OPTIONS options;
    options.variant = GetParam().variant;
    options.crypt = GetParam().crypt;
    options.maxPageEntries = 3;    // several B-tree levels with few nodes
    options.maxHeapBlock = 600;    // property contexts over several heap blocks
    options.maxDataBlock = 700;    // data trees for raw data
    options.maxBlockEntries = 3;   // XXBLOCKs and SIBLOCKs
    CPstBuilder b(options);
    b.AddMessageStore("Builder Store");
    b.AddRootFolder();
    b.AddNameToIdMap({{0x8005, ParseGuid("{00062004-0000-0000-C000-000000000046}"), 0x12}});
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    std::vector<ST_PROP> many;
    for (uint16_t i = 0; i < 40; ++i) many.push_back(UnicodeProp(uint16_t(0x6000 + i), "value " + std::to_string(i)));
    many.push_back(UnicodeProp(0x1000, std::string(1900, 'b')));   // too big for the heap: a subnode
    many.push_back(UnicodeProp(0x0037, "Split heap subject"));
    b.AddMessage(0x200024, 0x8022, many);
    std::vector<ST_SUBNODE> subnodes;
    for (uint32_t i = 0; i < 9; ++i)
        subnodes.push_back({0x1000 + 0x20 * i + 0x1F, RawData(Pattern(100 + 50 * i, uint8_t(i)))});
    b.AddNode(0x200044, 0x8022, RawData(Pattern(6000, 7), subnodes));
    for (uint32_t i = 0; i < 30; ++i) b.AddFolder(0x8042 + 0x20 * i, 0x8022, "Folder " + std::to_string(i), "IPF.Note", i);
    const std::string path = NewPath("combo");
    ASSERT_TRUE(b.WriteFile(path));

    COrbitexPstParser reader(NewPath("work") + "/");
    ASSERT_TRUE(reader.OpenSourceFile(path));
    EXPECT_EQ(reader.GetCryptMethod(), int(options.crypt));

    ST_PROPERTY_LIST store;
    ST_SUBNODE_LIST storeSubnodes;
    LoadNode(reader, NID_MESSAGE_STORE, store, storeSubnodes);
    EXPECT_EQ(store.GetString(0x3001), "Builder Store");

    ST_PROPERTY_LIST message;
    ST_SUBNODE_LIST messageSubnodes;
    LoadNode(reader, 0x200024, message, messageSubnodes);
    EXPECT_EQ(message.GetString(0x0037), "Split heap subject");
    EXPECT_EQ(message.GetString(0x6027), "value 39");
    EXPECT_EQ(message.GetString(0x1000), std::string(1900, 'b'));
    EXPECT_TRUE(message.FindNode(0x1000)->IsSpilled());   // from its subnode, held in memory
    EXPECT_EQ(message.FindNode(0x1000)->byteCount, 0u);

    // Raw node data through a data tree, and every subnode of an SIBLOCK.
    uint64_t bidData = 0, bidSub = 0;
    ASSERT_TRUE(reader.FindNode(0x200044, bidData, bidSub));
    CMemorySink raw;
    reader.ReadDataTree(bidData, raw);
    EXPECT_EQ(raw.data, Pattern(6000, 7));
    ST_SUBNODE_LIST list;
    reader.ReadSubnodeList(bidSub, list);
    ASSERT_EQ(list.Count(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        CMemorySink data;
        uint64_t ownSubnodes = 1;
        reader.ReadSubnodeData(0x1000 + 0x20 * i + 0x1F, list, data, ownSubnodes);
        EXPECT_EQ(data.data, Pattern(100 + 50 * i, uint8_t(i))) << i;
        EXPECT_EQ(ownSubnodes, 0u);
    }

    reader.LoadNamedPropMap();
    EXPECT_EQ(reader.MapLid(0x8005), 0x8012);

    std::vector<uint64_t> nids, data, subs, parents;
    reader.WalkAllNbtPages(nids, data, subs, parents);
    EXPECT_EQ(nids.size(), 32u);  // root folder, 0x8022 and 30 folders
    EXPECT_GT(reader.Stats().nbtPages, 3u);
}

INSTANTIATE_TEST_SUITE_P(Stores, EveryCombination, testing::ValuesIn(testsupport::EveryStoreKind()),
                         testsupport::StoreKindName);

// Values held in subnodes stay in memory within the loader's limits and go to spill files
// beyond them; either way they read alike, and the getters of small values pass them by.
TEST(SubnodeValues, HeldInMemoryWithinLimitsSpilledBeyond) {
    CPstBuilder b;
    b.AddMessageStore("Held");
    b.AddRootFolder();
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Inbox", "IPF.Note", 1);
    const std::vector<uint8_t> big = Pattern(5000, 3);
    ST_PROP four = BinaryProp(0x0E07, {1, 2, 3, 4});
    four.inSubnode = true;
    b.AddMessage(0x200024, 0x8022,
                 {UnicodeProp(0x1000, std::string(1900, 'b')), BinaryProp(0x1009, big), four,
                  UnicodeProp(0x0037, "Subject")});
    const std::string path = NewPath("held");
    ASSERT_TRUE(b.WriteFile(path));
    COrbitexPstParser reader(NewPath("work") + "/");
    ASSERT_TRUE(reader.OpenSourceFile(path));
    uint64_t bidData = 0, bidSub = 0;
    ASSERT_TRUE(reader.FindNode(0x200024, bidData, bidSub));
    ST_SUBNODE_LIST subnodes;
    reader.ReadSubnodeList(bidSub, subnodes);

    struct Case { uint64_t perValue, total; bool textHeld, binaryHeld; };
    const Case cases[] = {
        {1u << 20, 1u << 20, true, true},
        {4000, 1u << 20, true, false},   // the binary value is larger than one value may be
        {8000, 6000, true, false},       // the text took most of the room
        {0, 0, false, false},            // every value spilled
    };
    const std::string spillFolder = NewPath("spill") + "/";
    std::filesystem::create_directories(spillFolder);
    int spills = 0;
    for (const Case& c : cases) {
        CPropertyContextLoader loader(reader.NodeDatabase(),
                                      [&] { return spillFolder + std::to_string(++spills) + ".bin"; });
        loader.SetHeldLimits(c.perValue, c.total);
        std::vector<std::string> files;
        {
            ST_PROPERTY_LIST props;
            loader.LoadNode(bidData, props, subnodes, nullptr);
            const ST_PROPERTY_NODE* text = props.FindNode(0x1000);
            const ST_PROPERTY_NODE* binary = props.FindNode(0x1009);
            ASSERT_TRUE(text && binary && props.FindNode(0x0E07)) << c.perValue;
            EXPECT_EQ(text->held != nullptr, c.textHeld) << c.perValue;
            EXPECT_EQ(binary->held != nullptr, c.binaryHeld) << c.perValue;
            for (const ST_PROPERTY_NODE* node : {text, binary}) {
                EXPECT_TRUE(node->IsSpilled());
                EXPECT_EQ(node->byteCount, 0u);
                if (!node->spillPath.empty()) files.push_back(node->spillPath);
            }
            EXPECT_EQ(props.GetString(0x1000), std::string(1900, 'b'));
            std::vector<uint8_t> bytes = props.GetValueBytes(0x1009);
            ASSERT_EQ(bytes.size(), big.size() + 2);
            bytes.resize(big.size());
            EXPECT_EQ(bytes, big);
            EXPECT_EQ(binary->SpilledSize(), big.size());
            EXPECT_EQ(props.GetInt32(0x0E07), 0u);   // a subnode value is no small value
            EXPECT_LE(loader.HeldBytes(), c.total);
        }
        EXPECT_EQ(loader.HeldBytes(), 0u);   // given back with the list
        for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file));
    }
}

namespace {

// A small Unicode store with enough folders for a three-level node B-tree.
CPstBuilder DeepStore(EVariant variant = EVariant::Unicode) {
    ST_BUILD_OPTIONS options;
    options.variant = variant;
    options.maxPageEntries = 2;
    CPstBuilder b(options);
    b.AddMessageStore("Deep");
    b.AddRootFolder();
    for (uint32_t i = 0; i < 12; ++i) b.AddFolder(0x8022 + 0x20 * i, NID_ROOT_FOLDER, "F" + std::to_string(i), "", 0);
    return b;
}

struct CountingPump {
    int polls = 0, stopAfter = 0;
    static bool Poll(void* self) {
        auto* p = static_cast<CountingPump*>(self);
        return ++p->polls > p->stopAfter;
    }
};

} // namespace

TEST(DamagedTrees, ChildPointingBackToAncestorEnds) {
    CPstBuilder b = DeepStore();
    std::vector<uint8_t> bytes = b.Build();
    const ST_LAYOUT& layout = b.Layout();
    // Every intermediate entry of the NBT root and of the BBT root points back at the root.
    for (bool bbt : {false, true}) {
        const uint64_t root = bbt ? layout.bbtRoot : layout.nbtRoot;
        for (const ST_PAGE_INFO& page : layout.pages)
            if (page.bbt == bbt && page.offset == root)
                for (unsigned e = 0; e < page.entries; ++e) RedirectChild(bytes, EVariant::Unicode, root, e, root);
    }
    const std::string path = testsupport::WriteScratchFile("cycle.pst", bytes);
    COrbitexPstParser reader(NewPath("work") + "/");
    ASSERT_TRUE(reader.OpenSourceFile(path));
    std::vector<uint64_t> nids, data, subs, parents;
    reader.WalkAllNbtPages(nids, data, subs, parents);
    EXPECT_TRUE(nids.empty());
    EXPECT_EQ(reader.Stats().nbtPages, 1u);  // the root, read once
    uint64_t bidData = 0, bidSub = 0;
    EXPECT_FALSE(reader.FindNode(0x8022, bidData, bidSub));
    uint64_t offset = 0;
    uint32_t size = 0;
    EXPECT_FALSE(reader.LookupBlock(4, offset, size));
}

TEST(DamagedTrees, ZeroedRootsAndCutFiles) {
    CPstBuilder b = DeepStore(EVariant::Ansi);
    const std::vector<uint8_t> good = b.Build();

    std::vector<uint8_t> noNbt = good;
    ZeroNbtRoot(noNbt, EVariant::Ansi);
    std::vector<uint8_t> noBbt = good;
    ZeroBbtRoot(noBbt, EVariant::Ansi);
    struct Case { const char* what; std::vector<uint8_t> bytes; size_t folders; bool storeName; };
    std::vector<Case> cases = {{"zeroed node root", noNbt, 0, false}, {"zeroed block root", noBbt, 13, false}};
    for (uint64_t cut : {uint64_t(600), good.size() / 2, good.size() - 100})
        cases.push_back({"cut file", std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), 0, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = testsupport::WriteScratchFile("damaged.pst", c.bytes);
        COrbitexPstParser reader(NewPath("work") + "/");
        ASSERT_TRUE(reader.OpenSourceFile(path));
        std::vector<uint64_t> nids, data, subs, parents;
        reader.WalkAllNbtPages(nids, data, subs, parents);
        if (c.folders != 0) {
            EXPECT_EQ(nids.size(), c.folders);
        }
        reader.LoadNamedPropMap();
        uint64_t bidData = 0, bidSub = 0;
        reader.FindNode(NID_MESSAGE_STORE, bidData, bidSub);
        ST_SUBNODE_LIST subnodes;
        reader.ReadSubnodeList(bidSub, subnodes);
        ST_PROPERTY_LIST props;
        reader.LoadNodeProperties(bidData, props, subnodes, nullptr);
        EXPECT_EQ(!props.GetString(0x3001).empty(), c.storeName);
    }
}

TEST(NodeWalk, StopKeepsWhatWasFound) {
    CPstBuilder b = DeepStore();
    const std::string path = NewPath("stop");
    ASSERT_TRUE(b.WriteFile(path));
    COrbitexPstParser reader(NewPath("work") + "/");
    ASSERT_TRUE(reader.OpenSourceFile(path));
    std::vector<uint64_t> all, data, subs, parents;
    reader.WalkAllNbtPages(all, data, subs, parents);
    ASSERT_EQ(all.size(), 13u);

    CountingPump pump{0, 6};
    reader.SetPump(&CountingPump::Poll, &pump);
    std::vector<uint64_t> some;
    data.clear(); subs.clear(); parents.clear();
    reader.WalkAllNbtPages(some, data, subs, parents);
    EXPECT_LT(some.size(), all.size());
    EXPECT_EQ(some.size(), parents.size());
    for (uint64_t nid : some) EXPECT_NE(std::find(all.begin(), all.end(), nid), all.end());
}
