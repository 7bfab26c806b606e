// The damage tally: on damaged builder stores, the reason each give-up records, with the
// file offset where it happened. Results are those of the reader without the tally.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "store/OrbitexPstParser.h"
#include "store/ndb/Endian.h"
#include "store/ports/ItemGrid.h"
#include "store/ports/PreviewView.h"
#include "testkit/BuilderBytes.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"

using namespace ov;
using namespace pstbuild;

namespace {

constexpr uint32_t NID_TOP = 0x8022, NID_INBOX = 0x8042;
constexpr uint32_t kRawNode = 0x200061;   // an internal node: raw data, no property context

std::string WorkFolder() { return testsupport::ScratchDir() + "/damage-work/"; }

uint32_t MessageNid(uint32_t index) { return 0x200004 + 0x20 * index; }

std::vector<ST_PROP> Mail(const std::string& subject) {
    return {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, subject), UnicodeProp(0x0C1A, "Ann Lee")};
}

// A Unicode store without encoding with a deep node B-tree (two entries a page).
CPstBuilder DeepStore(unsigned messages = 12) {
    ST_BUILD_OPTIONS options;
    options.maxPageEntries = 2;
    CPstBuilder b(options);
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", messages);
    for (uint32_t i = 1; i <= messages; ++i) b.AddMessage(MessageNid(i), NID_INBOX, Mail("mail " + std::to_string(i)));
    return b;
}

struct CReader {
    explicit CReader(const std::vector<uint8_t>& bytes, const std::string& name) {
        path = testsupport::WriteScratchFile(name, bytes);
        opened = reader.OpenSourceFile(path);
    }
    std::vector<std::string> InboxSubjects(bool advanced = false) {
        views.Scan(reader, path, advanced);
        views.grid.RemoveAll();
        views.List(reader, views.tree.Find(views.root, "Top of Personal Folders/Inbox"));
        std::vector<std::string> subjects;
        for (const ST_GRID_ROW& row : views.grid.rows) subjects.push_back(row.cells[GRID_COL_SUBJECT].text);
        return subjects;
    }
    std::string path;
    COrbitexPstParser reader{WorkFolder()};
    recorders::ST_VIEWS views;
    bool opened = false;
};

} // namespace

TEST(DamageTally, ASoundStoreRecordsNothing) {
    CPstBuilder b = DeepStore();
    CReader r(b.Build(), "sound.pst");
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.InboxSubjects().size(), 12u);
    EXPECT_EQ(r.reader.Damage().Total(), 0u) << r.reader.Damage().Lines();
}

TEST(DamageTally, AWrongPageTypeIsCountedAtThePage) {
    CPstBuilder b = DeepStore();
    std::vector<uint8_t> bytes = b.Build();
    const ST_PAGE_INFO leaf = b.Layout().Pages(false, 0).back();
    bytes[leaf.offset + b.Format().PageTrailerOffset()] = 0x80;   // an NBT leaf that says BBT
    CReader r(bytes, "page_type.pst");
    r.InboxSubjects();
    EXPECT_GE(r.reader.Damage().Count(EDamage::PageTypeWrong), 1u);
    EXPECT_EQ(r.reader.Damage().Entry(EDamage::PageTypeWrong).lastOffset, leaf.offset);
}

TEST(DamageTally, AChildAtItsParentsLevelIsCounted) {
    CPstBuilder b = DeepStore(24);
    std::vector<uint8_t> bytes = b.Build();
    const std::vector<ST_PAGE_INFO> level1 = b.Layout().Pages(false, 1);
    ASSERT_GE(level1.size(), 2u);
    RedirectChild(bytes, EVariant::Unicode, level1[0].offset, 0, level1[1].offset);
    CReader r(bytes, "child_level.pst");
    r.InboxSubjects();
    EXPECT_GE(r.reader.Damage().Count(EDamage::ChildNotBelowParent), 1u);
    EXPECT_EQ(r.reader.Damage().Entry(EDamage::ChildNotBelowParent).lastOffset, level1[1].offset);
}

TEST(DamageTally, APageNamedTwiceIsReadOnceAndCounted) {
    CPstBuilder b = DeepStore(24);
    std::vector<uint8_t> bytes = b.Build();
    const std::vector<ST_PAGE_INFO> level0 = b.Layout().Pages(false, 0);
    const std::vector<ST_PAGE_INFO> level1 = b.Layout().Pages(false, 1);
    ASSERT_GE(level0.size(), 2u);
    RedirectChild(bytes, EVariant::Unicode, level1[0].offset, 1, level0[0].offset);   // [L0, L0]
    CReader r(bytes, "page_twice.pst");
    r.InboxSubjects();
    EXPECT_GE(r.reader.Damage().Count(EDamage::RepeatedPageSkipped), 1u);
    EXPECT_EQ(r.reader.Damage().Entry(EDamage::RepeatedPageSkipped).lastOffset, level0[0].offset);
}

// A block look-up goes down the block B-tree one page a level: a child that leads back up or
// sideways ends that look-up at the page, counted, and the others still find their blocks.
TEST(DamageTally, ABlockTreeSearchThatLeadsBackOrSidewaysEndsAtThePage) {
    struct Case {
        const char* name;
        EDamage reason;
        bool toRoot;   // else to the next page of the same level
    };
    for (const Case& c : {Case{"bbt_cycle.pst", EDamage::RepeatedPageSkipped, true},
                          Case{"bbt_sideways.pst", EDamage::ChildNotBelowParent, false}}) {
        SCOPED_TRACE(c.name);
        CPstBuilder b = DeepStore(24);
        std::vector<uint8_t> bytes = b.Build();
        const std::vector<ST_PAGE_INFO> level1 = b.Layout().Pages(true, 1);
        ASSERT_GE(level1.size(), 3u);
        const uint64_t from = level1[level1.size() - 2].offset;   // the message blocks, written last
        const uint64_t target = c.toRoot ? b.Layout().bbtRoot : level1.back().offset;
        RedirectChild(bytes, EVariant::Unicode, from, 0, target);
        CReader r(bytes, c.name);
        const std::vector<std::string> subjects = r.InboxSubjects();
        EXPECT_LT(subjects.size(), 24u);
        EXPECT_FALSE(subjects.empty());
        EXPECT_GE(r.reader.Damage().Count(c.reason), 1u);
        EXPECT_EQ(r.reader.Damage().Entry(c.reason).lastOffset, target);
    }
}

TEST(DamageTally, AMissingBlockIsCounted) {
    CPstBuilder b = DeepStore(2);
    CReader r(b.Build(), "missing_block.pst");
    ST_PROPERTY_LIST props;
    r.reader.LoadNodeProperties(0xDEAD0, props, ST_SUBNODE_LIST(), nullptr);
    EXPECT_TRUE(props.Empty());
    EXPECT_EQ(r.reader.Damage().Count(EDamage::BlockNotFound), 1u);
    bool atALeaf = false;   // the block B-tree leaf where the search ended
    for (const ST_PAGE_INFO& leaf : b.Layout().Pages(true, 0))
        atALeaf = atALeaf || leaf.offset == r.reader.Damage().Entry(EDamage::BlockNotFound).lastOffset;
    EXPECT_TRUE(atALeaf);
}

TEST(DamageTally, ABlockBeyondTheEndOfTheFileIsCounted) {
    CPstBuilder b = DeepStore(2);
    std::vector<uint8_t> bytes = b.Build();
    // The block B-tree entry of message 1's data block names an offset past the end.
    const uint64_t bid = b.Layout().Node(MessageNid(1))->bidData;
    bool patched = false;
    for (const ST_PAGE_INFO& bbtLeaf : b.Layout().Pages(true, 0)) {
        for (uint64_t at = bbtLeaf.offset; at + 24 <= bbtLeaf.offset + 488 && !patched; at += 24) {
            if (ReadLe64(bytes.data() + at) != bid) continue;
            PutLe64(bytes.data() + at + 8, uint64_t(1) << 40);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    CReader r(bytes, "block_outside.pst");
    EXPECT_EQ(r.InboxSubjects(), std::vector<std::string>{"mail 2"});
    EXPECT_GE(r.reader.Damage().Count(EDamage::BlockOutsideFile), 1u);
    EXPECT_EQ(r.reader.Damage().Entry(EDamage::BlockOutsideFile).lastOffset, uint64_t(1) << 40);
}

TEST(DamageTally, ANodeWithoutAHeapIsCounted) {
    CPstBuilder b = DeepStore(1);
    b.AddNode(kRawNode, NID_ROOT_FOLDER, RawData(std::vector<uint8_t>(100, 0x55)));
    CReader r(b.Build(), "no_heap.pst");
    ST_PROPERTY_LIST props;
    r.reader.LoadNodeProperties(b.Layout().Node(kRawNode)->bidData, props, ST_SUBNODE_LIST(), nullptr);
    EXPECT_TRUE(props.Empty());
    EXPECT_EQ(r.reader.Damage().Count(EDamage::NoHeapSignature), 1u);
    EXPECT_EQ(r.reader.Damage().Entry(EDamage::NoHeapSignature).lastOffset,
              b.Layout().Block(b.Layout().Node(kRawNode)->bidData)->offset);
}

TEST(DamageTally, AHeapIdOutsideItsHeapIsCounted) {
    CPstBuilder b = DeepStore(1);
    std::vector<uint8_t> bytes = b.Build();
    // The subject record (0x0037, PT_UNICODE) of message 1 names allocation 63.
    const ST_BLOCK_INFO* block = b.Layout().Block(b.Layout().Node(MessageNid(1))->bidData);
    bool patched = false;
    for (uint64_t at = block->offset; at + 8 <= block->offset + block->size && !patched; ++at) {
        if (ReadLe16(bytes.data() + at) != 0x0037 || ReadLe16(bytes.data() + at + 2) != 0x001F) continue;
        PutLe32(bytes.data() + at + 4, 63u << 5);
        patched = true;
    }
    ASSERT_TRUE(patched);
    CReader r(bytes, "hid_outside.pst");
    uint64_t bidData = 0, bidSub = 0;
    ASSERT_TRUE(r.reader.FindNode(MessageNid(1), bidData, bidSub));
    ST_PROPERTY_LIST props;
    r.reader.LoadNodeProperties(bidData, props, ST_SUBNODE_LIST(), nullptr);
    EXPECT_EQ(props.GetString(0x0037), "");
    EXPECT_EQ(props.GetString(0x0C1A), "Ann Lee");
    EXPECT_EQ(r.reader.Damage().Count(EDamage::IndexOutOfRange), 1u);
    EXPECT_EQ(r.reader.Damage().Entry(EDamage::IndexOutOfRange).lastOffset, block->offset);
}

TEST(DamageTally, ADataTreeThatRepeatsABlockIsCounted) {
    ST_BUILD_OPTIONS options;
    options.maxDataBlock = 100;
    CPstBuilder b(options);
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddNode(kRawNode, NID_ROOT_FOLDER, RawData(std::vector<uint8_t>(300, 0x33)));   // an XBLOCK of three
    std::vector<uint8_t> bytes = b.Build();
    const ST_BLOCK_INFO* xblock = b.Layout().Block(b.Layout().Node(kRawNode)->bidData);
    ASSERT_TRUE(xblock->internal);
    PutLe64(bytes.data() + xblock->offset + 8 + 8, ReadLe64(bytes.data() + xblock->offset + 8));   // [D1, D1, D3]
    CReader r(bytes, "repeated_block.pst");
    CMemorySink out;
    r.reader.ReadDataTree(xblock->bid, out);
    EXPECT_EQ(out.data.size(), 200u);
    EXPECT_EQ(r.reader.Damage().Count(EDamage::RepeatedBlockSkipped), 1u);
    EXPECT_EQ(r.reader.Damage().Entry(EDamage::RepeatedBlockSkipped).lastOffset, xblock->offset);
}

namespace {
// A reader whose listing throws for one message.
class CThrowingReader : public COrbitexPstParser {
public:
    using COrbitexPstParser::COrbitexPstParser;
    void ProcessItem(uint64_t bidData, uint64_t nid, uint64_t bidSub, int lostFlag) override {
        if (nid == throwFor) throw std::runtime_error("unreadable message");
        COrbitexPstParser::ProcessItem(bidData, nid, bidSub, lostFlag);
    }
    uint64_t throwFor = 0;
};
} // namespace

TEST(DamageTally, AnItemWhoseListingThrowsIsSkippedAndCounted) {
    CPstBuilder b = DeepStore(3);
    const std::string path = testsupport::WriteScratchFile("throwing.pst", b.Build());
    CThrowingReader reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    recorders::ST_VIEWS views;
    views.Scan(reader, path, false);
    reader.throwFor = MessageNid(2);
    views.List(reader, views.tree.Find(views.root, "Top of Personal Folders/Inbox"));
    std::vector<std::string> subjects;
    for (const ST_GRID_ROW& row : views.grid.rows) subjects.push_back(row.cells[GRID_COL_SUBJECT].text);
    EXPECT_EQ(subjects, (std::vector<std::string>{"mail 1", "mail 3"}));
    EXPECT_EQ(reader.Damage().Count(EDamage::ItemListingFailed), 1u);
    EXPECT_EQ(reader.Damage().Entry(EDamage::ItemListingFailed).lastOffset, b.Layout().Node(MessageNid(2))->bidData);
}

TEST(DamageTally, LinesNameEachReasonWithItsCountAndLastOffset) {
    CDamageTally tally;
    tally.Record(EDamage::BlockNotFound, 0x1000);
    tally.Record(EDamage::BlockNotFound, 0x1234);
    tally.Record(EDamage::InflateFailed, 0x200);
    EXPECT_EQ(tally.Lines(), "damage: block not found: 2, last offset 0x1234\n"
                             "damage: inflate failed: 1, last offset 0x200\n");
    EXPECT_EQ(tally.Total(), 3u);
}

namespace {
// A preview whose page display fails, as a broken shell control might.
class CFailingPreview final : public IPreviewView {
public:
    void ShowPage(const std::string&) override { throw std::runtime_error("control gone"); }
    void ShowPreviewDocument(const std::string&) override {}
    void ShowPreviewText(const std::string&) override {}
    void SetAttachmentList(const std::vector<std::string>&) override {}
    void SetToText(const std::string&) override {}
    void SetChildText(const std::string&) override {}
};
} // namespace

TEST(DamageTally, AnItemWhoseRenderingThrowsGivesNoFileAndIsCounted) {
    CPstBuilder b = DeepStore(1);
    CReader r(b.Build(), "render_throws.pst");
    ASSERT_TRUE(r.opened);
    CFailingPreview preview;
    r.reader.SetPreviewView(&preview);
    const ST_NODE_INFO* node = b.Layout().Node(MessageNid(1));
    const ST_ITEM_LOCATOR item{node->nid, node->bidData, node->bidSub};
    std::string path = "left over";
    EXPECT_EQ(r.reader.RenderItem(path, 0, &item), "");
    EXPECT_EQ(r.reader.Damage().Count(EDamage::RenderFailed), 1u);
    EXPECT_EQ(r.reader.Damage().Entry(EDamage::RenderFailed).lastOffset, node->bidData);
    r.reader.SetPreviewView(nullptr);
}
