// A node's data planned and read later gives what reading it at once gives: the same bytes,
// read whole or a few at a time, and the same damage recorded, for sound and damaged trees of
// every variant and encoding.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store/ndb/Endian.h"
#include "store/ndb/NodeDatabase.h"
#include "testkit/BuilderBytes.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"

using namespace ov;
using namespace pstbuild;

namespace {

constexpr uint32_t kNode = 0x200061;   // an internal node: raw data, no property context

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 2463534242u;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return bytes;
}

// Points the block B-tree entry of bid (Unicode: 24-byte entries) at offset.
void MoveBlockEntry(std::vector<uint8_t>& bytes, const ST_LAYOUT& layout, uint64_t bid, uint64_t offset) {
    for (const ST_PAGE_INFO& leaf : layout.Pages(true, 0))
        for (uint64_t at = leaf.offset; at + 24 <= leaf.offset + 488; at += 24)
            if (ReadLe64(bytes.data() + at) == bid) PutLe64(bytes.data() + at + 8, offset);
}

// Where the id in slot i of the data tree block bid lies (Unicode: 8-byte ids after an 8-byte
// header).
uint8_t* Slot(std::vector<uint8_t>& bytes, const ST_LAYOUT& layout, uint64_t bid, size_t i) {
    return bytes.data() + layout.Block(bid)->offset + 8 + 8 * i;
}

struct ST_CASE {
    const char* name;
    EVariant variant;
    ECrypt crypt;
    size_t dataSize;
    unsigned maxDataBlock;   // 0: as much as fits
    bool planned;            // some blocks are left to be read later
    // Damages the built store (none for a sound one); tree: the node's data block.
    std::function<void(std::vector<uint8_t>&, const ST_LAYOUT&, uint64_t tree)> damage;
};

void ExpectSameDamage(const CDamageTally& planned, const CDamageTally& read) {
    for (size_t kind = 0; kind < size_t(EDamage::Count); ++kind) {
        SCOPED_TRACE(DamageName(EDamage(kind)));
        EXPECT_EQ(planned.Count(EDamage(kind)), read.Count(EDamage(kind)));
        EXPECT_EQ(planned.Entry(EDamage(kind)).lastOffset, read.Entry(EDamage(kind)).lastOffset);
    }
}

} // namespace

TEST(DataPlan, ReadLaterGivesTheBytesAndDamageOfAReadAtOnce) {
    const std::vector<ST_CASE> cases = {
        {"one block", EVariant::Unicode, ECrypt::None, 3000, 0, false, nullptr},
        {"XBLOCK, permutative", EVariant::Unicode, ECrypt::Permute, 60000, 0, true, nullptr},
        {"XXBLOCK, cyclic", EVariant::Unicode, ECrypt::Cyclic, 5000, 100, true, nullptr},
        {"ANSI XBLOCK", EVariant::Ansi, ECrypt::Permute, 40000, 0, true, nullptr},
        {"4K, compressed and plain blocks", EVariant::FourK, ECrypt::None, 50000, 8000, true, nullptr},
        {"a leaf no entry names", EVariant::Unicode, ECrypt::Permute, 30000, 0, true,
         [](std::vector<uint8_t>& bytes, const ST_LAYOUT& layout, uint64_t tree) {
             PutLe64(Slot(bytes, layout, tree, 1), 0xFFFF0);
         }},
        {"a leaf named twice", EVariant::Unicode, ECrypt::None, 30000, 0, true,
         [](std::vector<uint8_t>& bytes, const ST_LAYOUT& layout, uint64_t tree) {
             PutLe64(Slot(bytes, layout, tree, 2), ReadLe64(Slot(bytes, layout, tree, 0)));
         }},
        {"a leaf beyond the end of the file", EVariant::Unicode, ECrypt::None, 30000, 0, true,
         [](std::vector<uint8_t>& bytes, const ST_LAYOUT& layout, uint64_t tree) {
             MoveBlockEntry(bytes, layout, ReadLe64(Slot(bytes, layout, tree, 1)), uint64_t(1) << 40);
         }},
        {"a leaf running past the end of the file", EVariant::Unicode, ECrypt::Permute, 30000, 0, true,
         [](std::vector<uint8_t>& bytes, const ST_LAYOUT& layout, uint64_t tree) {
             MoveBlockEntry(bytes, layout, ReadLe64(Slot(bytes, layout, tree, 1)), bytes.size() - 100);
         }},
    };
    for (const ST_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ST_BUILD_OPTIONS options;
        options.variant = c.variant;
        options.crypt = c.crypt;
        options.maxDataBlock = c.maxDataBlock;
        CPstBuilder b(options);
        b.AddMessageStore("Store");
        b.AddRootFolder();
        std::vector<uint8_t> node = c.variant == EVariant::FourK ? std::vector<uint8_t>(c.dataSize / 2, 'a')
                                                                  : Pattern(c.dataSize);
        if (c.variant == EVariant::FourK) {   // half a run that compresses, half noise that does not
            const std::vector<uint8_t> noise = Pattern(c.dataSize / 2);
            node.insert(node.end(), noise.begin(), noise.end());
        }
        b.AddNode(kNode, NID_ROOT_FOLDER, RawData(node));
        std::vector<uint8_t> bytes = b.Build();
        const uint64_t tree = b.Layout().Node(kNode)->bidData;
        if (c.damage) c.damage(bytes, b.Layout(), tree);
        const std::string path = testsupport::WriteScratchFile("data_plan.pst", bytes);

        ST_SUBNODE_LIST subnodes;
        subnodes.Add(kNode, tree, 0);
        CMemorySink read;
        CDamageTally readDamage;
        {
            CNodeDatabase db;
            ASSERT_TRUE(db.Open(path));
            uint64_t subBid = 0;
            db.ReadSubnodeData(kNode, subnodes, read, subBid);
            readDamage = db.Damage();
        }
        if (c.damage) EXPECT_NE(read.data, node) << "the damage changes what is read";
        else EXPECT_EQ(read.data, node) << "a sound tree reads as it was written";

        CNodeDatabase db;
        ASSERT_TRUE(db.Open(path));
        auto file = std::make_shared<CFile641>();
        ASSERT_TRUE(file->OpenShared(db.File()));
        CDataPlan plan(file, db.CryptMethod());
        db.PlanSubnodeData(kNode, subnodes, plan);
        ExpectSameDamage(db.Damage(), readDamage);
        db.Close();   // the plan reads through its own file
        EXPECT_EQ(plan.Size(), read.data.size());
        EXPECT_EQ(plan.PlannedBlocks() > 0, c.planned);

        CMemorySink whole;
        plan.ReadInto(whole);
        EXPECT_EQ(whole.data, read.data);
        // Cursors on other threads, reading in pieces that cross the blocks' edges.
        std::vector<std::vector<uint8_t>> pieces(3);
        std::vector<std::thread> readers;
        for (size_t t = 0; t < pieces.size(); ++t) {
            readers.emplace_back([&plan, &out = pieces[t], step = size_t(1) + 997 * t] {
                CDataPlan::CCursor cursor(plan);
                std::vector<uint8_t> buffer(step);
                for (size_t got; (got = cursor.Read(buffer.data(), buffer.size())) > 0;)
                    out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got));
            });
        }
        for (std::thread& t : readers) t.join();
        for (const std::vector<uint8_t>& piece : pieces) EXPECT_EQ(piece, read.data);
    }
}
