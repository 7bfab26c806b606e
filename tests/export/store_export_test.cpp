// The export of a whole store: one output per folder whatever the folders are called, true
// counts, private files that follow no link and replace nothing, and full bodies.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/export/StoreExport.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"
#include "tests/export/export_stores.h"
#include "tests/export/parsed_mail.h"

using namespace ov;
using namespace pstbuild;
using namespace exportstores;
namespace fs = std::filesystem;

namespace {

// The separator line that MBOX output is expected to begin each message with. SeparatorCount and
// the deep test match it byte for byte, including the two spaces before the day.
const char kSeparator[] = "From MAILER-DAEMON Fri Jul  8 12:08:34 2011\n";

// A store's folders by node id: name, parent and how many messages it holds.
struct ST_TEST_FOLDER {
    // Node id of the folder. Subject also puts it into every message's subject, so no two folders
    // share a subject.
    uint32_t nid;
    // Node id of the parent folder. 0x8022 is the top folder that BuildCollidingStore adds before
    // these.
    uint32_t parent;
    std::string name;
    // Used both as the folder's stated content count and as the number of messages actually added
    // to it.
    int messages;
};

// Repeats piece count times. With a two-byte UTF-8 sequence and a count of 150, the result is 300
// bytes but only 150 characters, so a cut by bytes can fall inside a character.
std::string Utf8Repeat(const char* piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// Folders whose names collide once made safe, cut or compared without regard to case, a name
// longer than a file name may be, and names of the export's own files.
const std::vector<ST_TEST_FOLDER>& CollidingFolders() {
    // Static, so the list is built once and the returned reference stays valid for every test that
    // walks it.
    static const std::vector<ST_TEST_FOLDER> folders = {
        {0x8042, 0x8022, "Deleted Items", 2},
        {0x8062, 0x8022, "Deleted Items", 3},
        {0x8082, 0x8022, "a/b", 1},
        {0x80A2, 0x8022, "a_b", 1},
        {0x80C2, 0x8022, "INBOX", 1},
        {0x80E2, 0x8022, "Inbox", 2},
        {0x8102, 0x8022, Utf8Repeat("\xC3\xA9", 150), 1},         // 300 bytes
        {0x8122, 0x8022, Utf8Repeat("\xC3\xA9", 150) + "x", 1},   // the same once cut
        {0x8142, 0x8022, "Projects", 1},
        {0x8162, 0x8142, "Projects", 1},
        {0x8182, 0x8142, "Projects", 2},
        {0x81A2, 0x8142, "1.eml", 1},
        {0x81C2, 0x8022, "X", 1},
        {0x81E2, 0x81C2, "Y", 1},
        {0x8202, 0x8022, "X.mbox", 1},
    };
    return folders;
}

// For example, Subject(0x8042, 0) gives "m32834-0". Subjects are unique across the store, so
// sorted lists of them can be compared exactly.
std::string Subject(uint32_t folder, int i) { return "m" + std::to_string(folder) + "-" + std::to_string(i); }

// The store is written once per process. Later calls get the cached path back and reuse the same
// file, so no test may change that file.
std::string BuildCollidingStore() {
    static std::string path;
    if (!path.empty()) return path;
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    // Message node ids start here and grow by 0x20 for every message of every folder, because the
    // loop below advances nid together with i.
    uint32_t nid = 0x200024;
    for (const ST_TEST_FOLDER& f : CollidingFolders()) {
        b.AddFolder(f.nid, f.parent, f.name, "IPF.Note", uint32_t(f.messages));
        for (int i = 0; i < f.messages; ++i, nid += 0x20)
            b.AddMessage(nid, f.nid, {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, Subject(f.nid, i)),
                                      UnicodeProp(0x1000, "body of " + Subject(f.nid, i))});
    }
    path = testsupport::ScratchDir() + "/colliding.pst";
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(b.WriteFile(path));
    return path;
}

// Opens the store in a parser that has its own work folder, then scans it into the recorded views.
// A failed open counts as a test failure, but the scan still runs.
struct ST_SCANNED {
    explicit ST_SCANNED(const std::string& store, const std::string& work) : reader(work) {
        EXPECT_TRUE(reader.OpenSourceFile(store));
        views.Scan(reader, store);
    }
    COrbitexPstParser reader;
    recorders::ST_VIEWS views;
};

// Lowercases byte by byte, so that outputs differing only in case count as the same name. The cast
// to unsigned char keeps bytes above 0x7F out of tolower's undefined range.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The subjects of the messages in a folder's output: its ".eml" files, or its MBOX file's
// entries; sorted.
std::vector<std::string> OutputSubjects(const std::string& output, EExportTarget target) {
    // MBOX: one file holding every entry. EML: a directory where each ".eml" file is one message.
    // Subfolders and other files in that directory are skipped.
    std::vector<std::string> subjects;
    if (target == EExportTarget::Mbox) {
        for (const parsedmail::ST_MAIL& mail : parsedmail::ReadMessages(output, true)) subjects.push_back(mail.subject);
    } else {
        for (const auto& entry : fs::directory_iterator(output))
            if (entry.is_regular_file() && entry.path().extension() == ".eml")
                subjects.push_back(parsedmail::ReadMessages(entry.path().string(), false).at(0).subject);
    }
    // Sorted so that neither directory order nor MBOX order affects the comparison.
    std::sort(subjects.begin(), subjects.end());
    return subjects;
}

// Counts separators only at the start of the file or right after a newline, so the same text in
// the middle of a line is not counted.
size_t SeparatorCount(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path, bytes));
    size_t count = 0;
    // Searching again from at + 1 moves past each match, so the loop ends at npos.
    for (size_t at = bytes.find(kSeparator); at != std::string::npos; at = bytes.find(kSeparator, at + 1))
        count += at == 0 || bytes[at - 1] == '\n';
    return count;
}

// lstat reports a symbolic link's own mode, not its target's. The 07777 mask keeps the permission
// bits plus the setuid, setgid and sticky bits.
unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST(StoreExport, EveryFolderGetsAnOutputOfItsOwnAndTheCountsMatchTheFiles) {
    const std::string store = BuildCollidingStore();
    for (const EExportTarget target : {EExportTarget::Eml, EExportTarget::Mbox}) {
        const bool mbox = target == EExportTarget::Mbox;
        SCOPED_TRACE(mbox ? "mbox" : "eml");
        const std::string dir = testsupport::ScratchDir() + (mbox ? "/colliding-mbox/" : "/colliding-eml/");
        // Clears the last run's output, so leftover files do not push names to later suffixes.
        fs::remove_all(dir);
        ST_SCANNED scanned(store, dir + "work/");
        const ST_STORE_EXPORT result =
            ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, target, dir + "out/");
        EXPECT_EQ(result.error, "");
        EXPECT_FALSE(result.stopped);

        // The fifteen folders hold 20 messages in total, and the exported and walked totals must
        // both equal that number.
        int messages = 0;
        for (const ST_TEST_FOLDER& f : CollidingFolders()) messages += f.messages;
        EXPECT_EQ(result.exported, messages);
        EXPECT_EQ(result.walked, messages);
        EXPECT_EQ(result.skipped + result.failed, 0);

        std::set<std::string> outputs;
        int exported = 0;
        for (const ST_FOLDER_EXPORT& folder : result.folders) {
            SCOPED_TRACE(folder.treePath);
            EXPECT_EQ(folder.error, "");
            EXPECT_EQ(folder.treePath, scanned.views.tree.Path(folder.item));
            // A false second value means another folder already has an output that differs at most
            // in case.
            EXPECT_TRUE(outputs.insert(Lower(folder.output)).second) << "one output per folder: " << folder.output;
            // Each message a folder walks ends up counted in exactly one of exported, skipped or
            // failed.
            EXPECT_EQ(folder.walked, folder.exported + folder.skipped + folder.failed);
            exported += folder.exported;
            // Every name fits the file system and is whole UTF-8.
            const std::string name = fs::path(mbox ? folder.output : folder.output.substr(0, folder.output.size() - 1))
                                         .filename()
                                         .string();
            // 255 bytes is the usual limit for one name on common file systems.
            EXPECT_LE(name.size(), 255u);
            EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(name)), name);
            // The output holds exactly the folder's messages.
            const int i = scanned.reader.FindFolderIndexByTreeItem(folder.item);
            ASSERT_GE(i, 0);
            const uint32_t nid = uint32_t(scanned.reader.Folders().nids[size_t(i)]);
            std::vector<std::string> expected;
            for (const ST_TEST_FOLDER& f : CollidingFolders())
                for (int m = 0; f.nid == nid && m < f.messages; ++m) expected.push_back(Subject(nid, m));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(OutputSubjects(folder.output, target), expected);
            EXPECT_EQ(folder.exported, int(expected.size()));
            if (mbox) {
                EXPECT_EQ(SeparatorCount(folder.output), expected.size());
                EXPECT_EQ(Mode(folder.output), 0600u);
            }
        }
        EXPECT_EQ(exported, messages);
        // The extra output belongs to "Top of Personal Folders", which is not in CollidingFolders.
        EXPECT_EQ(result.folders.size(), CollidingFolders().size() + 1);

        // The second of two equal names gets a suffix, in the tree's order.
        const std::string top = dir + "out/Top of Personal Folders";
        const std::string end = mbox ? ".mbox" : "/";
        // "a/b" becomes "a_b" once made safe and so clashes with the real "a_b". "INBOX" and
        // "Inbox" clash once case is ignored. The same name under different parents keeps no
        // suffix.
        for (const char* name : {"Deleted Items", "Deleted Items (2)", "a_b", "a_b (2)", "INBOX", "Inbox (2)",
                                 "Projects/Projects", "Projects/Projects (2)"})
            EXPECT_TRUE(outputs.count(Lower(top + "/" + name + end))) << name;
        // The long names are cut at a character boundary, suffix included. For MBOX, 125
        // characters are 250 bytes, plus ".mbox" gives 255. For EML, 127 characters are 254 bytes,
        // because 128 would be 256. The " (2)" variants drop two more characters: 246+4+5 = 255
        // and 250+4 = 254.
        const std::string cut = Utf8Repeat("\xC3\xA9", mbox ? 125 : 127);
        EXPECT_TRUE(outputs.count(Lower(top + "/" + cut + end)));
        EXPECT_EQ(outputs.count(Lower(top + "/" + Utf8Repeat("\xC3\xA9", mbox ? 123 : 125) + " (2)" + end)), 1u);
        // A folder may not take a name that the numbered files, or the folder beside its MBOX
        // file, need.
        EXPECT_TRUE(outputs.count(Lower(top + (mbox ? "/Projects/1.eml.mbox" : "/Projects/1.eml (2)/"))));
        // As MBOX, folder X writes X.mbox next to its subfolder directory X, so the folder named
        // X.mbox, whose own directory would be X.mbox, takes a suffix. As EML, it keeps its name.
        EXPECT_TRUE(outputs.count(Lower(top + (mbox ? "/X.mbox (2).mbox" : "/X.mbox/"))));
        // Private folders and files, and no temporary file left.
        for (const auto& entry : fs::recursive_directory_iterator(dir + "out")) {
            const std::string path = entry.path().string();
            EXPECT_EQ(Mode(path), entry.is_directory() ? 0700u : 0600u) << path;
            EXPECT_NE(entry.path().extension(), ".part") << path;
        }
    }
}

TEST(StoreExport, LinksAndFilesAlreadyThereAreNeitherFollowedNorReplaced) {
    const std::string store = BuildCollidingStore();
    for (const EExportTarget target : {EExportTarget::Eml, EExportTarget::Mbox}) {
        const bool mbox = target == EExportTarget::Mbox;
        SCOPED_TRACE(mbox ? "mbox" : "eml");
        const std::string dir = testsupport::ScratchDir() + (mbox ? "/planted-mbox/" : "/planted-eml/");
        fs::remove_all(dir);
        ASSERT_TRUE(platform::CreateDirectories(dir + "out"));
        ASSERT_TRUE(platform::CreateDirectories(dir + "elsewhere"));
        ASSERT_TRUE(platform::WriteWholeFile(dir + "victim", "keep me"));
        // A link where the top folder's output would go, and a file of someone else's beside it.
        fs::create_symlink(mbox ? dir + "victim" : dir + "elsewhere", dir + "out/Top of Personal Folders" + (mbox ? ".mbox" : ""));
        // The "(2)" name is also taken by a plain file, so the export has to move on to "(3)".
        ASSERT_TRUE(platform::WriteWholeFile(dir + "out/Top of Personal Folders (2)" + (mbox ? ".mbox" : ""), "theirs"));
        ST_SCANNED scanned(store, dir + "work/");
        const ST_STORE_EXPORT result =
            ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, target, dir + "out/");
        EXPECT_EQ(result.failed, 0);
        ASSERT_FALSE(result.folders.empty());
        // Folder 0 is the top folder. Its output skips both names already in use.
        EXPECT_EQ(result.folders[0].output, dir + "out/Top of Personal Folders (3)" + (mbox ? ".mbox" : "/"));
        std::string bytes;
        ASSERT_TRUE(platform::ReadWholeFile(dir + "victim", bytes));
        EXPECT_EQ(bytes, "keep me");
        // Nothing was written through the link into the directory it points to.
        EXPECT_TRUE(fs::is_empty(dir + "elsewhere"));
        ASSERT_TRUE(platform::ReadWholeFile(dir + "out/Top of Personal Folders (2)" + (mbox ? ".mbox" : ""), bytes));
        EXPECT_EQ(bytes, "theirs");
        EXPECT_TRUE(fs::is_symlink(dir + "out/Top of Personal Folders" + (mbox ? ".mbox" : "")));
        // The top folder's subfolders follow it.
        EXPECT_TRUE(fs::exists(dir + "out/Top of Personal Folders (3)/Deleted Items" + (mbox ? ".mbox" : "")));
    }
}

TEST(StoreExport, AnOutputFolderThatCannotBeMadeIsReported) {
    const std::string store = BuildCollidingStore();
    const std::string dir = testsupport::ScratchDir() + "/unusable/";
    fs::remove_all(dir);
    ASSERT_TRUE(platform::CreateDirectories(dir));
    // A regular file named "out" means the output root, "out/", cannot be made as a directory.
    ASSERT_TRUE(platform::WriteWholeFile(dir + "out", "a file"));
    ST_SCANNED scanned(store, dir + "work/");
    const ST_STORE_EXPORT result =
        ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, EExportTarget::Eml, dir + "out/");
    // "Not a directory" is the system's text for ENOTDIR, which is what making a directory under a
    // regular file yields.
    EXPECT_NE(result.error.find("Not a directory"), std::string::npos) << result.error;
    // The export stops before any folder once its root cannot be made, so it lists no folders and
    // walks no messages.
    EXPECT_TRUE(result.folders.empty());
    EXPECT_EQ(result.walked, 0);
}

namespace {

// The bytes of the entry at names below the folder dir, read through each folder in turn, so
// that the length of the whole path does not matter.
std::string ReadBelow(const std::string& dir, const std::vector<std::string>& names) {
    // Each openat resolves a single name relative to the previous descriptor, so no call ever sees
    // a path longer than one name. The previous descriptor is closed right after.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i < names.size(); ++i) {
        // Only the last name may be a file. Every earlier one must open as a directory.
        const int next = ::openat(fd, names[i].c_str(), (i + 1 < names.size() ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    std::string bytes;
    char buffer[65536];
    // Reads in 64 KiB pieces until end of file or an error. A failed open anywhere along the way
    // leaves fd negative, and an empty string is returned.
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
    if (fd >= 0) ::close(fd);
    return bytes;
}

} // namespace

// Folders nested so deep that their outputs' paths are longer than any path the system takes
// whole: every message is exported all the same, with its attachment.
TEST(StoreExport, OutputsBeyondTheSystemsPathLengthLoseNothing) {
    constexpr int kDepth = 24;   // 24 names of 240 bytes: about 5,800 bytes of path
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    std::vector<std::string> names;
    uint32_t parent = 0x8022;
    for (int level = 0; level < kDepth; ++level) {
        const uint32_t nid = 0x8042 + uint32_t(level) * 0x20;
        // Levels 0 to 9 give 239-byte names and levels 10 to 23 give 240-byte names, all below the
        // 255-byte limit.
        names.push_back(std::to_string(level) + std::string(238, 'd'));
        b.AddFolder(nid, parent, names.back(), "IPF.Note", 1);
        b.AddMessage(0x200024 + uint32_t(level) * 0x20, nid,
                     {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "level " + std::to_string(level)),
                      UnicodeProp(0x1000, "deep body")},
                     {Attachment(1, "note.txt", {'h', 'i'})});
        parent = nid;
    }
    const std::string store = testsupport::ScratchDir() + "/deep.pst";
    ASSERT_TRUE(b.WriteFile(store));
    for (const EExportTarget target : {EExportTarget::Eml, EExportTarget::Mbox}) {
        const bool mbox = target == EExportTarget::Mbox;
        SCOPED_TRACE(mbox ? "mbox" : "eml");
        const std::string dir = testsupport::ScratchDir() + (mbox ? "/deep-mbox/" : "/deep-eml/");
        fs::remove_all(dir);
        ST_SCANNED scanned(store, dir + "work/");
        const ST_STORE_EXPORT result =
            ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, target, dir + "out/");
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.exported, kDepth);
        EXPECT_EQ(result.failed + result.skipped, 0);
        // One output per level, plus one for the top folder.
        ASSERT_EQ(result.folders.size(), size_t(kDepth) + 1);
        EXPECT_GT(result.folders.back().output.size(), 4096u);
        for (int level = 0; level < kDepth; ++level) {
            SCOPED_TRACE(level);
            // Relies on the export listing the top folder first and then each level in depth
            // order.
            EXPECT_EQ(result.folders[size_t(level) + 1].error, "");
            std::vector<std::string> path{"Top of Personal Folders"};
            path.insert(path.end(), names.begin(), names.begin() + level + 1);
            if (mbox) path.back() += ".mbox";
            else path.push_back(std::to_string(level + 1) + ".eml");   // numbered through the export
            const std::string bytes = ReadBelow(dir + "out", path);
            // rfind(x, 0) == 0 means the bytes begin with x. For EML, x is empty and the check
            // always holds.
            EXPECT_EQ(bytes.rfind(mbox ? kSeparator : "", 0), 0u);
            // MBOX entries are expected with "\n" line ends and EML files with "\r\n".
            EXPECT_NE(bytes.find("Subject: level " + std::to_string(level) + (mbox ? "\n" : "\r\n")), std::string::npos);
            EXPECT_NE(bytes.find("filename=note.txt"), std::string::npos);
        }
    }
}
