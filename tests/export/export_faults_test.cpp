// The export of a whole store under faults: an export killed inside an MBOX folder leaves no
// file under that folder's name, a full or read-only output names each failed folder with the
// system's reason and the items it cost, an unreadable item counts as failed with its damage,
// and a message whose embedded messages are cut says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/export/StoreExport.h"
#include "store/ndb/Endian.h"
#include "testkit/BuilderBytes.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"

using namespace ov;
using namespace pstbuild;
namespace fs = std::filesystem;

namespace {

const char kSeparator[] = "From MAILER-DAEMON Fri Jul  8 12:08:34 2011\n";
constexpr uint32_t NID_TOP = 0x8022;
constexpr uint16_t PT_OBJECT_TYPE = 0x000D;

uint32_t FolderNid(int i) { return 0x8042 + uint32_t(i) * 0x20; }
uint32_t MessageNid(int folder, int i) { return 0x200004 + uint32_t(folder * 64 + i) * 0x20; }
std::string Subject(int folder, int i) { return "mail " + std::to_string(folder) + "-" + std::to_string(i); }

std::vector<ST_PROP> Mail(const std::string& subject, size_t bodySize = 0) {
    return {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, subject), UnicodeProp(0x0C1A, "Ann Lee"),
            UnicodeProp(0x1000, subject + " body " + std::string(bodySize, 'b'))};
}

// Folders "Folder 0", "Folder 1", ... under the top folder, each with messages mails of
// bodies of bodySize bytes.
std::string WriteStore(const std::string& name, int folders, int messages, size_t bodySize) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    for (int f = 0; f < folders; ++f) {
        b.AddFolder(FolderNid(f), NID_TOP, "Folder " + std::to_string(f), "IPF.Note", uint32_t(messages));
        for (int i = 0; i < messages; ++i) b.AddMessage(MessageNid(f, i), FolderNid(f), Mail(Subject(f, i), bodySize));
    }
    const std::string path = testsupport::ScratchDir() + "/" + name;
    EXPECT_TRUE(b.WriteFile(path));
    return path;
}

struct ST_SCANNED {
    ST_SCANNED(const std::string& store, const std::string& work) : reader(work) {
        EXPECT_TRUE(reader.OpenSourceFile(store));
        views.Scan(reader, store);
    }
    COrbitexPstParser reader;
    recorders::ST_VIEWS views;
};

std::string FreshDir(const std::string& name) {
    const std::string dir = testsupport::ScratchDir() + "/" + name + "/";
    fs::remove_all(dir);
    EXPECT_TRUE(platform::CreateDirectories(dir));
    return dir;
}

size_t SeparatorCount(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
    size_t count = 0;
    for (size_t at = bytes.find(kSeparator); at != std::string::npos; at = bytes.find(kSeparator, at + 1))
        count += at == 0 || bytes[at - 1] == '\n';
    return count;
}

// Every entry below dir, by its path relative to dir, hidden ones included.
std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

// The counts of every folder add up, its failures once per reason and together as many as its
// failed items; the result's counts are the folders' sums.
void CheckCounts(const ST_STORE_EXPORT& result) {
    int32_t walked = 0, exported = 0, skipped = 0, failed = 0;
    for (const ST_FOLDER_EXPORT& folder : result.folders) {
        SCOPED_TRACE(folder.treePath);
        EXPECT_EQ(folder.walked, folder.exported + folder.skipped + folder.failed);
        std::set<std::string> reasons;
        int32_t byReason = 0;
        for (const ST_EXPORT_FAILURE& failure : folder.failures) {
            EXPECT_TRUE(reasons.insert(failure.reason).second) << "reported twice: " << failure.reason;
            EXPECT_GT(failure.items, 0) << failure.reason;
            byReason += failure.items;
        }
        EXPECT_EQ(byReason, folder.failed);
        walked += folder.walked;
        exported += folder.exported;
        skipped += folder.skipped;
        failed += folder.failed;
    }
    EXPECT_EQ(result.walked, walked);
    EXPECT_EQ(result.exported, exported);
    EXPECT_EQ(result.skipped, skipped);
    EXPECT_EQ(result.failed, failed);
}

const ST_FOLDER_EXPORT& Inbox(const ST_STORE_EXPORT& result) {
    static const ST_FOLDER_EXPORT none;
    for (const ST_FOLDER_EXPORT& folder : result.folders)
        if (folder.treePath == "Top of Personal Folders/Inbox") return folder;
    ADD_FAILURE() << "no Inbox exported";
    return none;
}

// The item status line: the export shows each saved item's subject there just before it writes
// the item; this one kills the process at one subject.
struct CKillAt : IStatusLine {
    explicit CKillAt(std::string subject) : m_subject(std::move(subject)) {}
    void SetText(const std::string& text) override {
        if (text == m_subject) ::kill(::getpid(), SIGKILL);
    }
    std::string m_subject;
};

// A file system of its own mounted at dir for the test's length: a tmpfs of size bytes,
// read-only or not. Mounting needs the right to; mounted says whether it could.
struct CSmallDisk {
    CSmallDisk(std::string at, size_t size, bool readOnly) : dir(std::move(at)) {
        const std::string options = "size=" + std::to_string(size) + ",mode=0700";
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
    }
    ~CSmallDisk() {
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    }
    std::string dir;
    bool mounted = false;
};

} // namespace

// A process killed (SIGKILL) while it writes a folder's MBOX file leaves no file under that
// folder's name; the folders done before it are whole; an export into the same folder
// afterwards is complete and nothing of the killed one is left in its output.
TEST(ExportFaults, AKillInsideAnMboxFolderLeavesNoFileUnderItsName) {
    const std::string store = WriteStore("killed.pst", 3, 4, 70000);
    const std::string dir = FreshDir("export-killed");
    const std::string out = dir + "out/";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed as the second entry of the second folder is written.
        ST_SCANNED scanned(store, dir + "work/");
        CKillAt kill(Subject(1, 1));
        scanned.reader.SetStatusLines(nullptr, nullptr, &kill);
        ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, EExportTarget::Mbox, out);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const std::string top = out + "Top of Personal Folders/";
    EXPECT_EQ(SeparatorCount(top + "Folder 0.mbox"), 4u);
    EXPECT_EQ(Entries(out), (std::set<std::string>{"Top of Personal Folders.mbox", "Top of Personal Folders",
                                                   "Top of Personal Folders/Folder 0.mbox"}))
        << "no file of the folder being written, nor of the ones after it";

    ST_SCANNED scanned(store, dir + "work/");
    const ST_STORE_EXPORT result =
        ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, EExportTarget::Mbox, out);
    EXPECT_EQ(result.exported, 12);
    EXPECT_EQ(result.failed, 0);
    ASSERT_EQ(result.folders.size(), 4u);
    EXPECT_EQ(result.folders[0].output, out + "Top of Personal Folders (2).mbox");
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(SeparatorCount(out + "Top of Personal Folders (2)/Folder " + std::to_string(f) + ".mbox"), 4u);
    EXPECT_EQ(Entries(out).size(), 3u + 5u);   // the killed export's three, the new one's five
}

// A name planted while a folder's MBOX file is written is not replaced: the file is given up,
// and the folder's entries count as failed for that reason.
TEST(ExportFaults, AnMboxFileWhoseNameIsTakenMeanwhileIsGivenUpAndItsEntriesFail) {
    const std::string store = WriteStore("planted.pst", 2, 3, 0);
    const std::string dir = FreshDir("export-planted");
    ASSERT_TRUE(platform::WriteWholeFile(dir + "victim", "keep"));
    const std::string planted = dir + "out/Top of Personal Folders/Folder 1.mbox";
    struct CPlantAt : IStatusLine {
        void SetText(const std::string& text) override {
            if (text == Subject(1, 1)) fs::create_symlink(victim, planted);
        }
        std::string victim, planted;
    } plant;
    plant.victim = dir + "victim";
    plant.planted = planted;
    ST_SCANNED scanned(store, dir + "work/");
    scanned.reader.SetStatusLines(nullptr, nullptr, &plant);
    const ST_STORE_EXPORT result =
        ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, EExportTarget::Mbox, dir + "out/");
    scanned.reader.SetStatusLines(nullptr, nullptr, nullptr);
    CheckCounts(result);
    EXPECT_EQ(result.exported, 3);
    EXPECT_EQ(result.failed, 3);
    ASSERT_EQ(result.folders.size(), 3u);
    const ST_FOLDER_EXPORT& folder = result.folders[2];
    EXPECT_EQ(folder.treePath, "Top of Personal Folders/Folder 1");
    EXPECT_EQ(folder.output, "");
    EXPECT_NE(folder.error.find("File exists"), std::string::npos) << folder.error;
    ASSERT_EQ(folder.failures.size(), 1u);
    EXPECT_EQ(folder.failures[0].items, 3);
    EXPECT_EQ(folder.failures[0].reason, folder.error);
    EXPECT_TRUE(fs::is_symlink(planted));
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(dir + "victim", bytes));
    EXPECT_EQ(bytes, "keep");
    EXPECT_EQ(SeparatorCount(dir + "out/Top of Personal Folders/Folder 0.mbox"), 3u);
}

// A full output disk: each folder that lost items says so once, with the system's reason and
// the count; the MBOX files that are there hold whole entries only.
TEST(ExportFaults, AFullDiskNamesEachFailedFolderWithTheSystemsReason) {
    const std::string store = WriteStore("full.pst", 4, 5, 30000);
    for (const EExportTarget target : {EExportTarget::Mbox, EExportTarget::Eml}) {
        const bool mbox = target == EExportTarget::Mbox;
        SCOPED_TRACE(mbox ? "mbox" : "eml");
        const std::string dir = FreshDir(mbox ? "export-full-mbox" : "export-full-eml");
        ASSERT_TRUE(platform::CreateDirectories(dir + "out"));
        const CSmallDisk disk(dir + "out", 256 * 1024, false);
        if (!disk.mounted) GTEST_SKIP() << "a small file system cannot be mounted here (mounting needs root)";
        ST_SCANNED scanned(store, dir + "work/");
        const ST_STORE_EXPORT result =
            ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, target, dir + "out/");
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.walked, 20);
        EXPECT_GT(result.exported, 0);
        EXPECT_GT(result.failed, 0);
        CheckCounts(result);
        for (const ST_FOLDER_EXPORT& folder : result.folders) {
            SCOPED_TRACE(folder.treePath);
            if (folder.failed > 0) {
                ASSERT_FALSE(folder.failures.empty());
                for (const ST_EXPORT_FAILURE& failure : folder.failures)
                    EXPECT_NE(failure.reason.find("No space left on device"), std::string::npos) << failure.reason;
            }
            if (mbox && !folder.output.empty() && folder.walked > 0) {
                EXPECT_EQ(SeparatorCount(folder.output), size_t(folder.exported));
            }
        }
    }
}

// An output folder that cannot be written: every item fails, and each folder says why with the
// system's reason (a read-only file system for root, whom permissions do not stop).
TEST(ExportFaults, AReadOnlyOutputNamesEachFailedFolderWithTheSystemsReason) {
    const std::string store = WriteStore("read-only.pst", 3, 2, 0);
    for (const EExportTarget target : {EExportTarget::Mbox, EExportTarget::Eml}) {
        const bool mbox = target == EExportTarget::Mbox;
        SCOPED_TRACE(mbox ? "mbox" : "eml");
        const std::string dir = FreshDir(mbox ? "export-ro-mbox" : "export-ro-eml");
        ASSERT_TRUE(platform::CreateDirectories(dir + "out"));
        const bool root = ::geteuid() == 0;
        const CSmallDisk disk(dir + "out", 64 * 1024, true);
        if (root && !disk.mounted) GTEST_SKIP() << "a read-only file system cannot be mounted here";
        if (!root) ::chmod((dir + "out").c_str(), 0500);
        const std::string reason = root ? "Read-only file system" : "Permission denied";
        ST_SCANNED scanned(store, dir + "work/");
        const ST_STORE_EXPORT result =
            ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, target, dir + "out/");
        if (!root) ::chmod((dir + "out").c_str(), 0700);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.exported, 0);
        EXPECT_EQ(result.failed, 6);
        CheckCounts(result);
        ASSERT_EQ(result.folders.size(), 4u);
        for (const ST_FOLDER_EXPORT& folder : result.folders) {
            SCOPED_TRACE(folder.treePath);
            EXPECT_NE(folder.error.find(reason), std::string::npos) << folder.error;
            if (folder.walked == 0) continue;
            ASSERT_EQ(folder.failures.size(), 1u);
            EXPECT_EQ(folder.failures[0].items, 2);
            EXPECT_EQ(folder.failures[0].reason, folder.error);
        }
    }
}

// Items whose own blocks cannot be read fail, each with its damage; an item without sender,
// subject and date is skipped.
TEST(ExportFaults, AnUnreadableItemFailsWithItsDamageAndAnEmptyOneIsSkipped) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(FolderNid(0), NID_TOP, "Inbox", "IPF.Note", 5);
    b.AddMessage(MessageNid(0, 0), FolderNid(0), Mail("readable"));
    b.AddNode(MessageNid(0, 1), FolderNid(0), RawData(std::vector<uint8_t>(100, 0x55)));   // no heap
    b.AddMessage(MessageNid(0, 2), FolderNid(0), Mail("beyond the end"));
    b.AddMessage(MessageNid(0, 3), FolderNid(0), {UnicodeProp(0x001A, "IPM.Note")});   // empty
    b.AddMessage(MessageNid(0, 4), FolderNid(0), Mail("also readable"));
    std::vector<uint8_t> bytes = b.Build();
    // The block B-tree entry of one message's data block names an offset past the end.
    const uint64_t bid = b.Layout().Node(MessageNid(0, 2))->bidData;
    bool patched = false;
    for (const ST_PAGE_INFO& leaf : b.Layout().Pages(true, 0))
        for (uint64_t at = leaf.offset; at + 24 <= leaf.offset + 488 && !patched; at += 24)
            if (ReadLe64(bytes.data() + at) == bid) {
                PutLe64(bytes.data() + at + 8, uint64_t(1) << 40);
                patched = true;
            }
    ASSERT_TRUE(patched);
    const std::string store = testsupport::WriteScratchFile("unreadable.pst", bytes);
    for (const EExportTarget target : {EExportTarget::Mbox, EExportTarget::Eml}) {
        SCOPED_TRACE(target == EExportTarget::Mbox ? "mbox" : "eml");
        const std::string dir = FreshDir(target == EExportTarget::Mbox ? "export-unreadable-mbox" : "export-unreadable-eml");
        ST_SCANNED scanned(store, dir + "work/");
        const ST_STORE_EXPORT result =
            ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, target, dir + "out/");
        CheckCounts(result);
        EXPECT_EQ(result.walked, 5);
        EXPECT_EQ(result.exported, 2);
        EXPECT_EQ(result.skipped, 1);
        EXPECT_EQ(result.failed, 2);
        std::vector<std::string> reasons;
        for (const ST_EXPORT_FAILURE& failure : Inbox(result).failures) {
            EXPECT_EQ(failure.items, 1);
            reasons.push_back(failure.reason);
        }
        EXPECT_EQ(reasons, (std::vector<std::string>{"unreadable item: no heap signature",
                                                     "unreadable item: block outside the file"}));
    }
}

namespace {

// A message whose attachment is a message, whose attachment is a message, ... levels deep.
std::vector<ST_SUBNODE> NestedMessages(int levels) {
    std::vector<ST_SUBNODE> subnodes;
    for (int level = levels; level >= 1; --level) {
        const uint32_t dataNid = (1u << 5) | 0x1F;
        std::vector<uint8_t> reference{uint8_t(dataNid), uint8_t(dataNid >> 8), 0, 0, 0, 1, 0, 0};
        std::vector<ST_SUBNODE> message{ST_SUBNODE{dataNid, PcData(Mail("level " + std::to_string(level)), subnodes)}};
        subnodes = {ST_SUBNODE{(1u << 5) | 0x05, PcData({ST_PROP{0x3701, PT_OBJECT_TYPE, reference},
                                                         UnicodeProp(0x3001, "level " + std::to_string(level))},
                                                        std::move(message))}};
    }
    return subnodes;
}

} // namespace

// Embedded messages are rendered to a bound: an item whose messages go deeper is exported all
// the same, and the result names it and the level from which its messages were not rendered.
TEST(ExportFaults, AMessageWithEmbeddedMessagesTooDeepIsNamedAsCut) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(FolderNid(0), NID_TOP, "Inbox", "IPF.Note", 2);
    b.AddMessage(MessageNid(0, 0), FolderNid(0), Mail("fifteen deep"), NestedMessages(15));
    b.AddMessage(MessageNid(0, 1), FolderNid(0), Mail("twenty deep"), NestedMessages(20));
    const std::string store = testsupport::ScratchDir() + "/nested.pst";
    ASSERT_TRUE(b.WriteFile(store));
    const std::string dir = FreshDir("export-nested");
    ST_SCANNED scanned(store, dir + "work/");
    const ST_STORE_EXPORT result =
        ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, EExportTarget::Mbox, dir + "out/");
    EXPECT_EQ(result.exported, 2);
    for (const ST_FOLDER_EXPORT& folder : result.folders) EXPECT_EQ(folder.cuts.size(), folder.walked > 0 ? 1u : 0u);
    ASSERT_EQ(Inbox(result).cuts.size(), 1u);
    const ST_EXPORT_CUT& cut = Inbox(result).cuts[0];
    EXPECT_EQ(cut.nid, MessageNid(0, 1));
    EXPECT_EQ(cut.subject, "twenty deep");
    EXPECT_EQ(cut.level, 16);
}
