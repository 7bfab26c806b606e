// The folder list, the folder tree and the scan driver in standard mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testkit/PstBuilder.h"
#include "store/OrbitexPstParser.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"
#include "store/folders/FolderList.h"

using namespace ov;

namespace {

using recorders::ST_PUMP;
using recorders::ST_VIEWS;

std::string WorkFolder() { return testsupport::ScratchDir() + "/folders-work/"; }

// A reader whose folder list the tests fill by hand.
class CFolderReader : public COrbitexPstParser {
public:
    CFolderReader() : COrbitexPstParser(WorkFolder()) {}
    ST_FOLDER_LIST& List() { return m_folders; }
    void AttachTree(IFolderTree* tree) { m_pFolderTree = tree; }
    const std::vector<HTREEITEM>& ExpandItems() const { return m_expandItems; }
};

struct FolderTreeHandBuilt : ::testing::Test {
    CFolderReader reader;
    ST_VIEWS views;
    void SetUp() override {
        views.Attach(reader, "store.pst");
        reader.AttachTree(&views.tree);
    }
    void Add(int64_t nid, int64_t parent, const std::string& name, uint32_t count = 0,
             const std::string& containerClass = "IPF.Note") {
        reader.List().Append(name, containerClass, nid, parent, count);
    }
    HTREEITEM ItemOf(int64_t nid) { return reader.List().treeItems[size_t(reader.List().FindByNid(nid))]; }
    std::vector<std::string> ChildTexts(HTREEITEM item) {
        std::vector<std::string> texts;
        for (HTREEITEM child : views.tree.Children(item)) texts.push_back(views.tree.Node(child).text);
        return texts;
    }
};

TEST(FolderKind, ContainerClassesAreSubstringsInAnyCase) {
    const struct {
        const char* containerClass;
        int kind;
    } cases[] = {
        {"IPF.Note", 10},          {"", 10},
        {"ipf.contact.custom", 11}, {"IPF.Task", 8},
        {"IPF.Appointment", 1},    {"IPF.StickyNote", 5},
        {"IPF.Journal", 4},        {"xIPF.NOTE + IPF.TASK", 10},   // the first test in order wins
        {"IPF.Configuration", 10}, {"IPF.Contact", 11},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFolderImageFromClass(c.containerClass), c.kind) << c.containerClass;
}

TEST_F(FolderTreeHandBuilt, RootsParentsAndCyclesShapeTheTree) {
    Add(0x8022, 0x122, "Top", 0);          // parent not in the list: a root
    Add(0x8042, 0x8022, "beta", 3);
    Add(0x8062, 0x8022, "Alpha", 0);
    Add(0x8082, 0, "Orphan", 0);           // parent 0: a root
    Add(0x80A2, 0x80A2, "Self", 1);        // its own parent: never shown
    Add(0x80C2, 0x80E2, "CycleA", 1);      // a cycle of parents: not shown by the insertion alone
    Add(0x80E2, 0x80C2, "CycleB", 1);
    reader.InsertRootFolders();

    EXPECT_EQ(ChildTexts(views.root), (std::vector<std::string>{"Orphan", "Top"}));
    EXPECT_EQ(ChildTexts(ItemOf(0x8022)), (std::vector<std::string>{"Alpha", "beta"}));   // sorted, case ignored
    for (int64_t hidden : {0x80A2, 0x80C2, 0x80E2}) EXPECT_EQ(ItemOf(hidden), TVI_ROOT);
    EXPECT_TRUE(views.tree.Node(ItemOf(0x8042)).bold);
    EXPECT_FALSE(views.tree.Node(ItemOf(0x8062)).bold);
    EXPECT_EQ(views.tree.GetItemImage(ItemOf(0x8042)), FOLDER_KIND_MAIL);
    // The placeholder of a folder that is not shown selects nothing.
    EXPECT_EQ(reader.FindFolderIndexByTreeItem(TVI_ROOT), -1);
    EXPECT_EQ(reader.FindFolderIndexByTreeItem(ItemOf(0x8062)), 2);
    EXPECT_EQ(reader.GetFolderClassByTreeItem(ItemOf(0x8062)), "IPF.Note");
}

TEST_F(FolderTreeHandBuilt, FoldersOfAParentCycleAreAdoptedByTheOrphanRoot) {
    Add(0x8022, 0, "Top");
    Add(0x80A2, 0x80A2, "Self");              // its own parent: a cycle of one ...
    Add(0x80C2, 0x80A2, "Under self");        // ... with a folder below it
    Add(0x122, 0x122, "Root");                // the store's root folder, its own parent by rule: stays
    Add(0x8102, 0x8142, "One");               // a cycle of three ...
    Add(0x8122, 0x8102, "Two");
    Add(0x8142, 0x8122, "Three");
    Add(0x8162, 0x8122, "Below two");         // ... with a folder hanging below it
    Add(0x8182, 0x81A2, "Pair A");            // a cycle of two
    Add(0x81A2, 0x8182, "Pair B");
    Add(0x81C2, 0x8022, "Under top");
    reader.AdoptFolderCycles();

    ASSERT_EQ(reader.List().Count(), 12u);
    const int orphanRoot = reader.List().FindByNid(1);
    ASSERT_EQ(orphanRoot, 11) << "the orphan root is appended once";
    EXPECT_EQ(reader.List().displayNames[11], "Orphan Folder(s)");
    EXPECT_EQ(reader.List().parentNids[11], 0);
    EXPECT_EQ(reader.List().contentCounts[11], 0u);
    EXPECT_EQ(reader.List().containerClasses[11], "IPF.NOTE");
    for (int64_t nid : {0x80A2, 0x8102, 0x8122, 0x8142, 0x8182, 0x81A2})
        EXPECT_EQ(reader.List().parentNids[size_t(reader.List().FindByNid(nid))], 1) << std::hex << nid;
    EXPECT_EQ(reader.List().parentNids[size_t(reader.List().FindByNid(0x80C2))], 0x80A2);
    EXPECT_EQ(reader.List().parentNids[size_t(reader.List().FindByNid(0x8162))], 0x8122);
    EXPECT_EQ(reader.List().parentNids[size_t(reader.List().FindByNid(0x122))], 0x122);

    reader.InsertRootFolders();
    std::vector<std::string> paths;
    for (HTREEITEM item : views.tree.Descendants(views.root)) paths.push_back(views.tree.Path(item));
    EXPECT_EQ(paths, (std::vector<std::string>{"Orphan Folder(s)", "Orphan Folder(s)/One", "Orphan Folder(s)/Pair A",
                                               "Orphan Folder(s)/Pair B", "Orphan Folder(s)/Self",
                                               "Orphan Folder(s)/Self/Under self", "Orphan Folder(s)/Three",
                                               "Orphan Folder(s)/Two", "Orphan Folder(s)/Two/Below two", "Top",
                                               "Top/Under top"}));

    reader.AdoptFolderCycles();   // a second pass finds nothing more to adopt
    EXPECT_EQ(reader.List().Count(), 12u);
}

TEST_F(FolderTreeHandBuilt, AVeryLongChainOfParentsIsInsertedWithoutExhaustingTheStack) {
    const int64_t depth = 200000;   // a damaged store can chain every folder to the one before
    for (int64_t i = 0; i < depth; ++i) Add(0x8022 + 0x20 * i, i == 0 ? 0 : 0x8022 + 0x20 * (i - 1), "F");
    reader.InsertRootFolders();
    EXPECT_NE(ItemOf(0x8022 + 0x20 * (depth - 1)), TVI_ROOT);
    EXPECT_EQ(views.tree.GetParentItem(ItemOf(0x8022 + 0x20 * (depth - 1))), ItemOf(0x8022 + 0x20 * (depth - 2)));
}

TEST_F(FolderTreeHandBuilt, StandardFoldersAreAddedOnlyWhenMissing) {
    reader.AddMissingStandardFolders();
    EXPECT_EQ(reader.List().Count(), 0u) << "an empty list stays empty";

    Add(0x8042, 0x122, "Inbox", 2);
    reader.AddMissingStandardFolders();
    ASSERT_EQ(reader.List().Count(), 3u);
    EXPECT_EQ(reader.List().displayNames[1], "Top Of Personal Folder");
    EXPECT_EQ(reader.List().parentNids[1], 0);
    EXPECT_EQ(reader.List().displayNames[2], "Deleted Items");
    EXPECT_EQ(reader.List().parentNids[2], 0x8022);
    EXPECT_EQ(reader.List().containerClasses[2], "IPF.NOTE");
    reader.InsertRootFolders();
    EXPECT_EQ(ChildTexts(views.root), (std::vector<std::string>{"Inbox", "Top Of Personal Folder"}));
    EXPECT_EQ(ChildTexts(ItemOf(0x8022)), (std::vector<std::string>{"Deleted Items"}));
    EXPECT_FALSE(views.tree.Node(ItemOf(0x8022)).bold);
    EXPECT_FALSE(views.tree.Node(ItemOf(0x8062)).bold);

    CFolderReader second;
    second.List().Append("Top of Personal Folders", "", 0x8022, 0x122, 0);
    second.AddMissingStandardFolders();
    ASSERT_EQ(second.List().Count(), 2u);
    EXPECT_EQ(second.List().displayNames[1], "Deleted Items");
}

TEST_F(FolderTreeHandBuilt, IpmSubtreeInAnyCaseIsOpenedWithItsAncestors) {
    Add(0x8022, 0x122, "Root - Mailbox");
    Add(0x8042, 0x8022, "ipm_SubTree");      // a leaf: only the final expansion opens it
    Add(0x8062, 0x122, "TOP of personal folders");
    Add(0x8082, 0x122, "Inbox");
    reader.InsertRootFolders();
    reader.ExpandFolderTree();

    EXPECT_EQ(reader.ExpandItems(), (std::vector<HTREEITEM>{ItemOf(0x8042), ItemOf(0x8062)}));
    for (int64_t opened : {0x8022, 0x8042, 0x8062}) EXPECT_GT(views.tree.Node(ItemOf(opened)).expandCount, 0);
    EXPECT_EQ(views.tree.Node(ItemOf(0x8082)).expandCount, 0);
    EXPECT_GT(views.tree.Node(views.root).expandCount, 0);
}

TEST_F(FolderTreeHandBuilt, ItemsThatLeftTheTreeSelectNoFolder) {
    Add(0x8022, 0x122, "Top");
    Add(0x8042, 0x8022, "Inbox");
    reader.InsertRootFolders();
    const HTREEITEM oldInbox = ItemOf(0x8042);

    // The shell clears the tree and the folders go in again: the old items are forgotten.
    views.tree.DeleteAllItems();
    views.Attach(reader, "store.pst");
    reader.InsertRootFolders();
    EXPECT_NE(ItemOf(0x8042), oldInbox);
    EXPECT_EQ(reader.FindFolderIndexByTreeItem(oldInbox), -1);
    EXPECT_EQ(reader.FindFolderIndexByTreeItem(ItemOf(0x8042)), 1);

    // An item deleted from the tree by someone else is not taken for its folder either.
    const HTREEITEM inbox = ItemOf(0x8042);
    views.tree.DeleteItem(inbox);
    EXPECT_EQ(reader.FindFolderIndexByTreeItem(inbox), -1);
    EXPECT_EQ(reader.GetFolderClassByTreeItem(inbox), "");
}

TEST_F(FolderTreeHandBuilt, StopDuringInsertionKeepsWhatIsInserted) {
    for (int i = 0; i < 6; ++i) Add(0x8022 + 0x20 * i, 0x122, "Folder " + std::to_string(i));
    ST_PUMP pump{0, 4};
    reader.SetPump(&ST_PUMP::Poll, &pump);
    reader.InsertRootFolders();
    const size_t shown = views.tree.Children(views.root).size();
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, 6u);
    EXPECT_EQ(reader.List().Count(), 6u);
}

// ---- stores written by the test builder -----------------------------------------------------

struct FolderTreeBuiltStore : ::testing::Test {
    pstbuild::CPstBuilder builder;
    std::string path;
    void Write(const std::string& name) {
        path = testsupport::ScratchDir() + "/" + name;
        ASSERT_TRUE(builder.WriteFile(path));
    }
};

TEST_F(FolderTreeBuiltStore, EmptyDisplayNamesGiveNoFoldersAndNoStandardFolders) {
    builder.AddMessageStore("Store");
    builder.AddRootFolder();
    builder.AddFolder(0x8022, pstbuild::NID_ROOT_FOLDER, "", "IPF.Note", 0);
    builder.AddFolder(0x8042, 0x8022, "", "IPF.Note", 4);
    Write("nameless.pst");
    COrbitexPstParser reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    ST_VIEWS views;
    views.Scan(reader, path);
    EXPECT_EQ(reader.Folders().Count(), 0u);
    EXPECT_TRUE(views.tree.Children(views.root).empty());
}

TEST_F(FolderTreeBuiltStore, StoreWithoutTopFolderShowsTheStandardFolders) {
    builder.AddMessageStore("Store");
    builder.AddRootFolder();
    builder.AddFolder(0x8042, pstbuild::NID_ROOT_FOLDER, "Inbox", "ipf.note", 1);
    builder.AddFolder(0x80E2, 0x8042, "People", "ipf.contact.custom", 0);
    builder.AddFolder(0x8082, 0x8042, "Loop", "IPF.Note", 0);
    builder.AddFolder(0x80A2, 0x80C2, "A", "IPF.Note", 0);        // a cycle of parents: A and B
    builder.AddFolder(0x80C2, 0x80A2, "B", "IPF.Note", 0);        // are shown as orphans
    Write("no-top.pst");
    COrbitexPstParser reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    ST_VIEWS views;
    views.Scan(reader, path);

    // The root folder (empty name) is skipped, so Inbox is a root beside the made-up folder.
    std::vector<std::string> paths;
    for (HTREEITEM item : views.tree.Descendants(views.root)) paths.push_back(views.tree.Path(item));
    EXPECT_EQ(paths, (std::vector<std::string>{"Inbox", "Inbox/Loop", "Inbox/People", "Orphan Folder(s)",
                                               "Orphan Folder(s)/A", "Orphan Folder(s)/B", "Top Of Personal Folder",
                                               "Top Of Personal Folder/Deleted Items"}));
    EXPECT_EQ(views.tree.GetItemImage(views.tree.Find(views.root, "Inbox/People")), FOLDER_KIND_CONTACTS);
    const HTREEITEM inbox = views.tree.Find(views.root, "Inbox");
    EXPECT_TRUE(views.tree.Node(inbox).bold);
    EXPECT_FALSE(views.tree.Node(views.tree.Find(views.root, "Top Of Personal Folder")).bold);
    EXPECT_EQ(views.stepText.text, "Step 1 of 6...");
    EXPECT_EQ(views.folderText.text, "B") << "the folder line names the folder inserted last";
}

TEST(FolderTreeProgress, NodeWalkProgressCountsThePagesBelowTheRoot) {
    pstbuild::ST_BUILD_OPTIONS options;
    options.maxPageEntries = 3;
    pstbuild::CPstBuilder builder(options);
    builder.AddMessageStore("Store");
    builder.AddRootFolder();
    builder.AddFolder(0x8022, pstbuild::NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    for (uint32_t i = 0; i < 6; ++i) builder.AddFolder(0x8042 + 0x20 * i, 0x8022, "F" + std::to_string(i), "", 0);
    const std::string path = testsupport::ScratchDir() + "/three-leaves.pst";
    ASSERT_TRUE(builder.WriteFile(path));
    ASSERT_EQ(builder.Layout().Pages(false, 0).size(), 3u) << "the node B-tree: one root over three leaves";
    ASSERT_EQ(builder.Layout().Pages(false, 1).size(), 1u);

    struct : IProgressBar {
        std::vector<int> positions;
        void SetPos(int position) override { positions.push_back(position); }
    } bar;
    COrbitexPstParser reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    reader.SetProgressBar(&bar);
    ST_VIEWS views;
    views.Scan(reader, path);
    EXPECT_EQ(bar.positions, (std::vector<int>{33, 66}));
    EXPECT_EQ(reader.Folders().Count(), 7u);
}

// ---- the sample stores ---------------------------------------------------------------------

struct CScannedStore {
    explicit CScannedStore(const std::string& name) : path(testsupport::CorpusFile(name)) {
        opened = reader.OpenSourceFile(path);
        views.Attach(reader, path);
        if (opened) reader.ScanStore(&views.tree, false);
    }
    std::string path;
    COrbitexPstParser reader{WorkFolder()};
    ST_VIEWS views;
    bool opened = false;
};

// The reference listing: folder path to its item count.
std::map<std::string, unsigned> ReadExpected(const std::string& store) {
    std::map<std::string, unsigned> folders;
    std::ifstream in(testsupport::CorpusDir() + "/expected/" + store + ".txt");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.rfind(": ");
        if (line.rfind("  ", 0) != 0 || colon == std::string::npos) continue;
        unsigned count = 0;
        for (size_t eq = line.find('=', colon); eq != std::string::npos; eq = line.find('=', eq + 1))
            count += unsigned(std::stoul(line.substr(eq + 1)));
        folders[line.substr(2, colon - 2)] = count;
    }
    return folders;
}

// Display names of the search folders (node type 3) of a store.
std::set<std::string> SearchFolderNames(COrbitexPstParser& reader) {
    std::set<std::string> names;
    reader.ForEachNbtEntry([&](uint64_t nid, uint64_t bidData, uint64_t, uint64_t) {
        if (NidType(nid) != 3) return;
        ST_SUBNODE_LIST none;
        ST_PROPERTY_LIST props;
        reader.LoadNodeProperties(bidData, props, none, nullptr);
        names.insert(props.GetString(0x3001));
    });
    return names;
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    parts.push_back(path.substr(start));
    return parts;
}

// The reference writes folder names as file names: '~' becomes '_'.
std::string AsReferenceName(std::string path) {
    std::replace(path.begin(), path.end(), '~', '_');
    return path;
}

// Folders whose count differs from the reference, each for a rule of the listing.
struct ST_KNOWN_COUNT {
    const char* store;
    const char* folder;
    unsigned rows;
    const char* rule;
};
const ST_KNOWN_COUNT kKnownCounts[] = {
    {"hughbe_hughbe_Outlook.pst", "Freebusy Data", 1,
     "every message node with a subject gets a row, the free/busy message (IPM.Microsoft.ScheduleData.FreeBusy) too"},
    {"dist-list.pst", "Freebusy Data", 1, "the free/busy message is a message node with a subject"},
    {"pstsdk_test_ansi.pst", "Top of Personal Folders/Folder", 1, "a post (IPM.Post) is listed like a mail"},
};

const char* const kComparedStores[] = {
    "enron.pst", "pstextractortest@outlook.com.ost", "hughbe_hughbe_Outlook.pst", "dist-list.pst",
    "asposenet_PersonalStorageFile1_72contacts.pst", "pst2john_97_outlook_pass12345.pst", "pstsdk_test_ansi.pst",
    "pst2john_2003_high-encryption_quickquick.pst", "pst2john_2003_no-encryption_quickquick.pst",
    "rubymsg_msgInMsgInMsg.pst", "tika_testPST_variousBodyTypes.pst",
    // rubymsg_nonUnicodeCP932.pst is left out: its ANSI folder names depend on the code page.
};

TEST(FolderTreeCorpus, FoldersAndCountsMatchTheReferenceByTheListingRules) {
    OV_REQUIRE_CORPUS();
    for (const char* store : kComparedStores) {
        SCOPED_TRACE(store);
        CScannedStore scanned(store);
        ASSERT_TRUE(scanned.opened);
        std::map<std::string, unsigned> expected = ReadExpected(store);
        ASSERT_FALSE(expected.empty());
        const std::set<std::string> searchFolders = SearchFolderNames(scanned.reader);

        ST_VIEWS& v = scanned.views;
        for (HTREEITEM item : v.tree.Descendants(v.root)) {
            const std::string folder = AsReferenceName(v.tree.Path(item));
            v.List(scanned.reader, item);
            const unsigned listed = unsigned(v.grid.rows.size() + v.cards.cards.size());
            ASSERT_EQ(expected.count(folder), 1u) << "not in the reference: " << folder;
            unsigned want = expected[folder];
            for (const ST_KNOWN_COUNT& known : kKnownCounts)
                if (known.store == std::string(store) && known.folder == folder) want = known.rows;
            EXPECT_EQ(listed, want) << folder;
            expected.erase(folder);
        }
        // What the reference shows beyond the tree: the root folder, whose display name is
        // empty (so its children are roots), and the search folders with what lies below
        // them, which are not folder nodes of type 2.
        for (const auto& [folder, count] : expected) {
            bool searchFolder = false;
            for (const std::string& part : SplitPath(folder)) searchFolder = searchFolder || searchFolders.count(part) != 0;
            EXPECT_TRUE(folder == "(root)" || searchFolder) << "missing from the tree: " << folder;
            EXPECT_EQ(count, 0u) << folder;
        }
    }
}

TEST(FolderTreeCorpus, StandardScanShowsKindsBoldFoldersAndExpansion) {
    OV_REQUIRE_CORPUS();
    CScannedStore scanned("pstextractortest@outlook.com.ost");
    ASSERT_TRUE(scanned.opened);
    recorders::CTree& tree = scanned.views.tree;
    const HTREEITEM root = scanned.views.root;
    const struct {
        const char* path;
        int kind;
        bool bold;
    } cases[] = {
        {"Root - Mailbox/IPM_SUBTREE/Calendar", FOLDER_KIND_CALENDAR, true},
        {"Root - Mailbox/IPM_SUBTREE/Contacts", FOLDER_KIND_CONTACTS, false},
        {"Root - Mailbox/IPM_SUBTREE/Tasks", FOLDER_KIND_TASKS, false},
        {"Root - Mailbox/IPM_SUBTREE/Journal", FOLDER_KIND_JOURNAL, false},
        {"Root - Mailbox/IPM_SUBTREE/Notes", FOLDER_KIND_NOTES, false},
        {"Root - Mailbox/IPM_SUBTREE/Inbox", FOLDER_KIND_MAIL, true},
        {"Root - Mailbox/IPM_SUBTREE/Drafts", FOLDER_KIND_MAIL, false},
    };
    for (const auto& c : cases) {
        const HTREEITEM item = tree.Find(root, c.path);
        ASSERT_NE(item, 0u) << c.path;
        EXPECT_EQ(tree.GetItemImage(item), c.kind) << c.path;
        EXPECT_EQ(tree.Node(item).bold, c.bold) << c.path;
    }
    // Both IPM_SUBTREE folders are open, and so is everything above them.
    for (const char* subtree : {"Root - Mailbox/IPM_SUBTREE", "Root - Public/IPM_SUBTREE"})
        for (HTREEITEM item = tree.Find(root, subtree); item != 0; item = tree.GetParentItem(item))
            EXPECT_GT(tree.Node(item).expandCount, 0) << tree.Path(item);
    EXPECT_EQ(scanned.views.stepText.text, "Step 1 of 6...");
    EXPECT_EQ(scanned.views.itemText.history.size(), 0u);
}

TEST(FolderTreeCorpus, StopDuringTheNodeWalkKeepsAPartialListAndTheRootOnly) {
    OV_REQUIRE_CORPUS();
    const std::string path = testsupport::CorpusFile("enron.pst");
    // Polls taken before the folder walk begins.
    ST_PUMP counter;
    size_t before = 0;
    {
        COrbitexPstParser reader(WorkFolder());
        ASSERT_TRUE(reader.OpenSourceFile(path));
        reader.SetPump(&ST_PUMP::Poll, &counter);
        std::vector<uint64_t> nids, dataBids, subBids, parents;
        reader.WalkAllNbtPages(nids, dataBids, subBids, parents);
        reader.LoadNamedPropMap();
        before = counter.polls;
    }
    size_t fullCount = 0;
    {
        CScannedStore full("enron.pst");   // the store is locked while a reader has it open
        fullCount = full.reader.Folders().Count();
    }
    COrbitexPstParser reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    ST_VIEWS views;
    views.Attach(reader, path);
    ST_PUMP pump{0, before + 4};   // three folder nodes are read, then Stop
    reader.SetPump(&ST_PUMP::Poll, &pump);
    reader.ScanStore(&views.tree, false);

    EXPECT_GT(reader.Folders().Count(), 0u);
    EXPECT_LT(reader.Folders().Count(), fullCount);
    EXPECT_TRUE(views.tree.Children(views.root).empty());
    EXPECT_EQ(views.stepText.history.front(), "Step 1 of 6...");
    EXPECT_EQ(views.stepText.text, "") << "a stopped scan empties the step line";
    EXPECT_EQ(views.itemText.text, "");
}

TEST(FolderTreeCorpus, StopAtTheFirstPollShowsNoFolder) {
    OV_REQUIRE_CORPUS();
    const std::string path = testsupport::CorpusFile("pstsdk_test_ansi.pst");
    COrbitexPstParser reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    ST_VIEWS views;
    views.Attach(reader, path);
    ST_PUMP pump{0, 1};
    reader.SetPump(&ST_PUMP::Poll, &pump);
    reader.ScanStore(&views.tree, false);
    EXPECT_EQ(reader.Folders().Count(), 0u);
    EXPECT_TRUE(views.tree.Children(views.root).empty());
}

} // namespace
