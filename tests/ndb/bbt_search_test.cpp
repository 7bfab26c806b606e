// Block look-ups start below the steps of the last search that still send the id the same
// way: whatever the order of the look-ups, each finds what a search from the root finds, and
// a damaged tree gives the same result and the same damage either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "store/ndb/Endian.h"
#include "store/ndb/NodeDatabase.h"
#include "testkit/BuilderBytes.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"

using namespace ov;
using namespace pstbuild;

namespace {

constexpr uint32_t NID_TOP = 0x8022, NID_INBOX = 0x8042;

// A store whose block B-tree has three levels: few entries a page.
std::vector<uint8_t> DeepStore(CPstBuilder& b) {
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", 300);
    for (uint32_t i = 0; i < 300; ++i)
        b.AddMessage(0x200004 + (i << 5), NID_INBOX,
                     {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "mail " + std::to_string(i))});
    return b.Build();
}

ST_BUILD_OPTIONS DeepOptions() {
    ST_BUILD_OPTIONS options;
    options.maxPageEntries = 4;
    return options;
}

// Every id of the store and the ids between and beyond them, each with what a search from
// the root (a database just opened) finds.
struct ST_EXPECTED {
    uint64_t bid;
    bool found;
    ST_BLOCK_REF ref;
};

std::vector<ST_EXPECTED> FromTheRoot(const std::string& path, const ST_LAYOUT& layout) {
    std::vector<ST_EXPECTED> all;
    for (const ST_BLOCK_INFO& block : layout.blocks)
        for (uint64_t bid : {block.bid, block.bid + 1, block.bid + 2}) all.push_back({bid, false, {}});
    all.push_back({UINT64_MAX, false, {}});
    for (ST_EXPECTED& e : all) {
        CNodeDatabase fresh;
        EXPECT_TRUE(fresh.Open(path));
        e.found = fresh.LookupBlock(e.bid, e.ref);
    }
    return all;
}

void ExpectSameInAnyOrder(const std::string& path, std::vector<ST_EXPECTED> all, uint64_t damageFromTheRoot) {
    CNodeDatabase ndb;
    ASSERT_TRUE(ndb.Open(path));
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        if (round == 1) std::reverse(all.begin(), all.end());
        if (round == 2) std::shuffle(all.begin(), all.end(), rng);
        for (const ST_EXPECTED& e : all) {
            ST_BLOCK_REF ref;
            ASSERT_EQ(ndb.LookupBlock(e.bid, ref), e.found) << std::hex << e.bid;
            if (!e.found) continue;
            EXPECT_EQ(ref.offset, e.ref.offset) << std::hex << e.bid;
            EXPECT_EQ(ref.size, e.ref.size) << std::hex << e.bid;
        }
    }
    EXPECT_EQ(ndb.Damage().Total(), 3 * damageFromTheRoot);
}

uint64_t DamageFromTheRoot(const std::string& path, const std::vector<ST_EXPECTED>& all) {
    uint64_t total = 0;
    for (const ST_EXPECTED& e : all) {
        CNodeDatabase fresh;
        EXPECT_TRUE(fresh.Open(path));
        ST_BLOCK_REF ref;
        fresh.LookupBlock(e.bid, ref);
        total += fresh.Damage().Total();
    }
    return total;
}

} // namespace

TEST(BlockSearch, AnyOrderOfLookUpsFindsWhatASearchFromTheRootFinds) {
    CPstBuilder b(DeepOptions());
    const std::vector<uint8_t> bytes = DeepStore(b);
    ASSERT_GE(b.Layout().Pages(true, 2).size(), 1u) << "the block B-tree has intermediate levels";
    const std::string path = testsupport::WriteScratchFile("bbt_deep.pst", bytes);
    const std::vector<ST_EXPECTED> all = FromTheRoot(path, b.Layout());
    ASSERT_GT(std::count_if(all.begin(), all.end(), [](const ST_EXPECTED& e) { return e.found; }), 300);
    ExpectSameInAnyOrder(path, all, DamageFromTheRoot(path, all));
}

// Intermediate pages damaged three ways: keys out of order (a key that sends a range of ids
// elsewhere), a child that is no B-tree page, and a child outside the file.
TEST(BlockSearch, ADamagedTreeGivesTheSameResultsAndDamageInAnyOrder) {
    CPstBuilder b(DeepOptions());
    std::vector<uint8_t> bytes = DeepStore(b);
    const ST_FORMAT& f = b.Format();
    const std::vector<ST_PAGE_INFO> level1 = b.Layout().Pages(true, 1);
    ASSERT_GE(level1.size(), 3u);
    const unsigned entry = 3 * f.idSize;   // key, then the child page id and offset
    // The second entry of the first page gets a key above the third's.
    uint8_t* first = bytes.data() + level1[0].offset;
    PutId(first + entry, 0xFFFF0, f.idSize);
    // The first child of the second page points into the middle of a data block.
    uint8_t* second = bytes.data() + level1[1].offset;
    PutId(second + 2 * f.idSize, b.Layout().blocks[5].offset + 8, f.idSize);
    // The first child of the third page lies beyond the end of the file.
    uint8_t* third = bytes.data() + level1[2].offset;
    PutId(third + 2 * f.idSize, bytes.size() + 4096, f.idSize);
    const std::string path = testsupport::WriteScratchFile("bbt_damaged.pst", bytes);

    const std::vector<ST_EXPECTED> all = FromTheRoot(path, b.Layout());
    const uint64_t damage = DamageFromTheRoot(path, all);
    ASSERT_GT(damage, 0u);
    ExpectSameInAnyOrder(path, all, damage);
}

// Keys out of order in an intermediate page, checked against the rule itself rather than
// against another search: a page sends an id to the child of the last entry before the first
// key above the id, so that two swapped entries lose the ids of both their children. (Pages
// whose keys are in order are searched by halving, which finds the same child.)
TEST(BlockSearch, SwappedEntriesOfAnIntermediatePageLoseTheIdsOfBothChildren) {
    CPstBuilder b(DeepOptions());
    std::vector<uint8_t> bytes = DeepStore(b);
    const ST_FORMAT& f = b.Format();
    const std::vector<ST_PAGE_INFO> level1 = b.Layout().Pages(true, 1);
    ASSERT_GE(level1.size(), 3u);
    const ST_PAGE_INFO& page = level1[1];
    ASSERT_EQ(page.entries, 4u);
    const size_t width = f.btEntrySize;
    uint8_t* entries = bytes.data() + page.offset;
    const auto keyAt = [&](const uint8_t* p, unsigned i) { return ReadLe64(p + i * width); };
    const uint64_t keys[4] = {keyAt(entries, 0), keyAt(entries, 1), keyAt(entries, 2), keyAt(entries, 3)};
    const uint64_t end = keyAt(bytes.data() + level1[2].offset, 0);
    std::swap_ranges(entries + width, entries + 2 * width, entries + 2 * width);
    RestampPage(bytes, f.variant, page.offset);
    const std::string path = testsupport::WriteScratchFile("bbt_swapped.pst", bytes);

    size_t lost = 0;
    for (const ST_BLOCK_INFO& block : b.Layout().blocks) {
        if (!block.indexed) continue;
        const bool underSwapped = block.bid >= keys[1] && block.bid < keys[3];
        CNodeDatabase ndb;   // each search from the root
        ASSERT_TRUE(ndb.Open(path));
        ST_BLOCK_REF ref;
        EXPECT_EQ(ndb.LookupBlock(block.bid, ref), !underSwapped) << std::hex << block.bid;
        if (underSwapped) ++lost;
        else EXPECT_EQ(ref.offset, block.offset) << std::hex << block.bid;
    }
    EXPECT_GT(lost, 2u);
    EXPECT_LT(keys[3], end);
}
