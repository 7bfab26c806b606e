// The whole-store export of a reader scanned in advanced mode: the rebuilt tree with its
// orphan folders and the lost or deleted items the scan found, exported by the same rules as
// the standard tree, item for item what the advanced listing shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/export/StoreExport.h"
#include "store/ports/ItemGrid.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"
#include "tests/export/parsed_mail.h"

using namespace ov;
using namespace pstbuild;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t NID_TOP = 0x8022, NID_INBOX = 0x8042, NID_NAMELESS = 0x80A2, NID_BELOW_NAMELESS = 0x80C2;
constexpr uint32_t NID_GONE = 0x9F02;   // a folder that has no node: its items are unreachable

struct ST_BUILT {
    std::vector<uint8_t> bytes;
    uint64_t cut = 0;   // the start of the last leaf page of the node B-tree, which the builder writes last
};

// A store whose standard tree leaves items out: a folder without a display name (and one below
// it), items of a folder that has no node, and a deleted item of the inbox.
ST_BUILT BuildStore() {
    ST_BUILD_OPTIONS options;
    options.maxPageEntries = 4;   // several leaves, with room for the deleted item's entry
    CPstBuilder b(options);
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", 5);
    b.AddFolder(NID_NAMELESS, NID_TOP, "", "IPF.Note", 2);
    b.AddFolder(NID_BELOW_NAMELESS, NID_NAMELESS, "Below nameless", "IPF.Note", 1);
    const std::string body(3000, 'b');
    uint32_t nid = 0x200004;
    const auto mail = [&](uint32_t folder, const std::string& subject, ENodeState state = ENodeState::Live) {
        b.AddMessage(nid, folder,
                     {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, subject), UnicodeProp(0x0C1A, "Ann Lee"),
                      UnicodeProp(0x1000, body + " " + subject)},
                     {}, state);
        nid += 0x20;
    };
    for (int i = 0; i < 4; ++i) mail(NID_INBOX, "inbox " + std::to_string(i));
    mail(NID_INBOX, "inbox deleted", ENodeState::Deleted);
    mail(NID_NAMELESS, "nameless 1");
    mail(NID_NAMELESS, "nameless 2");
    mail(NID_BELOW_NAMELESS, "below nameless");
    mail(NID_GONE, "unreachable 1");
    mail(NID_GONE, "unreachable 2");
    ST_BUILT built;
    built.bytes = b.Build();
    const std::vector<ST_PAGE_INFO> leaves = b.Layout().Pages(false, 0);
    EXPECT_GT(leaves.size(), 1u);
    if (!leaves.empty()) built.cut = leaves.back().offset;
    return built;
}

struct ST_SCANNED {
    ST_SCANNED(const std::string& store, const std::string& work, bool advanced) : reader(work) {
        EXPECT_TRUE(reader.OpenSourceFile(store));
        views.Scan(reader, store, advanced);
    }
    COrbitexPstParser reader;
    recorders::ST_VIEWS views;
};

using FolderSubjects = std::map<std::string, std::vector<std::string>>;

// The subjects of the rows of every folder of the tree, by folder path, each list sorted.
FolderSubjects Listed(ST_SCANNED& scanned) {
    FolderSubjects listed;
    for (HTREEITEM item : scanned.views.tree.Descendants(scanned.views.root)) {
        scanned.views.List(scanned.reader, item);
        std::vector<std::string>& subjects = listed[scanned.views.tree.Path(item)];
        for (const ST_GRID_ROW& row : scanned.views.grid.rows) subjects.push_back(row.cells[GRID_COL_SUBJECT].text);
        std::sort(subjects.begin(), subjects.end());
    }
    return listed;
}

// The subjects of the messages in each folder's output, by the folder's path in the tree.
FolderSubjects Exported(const ST_STORE_EXPORT& result, EExportTarget target) {
    FolderSubjects exported;
    for (const ST_FOLDER_EXPORT& folder : result.folders) {
        std::vector<std::string>& subjects = exported[folder.treePath];
        if (target == EExportTarget::Mbox) {
            for (const parsedmail::ST_MAIL& mail : parsedmail::ReadMessages(folder.output, true))
                subjects.push_back(mail.subject);
        } else {
            for (const auto& entry : fs::directory_iterator(folder.output))
                if (entry.is_regular_file() && entry.path().extension() == ".eml")
                    subjects.push_back(parsedmail::ReadMessages(entry.path().string(), false).at(0).subject);
        }
        std::sort(subjects.begin(), subjects.end());
    }
    return exported;
}

size_t Total(const FolderSubjects& folders) {
    size_t total = 0;
    for (const auto& [path, subjects] : folders) total += subjects.size();
    return total;
}

bool Has(const FolderSubjects& folders, const std::string& subject) {
    for (const auto& [path, subjects] : folders)
        if (std::find(subjects.begin(), subjects.end(), subject) != subjects.end()) return true;
    return false;
}

// Exports the store at path from an advanced scan in both forms and checks each folder's
// output against the advanced listing of that folder; returns the listing.
FolderSubjects ExportMatchesTheAdvancedListing(const std::string& path, const std::string& label) {
    const std::string dir = testsupport::ScratchDir() + "/advanced-export-" + label + "/";
    fs::remove_all(dir);
    FolderSubjects listed;
    {
        ST_SCANNED listing(path, dir + "work-list/", true);
        listed = Listed(listing);
    }
    for (const EExportTarget target : {EExportTarget::Mbox, EExportTarget::Eml}) {
        const bool mbox = target == EExportTarget::Mbox;
        SCOPED_TRACE(mbox ? "mbox" : "eml");
        ST_SCANNED scanned(path, dir + (mbox ? "work-mbox/" : "work-eml/"), true);
        const ST_STORE_EXPORT result = ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, target,
                                                   dir + (mbox ? "out-mbox/" : "out-eml/"));
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(size_t(result.exported), Total(listed));
        EXPECT_EQ(result.walked, result.exported);
        EXPECT_EQ(result.failed, 0);
        EXPECT_EQ(result.skipped, 0);
        for (const ST_FOLDER_EXPORT& folder : result.folders) EXPECT_EQ(folder.error, "") << folder.treePath;
        EXPECT_EQ(Exported(result, target), listed);
    }
    return listed;
}

} // namespace

TEST(AdvancedExport, ExportsWhatTheAdvancedListingShowsFolderByFolder) {
    const std::string path = testsupport::WriteScratchFile("advanced-export.pst", BuildStore().bytes);

    // The standard tree reaches neither the nameless folder's items nor those of the folder
    // that has no node (the folder below the nameless one it shows at the top).
    {
        const std::string dir = testsupport::ScratchDir() + "/advanced-export-standard/";
        fs::remove_all(dir);
        ST_SCANNED scanned(path, dir + "work/", false);
        const ST_STORE_EXPORT result =
            ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, EExportTarget::Mbox, dir + "out/");
        const FolderSubjects exported = Exported(result, EExportTarget::Mbox);
        EXPECT_EQ(result.exported, 5);
        EXPECT_FALSE(Has(exported, "nameless 1"));
        EXPECT_FALSE(Has(exported, "unreachable 1"));
    }

    const FolderSubjects listed = ExportMatchesTheAdvancedListing(path, "whole");
    // The advanced tree reaches all of them: the items of the nameless folder, of the folder
    // below it and of the missing folder in orphan folders, the deleted one in the inbox.
    for (const char* subject : {"nameless 1", "nameless 2", "below nameless", "unreachable 1", "unreachable 2",
                                "inbox deleted", "inbox 0"})
        EXPECT_TRUE(Has(listed, subject)) << subject;
    bool orphan = false;
    for (const auto& [folder, subjects] : listed)
        orphan = orphan || (folder.rfind("Orphan Folder(s)/", 0) == 0 && !subjects.empty());
    EXPECT_TRUE(orphan);
}

TEST(AdvancedExport, ATruncatedCopyExportsTheItemsItsAdvancedListingShows) {
    ST_BUILT built = BuildStore();
    // Cut before the last leaf page of the node B-tree: the standard tree is gone, and the scan
    // finds the items whose entries the other leaf pages hold.
    CutFile(built.bytes, built.cut);
    const std::string path = testsupport::WriteScratchFile("advanced-export-cut.pst", built.bytes);
    const FolderSubjects listed = ExportMatchesTheAdvancedListing(path, "cut");
    RecordProperty("listed", std::to_string(Total(listed)));
    EXPECT_GT(Total(listed), 0u);
    // What the standard tree alone exports of it: nothing.
    const std::string dir = testsupport::ScratchDir() + "/advanced-export-cut-standard/";
    fs::remove_all(dir);
    ST_SCANNED scanned(path, dir + "work/", false);
    EXPECT_EQ(ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, EExportTarget::Mbox, dir + "out/")
                  .exported,
              0);
}

// Without a private temporary folder no item could be rendered: the export says so at once
// instead of failing every item without a reason.
TEST(StoreExport, NoPrivateTemporaryFolderIsToldAsTheExportsError) {
    const std::string path = testsupport::WriteScratchFile("no-temp.pst", BuildStore().bytes);
    const std::string dir = testsupport::ScratchDir() + "/no-temp/";
    fs::remove_all(dir);
    platform::RefuseTempPathForTests(true);
    {
        ST_SCANNED scanned(path, "", false);   // the work folder would go in the temporary folder
        const ST_STORE_EXPORT result =
            ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, EExportTarget::Mbox, dir + "out/");
        EXPECT_NE(result.error.find("no private temporary folder"), std::string::npos) << result.error;
        EXPECT_EQ(result.walked, 0);
        EXPECT_TRUE(result.folders.empty());
    }
    platform::RefuseTempPathForTests(false);
}
