// Reading ahead of a folder listing: the spans and inflations that the threads hand over, and a
// listing that gives the same rows and the same damage tally with it as without it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "store/OrbitexPstParser.h"
#include "store/ndb/ReadAhead.h"
#include "testkit/PstBuilder.h"
#include "testkit/RowLines.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"

using namespace ov;
using namespace pstbuild;

namespace {

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> packed(compressBound(uLong(plain.size())));
    uLongf size = uLongf(packed.size());
    EXPECT_EQ(compress2(packed.data(), &size, plain.data(), uLong(plain.size()), 6), Z_OK);
    packed.resize(size);
    return packed;
}

TEST(ReadAhead, HandsOverEachSpanAndTheInflationOfItsOwnBytesOnly) {
    std::vector<uint8_t> plain(6000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t("reading ahead "[i % 14]);
    const std::vector<uint8_t> stream = Deflated(plain);
    std::vector<uint8_t> file(10000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 7);
    std::copy(stream.begin(), stream.end(), file.begin() + 5000);
    CFile641 store;
    ASSERT_TRUE(store.Open(testsupport::WriteScratchFile("read_ahead.bin", file)));

    CReadAhead ahead(store);
    ahead.Begin(2);
    const ST_READ_AHEAD_JOB jobs[] = {
        {0, 100, 0, 0, 0},                                                          // plain bytes
        {4900, uint32_t(stream.size() + 200), 100, uint32_t(stream.size()), 6000},  // a compressed block
        {9950, 100, 0, 0, 0},                                                       // the end of the file
        {20000, 10, 0, 0, 0},                                                       // past it
    };
    for (const ST_READ_AHEAD_JOB& job : jobs) ASSERT_TRUE(ahead.Submit(job));
    ahead.Flush();

    std::vector<uint8_t> span;
    uint64_t offset = 0;
    ASSERT_TRUE(ahead.TakeSpan(0, offset, span));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(span, std::vector<uint8_t>(file.begin(), file.begin() + 100));
    std::vector<uint8_t> bytes = stream;
    EXPECT_FALSE(ahead.Take(bytes)) << "no inflation for an item without a compressed block";

    ASSERT_TRUE(ahead.TakeSpan(1, offset, span));
    EXPECT_EQ(span, std::vector<uint8_t>(file.begin() + 4900, file.begin() + 4900 + ptrdiff_t(stream.size()) + 200));
    std::vector<uint8_t> other = stream;
    other[other.size() / 2] ^= 1;
    EXPECT_FALSE(ahead.Take(other)) << "other bytes";
    EXPECT_TRUE(ahead.Take(bytes));
    EXPECT_EQ(bytes, plain);
    bytes = stream;
    EXPECT_FALSE(ahead.Take(bytes)) << "taken once";

    ASSERT_TRUE(ahead.TakeSpan(2, offset, span));
    EXPECT_EQ(span, std::vector<uint8_t>(file.begin() + 9950, file.end())) << "what the file has";
    EXPECT_FALSE(ahead.TakeSpan(3, offset, span));
    EXPECT_FALSE(ahead.TakeSpan(4, offset, span)) << "never submitted";

    // No more than its room ahead of the item taken last.
    for (size_t i = 4; i < CReadAhead::kCapacity; ++i) ASSERT_TRUE(ahead.Submit(jobs[0]));
    ASSERT_TRUE(ahead.Submit(jobs[0])) << "the room of item 0, taken";
    for (size_t i = 1; i < 4; ++i) ASSERT_TRUE(ahead.Submit(jobs[0])) << i;
    EXPECT_FALSE(ahead.Submit(jobs[0])) << "item 4 is not taken yet";
    ahead.End();   // drops what is queued; a new walk numbers its items from 0 again
    ahead.Begin(1);
    ASSERT_TRUE(ahead.Submit(jobs[2]));
    ASSERT_TRUE(ahead.TakeSpan(0, offset, span)) << "taken before a flush";
    EXPECT_EQ(offset, 9950u);
}

// ---- a listing with and without reading ahead ---------------------------------------------------

constexpr uint32_t kTop = 0x8022, kInbox = 0x8042, kContacts = 0x8062;
constexpr unsigned kMails = 150, kContactCount = 80;

struct ST_DAMAGED_STORE {
    std::string path;
    size_t damagedBlocks = 0;
};

// A folder of mails, some with attachments and headers held in subnodes, some appointments and
// some senders of the directory kind (repaired from the headers), and a folder of contacts
// (whose cards show every property), some with notes held in subnodes, whose blocks are damaged
// in several ways: streams that do not inflate, blocks that are no heap, and entries of the
// block B-tree that are gone.
ST_DAMAGED_STORE DamagedStore(EVariant variant, ECrypt crypt, const std::string& name) {
    ST_BUILD_OPTIONS options;
    options.variant = variant;
    options.crypt = crypt;
    options.maxPageEntries = 16;   // several leaves, and levels above them, in both trees
    CPstBuilder b(options);
    b.AddMessageStore("Store");
    b.AddRootFolder();
    const auto appointment = ParseGuid("{00062002-0000-0000-C000-000000000046}");
    b.AddNameToIdMap({{0x820D, appointment, 5}, {0x820E, appointment, 6}});
    b.AddFolder(kTop, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(kInbox, kTop, "Inbox", "IPF.Note", kMails);
    b.AddFolder(kContacts, kTop, "Contacts", "IPF.Contact", kContactCount);
    std::vector<uint32_t> nids;
    for (unsigned i = 0; i < kMails; ++i) {
        const uint32_t nid = 0x200004 + 0x20 * i;
        std::vector<ST_PROP> props = {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "Mail " + std::to_string(i)),
                                      UnicodeProp(0x0C1A, "Ann Lee"), UnicodeProp(0x1000, std::string(200 + i, 'b')),
                                      TimeProp(0x0E06, 0x01D4A1A2B3C4D5E6ull + i), Int32Prop(0x0E07, i % 2)};
        const std::string headers = "From: \"Ann\" <ann@example.com>\r\nSubject: x\r\n";
        if (i % 5 == 0) props.push_back(InSubnode(UnicodeProp(0x007D, headers)));
        else if (i % 4 == 1) props.push_back(UnicodeProp(0x007D, headers));
        if (i % 4 == 1 || i % 10 == 5) props.push_back(UnicodeProp(0x0C1F, "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ANN"));
        if (i % 6 == 2) {
            props[0] = UnicodeProp(0x001A, "IPM.Appointment");
            props.push_back(TimeProp(0x8005, 0x01D4A1A2B3C4D5E6ull + i * 36000000000ull));
            props.push_back(TimeProp(0x8006, 0x01D4A1A2B3C4D5E6ull + (i + 1) * 36000000000ull));
        }
        if (i % 3 == 0) props.push_back(Int32Prop(0x0017, i % 9 == 0 ? 2 : 0));
        std::vector<ST_SUBNODE> subnodes;
        if (i % 7 == 0) subnodes.push_back({0x25, PcData({UnicodeProp(0x3704, "a.txt"), BinaryProp(0x3701, {1, 2, 3})})});
        b.AddMessage(nid, kInbox, std::move(props), std::move(subnodes));
        nids.push_back(nid);
    }
    for (unsigned i = 0; i < kContactCount; ++i) {
        const uint32_t nid = 0x300004 + 0x20 * i;
        std::vector<ST_PROP> props = {UnicodeProp(0x001A, "IPM.Contact"), UnicodeProp(0x3001, "Person " + std::to_string(i)),
                                      UnicodeProp(0x3A06, "Given"), UnicodeProp(0x3A08, "555-01" + std::to_string(i))};
        if (i % 3 == 0) props.push_back(InSubnode(UnicodeProp(0x1000, std::string(300 + i, 'n'))));
        b.AddMessage(nid, kContacts, std::move(props));
        nids.push_back(nid);
    }
    std::vector<uint8_t> bytes = b.Build();
    const ST_LAYOUT& layout = b.Layout();
    ST_DAMAGED_STORE out;
    for (size_t i = 3; i < nids.size(); i += 11) {
        const ST_BLOCK_INFO* block = layout.Block(layout.Node(nids[i])->bidData);
        if (block == nullptr || block->size < 16) continue;
        // Every other one loses its body: a stream that does not inflate, or no heap.
        ZeroRange(bytes, block->offset + (i % 2 ? 2 : 0), block->size / 2);
        ++out.damagedBlocks;
    }
    // Block B-tree searches that fail in several ways: ids gone from a leaf, a leaf that is no
    // B-tree page, and an intermediate page whose child leads back to the root.
    const std::vector<ST_PAGE_INFO> leaves = layout.Pages(true, 0);
    if (leaves.size() > 4) {
        DropLeafEntries(bytes, variant, leaves[leaves.size() / 2].offset, 3);
        ZeroRange(bytes, leaves[leaves.size() / 4].offset, variant == EVariant::FourK ? 4096 : 512);
    }
    const std::vector<ST_PAGE_INFO> above = layout.Pages(true, 1);
    const std::vector<ST_PAGE_INFO> roots = layout.Pages(true, 2);
    if (above.size() > 1 && roots.size() == 1) RedirectChild(bytes, variant, above.back().offset, 1, roots[0].offset);
    out.path = testsupport::WriteScratchFile(name, bytes);
    return out;
}

// The listings' rows and cards and the damage tally of a reader that reads ahead or not.
std::string ListFolders(const std::string& path, bool readAhead) {
    COrbitexPstParser reader(testsupport::ScratchDir() + "/read-ahead-work/");
    if (!reader.OpenSourceFile(path)) return "cannot open";
    reader.NodeDatabase().SetReadAhead(readAhead);
    recorders::ST_VIEWS views;
    views.Scan(reader, path);
    const HTREEITEM inbox = views.tree.Find(views.root, "Top of Personal Folders/Inbox");
    views.List(reader, inbox);
    std::string out;
    for (const ST_GRID_ROW& row : views.grid.rows) {
        out += FormatRowLine("Inbox", row) + " | colours";
        for (const ST_GRID_CELL& cell : row.cells)
            out += " " + std::to_string(cell.textColour.value_or(1u << 24)) + "/" + std::to_string(cell.background.value_or(1u << 24));
        out += "\n";
    }
    for (const ST_PLANNER_ENTRY& entry : views.planner.entries) out += "planner: " + entry.text + "\n";
    views.List(reader, views.tree.Find(views.root, "Top of Personal Folders/Contacts"));
    for (const std::string& card : views.cards.cards) out += "card: " + card + "\n";
    return out + reader.Damage().Lines();
}

TEST(ReadAhead, ADamagedFolderListsAsItDoesWithoutIt) {
    const struct {
        const char* name;
        EVariant variant;
        ECrypt crypt;
    } stores[] = {{"4k.ost", EVariant::FourK, ECrypt::None},
                  {"unicode.pst", EVariant::Unicode, ECrypt::Permute},
                  {"ansi.pst", EVariant::Ansi, ECrypt::Cyclic}};
    for (const auto& s : stores) {
        const ST_DAMAGED_STORE store = DamagedStore(s.variant, s.crypt, std::string("read-ahead-") + s.name);
        ASSERT_GT(store.damagedBlocks, 8u) << s.name;
        const std::string without = ListFolders(store.path, false);
        EXPECT_EQ(ListFolders(store.path, true), without) << s.name;
        EXPECT_NE(without.find("row: "), std::string::npos) << s.name;
        EXPECT_NE(without.find("card: "), std::string::npos) << s.name;
        EXPECT_NE(without.find("planner: "), std::string::npos) << s.name;
        EXPECT_NE(without.find("| from Ann <ann@example.com> |"), std::string::npos) << s.name;   // repaired
        EXPECT_NE(without.find("importance " + std::to_string(ROW_IMAGE_HIGH_IMPORTANCE) + " "), std::string::npos) << s.name;
        for (const char* reason : {"no heap signature", "block not found", "page type wrong", "repeated page skipped"})
            EXPECT_NE(without.find(reason), std::string::npos) << s.name << ": " << reason;
        if (s.variant == EVariant::FourK) {
            EXPECT_NE(without.find("inflate failed"), std::string::npos);
        }
    }
}

// A listing stopped part-way ends its walk while the items ahead are being read and planned;
// the next listing of the same reader gives the rows that one without reading ahead gives.
TEST(ReadAhead, AListingStoppedPartWayLeavesTheNextOneWhole) {
    const ST_DAMAGED_STORE store = DamagedStore(EVariant::Unicode, ECrypt::Permute, "read-ahead-stopped.pst");
    const auto inboxRows = [&](bool readAhead, size_t stopAt) {
        COrbitexPstParser reader(testsupport::ScratchDir() + "/read-ahead-work/");
        EXPECT_TRUE(reader.OpenSourceFile(store.path));
        reader.NodeDatabase().SetReadAhead(readAhead);
        recorders::ST_VIEWS views;
        views.Scan(reader, store.path);
        const HTREEITEM inbox = views.tree.Find(views.root, "Top of Personal Folders/Inbox");
        recorders::ST_PUMP pump{0, stopAt};
        reader.SetPump(&recorders::ST_PUMP::Poll, &pump);
        std::vector<std::string> lists;
        for (int listing = 0; listing < 2; ++listing) {
            views.List(reader, inbox);
            std::string rows;
            for (const ST_GRID_ROW& row : views.grid.rows) rows += FormatRowLine("Inbox", row) + "\n";
            lists.push_back(rows);
            pump.stopAt = 0;
        }
        return lists;
    };
    const std::vector<std::string> whole = inboxRows(false, 0);
    const std::vector<std::string> stopped = inboxRows(true, 20);
    EXPECT_LT(stopped[0].size(), whole[0].size() / 2);
    EXPECT_EQ(stopped[1], whole[0]);
}

} // namespace
