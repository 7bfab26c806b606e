// Advanced mode: the six scan steps, the rebuilt folder tree with its orphan folders, the
// listing of lost or deleted messages, and damaged stores recovered through them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/PstBuilder.h"
#include "platform/TempFolder.h"
#include "store/ndb/Endian.h"
#include "store/OrbitexPstParser.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"
#include "store/folders/FolderList.h"
#include "store/ports/ItemGrid.h"

using namespace ov;

namespace {

using namespace pstbuild;
using recorders::ST_VIEWS;

// Every CAdvancedRun builds its reader on this folder.
std::string WorkFolder() { return testsupport::ScratchDir() + "/advanced-work/"; }

constexpr uint32_t NID_TOP = 0x8022, NID_INBOX = 0x8042, NID_EMPTY = 0x80E2, NID_ARCHIVE = 0x8102;
// The text colour expected on the From cell of rows for lost or deleted messages.
constexpr uint32_t kRed = MakeRgb(255, 0, 0);

// A minimal message: message class, subject and, under tag 0x0C1A, a sender name.
std::vector<ST_PROP> Mail(const std::string& subject) {
    return {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, subject), UnicodeProp(0x0C1A, "Ann Lee")};
}

// For example, index 1 gives 0x200024 and index 4 gives 0x200084. Tests use the same index to find
// a node's layout again.
uint32_t MessageNid(uint32_t index) { return 0x200004 + 0x20 * index; }

// A pump that asks to stop once the step line shows a given text (and from then on).
struct ST_STEP_STOP {
    // Must be set before Poll is called, since Poll dereferences it without a check.
    const recorders::CStatusLine* stepText = nullptr;
    std::string stopAt;
    bool stopped = false;
    size_t pollsInStep = 0;
    // For example, with stopAfterPolls at 4, the fifth poll made while stopAt is shown starts the
    // stop. With 0, the first such poll does.
    size_t stopAfterPolls = 0;   // polls allowed within the step before the stop
    static bool Poll(void* context) {
        ST_STEP_STOP& s = *static_cast<ST_STEP_STOP*>(context);
        // Polls are counted only while the step line shows stopAt. Once stopped set, it stays set,
        // so every later poll keeps asking to stop.
        if (!s.stopped && s.stepText->text == s.stopAt && ++s.pollsInStep > s.stopAfterPolls) s.stopped = true;
        return s.stopped;
    }
};

// One reader on one store file with the views of the main window attached.
struct CAdvancedRun {
    // The result of the open is kept rather than asserted, so each test decides whether a failed
    // open matters. The views are attached even when the open fails.
    explicit CAdvancedRun(const std::string& storePath) : path(storePath) {
        opened = reader.OpenSourceFile(path);
        views.Attach(reader, path);
    }
    // The same reader can be scanned more than once. Several tests rely on this to run a standard
    // scan and then an advanced one.
    void Scan(bool advanced) { reader.ScanStore(&views.tree, advanced); }
    // Each folder below the root in tree order, as "/"-joined names.
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (HTREEITEM item : views.tree.Descendants(views.root)) paths.push_back(views.tree.Path(item));
        return paths;
    }
    // Returns 0 when no item has that path, and tests compare against 0u.
    HTREEITEM Item(const std::string& folderPath) { return views.tree.Find(views.root, folderPath); }
    // The rows of the folder at folderPath.
    std::vector<ST_GRID_ROW> Rows(const std::string& folderPath) {
        // The grid is emptied first, so a path with no item gives no rows instead of the previous
        // folder's rows.
        views.grid.RemoveAll();
        const HTREEITEM item = Item(folderPath);
        if (item != 0) views.List(reader, item);
        return {views.grid.rows.begin(), views.grid.rows.end()};
    }
    // Subjects of the rows, a trailing " (lost)" on those marked lost or deleted.
    std::vector<std::string> Subjects(const std::string& folderPath) {
        std::vector<std::string> subjects;
        for (const ST_GRID_ROW& row : Rows(folderPath))
            subjects.push_back(row.cells[GRID_COL_SUBJECT].text +
                               (row.cells[GRID_COL_LOST].text.empty() ? "" : " (lost)"));
        return subjects;
    }
    // Every folder of the tree listed: data block id of each row, over the whole tree; counts
    // the rows marked lost or deleted.
    std::multiset<uint64_t> AllListedBids() {
        // lostRows is reset on every call, so it counts only this walk.
        std::multiset<uint64_t> bids;
        lostRows = 0;
        for (HTREEITEM item : views.tree.Descendants(views.root)) {
            views.List(reader, item);
            for (const ST_GRID_ROW& row : views.grid.rows) {
                bids.insert(row.Locator().bidData);
                lostRows += row.cells[GRID_COL_LOST].text.empty() ? 0 : 1;
            }
        }
        return bids;
    }
    size_t lostRows = 0;

    std::string path;
    COrbitexPstParser reader{WorkFolder()};
    ST_VIEWS views;
    bool opened = false;
};

// Collapses only runs of equal neighbours. Status lines are set again and again within a step, so
// "A A B A" becomes "A B A".
std::vector<std::string> WithoutRepeats(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts)
        if (out.empty() || out.back() != t) out.push_back(t);
    return out;
}

// The store most tests start from: a top folder with an inbox of live, stale and deleted
// messages, an empty folder and an archive.
void FillStandardStore(CPstBuilder& b) {
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", 2);
    b.AddFolder(NID_EMPTY, NID_TOP, "Empty", "IPF.Note", 0);
    b.AddFolder(NID_ARCHIVE, NID_TOP, "Archive", "IPF.Contact", 0);
    b.AddMessage(MessageNid(1), NID_INBOX, Mail("live one"));
    b.AddMessage(MessageNid(2), NID_INBOX, Mail("stale"), {}, ENodeState::Stale);
    b.AddMessage(MessageNid(3), NID_INBOX, Mail("live two"));
    b.AddMessage(MessageNid(4), NID_INBOX, Mail("deleted"), {}, ENodeState::Deleted);
}

std::string WriteStore(CPstBuilder& b, const std::string& name,
                       const std::function<void(std::vector<uint8_t>&)>& damage = {}) {
    // The damage callback, if any, changes the built bytes before they are written to the scratch
    // file.
    std::vector<uint8_t> bytes = b.Build();
    if (damage) damage(bytes);
    return testsupport::WriteScratchFile(name, bytes);
}

// ---- the steps -------------------------------------------------------------------------------

TEST(AdvancedScan, RunsTheSixStepsAndEmptiesTheLinesAtTheEnd) {
    CPstBuilder b;
    FillStandardStore(b);
    CAdvancedRun run(WriteStore(b, "steps.pst"));
    ASSERT_TRUE(run.opened);
    run.Scan(true);

    // The step line passes through all six steps and is then emptied.
    EXPECT_EQ(WithoutRepeats(run.views.stepText.history),
              (std::vector<std::string>{"Step 1 of 6...", "Step 2 of 6...", "Step 3 of 6...", "Step 4 of 6...",
                                        "Step 5 of 6...", "Step 6 of 6...", ""}));
    EXPECT_EQ(run.views.itemText.history,
              (std::vector<std::string>{"Searching lost Folder(s) and Item(s)...", ""}));
    const std::vector<std::string>& lines = run.views.folderText.history;
    const std::string firstFolderRecord = "Processing : 1 of ";
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(firstFolderRecord, 0) == 0; }),
              lines.end());

    // Folders come in name order, and "Deleted Items" is shown even though the builder added none.
    EXPECT_EQ(run.Paths(), (std::vector<std::string>{"Top of Personal Folders", "Top of Personal Folders/Archive",
                                                     "Top of Personal Folders/Deleted Items",
                                                     "Top of Personal Folders/Empty", "Top of Personal Folders/Inbox"}));
}

TEST(AdvancedScan, ASecondScanOnTheSameReaderShowsEachFolderOnce) {
    CPstBuilder b;
    FillStandardStore(b);
    // Parent 0x9F02 is no folder in this store, so advanced mode needs an orphan folder to hold
    // this message.
    b.AddMessage(MessageNid(9), 0x9F02, Mail("orphan"), {}, ENodeState::Deleted);
    CAdvancedRun run(WriteStore(b, "twice.pst"));
    run.Scan(false);
    run.Scan(true);
    const std::vector<std::string> paths = run.Paths();
    // Five standard folders plus the orphan root and "Orphan Folder_1".
    EXPECT_EQ(paths.size(), 7u);
    EXPECT_EQ(run.reader.Folders().Count(), 7u);
    // A second advanced scan must not add folders again, either to the tree or to the reader's
    // list.
    run.Scan(true);
    EXPECT_EQ(run.Paths(), paths);
    EXPECT_EQ(run.reader.Folders().Count(), 7u);
    // Messages the tree counts come first, then the ones found only by the scan.
    EXPECT_EQ(run.Subjects("Top of Personal Folders/Inbox"),
              (std::vector<std::string>{"live one", "live two", "stale (lost)", "deleted (lost)"}));
    EXPECT_EQ(run.Subjects("Orphan Folder(s)/Orphan Folder_1"), (std::vector<std::string>{"orphan (lost)"}));
}

TEST(AdvancedScan, StandardScanLeavesStepOneAndListsNoLostItems) {
    CPstBuilder b;
    FillStandardStore(b);
    CAdvancedRun run(WriteStore(b, "standard.pst"));
    run.Scan(false);
    // A standard scan never leaves Step 1, and it shows nothing on the item line.
    EXPECT_EQ(run.views.stepText.text, "Step 1 of 6...");
    EXPECT_TRUE(run.views.itemText.history.empty());
    EXPECT_EQ(run.Subjects("Top of Personal Folders/Inbox"), (std::vector<std::string>{"live one", "live two"}));
}

struct AdvancedVariant : ::testing::TestWithParam<EVariant> {};

TEST_P(AdvancedVariant, ListsTreeMessagesFirstThenLostOnesOnceInRed) {
    CPstBuilder b({GetParam(), ECrypt::Permute});
    FillStandardStore(b);
    // The copied page still holds the entries of the live and deleted messages, so each one is met
    // twice. Each must still be listed only once.
    CAdvancedRun run(WriteStore(b, "listing.pst", [&](std::vector<uint8_t>& bytes) {
        // An older copy of the leaf page at the end of the file: the scan meets every entry twice.
        const ST_NODE_INFO* deleted = b.Layout().Node(MessageNid(4));
        const unsigned pageSize = b.Format().pageSize;
        std::vector<uint8_t> copy(bytes.begin() + ptrdiff_t(deleted->leafPage),
                                  bytes.begin() + ptrdiff_t(deleted->leafPage + pageSize));
        bytes.insert(bytes.end(), copy.begin(), copy.end());
    }));
    run.Scan(true);

    const std::vector<ST_GRID_ROW> rows = run.Rows("Top of Personal Folders/Inbox");
    ASSERT_EQ(run.Subjects("Top of Personal Folders/Inbox"),
              (std::vector<std::string>{"live one", "live two", "stale (lost)", "deleted (lost)"}));
    // value_or(0) treats a cell with no colour as colour 0.
    EXPECT_FALSE(rows[0].cells[GRID_COL_FROM].textColour.value_or(0) == kRed);
    EXPECT_EQ(rows[3].cells[GRID_COL_FROM].textColour.value_or(0), kRed);
    EXPECT_EQ(rows[3].Locator().nid, MessageNid(4));
    // The lost row points at the deleted message's own data block, as laid out by the builder.
    EXPECT_EQ(rows[3].Locator().bidData, b.Layout().Node(MessageNid(4))->bidData);
    EXPECT_TRUE(run.Rows("Top of Personal Folders/Empty").empty()) << "no record of another folder is listed";
}

// A reader whose listing throws for one message.
class CThrowingReader : public COrbitexPstParser {
public:
    using COrbitexPstParser::COrbitexPstParser;
    // Throws for the chosen node id and passes every other message through to the base listing.
    void ProcessItem(uint64_t bidData, uint64_t nid, uint64_t bidSub, int lostFlag) override {
        if (nid == throwFor) throw std::runtime_error("unreadable message");
        COrbitexPstParser::ProcessItem(bidData, nid, bidSub, lostFlag);
    }
    // Set only after the scan, so the scan itself never throws.
    uint64_t throwFor = 0;
};

TEST(AdvancedScan, AMessageThatThrowsIsSkippedAndTheListingGoesOn) {
    CPstBuilder b;
    FillStandardStore(b);
    b.AddMessage(MessageNid(5), NID_INBOX, Mail("deleted too"), {}, ENodeState::Deleted);
    const std::string path = WriteStore(b, "throwing.pst");
    CThrowingReader reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    ST_VIEWS views;
    // An advanced scan, which is why the stale and deleted messages are in the listing at all.
    views.Scan(reader, path, true);
    reader.throwFor = MessageNid(4);
    views.List(reader, views.tree.Find(views.root, "Top of Personal Folders/Inbox"));
    std::vector<std::string> subjects;
    for (const ST_GRID_ROW& row : views.grid.rows) subjects.push_back(row.cells[GRID_COL_SUBJECT].text);
    // The deleted message is left out, and the listing goes on to the message after it.
    EXPECT_EQ(subjects, (std::vector<std::string>{"live one", "live two", "stale", "deleted too"}));
}

// ---- naming the folders the scan found ---------------------------------------------------------

TEST_P(AdvancedVariant, FoldersOfALostNodeTreeAreNamedFromTheirBlocks) {
    CPstBuilder b({GetParam(), ECrypt::Cyclic});
    b.AddMessageStore("Store");
    b.AddRootFolder("Root Folder");
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", 0);          // count 0, but messages: bold
    b.AddFolder(NID_EMPTY, NID_TOP, "Empty", "", 0);                  // no class: IPF.NOTE
    b.AddFolder(NID_ARCHIVE, NID_TOP, "People", "IPF.Contact", 0);
    b.AddFolder(0x80A2, 0x80A2, "Self", "IPF.Note", 3);               // its own parent: an orphan
    b.AddFolder(0x80C2, NID_TOP, "", "IPF.Note", 3);                  // no name: left out
    b.AddMessage(MessageNid(1), NID_INBOX, Mail("one"));
    b.AddMessage(MessageNid(2), NID_INBOX, Mail("two"), {}, ENodeState::Deleted);
    b.AddMessage(MessageNid(3), 0x80A2, Mail("three"));
    CAdvancedRun run(WriteStore(b, "zeroed-root.pst", [](std::vector<uint8_t>& bytes) {
        // Zeroing the node B-tree root leaves the standard walk nothing to show. Only the advanced
        // scan of the blocks finds the folders.
        ZeroNbtRoot(bytes, GetParam());
    }));
    ASSERT_TRUE(run.opened);

    run.Scan(false);
    EXPECT_TRUE(run.views.tree.Children(run.views.root).empty()) << "the node B-tree is lost";
    run.Scan(true);   // the shell's fallback: the same reader, again with the advanced flag

    // Folders are named from their own blocks: the unnamed one is left out, and the one that is
    // its own parent goes under the orphan root.
    EXPECT_EQ(run.Paths(), (std::vector<std::string>{"Orphan Folder(s)", "Orphan Folder(s)/Self", "Root Folder",
                                                     "Top of Personal Folders", "Top of Personal Folders/Deleted Items",
                                                     "Top of Personal Folders/Empty", "Top of Personal Folders/Inbox",
                                                     "Top of Personal Folders/People"}));
    // Bold although the folder's count is 0, because the scan found messages in it.
    EXPECT_TRUE(run.views.tree.Node(run.Item("Top of Personal Folders/Inbox")).bold);
    EXPECT_FALSE(run.views.tree.Node(run.Item("Top of Personal Folders/Empty")).bold);
    EXPECT_EQ(run.views.tree.GetItemImage(run.Item("Top of Personal Folders/Empty")), FOLDER_KIND_MAIL);
    EXPECT_EQ(run.views.tree.GetItemImage(run.Item("Top of Personal Folders/People")), FOLDER_KIND_CONTACTS);
    // The deleted message's entry lies beyond the counted ones of its leaf page.
    EXPECT_EQ(run.Subjects("Top of Personal Folders/Inbox"), (std::vector<std::string>{"one (lost)", "two (lost)"}));
    EXPECT_EQ(run.Subjects("Orphan Folder(s)/Self"), std::vector<std::string>{"three (lost)"});
    // The step line is emptied when the advanced scan ends.
    EXPECT_EQ(run.views.stepText.text, "");
}

INSTANTIATE_TEST_SUITE_P(Variants, AdvancedVariant,
                         ::testing::Values(EVariant::Ansi, EVariant::Unicode, EVariant::FourK),
                         [](const ::testing::TestParamInfo<EVariant>& variant) {
                             // Gives the instantiated tests readable names instead of parameter
                             // indexes.
                             return variant.param == EVariant::Ansi      ? std::string("Ansi")
                                    : variant.param == EVariant::Unicode ? std::string("Unicode")
                                                                         : std::string("FourK");
                         });

TEST(AdvancedScan, AFolderNodeIsNamedFromTheFirstCopyThatHasAName) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    // The same node id is added twice. The copy without a name comes first, so a folder named from
    // it would have no name.
    b.AddFolder(NID_INBOX, 0, "", "IPF.Note", 0);               // an older version without a name
    b.AddFolder(NID_INBOX, 0, "Inbox", "IPF.Note", 0);
    b.AddMessage(MessageNid(1), NID_INBOX, Mail("kept"));
    CAdvancedRun run(WriteStore(b, "two-versions.pst", [](std::vector<uint8_t>& bytes) {
        ZeroNbtRoot(bytes, EVariant::Unicode);
    }));
    run.Scan(true);
    // Besides the named inbox, the expected tree holds "Top Of Personal Folder" with "Deleted
    // Items", which the builder never added.
    EXPECT_EQ(run.Paths(), (std::vector<std::string>{"Inbox", "Top Of Personal Folder",
                                                     "Top Of Personal Folder/Deleted Items"}));
    EXPECT_EQ(run.Subjects("Inbox"), (std::vector<std::string>{"kept (lost)"}));
}

// ---- orphan folders ----------------------------------------------------------------------------

TEST(AdvancedScan, OneOrphanFolderPerMissingParentInScanOrder) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", 1);
    b.AddMessage(MessageNid(1), NID_INBOX, Mail("at home"));
    // Parent 0x9F02 first met through a block that is no heap, then through readable ones.
    b.AddNode(MessageNid(2), 0x9F02, RawData(std::vector<uint8_t>(40, 0x33)));
    b.AddMessage(MessageNid(3), 0x9F02, Mail("a1"));
    b.AddMessage(MessageNid(4), 0x9002, Mail("b1"));
    b.AddMessage(MessageNid(5), 0x9F02, Mail("a2"), {}, ENodeState::Deleted);
    b.AddMessage(MessageNid(6), 0x9002, Mail("b2"), {}, ENodeState::Stale);
    // Parent 0 gives no orphan folder. This message is expected in none of the listings below.
    b.AddMessage(MessageNid(7), 0, Mail("no parent"));
    b.AddNode(MessageNid(8), 0x9E02, RawData(std::vector<uint8_t>(40, 0x33)));   // no heap: no folder
    CAdvancedRun run(WriteStore(b, "orphans.pst"));
    run.Scan(true);

    const ST_FOLDER_LIST& folders = run.reader.Folders();
    // Node id 1 is the orphan root that advanced mode adds.
    const int root = folders.FindByNid(1), first = folders.FindByNid(0x9F02), second = folders.FindByNid(0x9002);
    ASSERT_GE(root, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(folders.displayNames[size_t(first)], "Orphan Folder_1");
    EXPECT_EQ(folders.displayNames[size_t(second)], "Orphan Folder_2");
    EXPECT_EQ(folders.FindByNid(0x9E02), -1);
    // Orphan folders hang from the orphan root, and the orphan root hangs from 0.
    EXPECT_EQ(folders.parentNids[size_t(first)], 1);
    EXPECT_EQ(folders.contentCounts[size_t(first)], 10u);
    EXPECT_EQ(folders.displayNames[size_t(root)], "Orphan Folder(s)");
    EXPECT_EQ(folders.parentNids[size_t(root)], 0);

    EXPECT_TRUE(run.views.tree.Node(run.Item("Orphan Folder(s)/Orphan Folder_1")).bold);
    EXPECT_FALSE(run.views.tree.Node(run.Item("Orphan Folder(s)")).bold);
    EXPECT_EQ(run.Subjects("Orphan Folder(s)/Orphan Folder_1"), (std::vector<std::string>{"a1", "a2 (lost)"}));
    EXPECT_EQ(run.Subjects("Orphan Folder(s)/Orphan Folder_2"), (std::vector<std::string>{"b1", "b2 (lost)"}));
    EXPECT_EQ(run.Subjects("Top of Personal Folders/Inbox"), (std::vector<std::string>{"at home"}));
}

// Folders that only reach each other, or only themselves, as parents never reach the top folder,
// so both modes place them under the orphan root.
TEST(AdvancedScan, FoldersOfAParentCycleAndTheirMessagesAreShownAsOrphansInBothModes) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", 1);
    b.AddMessage(MessageNid(1), NID_INBOX, Mail("at home"));
    b.AddFolder(0x9002, 0x9022, "Cycle A", "IPF.Note", 1);   // damaged: each the other's parent
    b.AddFolder(0x9022, 0x9002, "Cycle B", "IPF.Note", 1);
    b.AddFolder(0x9042, 0x9002, "Below A", "IPF.Note", 1);
    b.AddFolder(0x9062, 0x9062, "Self", "IPF.Note", 1);      // damaged: its own parent
    b.AddFolder(0x9082, 0x9062, "Below self", "IPF.Note", 1);
    b.AddMessage(MessageNid(5), 0x9002, Mail("in a"));
    b.AddMessage(MessageNid(6), 0x9022, Mail("in b"));
    b.AddMessage(MessageNid(7), 0x9042, Mail("below a"));
    b.AddMessage(MessageNid(8), 0x9F02, Mail("parent lost"));
    b.AddMessage(MessageNid(9), 0x9062, Mail("in self"));
    b.AddMessage(MessageNid(10), 0x9082, Mail("below self"));
    const std::string path = WriteStore(b, "parent-cycle.pst");
    for (const bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "advanced" : "standard");
        CAdvancedRun run(path);
        ASSERT_TRUE(run.opened);
        run.Scan(advanced);
        std::vector<std::string> orphans;
        for (const std::string& folder : run.Paths())
            if (folder.rfind("Orphan Folder(s)", 0) == 0) orphans.push_back(folder);
        std::vector<std::string> expected{"Orphan Folder(s)", "Orphan Folder(s)/Cycle A",
                                          "Orphan Folder(s)/Cycle A/Below A", "Orphan Folder(s)/Cycle B"};
        // Only advanced mode makes a folder for parent 0x9F02, which exists solely as a message's
        // parent node id.
        if (advanced) expected.push_back("Orphan Folder(s)/Orphan Folder_1");   // the missing parent 0x9F02
        expected.insert(expected.end(), {"Orphan Folder(s)/Self", "Orphan Folder(s)/Self/Below self"});
        EXPECT_EQ(orphans, expected);
        EXPECT_EQ(run.Subjects("Orphan Folder(s)/Cycle A"), (std::vector<std::string>{"in a"}));
        EXPECT_EQ(run.Subjects("Orphan Folder(s)/Cycle B"), (std::vector<std::string>{"in b"}));
        EXPECT_EQ(run.Subjects("Orphan Folder(s)/Cycle A/Below A"), (std::vector<std::string>{"below a"}));
        EXPECT_EQ(run.Subjects("Orphan Folder(s)/Self"), (std::vector<std::string>{"in self"}));
        EXPECT_EQ(run.Subjects("Orphan Folder(s)/Self/Below self"), (std::vector<std::string>{"below self"}));
        EXPECT_EQ(run.Subjects("Top of Personal Folders/Inbox"), (std::vector<std::string>{"at home"}));
        // The orphan root is added once: it is last in standard mode, and one before "Orphan
        // Folder_1" in advanced mode.
        EXPECT_EQ(run.reader.Folders().FindByNid(1), int(run.reader.Folders().Count()) - (advanced ? 2 : 1))
            << "one orphan root, shared with the orphan folders of advanced mode";
    }
}

// The store's root folder is its own parent in every store. When it has a name, the standard
// tree stays empty, as the node B-tree's walk shows it, and the shell turns to advanced mode:
// there the root folder and the folders below it are roots, as in a tree rebuilt from the scan.
TEST(AdvancedScan, AStoreWhoseRootFolderHasANameShowsItsFoldersInAdvancedMode) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder("Root Folder");
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", 1);
    b.AddMessage(MessageNid(1), NID_INBOX, Mail("at home"));
    CAdvancedRun run(WriteStore(b, "named-root.pst"));
    run.Scan(false);
    // The standard walk shows nothing for this store.
    EXPECT_TRUE(run.Paths().empty());
    run.Scan(true);
    // In advanced mode, "Root Folder" and "Top of Personal Folders" both stand at the top level.
    EXPECT_EQ(run.Paths(), (std::vector<std::string>{"Root Folder", "Top of Personal Folders",
                                                     "Top of Personal Folders/Deleted Items",
                                                     "Top of Personal Folders/Inbox"}));
    EXPECT_EQ(run.Subjects("Top of Personal Folders/Inbox"), std::vector<std::string>{"at home"});
}

TEST(AdvancedScan, NoOrphanRootWithoutOrphanFolders) {
    CPstBuilder b;
    FillStandardStore(b);
    // Parent 0 makes no orphan folder, so there is nothing for an orphan root to hold.
    b.AddMessage(MessageNid(9), 0, Mail("no parent"), {}, ENodeState::Deleted);
    CAdvancedRun run(WriteStore(b, "no-orphans.pst"));
    run.Scan(true);
    EXPECT_EQ(run.reader.Folders().FindByNid(1), -1);
    EXPECT_EQ(run.Item("Orphan Folder(s)"), 0u);
}

TEST(AdvancedScan, UnreadableMessageBlocksSkipOnlyTheirOwnRecord) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddMessage(MessageNid(1), 0x9F02, Mail("zeroed"));
    b.AddMessage(MessageNid(2), 0x9F02, Mail("far away"));
    b.AddMessage(MessageNid(3), 0x9F02, Mail("readable"));
    CAdvancedRun run(WriteStore(b, "unreadable.pst", [&](std::vector<uint8_t>& bytes) {
        const ST_LAYOUT& layout = b.Layout();
        // Zeroing 64 bytes at the start of message 1's data leaves a block the scan cannot read.
        ZeroRange(bytes, layout.DataOffset(MessageNid(1)), 64);
        // The block B-tree sends message 2 far beyond the end of the file.
        const uint64_t bid = layout.Node(MessageNid(2))->bidData;
        for (const ST_PAGE_INFO& page : layout.Pages(true, 0))
            for (unsigned k = 0; k < page.entries; ++k) {
                // Each entry holds the block id and, 8 bytes on, its file offset. The offset is
                // written little-endian, byte by byte.
                uint8_t* e = bytes.data() + page.offset + k * b.Format().btEntrySize;
                if (ReadLe64(e) != bid) continue;
                for (int i = 0; i < 8; ++i) e[8 + i] = uint8_t((0x7FFFFFFF000ull >> (8 * i)) & 0xFF);
                // The page's stamp is recomputed after the edit, so the page still reads as valid
                // and its changed offset is used.
                RestampPage(bytes, EVariant::Unicode, page.offset);
            }
    }));
    run.Scan(true);
    // Each message's parent is 0x9F02, so the only folders are the orphan root and one orphan
    // folder.
    EXPECT_EQ(run.Paths(), (std::vector<std::string>{"Orphan Folder(s)", "Orphan Folder(s)/Orphan Folder_1"}))
        << "a store with no folder to name shows the orphan folders and no standard folders";
    // Only the readable message is listed. The other two are skipped without stopping the listing.
    EXPECT_EQ(run.Subjects("Orphan Folder(s)/Orphan Folder_1"), (std::vector<std::string>{"readable"}));
}

TEST(AdvancedScan, NoFoldersAndNoMessagesLeaveTheRootItemAlone) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    CAdvancedRun run(WriteStore(b, "bare.pst"));
    run.Scan(true);
    // A bare store leaves the tree root without children and the reader with an empty folder list.
    EXPECT_TRUE(run.views.tree.Children(run.views.root).empty());
    EXPECT_EQ(run.reader.Folders().Count(), 0u);
}

// ---- stop requests -------------------------------------------------------------------------------

struct AdvancedStop : ::testing::TestWithParam<const char*> {};

TEST_P(AdvancedStop, StopsWhereTheStepSaysAndEmptiesTheLines) {
    const std::string stopStep = GetParam();
    CPstBuilder b;
    FillStandardStore(b);
    b.AddMessage(MessageNid(9), 0x9F02, Mail("orphan"), {}, ENodeState::Deleted);
    CAdvancedRun run(WriteStore(b, "stop.pst"));
    // Stops at the first poll made while the chosen step is shown.
    ST_STEP_STOP stop{&run.views.stepText, stopStep};
    run.reader.SetPump(&ST_STEP_STOP::Poll, &stop);
    run.Scan(true);
    const std::vector<std::string> steps = WithoutRepeats(run.views.stepText.history);
    const auto shown = [&](const char* step) { return std::find(steps.begin(), steps.end(), step) != steps.end(); };

    EXPECT_EQ(run.views.stepText.text, "");
    EXPECT_EQ(run.views.itemText.text, "");
    // Once Step 5 has begun, the rebuilt tree and Step 6 follow even after a stop.
    const bool rebuilt = stopStep == "Step 5 of 6...";
    EXPECT_EQ(shown("Step 2 of 6..."), stopStep != "Step 1 of 6...");
    EXPECT_EQ(shown("Step 3 of 6..."), stopStep != "Step 1 of 6..." && stopStep != "Step 2 of 6...");
    EXPECT_EQ(shown("Step 6 of 6..."), rebuilt) << "Step 6 runs once Step 5 has begun";
    if (rebuilt) return;
    // Without Step 5, the tree of Step 1 stands (nothing of it, when Step 1 itself stopped).
    const std::vector<std::string> paths = run.Paths();
    // Without the rebuild, no orphan root is added, even though the store has an orphan message.
    EXPECT_EQ(std::find(paths.begin(), paths.end(), "Orphan Folder(s)"), paths.end());
    if (stopStep != "Step 1 of 6...") {
        EXPECT_NE(run.Item("Top of Personal Folders/Inbox"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EachStep, AdvancedStop,
                         ::testing::Values("Step 1 of 6...", "Step 2 of 6...", "Step 3 of 6...", "Step 4 of 6...",
                                           "Step 5 of 6..."));

TEST(AdvancedScan, ItemsOfTheOldTreeListNothingAfterTheRebuild) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    // Six folders that are named but hold no messages, which gives Step 5 enough insertions to
    // stop partway.
    for (uint32_t i = 0; i < 6; ++i) b.AddFolder(0x9002 + 0x20 * i, NID_TOP, "Extra " + std::to_string(i), "", 1);
    CAdvancedRun run(WriteStore(b, "old-items.pst"));
    // Stop during the insertion of Step 5: part of the list is shown again, the rest is not.
    ST_STEP_STOP stop{&run.views.stepText, "Step 5 of 6...", false, 0, 4};
    run.reader.SetPump(&ST_STEP_STOP::Poll, &stop);
    run.Scan(false);
    const std::vector<HTREEITEM> stepOneItems = run.views.tree.Descendants(run.views.root);
    // The standard scan makes one tree item per folder. Each of them is checked below after the
    // rebuild.
    ASSERT_EQ(stepOneItems.size(), run.reader.Folders().Count());
    run.Scan(true);

    const ST_FOLDER_LIST& folders = run.reader.Folders();
    size_t shown = 0;
    // TVI_ROOT in treeItems marks a folder the rebuilt tree does not show.
    for (HTREEITEM item : folders.treeItems) shown += item != TVI_ROOT ? 1 : 0;
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, folders.Count()) << "the stop leaves folders out of the rebuilt tree";
    // Items from the first tree no longer map to any folder, and listing them gives no rows.
    for (HTREEITEM old : stepOneItems) {
        EXPECT_EQ(run.reader.FindFolderIndexByTreeItem(old), -1);
        run.views.grid.RemoveAll();
        run.views.List(run.reader, old);
        EXPECT_TRUE(run.views.grid.rows.empty());
    }
}

// ---- temporary files -------------------------------------------------------------------------------

std::set<std::string> TempFiles() {
    // The names in the system's temporary folder, "." and ".." included. This does not matter,
    // because only sets are compared.
    std::set<std::string> names;
    const std::string folder = platform::GetTempPath();
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

TEST(AdvancedScan, NoRecordListFileOutlivesTheReader) {
    CPstBuilder b;
    FillStandardStore(b);
    const std::string path = WriteStore(b, "temp-files.pst");
    // The work folder stays (and is made when first needed).
    const auto tempFiles = [] {
        std::set<std::string> names = TempFiles();
        // The work folder stays between scans, so it is removed from both sets.
        names.erase("tempjj32125");
        return names;
    };
    const std::set<std::string> before = tempFiles();
    {   // a finished scan: lists that fit their chunk in memory make no file at all
        CAdvancedRun run(path);
        run.Scan(true);
        EXPECT_EQ(tempFiles(), before);
    }
    {   // a stopped one
        CAdvancedRun run(path);
        ST_STEP_STOP stop{&run.views.stepText, "Step 2 of 6..."};
        run.reader.SetPump(&ST_STEP_STOP::Poll, &stop);
        run.Scan(true);
    }
    {   // one ended by an exception from the pump
        CAdvancedRun run(path);
        ST_STEP_STOP stop{&run.views.stepText, "Step 3 of 6..."};
        run.reader.SetPump(
            [](void* context) -> bool {
                if (ST_STEP_STOP::Poll(context)) throw std::runtime_error("window gone");
                return false;
            },
            &stop);
        EXPECT_THROW(run.Scan(true), std::runtime_error);
    }
    // After the finished, stopped and thrown scans, no file is left in the temporary folder.
    EXPECT_EQ(tempFiles(), before);
}

// ---- damaged stores -----------------------------------------------------------------------------

constexpr uint64_t kNoEnd = ~uint64_t(0);

// A message that the standard scan of the undamaged store lists, with the file ranges a
// recovery needs: its data block with the trailer, and the node B-tree leaf pages (live or
// old copies) that hold its entry.
struct ST_SHOWN_MESSAGE {
    // blockEnd includes the 16-byte trailer rounded up to 64 bytes. For example, cb = 100 gives
    // 116, which rounds to 128.
    uint64_t bidData = 0, blockStart = 0, blockEnd = 0;
    std::vector<uint64_t> entryPages;
};

// Unicode stores: leaf pages of the node B-tree that hold the entry (nid, bidData).
std::vector<uint64_t> LeafPagesWithEntry(const std::vector<uint8_t>& bytes, uint64_t nid, uint64_t bidData) {
    std::vector<uint64_t> pages;
    // Every 512-byte step of the file is checked, so old copies of pages are found as well as live
    // ones.
    for (size_t p = 0; p + 512 <= bytes.size(); p += 512) {
        const uint8_t* page = bytes.data() + p;
        // The two type bytes mark a node B-tree page, and a zero level byte marks a leaf.
        if (page[496] != 0x81 || page[497] != 0x81 || page[491] != 0) continue;
        // A leaf of this kind holds up to 15 entries of 32 bytes: the node id first, then the data
        // block id.
        for (size_t k = 0; k < 15; ++k)
            if (ReadLe64(page + 32 * k) == nid && ReadLe64(page + 32 * k + 8) == bidData) pages.push_back(p);
    }
    return pages;
}

std::vector<ST_SHOWN_MESSAGE> ShownMessages(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::vector<ST_SHOWN_MESSAGE> shown;
    CAdvancedRun run(path);
    // The standard scan of the undamaged store decides which messages are shown. Rows whose block
    // cannot be looked up are left out.
    run.Scan(false);
    for (HTREEITEM item : run.views.tree.Descendants(run.views.root)) {
        run.views.List(run.reader, item);
        for (const ST_GRID_ROW& row : run.views.grid.rows) {
            ST_SHOWN_MESSAGE m;
            m.bidData = row.Locator().bidData;
            uint64_t ib = 0;
            uint32_t cb = 0;
            if (!run.reader.LookupBlock(m.bidData, ib, cb)) continue;
            m.blockStart = ib;
            m.blockEnd = ib + (cb + 16 + 63) / 64 * 64;
            m.entryPages = LeafPagesWithEntry(bytes, row.Locator().nid, m.bidData);
            shown.push_back(m);
        }
    }
    return shown;
}

// True when the damage [lo, hi) leaves the message's block and one of its entries intact.
bool Survives(const ST_SHOWN_MESSAGE& m, uint64_t lo, uint64_t hi) {
    // A range is intact when it ends at or before lo, or starts at or after hi. With lo = hi = 0,
    // every range is intact.
    const auto intact = [&](uint64_t start, uint64_t end) { return end <= lo || start >= hi; };
    if (!intact(m.blockStart, m.blockEnd)) return false;
    for (uint64_t page : m.entryPages)
        if (intact(page, page + 512)) return true;
    return false;
}

struct ST_DAMAGE {
    const char* name;
    // Damages the bytes; gives the destroyed range [lo, hi), empty when no message data is lost.
    std::function<void(std::vector<uint8_t>&, uint64_t& lo, uint64_t& hi)> apply;
    // Rows marked lost: all (the node B-tree lists none of the messages), some (it lists
    // only part of them), or any number.
    enum class ELost { All, Some, Any } lost;
};

const std::vector<ST_DAMAGE> kDamages = {
    {"zeroed node B-tree root",
     [](std::vector<uint8_t>& b, uint64_t& lo, uint64_t& hi) {
         ZeroNbtRoot(b, EVariant::Unicode);
         lo = hi = 0;
     },
     ST_DAMAGE::ELost::All},
    {"1 MiB zeroed in the middle",
     [](std::vector<uint8_t>& b, uint64_t& lo, uint64_t& hi) {
         // The middle of the file, rounded down to a page start, followed by 1 MiB of zeros.
         lo = b.size() / 2 / 512 * 512;
         hi = lo + (1u << 20);
         ZeroRange(b, lo, hi - lo);
     },
     ST_DAMAGE::ELost::Any},
    {"cut short",
     [](std::vector<uint8_t>& b, uint64_t& lo, uint64_t& hi) {
         // The cut falls 100 bytes into a page at about three fifths of the file.
         lo = b.size() * 3 / 5 / 512 * 512 + 100;
         hi = kNoEnd;
         CutFile(b, lo);
     },
     ST_DAMAGE::ELost::Any},
    {"stale entries in the leaf pages",
     [](std::vector<uint8_t>& b, uint64_t& lo, uint64_t& hi) {
         for (size_t p = 0; p + 512 <= b.size(); p += 512) {
             const uint8_t* page = b.data() + p;
             // Only leaf pages of the node B-tree with more than two entries are changed.
             if (page[496] == 0x81 && page[497] == 0x81 && page[491] == 0 && page[488] > 2)
                 DropLeafEntries(b, EVariant::Unicode, p, 2);
         }
         lo = hi = 0;
     },
     ST_DAMAGE::ELost::Some},
};

// Damages a copy of the store at path in every way above and checks that an advanced scan
// lists every message whose data survived; returns "damage: listed/survivors/shown" lines.
std::string CheckRecovery(const std::string& path, const std::string& label,
                          const std::vector<ST_DAMAGE>& damages = kDamages) {
    std::vector<uint8_t> original;
    // The callback only copies the bytes, so the store at path is read and not changed.
    EXPECT_TRUE(EditFile(path, [&](std::vector<uint8_t>& b) { original = b; }));
    const std::vector<ST_SHOWN_MESSAGE> shown = ShownMessages(path, original);
    EXPECT_FALSE(shown.empty());
    std::string report;
    for (const ST_DAMAGE& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each damage starts again from the undamaged bytes.
        std::vector<uint8_t> bytes = original;
        uint64_t lo = 0, hi = 0;
        damage.apply(bytes, lo, hi);
        CAdvancedRun run(testsupport::WriteScratchFile(label + "-damaged.pst", bytes));
        EXPECT_TRUE(run.opened);
        run.Scan(true);
        const std::multiset<uint64_t> listed = run.AllListedBids();
        size_t survivors = 0, recovered = 0;
        for (const ST_SHOWN_MESSAGE& m : shown) {
            if (!Survives(m, lo, hi)) continue;
            ++survivors;
            // Each surviving message must be listed exactly once, not just found.
            EXPECT_EQ(listed.count(m.bidData), 1u) << "bidData " << m.bidData;
            recovered += listed.count(m.bidData) != 0;
        }
        size_t shownRecovered = 0;
        // This counts every shown message listed again, including those the damaged range touched.
        // It is only reported, not checked.
        for (const ST_SHOWN_MESSAGE& m : shown) shownRecovered += listed.count(m.bidData) != 0;
        report += std::string(damage.name) + ": " + std::to_string(shownRecovered) + " of " +
                  std::to_string(shown.size()) + " recovered (" + std::to_string(survivors) + " survived), " +
                  std::to_string(listed.size()) + " rows, " + std::to_string(run.lostRows) + " marked lost; ";
        EXPECT_EQ(recovered, survivors);
        // Any places no limit on the number of lost rows.
        if (damage.lost == ST_DAMAGE::ELost::All) {
            EXPECT_EQ(run.lostRows, listed.size());
        } else if (damage.lost == ST_DAMAGE::ELost::Some) {
            EXPECT_GT(run.lostRows, 0u);
            EXPECT_LT(run.lostRows, listed.size());
        }
    }
    return report;
}

TEST(AdvancedRecovery, DamagedBuiltStoresRecoverTheMessagesThatSurvive) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    const std::string body(3000, 'x');
    for (uint32_t f = 0; f < 4; ++f) {
        const uint32_t folderNid = 0x9002 + 0x20 * f;
        b.AddFolder(folderNid, NID_TOP, "Folder " + std::to_string(f), "IPF.Note", 100);
        for (uint32_t i = 0; i < 100; ++i) {
            std::vector<ST_PROP> props = Mail("Message " + std::to_string(f) + "." + std::to_string(i));
            props.push_back(UnicodeProp(0x1000, body));
            b.AddMessage(MessageNid(100 * f + i + 1), folderNid, props);
        }
    }
    const std::string path = WriteStore(b, "recovery-built.pst");
    ASSERT_GT(b.Layout().fileSize, 2u << 20);
    // The builder writes the B-trees last: a cut in the middle of the file leaves no node
    // entry, so one more cut goes through the leaf pages of the node B-tree.
    std::vector<ST_DAMAGE> damages = kDamages;
    const std::vector<ST_PAGE_INFO> leaves = b.Layout().Pages(false, 0);
    ASSERT_GT(leaves.size(), 4u);
    // The cut falls right after the middle leaf page, so some node entries are left and others are
    // gone.
    const uint64_t cut = leaves[leaves.size() / 2].offset + 512;
    damages.push_back({"cut in the node B-tree",
                       [cut](std::vector<uint8_t>& bytes, uint64_t& lo, uint64_t& hi) {
                           lo = cut;
                           hi = kNoEnd;
                           CutFile(bytes, cut);
                       },
                       ST_DAMAGE::ELost::Any});
    // The report is written as a test property, so the counts show up in the test output.
    RecordProperty("recovered", CheckRecovery(path, "built", damages));
}

TEST(AdvancedRecovery, DamagedSampleStoreRecoversItsMessages) {
    OV_REQUIRE_CORPUS();
    std::vector<uint8_t> bytes;
    // Only the bytes are taken from the sample, and all damage is done to a scratch copy.
    ASSERT_TRUE(EditFile(testsupport::CorpusFile("enron.pst"), [&](std::vector<uint8_t>& b) { bytes = b; }));
    const std::string path = testsupport::WriteScratchFile("enron-copy.pst", bytes);
    RecordProperty("recovered", CheckRecovery(path, "enron"));
}

} // namespace

TEST(AdvancedScan, BothRootsZeroedRecoversFoldersAndMessagesFromTheScanAlone) {
    CPstBuilder b({EVariant::Unicode, ECrypt::Permute});
    b.AddMessageStore("Store");
    // Parent 0: this folder hangs from no other folder.
    b.AddFolder(NID_INBOX, 0, "Inbox", "IPF.Note", 2);
    b.AddMessage(MessageNid(1), NID_INBOX, Mail("first"));
    b.AddMessage(MessageNid(2), NID_INBOX, Mail("second"));
    CAdvancedRun run(WriteStore(b, "no-roots.pst", [](std::vector<uint8_t>& bytes) {
        ZeroNbtRoot(bytes, EVariant::Unicode);
        ZeroBbtRoot(bytes, EVariant::Unicode);   // every block is found through the scan's index
    }));
    ASSERT_TRUE(run.opened);
    run.Scan(true);
    EXPECT_EQ(run.Subjects("Inbox"), (std::vector<std::string>{"first (lost)", "second (lost)"}));
}
