// The export of a folder walk without an item grid, on a store written by the test builder:
// numbered message files, MBOX entries, progress texts, the skip rule, rewrites of non-mail
// items, the store import object, output that never leaves its folder and failures counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/export/ExportRewrite.h"
#include "store/export/ExportTypes.h"
#include "store/ports/PreviewView.h"
#include "store/render/AttachmentFiles.h"
#include "store/export/StoreExport.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"
#include "tests/export/export_stores.h"
#include "tests/export/parsed_mail.h"

using namespace ov;
namespace fs = std::filesystem;

namespace {

using namespace pstbuild;
using namespace exportstores;

enum : uint32_t { NID_INBOX = 0x8042, NID_ODD = 0x8062, NID_DOTS = 0x8082 };
constexpr uint64_t kMonday = 133000000000000000ull;   // a FILETIME in 2022
const char kSeparator[] = "From MAILER-DAEMON Fri Jul  8 12:08:34 2011\n";

// A store whose one folder, "Top of Personal Folders/Inbox", is to hold that many messages.
CPstBuilder InboxStore(uint32_t messages) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, 0x8022, "Inbox", "IPF.Note", messages);
    return b;
}

std::string BuildStore() {
    static std::string path;
    if (!path.empty()) return path;
    CPstBuilder b = InboxStore(4);
    b.AddFolder(NID_ODD, 0x8022, "Odd/Name", "IPF.Note", 1);
    b.AddFolder(NID_DOTS, 0x8022, "..", "IPF.Note", 1);
    b.AddMessage(0x200024, NID_INBOX,
                 {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "Hello"), UnicodeProp(0x0C1A, "Ann"),
                  UnicodeProp(0x0C1F, "ann@example.org"), TimeProp(0x0E06, kMonday),
                  UnicodeProp(0x0E04, "dan@example.org;;eve@example.org"), UnicodeProp(0x0E03, "carl@example.org"),
                  UnicodeProp(0x1000, "From here\r\n>From there\r\nplain")},
                 {ST_SUBNODE{(1 << 5) | 0x05, PcData({BinaryProp(0x3701, Bytes("attached bytes")),
                                                      UnicodeProp(0x370E, "application/octet-stream"),
                                                      UnicodeProp(0x3001, "a.bin")})},
                  RecipientTable({{"dan@example.org", "dan@example.org", "", "", 1},
                                  {"eve@example.org", "", "eve@example.org", "SMTP", 1},
                                  {"carl@example.org", "carl@example.org", "", "", 2}})});
    b.AddMessage(0x200044, NID_INBOX, {UnicodeProp(0x001A, "IPM.Note")});   // nothing to save
    b.AddMessage(0x200064, NID_INBOX,
                 {UnicodeProp(0x001A, "IPM.Task"), UnicodeProp(0x0037, "Chores"), UnicodeProp(0x1000, "do it")});
    b.AddMessage(0x200084, NID_INBOX,
                 {UnicodeProp(0x001A, "IPM.Contact"), UnicodeProp(0x0037, "Bob"), UnicodeProp(0x3A06, "Bob")});
    b.AddMessage(0x2000A4, NID_ODD, {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "odd")});
    b.AddMessage(0x2000C4, NID_DOTS, {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "dots")});
    path = testsupport::ScratchDir() + "/export.pst";
    EXPECT_TRUE(b.WriteFile(path));
    return path;
}

struct CBar : IProgressBar {
    void SetPos(int position) override { steps.push_back(std::to_string(position)); }
    void StepIt() override { steps.push_back("step"); }
    std::vector<std::string> steps;
};

// Records what the export hands to a store.
struct CImportRecorder : IStoreImport {
    struct CStream : IImportStream {
        explicit CStream(CImportRecorder& owner) : m_owner(owner) {}
        bool Write(const void* data, size_t size) override {
            m_owner.writes.push_back(size);
            m_owner.current.append(static_cast<const char*>(data), size);
            return !m_owner.failWrite;
        }
        CImportRecorder& m_owner;
    };
    bool BeginImport(std::unique_ptr<IImportStream>& stream, uint32_t& token) override {
        if (failBegin) return false;
        stream = std::make_unique<CStream>(*this);
        token = ++tokens;
        current.clear();
        return true;
    }
    bool CompleteImport(IImportStream&, uint32_t token) override {
        completed.push_back(current);
        completedTokens.push_back(token);
        return true;
    }
    bool Commit(const ST_IMPORT_COMMIT& d) override {
        commits.push_back({d.cbSize, d.cTokens, d.pToken ? *d.pToken : 0});
        return true;
    }
    bool failBegin = false, failWrite = false;
    uint32_t tokens = 100;
    std::string current;
    std::vector<size_t> writes;
    std::vector<std::string> completed;
    std::vector<uint32_t> completedTokens;
    std::vector<std::vector<uint32_t>> commits;
};

struct ExportFixture : ::testing::Test {
    void SetUp() override {
        store = BuildStore();
        dir = testsupport::ScratchDir() + "/export-" + std::to_string(++s_count) + "/";
        ASSERT_TRUE(platform::CreateDirectories(dir + "out"));
        reader = std::make_unique<COrbitexPstParser>(dir + "work/");
        ASSERT_TRUE(reader->OpenSourceFile(store));
        views.Scan(*reader, store);
        inbox = views.tree.Find(views.root, "Top of Personal Folders/Inbox");
        ASSERT_NE(inbox, 0u);
    }
    // Walks the inbox without an item grid, as the export's caller does.
    void ExportInbox() {
        reader->SetItemGrid(nullptr);
        reader->ListFolderItems(inbox, nullptr, views.tree.GetItemImage(inbox));
    }
    parsedmail::ST_MAIL ReadOne(const std::string& path) {
        const std::vector<parsedmail::ST_MAIL> mails = parsedmail::ReadMessages(path, false);
        EXPECT_EQ(mails.size(), 1u) << path;
        return mails.empty() ? parsedmail::ST_MAIL() : mails[0];
    }
    std::string store, dir;
    std::unique_ptr<COrbitexPstParser> reader;
    recorders::ST_VIEWS views;
    HTREEITEM inbox = 0;
    static int s_count;
};
int ExportFixture::s_count = 0;

TEST_F(ExportFixture, NumberedMessageFilesWithRecipientsAttachmentsAndRewrittenNonMailItems) {
    const ST_STORE_EXPORT result = ExportStore(*reader, views.tree, views.root, EExportTarget::Eml, dir + "out/");
    EXPECT_EQ(result.exported, 5);
    EXPECT_EQ(result.failed, 0);
    const std::string inboxDir = dir + "out/Top of Personal Folders/Inbox/";
    // The folders go in tree order ("..", Inbox, "Odd/Name"); the numbers run on across them,
    // and the item with nothing to save takes none.
    EXPECT_EQ(ReadOne(dir + "out/Top of Personal Folders/_/1.eml").subject, "dots");
    const parsedmail::ST_MAIL hello = ReadOne(inboxDir + "2.eml");
    EXPECT_EQ(hello.subject, "Hello");
    EXPECT_NE(hello.from.find("ann@example.org"), std::string::npos);
    EXPECT_EQ(hello.date, platform::FileTimeToUnix(kMonday));
    // Both recipients around the empty entry arrive.
    EXPECT_NE(hello.to.find("dan@example.org"), std::string::npos) << hello.to;
    EXPECT_NE(hello.to.find("eve@example.org"), std::string::npos) << hello.to;
    ASSERT_EQ(hello.attachments.size(), 1u);
    EXPECT_EQ(hello.attachments[0].name, "a.bin");
    EXPECT_EQ(hello.attachments[0].bytes, "attached bytes");
    EXPECT_NE(hello.plain.find("From here"), std::string::npos);

    const parsedmail::ST_MAIL task = ReadOne(inboxDir + "3.eml");
    EXPECT_EQ(task.subject, "TASK:Chores");
    EXPECT_NE(task.plain.find("do it"), std::string::npos);   // its own body stays
    const parsedmail::ST_MAIL contact = ReadOne(inboxDir + "4.eml");
    EXPECT_EQ(contact.subject, "CONTACT:Bob");
    EXPECT_EQ(contact.html.rfind("<html><body><p>", 0), 0u) << contact.html;
    EXPECT_NE(contact.plain.find("<p>GIVEN NAME : Bob</p>"), std::string::npos) << contact.plain;
    EXPECT_FALSE(platform::FileExists(inboxDir + "5.eml"));

    // Folder names from the store stay inside the output folder.
    EXPECT_EQ(ReadOne(dir + "out/Top of Personal Folders/Odd_Name/5.eml").subject, "odd");
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_TRUE(entry.path().filename() == "out" || entry.path().filename() == "work") << entry.path();
    EXPECT_FALSE(platform::FileExists(reader->GetAppTempFolder() + "11comtextjj.tProp"));
}

TEST_F(ExportFixture, MboxEntriesWithQuotedFromLines) {
    const ST_STORE_EXPORT result = ExportStore(*reader, views.tree, views.root, EExportTarget::Mbox, dir + "out/");
    EXPECT_EQ(result.failed, 0);
    const std::string path = dir + "out/Top of Personal Folders/Inbox.mbox";
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes.rfind(kSeparator, 0), 0u);
    size_t separators = 0;
    for (size_t at = bytes.find(kSeparator); at != std::string::npos; at = bytes.find(kSeparator, at + 1)) ++separators;
    EXPECT_EQ(separators, 3u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\n\n");
    const std::vector<parsedmail::ST_MAIL> mails = parsedmail::ReadMessages(path, true);
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[0].subject, "Hello");
    EXPECT_EQ(mails[1].subject, "TASK:Chores");
    EXPECT_EQ(mails[2].subject, "CONTACT:Bob");
    EXPECT_NE(mails[0].plain.find(">From here\n>>From there"), std::string::npos) << mails[0].plain;
    ASSERT_EQ(mails[0].attachments.size(), 1u);
    EXPECT_EQ(mails[0].attachments[0].bytes, "attached bytes");
}

// The messages of an MBOX file as a strict reader splits it: a "From " line starts a message
// only at the start of the file or after an empty line.
std::vector<std::string> SplitAtEmptyLineBeforeFrom(const std::string& bytes) {
    std::vector<std::string> messages;
    bool afterEmpty = true;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        const std::string line = bytes.substr(start, end - start);
        if (afterEmpty && line.rfind("From ", 0) == 0) messages.emplace_back();
        else if (!messages.empty()) messages.back() += line;
        afterEmpty = line == "\n" || line == "\r\n";
        start = end;
    }
    return messages;
}

TEST_F(ExportFixture, MboxSplitsWhereAReaderNeedingAnEmptyLineBeforeFromSplitsIt) {
    const ST_STORE_EXPORT result = ExportStore(*reader, views.tree, views.root, EExportTarget::Mbox, dir + "out/");
    ASSERT_EQ(result.failed, 0);
    const std::string path = dir + "out/Top of Personal Folders/Inbox.mbox";
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    // One line end throughout: LF, in the separators, the messages and the empty lines alike.
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    const std::vector<std::string> messages = SplitAtEmptyLineBeforeFrom(bytes);
    ASSERT_EQ(messages.size(), 3u);
    for (const std::string& message : messages) {
        EXPECT_NE(message.find("Subject: "), std::string::npos) << message;
        EXPECT_EQ(message.substr(message.size() - 2), "\n\n");   // its last line, then the empty line
    }
    // formail, where it is installed, splits it the same way.
    if (std::system("command -v formail >/dev/null 2>&1") == 0) {
        const std::string count = dir + "formail-count";
        ASSERT_EQ(std::system(("formail -s sh -c 'cat >/dev/null; echo x' < '" + path + "' > '" + count + "'").c_str()), 0);
        std::string lines;
        ASSERT_TRUE(platform::ReadWholeFile(count, lines));
        EXPECT_EQ(lines, "x\nx\nx\n");
    }
}

TEST_F(ExportFixture, MboxPiecesLayoutAndQuoting) {
    const struct {
        const char* name;
        std::string message;
        std::string entry;   // what follows the separator line, before the empty line that ends it
    } cases[] = {
        {"empty", "", ""},
        {"plain", "A\r\nB\r\n", "A\nB\n"},
        {"quoted", "From x\r\n>From y\r\n>>From z\r\nFromage\r\n From w\r\n>From", ">From x\n>>From y\n>>>From z\nFromage\n From w\n>From\n"},
        {"header line", "From: a\nFrom \n", "From: a\n>From \n"},
        {"bare CR stays", "a\rb\r\r\nc\r", "a\rb\r\nc\r\n"},
        // A CR LF cut by the 64 KiB piece boundary is still one line end.
        {"CR LF across pieces", std::string(65535, 'x') + "\r\nFrom y\r\n", std::string(65535, 'x') + "\n>From y\n"},
        // A quoted line that crosses the 64 KiB piece boundary.
        {"boundary", std::string(65534, 'x') + "\nFrom y\n" + std::string(65529, 'z'),
         std::string(65534, 'x') + "\n>From y\n" + std::string(65529, 'z') + "\n"},
        {"two pieces exactly", std::string(131072, 'q'), std::string(131072, 'q') + "\n"},
    };
    const std::string mbox = dir + "pieces.mbox";
    ASSERT_TRUE(reader->OpenMboxFile(mbox));
    std::string expected;
    for (const auto& c : cases) {
        const std::string message = dir + c.name + ".eml";
        ASSERT_TRUE(platform::WriteWholeFile(message, c.message));
        EXPECT_TRUE(reader->AppendEmlToMbox(message)) << c.name;
        expected += kSeparator + c.entry + "\n";
    }
    EXPECT_FALSE(reader->AppendEmlToMbox(dir + "missing.eml"));   // nothing written for it
    ASSERT_TRUE(reader->CloseMboxFile());
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(mbox, bytes));
    EXPECT_TRUE(bytes == expected);
    EXPECT_FALSE(reader->AppendEmlToMbox(dir + "plain.eml"));   // no MBOX file open
    // The MBOX file is made new: neither a file that is there nor a link is opened.
    std::string error;
    EXPECT_FALSE(reader->OpenMboxFile(mbox, &error));
    EXPECT_NE(error.find("File exists"), std::string::npos) << error;
    fs::create_symlink(dir + "target.mbox", dir + "link.mbox");
    EXPECT_FALSE(reader->OpenMboxFile(dir + "link.mbox"));
    EXPECT_FALSE(fs::exists(dir + "target.mbox"));
    ASSERT_TRUE(platform::ReadWholeFile(mbox, bytes));
    EXPECT_TRUE(bytes == expected);
}

TEST_F(ExportFixture, ProgressTextsWithAndWithoutATotal) {
    CBar bar;
    reader->SetProgressBar(&bar);
    reader->SaveOptions().strOutputFolder = dir + "out/";
    reader->SetItemsToSave(3);
    views.stepText.history.clear();
    ExportInbox();
    EXPECT_EQ(views.stepText.history,
              (std::vector<std::string>{"Saving 1 of 3", "Saving 2 of 3", "Saving Deleted Item(s) 3 "}));
    EXPECT_EQ(bar.steps, (std::vector<std::string>{"33", "66", "step"}));
    EXPECT_EQ(views.itemText.history, (std::vector<std::string>{"Hello", "Chores", "Bob"}));
    reader->SetItemsToSave(0);
    views.stepText.history.clear();
    ExportInbox();   // the numbers go on
    EXPECT_EQ(views.stepText.history, (std::vector<std::string>{"Saving Deleted Item(s) 4 ", "Saving Deleted Item(s) 5 ",
                                                                "Saving Deleted Item(s) 6 "}));
    EXPECT_TRUE(platform::FileExists(dir + "out/6.eml"));
    reader->SetProgressBar(nullptr);
}

TEST_F(ExportFixture, RewriteOnlyWritesNoOutputAndTakesNoEngine) {
    reader->SaveOptions().nOutputKind = 4;
    reader->SaveOptions().bUseEngine = 1;
    reader->SaveOptions().strOutputFolder = dir + "out/";
    reader->Engine().SetEngineFolder(dir);   // no engine there
    ExportInbox();
    EXPECT_EQ(reader->SavedItems(), 3);
    EXPECT_EQ(reader->FailedItems(), 0);
    EXPECT_TRUE(fs::is_empty(dir + "out"));
    // The last item, the contact, was rewritten in place; the builder's file was kept beside it.
    bool rewritten = false, kept = false;
    for (const auto& entry : fs::directory_iterator(reader->GetWorkFolder())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".mht" && ReadOne(entry.path().string()).subject == "CONTACT:Bob") rewritten = true;
        if (name.size() > 5 && name.substr(name.size() - 5) == ".mht_") kept = true;
    }
    EXPECT_TRUE(rewritten);
    EXPECT_TRUE(kept);
}

TEST_F(ExportFixture, StoreImportGetsEachMessageInSmallPieces) {
    CImportRecorder importer;
    reader->SetStoreImport(&importer);
    reader->SaveOptions().bPstOutput = 1;
    ExportInbox();
    EXPECT_EQ(reader->FailedItems(), 0);
    ASSERT_EQ(importer.completed.size(), 3u);
    EXPECT_EQ(importer.completedTokens, (std::vector<uint32_t>{101, 102, 103}));
    EXPECT_EQ(importer.commits[0], (std::vector<uint32_t>{12, 1, 101}));
    // Pieces of 512 bytes; only the last piece of each message is shorter.
    size_t shortPieces = 0;
    for (size_t size : importer.writes) {
        EXPECT_LE(size, 512u);
        shortPieces += size < 512;
    }
    EXPECT_LE(shortPieces, 3u);
    const std::string first = dir + "first.eml";
    platform::WriteWholeFile(first, importer.completed[0]);
    EXPECT_EQ(ReadOne(first).subject, "Hello");

    importer.failBegin = true;
    ExportInbox();
    EXPECT_EQ(reader->FailedItems(), 3);
    importer.failBegin = false;
    importer.failWrite = true;
    ExportInbox();
    EXPECT_EQ(reader->FailedItems(), 6);
    EXPECT_EQ(importer.completed.size(), 3u);
    reader->SetStoreImport(nullptr);
    ExportInbox();
    EXPECT_EQ(reader->FailedItems(), 9);
}

TEST_F(ExportFixture, OutputThatCannotBeWrittenIsCountedAsFailed) {
    reader->SaveOptions().strOutputFolder = dir + "missing/";
    ExportInbox();
    EXPECT_EQ(reader->SavedItems(), 3);
    EXPECT_EQ(reader->FailedItems(), 3);
    reader->SaveOptions().strOutputFolder.clear();   // no output folder: nothing lands in the current one
    ExportInbox();
    EXPECT_EQ(reader->FailedItems(), 6);
    // An MBOX export without an open MBOX file.
    reader->SetSaveMode(SAVE_MODE_MBOX);
    ExportInbox();
    EXPECT_EQ(reader->FailedItems(), 9);
}

TEST_F(ExportFixture, AStopRequestEndsTheWalkBeforeAnythingIsWritten) {
    recorders::ST_PUMP pump;
    pump.stopAt = 1;
    reader->SetPump(recorders::ST_PUMP::Poll, &pump);
    reader->SaveOptions().strOutputFolder = dir + "out/";
    ExportInbox();
    EXPECT_EQ(reader->SavedItems(), 0);
    EXPECT_TRUE(fs::is_empty(dir + "out"));
    reader->SetPump(nullptr, nullptr);
}

TEST(ExportNames, SubFoldersAndNamesStayInsideTheOutputFolder) {
    const struct {
        const char* subFolder;
        bool safe;
    } subFolders[] = {
        {"", true},       {"Inbox/", true},   {"a/b c/", true}, {"../", false},      {"a/../", false},
        {"/etc/", false}, {"a", false},       {"a//", false},   {"./", false},       {"a\\..\\", false},
        {"..a/", true},
    };
    for (const auto& c : subFolders) EXPECT_EQ(IsSafeSubFolder(c.subFolder), c.safe) << c.subFolder;
    const struct {
        const char* name;
        const char* safe;
    } names[] = {
        {"Inbox", "Inbox"}, {"a/b", "a_b"}, {"..", "_"}, {".", "_"}, {"", "_"}, {"a\\b", "a_b"}, {"x\ny", "x_y"},
        {"...", "..."},
    };
    for (const auto& c : names) EXPECT_EQ(MakeSafeFileName(c.name), c.safe) << c.name;
    COrbitexPstParser reader(testsupport::ScratchDir() + "/names-work/");
    EXPECT_FALSE(reader.SetOutputSubFolder("../up/"));
    EXPECT_TRUE(reader.SetOutputSubFolder("Inbox/"));
}

}  // namespace

namespace {

struct RewriteCase {
    const char* name;
    std::string message;       // the message builder's file
    std::string rtf;           // an RTF body file, or none
    uint64_t delivery;
    std::string subject;       // expected afterwards
    std::string plainHas;      // a text the plain body holds afterwards
    std::string htmlStart;     // how the HTML body begins afterwards ("" : no HTML body)
    bool sideFile;             // "ExtraInformation.txt" written
};

TEST(NonMailRewrite, SubjectDateBodiesAndSideFiles) {
    const std::string list = "<ITEM>SUBJECT : x</ITEM>\r\n<ITEM>DUE DATE : 0</ITEM>\r\n";
    const std::string head = "From: a@example.org\r\nSubject: Chores\r\nDate: Mon, 1 Jan 2001 00:00:00 +0000\r\n"
                             "MIME-Version: 1.0\r\n";
    const RewriteCase cases[] = {
        {"text body", head + "Content-Type: text/plain; charset=utf-8\r\n\r\ndo it\r\n", "", kMonday, "TASK:Chores",
         "do it", "", true},
        {"blank body", head + "Content-Type: text/plain; charset=utf-8\r\n\r\n. &#;0\r\n", "", kMonday, "TASK:Chores",
         "<p>SUBJECT : x</p>\r\n<p>DUE DATE : </p>", "<html><body><p>SUBJECT : x</p>", false},
        {"rtf body", head + "Content-Type: text/plain; charset=utf-8\r\n\r\nold\r\n", "{\\rtf1\\ansi Hello {\\b you}}",
         kMonday, "TASK:Chores", "Hello you", "<html><head>", true},
        {"no date field", "From: a@example.org\r\nSubject: Chores\r\nContent-Type: text/plain\r\n\r\nbody\r\n", "",
         kMonday, "TASK:Chores", "body", "", true},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = testsupport::ScratchDir() + "/rewrite-" + std::string(c.name) + "/";
        ASSERT_TRUE(platform::CreateDirectories(work));
        const std::string path = work + "item.mht", rtf = work + "body.rtf";
        ASSERT_TRUE(platform::WriteWholeFile(path, c.message));
        if (!c.rtf.empty()) {
            ASSERT_TRUE(platform::WriteWholeFile(rtf, c.rtf));
        }
        EXPECT_TRUE(BuildItemEmlWithCdo(work, path, list, c.rtf.empty() ? std::string() : rtf, c.delivery, "TASK"));
        const std::vector<parsedmail::ST_MAIL> mails = parsedmail::ReadMessages(path, false);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].subject, c.subject);
        if (c.message.find("Date:") != std::string::npos) {
            EXPECT_EQ(mails[0].date, platform::FileTimeToUnix(c.delivery));
        }
        EXPECT_NE(mails[0].plain.find(c.plainHas), std::string::npos) << mails[0].plain;
        EXPECT_EQ(mails[0].html.substr(0, c.htmlStart.size()), c.htmlStart);
        // An RTF body keeps its formats.
        if (!c.rtf.empty()) {
            EXPECT_NE(mails[0].html.find("<p>Hello <b>you</b></p>"), std::string::npos) << mails[0].html;
        }
        std::string bytes, kept, side;
        ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
        EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n");   // the stream, then CR LF
        ASSERT_TRUE(platform::ReadWholeFile(path + "_", kept));
        EXPECT_EQ(kept, c.message);
        EXPECT_EQ(platform::ReadWholeFile(work + "ExtraInformation.txt", side), c.sideFile);
        if (c.sideFile) {
            EXPECT_EQ(side, "SUBJECT : x\r\nDUE DATE : \r\n");
        }
        // Rewritten in memory (an export whose work files nobody reads): the same message.
        ST_ITEM_REWRITE rewrite;
        rewrite.kind = "TASK";
        rewrite.itemText = list;
        rewrite.deliveryTime = c.delivery;
        rewrite.rtfBody = !c.rtf.empty();
        const ST_RTF_BODY converted = ConvertRtfBody(c.rtf);
        rewrite.rtfHtml = converted.html;
        rewrite.rtfText = converted.plainText;
        EXPECT_EQ(WithBoundariesAlike(RewriteItemMessage(c.message, rewrite)), WithBoundariesAlike(bytes));
    }
    // An RTF body file that cannot be read counts as an empty RTF body either way.
    const std::string work = testsupport::ScratchDir() + "/rewrite-unreadable-rtf/";
    ASSERT_TRUE(platform::CreateDirectories(work));
    const std::string message = head + "Content-Type: text/plain; charset=utf-8\r\n\r\nold\r\n";
    ASSERT_TRUE(platform::WriteWholeFile(work + "item.mht", message));
    EXPECT_TRUE(BuildItemEmlWithCdo(work, work + "item.mht", list, work + "missing.rtf", kMonday, "TASK"));
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(work + "item.mht", bytes));
    ST_ITEM_REWRITE rewrite;
    rewrite.kind = "TASK";
    rewrite.itemText = list;
    rewrite.deliveryTime = kMonday;
    rewrite.rtfBody = true;
    EXPECT_EQ(WithBoundariesAlike(RewriteItemMessage(message, rewrite)), WithBoundariesAlike(bytes));
    // A message that does not load stays as it was.
    EXPECT_EQ(RewriteItemMessage("", rewrite), "");
}

// Text from the item goes into the HTML body as text: its markup characters are escaped.
TEST(NonMailRewrite, ItemTextInTheHtmlBodyStaysText) {
    const std::string head = "From: a@example.org\r\nSubject: Chores\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    const std::string work = testsupport::ScratchDir() + "/rewrite-escape/";
    ASSERT_TRUE(platform::CreateDirectories(work));
    // A blank body: the labelled text becomes the body.
    ASSERT_TRUE(platform::WriteWholeFile(work + "list.mht", head + "\r\n"));
    EXPECT_TRUE(BuildItemEmlWithCdo(work, work + "list.mht", "<ITEM>SUBJECT : <b>a</b> & \"c\"</ITEM>\r\n", "", kMonday,
                                    "TASK"));
    std::vector<parsedmail::ST_MAIL> mails = parsedmail::ReadMessages(work + "list.mht", false);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].html.find("<p>SUBJECT : &lt;b&gt;a&lt;/b&gt; &amp; &quot;c&quot;</p>"), std::string::npos)
        << mails[0].html;
    // An RTF body: its plain text.
    ASSERT_TRUE(platform::WriteWholeFile(work + "rtf.mht", head + "old\r\n"));
    ASSERT_TRUE(platform::WriteWholeFile(work + "body.rtf", "{\\rtf1\\ansi a < b & c}"));
    EXPECT_TRUE(BuildItemEmlWithCdo(work, work + "rtf.mht", "", work + "body.rtf", kMonday, "TASK"));
    mails = parsedmail::ReadMessages(work + "rtf.mht", false);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].html.find("<p>a &lt; b &amp; c"), std::string::npos) << mails[0].html;
}

TEST(NonMailRewrite, FilesThatCannotBeRewrittenStayAsTheyWere) {
    const std::string work = testsupport::ScratchDir() + "/rewrite-fail/";
    ASSERT_TRUE(platform::CreateDirectories(work));
    EXPECT_FALSE(BuildItemEmlWithCdo(work, work + "missing.mht", "", "", 0, "TASK"));
    EXPECT_FALSE(platform::FileExists(work + "missing.mht"));
    EXPECT_FALSE(platform::FileExists(work + "missing.mht_"));
    // No Date field: none is added; an invalid delivery time gives the current time elsewhere.
    const std::string path = work + "nodate.mht";
    ASSERT_TRUE(platform::WriteWholeFile(path, "Subject: s\r\nContent-Type: text/plain\r\n\r\nbody\r\n"));
    EXPECT_TRUE(BuildItemEmlWithCdo(work, path, "", "", 0, "JOURNAL"));
    const std::vector<parsedmail::ST_MAIL> mails = parsedmail::ReadMessages(path, false);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "JOURNAL:s");
    EXPECT_EQ(mails[0].date, 0);
}

}  // namespace

namespace {

// A preview that checks the page it is given is there to be opened.
struct CPagePreview final : IPreviewView {
    void ShowPage(const std::string& path) override { missing += !fs::exists(path); ++pages; }
    void ShowPreviewDocument(const std::string&) override {}
    void ShowPreviewText(const std::string&) override {}
    void SetAttachmentList(const std::vector<std::string>&) override {}
    void SetToText(const std::string&) override {}
    void SetChildText(const std::string&) override {}
    int pages = 0, missing = 0;
};

// The contents of every file under folder, multipart boundaries made alike, in sorted order
// (the numbers in the file names go on from one export to the next).
std::vector<std::string> OutputFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes;
        EXPECT_TRUE(platform::ReadWholeFile(entry.path().string(), bytes));
        files.push_back(WithBoundariesAlike(std::move(bytes)));
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// An export without a preview takes each message from memory; one with a preview writes the
// file the preview opens. The output is the same either way.
TEST_F(ExportFixture, OutputIsTheSameWithOrWithoutAPreview) {
    for (const EExportTarget target : {EExportTarget::Eml, EExportTarget::Mbox}) {
        const std::string name = target == EExportTarget::Eml ? "eml" : "mbox";
        const ST_STORE_EXPORT plain = ExportStore(*reader, views.tree, views.root, target, dir + name + "-a/");
        CPagePreview preview;
        reader->SetPreviewView(&preview);
        const ST_STORE_EXPORT previewed =
            ExportStore(*reader, views.tree, views.root, target, dir + name + "-b/");
        reader->SetPreviewView(nullptr);
        EXPECT_EQ(plain.failed, 0) << name;
        EXPECT_EQ(previewed.failed, 0) << name;
        EXPECT_GT(preview.pages, 0) << name;
        EXPECT_EQ(preview.missing, 0) << name;
        const auto a = OutputFiles(dir + name + "-a/"), b = OutputFiles(dir + name + "-b/");
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
}

namespace {

// Attachment data of the given size, every byte telling its place.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31 + seed + i / 251);
    return bytes;
}

// An attachment whose data is a message of its own (an object reference to a subnode).
ST_SUBNODE MessageAttachment(uint32_t index, const std::string& name, std::vector<ST_PROP> props,
                             std::vector<ST_SUBNODE> subnodes = {}) {
    const uint32_t dataNid = (index << 5) | 0x1F;
    ST_PROP data{0x3701, 0x000D, {uint8_t(dataNid), uint8_t(dataNid >> 8), uint8_t(dataNid >> 16), uint8_t(dataNid >> 24), 0, 1, 0, 0}};
    return ST_SUBNODE{(index << 5) | 0x05,
                      PcData({std::move(data), UnicodeProp(0x3001, name), UnicodeProp(0x370E, "message/rfc822")},
                             {ST_SUBNODE{dataNid, PcData(std::move(props), std::move(subnodes))}})};
}

// An empty scratch folder of that name, with a slash at its end.
std::string FreshScratchFolder(const std::string& name) {
    const std::string dir = testsupport::ScratchDir() + "/" + name + "/";
    fs::remove_all(dir);
    EXPECT_TRUE(platform::CreateDirectories(dir));
    return dir;
}

// A store opened and scanned, its work folder inside dir.
struct ST_SCANNED_STORE {
    ST_SCANNED_STORE(const std::string& dir, const std::string& store) : work(dir + "work/"), reader(work) {
        opened = reader.OpenSourceFile(store);
        if (opened) views.Scan(reader, store);
    }
    std::string work;
    COrbitexPstParser reader;
    recorders::ST_VIEWS views;
    bool opened = false;
};

// A message file attached as it is, typed message/rfc822: large enough to be read only where
// its message is built.
ST_SUBNODE AttachedMessageFile(uint32_t index, const std::string& name) {
    std::string text = "Subject: attached as a file\r\nContent-Type: text/plain\r\n\r\n";
    while (text.size() < 300000) text += "a line of the attached message's body\r\n";
    return ST_SUBNODE{(index << 5) | 0x05, PcData({BinaryProp(0x3701, Bytes(text)),
                                                   UnicodeProp(0x370E, "message/rfc822"), UnicodeProp(0x3001, name)})};
}

// Messages whose build reads back what it wrote: attachments just over and at the size kept in
// memory (the larger first, so that the next item has to remove its file), an 8-bit body in
// the charset its header block names, two attachments of one name, a message inside a message
// inside the last one, each with an attachment of its own, and a message file beside them.
std::string BuildHeldDataStore() {
    static std::string path;
    if (!path.empty()) return path;
    CPstBuilder b = InboxStore(3);
    b.AddMessage(0x200024, NID_INBOX,
                 {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "big"), UnicodeProp(0x1000, "large parts")},
                 {Attachment(1, "big.bin", Pattern(kAttachmentInMemory + 1, 1)),
                  Attachment(2, "edge.bin", Pattern(kAttachmentInMemory, 2))});
    b.AddMessage(0x200044, NID_INBOX,
                 {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "cyrillic"),
                  String8Prop(0x1000, "\xcf\xf0\xe8\xe2\xe5\xf2\r\n"),
                  UnicodeProp(0x007D, "Subject: cyrillic\r\nContent-Type: text/plain; charset=windows-1251\r\n\r\n")},
                 {Attachment(1, "same.txt", Bytes("first")), Attachment(2, "same.txt", Bytes("second"))});
    const auto mail = [](const std::string& subject) {
        return std::vector<ST_PROP>{UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, subject),
                                    UnicodeProp(0x1000, subject + " body")};
    };
    b.AddMessage(0x200064, NID_INBOX, mail("last"),
                 {Attachment(1, "tiny.txt", Bytes("tiny")), AttachedMessageFile(3, "attached.eml"),
                  MessageAttachment(2, "Forwarded", mail("middle"),
                                    {Attachment(1, "middle.txt", Bytes("middle part")),
                                     MessageAttachment(2, "Deepest", mail("deepest"),
                                                       {Attachment(1, "deep.txt", Bytes("deep part"))})})});
    path = testsupport::ScratchDir() + "/held-data.pst";
    EXPECT_TRUE(b.WriteFile(path));
    return path;
}

std::string AttachmentBytes(const parsedmail::ST_MAIL& mail, const std::string& name, int nth = 0) {
    for (const parsedmail::ST_ATTACHMENT& a : mail.attachments)
        if (a.name == name && nth-- == 0) return a.bytes;
    return "(missing)";
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

parsedmail::ST_MAIL ReadMail(const std::string& path) {
    const std::vector<parsedmail::ST_MAIL> mails = parsedmail::ReadMessages(path, false);
    EXPECT_EQ(mails.size(), 1u) << path;
    return mails.empty() ? parsedmail::ST_MAIL() : mails[0];
}

} // namespace

// Without a preview the bodies and small attachments stay in memory and the next item removes
// the files of the last by name; with one, every file the preview may open is there. The
// messages are the same either way.
TEST(ExportHeldData, SameMessagesWithFilesOrWithout) {
    const std::string store = BuildHeldDataStore();
    const std::string dir = FreshScratchFolder("held-data");
    ST_SCANNED_STORE scanned(dir, store);
    ASSERT_TRUE(scanned.opened);
    COrbitexPstParser& reader = scanned.reader;
    recorders::ST_VIEWS& views = scanned.views;
    const std::string& work = scanned.work;

    const ST_STORE_EXPORT held = ExportStore(reader, views.tree, views.root, EExportTarget::Eml, dir + "a/");
    EXPECT_EQ(held.exported, 3);
    EXPECT_EQ(held.failed, 0);
    EXPECT_TRUE(fs::is_empty(work)) << "the large attachment's file went with the next item";

    CPagePreview preview;
    reader.SetPreviewView(&preview);
    const ST_STORE_EXPORT filed = ExportStore(reader, views.tree, views.root, EExportTarget::Eml, dir + "b/");
    reader.SetPreviewView(nullptr);
    EXPECT_EQ(filed.failed, 0);
    EXPECT_EQ(preview.missing, 0);
    EXPECT_TRUE(fs::exists(work + "tiny.txt")) << "the preview's item keeps its attachment files";

    const std::vector<std::string> a = OutputFiles(dir + "a/"), b = OutputFiles(dir + "b/");
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "message " << i << " differs";

    const std::string inbox = dir + "a/Top of Personal Folders/Inbox/";
    const parsedmail::ST_MAIL big = ReadMail(inbox + "1.eml");
    EXPECT_EQ(AttachmentBytes(big, "big.bin"), Text(Pattern(kAttachmentInMemory + 1, 1)));
    EXPECT_EQ(AttachmentBytes(big, "edge.bin"), Text(Pattern(kAttachmentInMemory, 2)));
    const parsedmail::ST_MAIL cyrillic = ReadMail(inbox + "2.eml");
    EXPECT_EQ(cyrillic.plain, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n");
    EXPECT_EQ(AttachmentBytes(cyrillic, "same.txt", 0), "first");
    EXPECT_EQ(AttachmentBytes(cyrillic, "same.txt", 1), "second");
    const parsedmail::ST_MAIL last = ReadMail(inbox + "3.eml");
    EXPECT_EQ(AttachmentBytes(last, "tiny.txt"), "tiny");
    // The embedded messages go in as message parts, the deepest inside the middle one.
    std::string written;
    ASSERT_TRUE(platform::ReadWholeFile(inbox + "3.eml", written));
    for (const char* part : {"middle body", "bWlkZGxlIHBhcnQ=", "deepest body", "ZGVlcCBwYXJ0",
                             "Subject: attached as a file"})
        EXPECT_NE(written.find(part), std::string::npos) << part;
}

// Attached data large enough to be read only where its message is built, and an attached
// message just as large (its property context spans many blocks): the data arrives whole, and
// the message is still rendered as a message, not attached as the bytes of its node.
TEST(ExportHeldData, LargeDataReadWhereTheMessageIsBuilt) {
    std::vector<ST_PROP> inner{UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "inner"),
                               UnicodeProp(0x1000, "inner body")};
    // Values small enough to stay in the heap, which then spans many blocks.
    for (uint16_t i = 0; i < 120; ++i)
        inner.push_back(UnicodeProp(uint16_t(0x6700 + i), std::string(1500, char('a' + i % 26))));
    CPstBuilder b = InboxStore(1);
    b.AddMessage(0x200024, NID_INBOX,
                 {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "outer"), UnicodeProp(0x1000, "outer body")},
                 {Attachment(1, "large.bin", Pattern(700000, 3)), MessageAttachment(2, "Forwarded", inner)});
    const std::string dir = FreshScratchFolder("deferred-data");
    const std::string store = dir + "large.pst";
    ASSERT_TRUE(b.WriteFile(store));
    ST_SCANNED_STORE scanned(dir, store);
    ASSERT_TRUE(scanned.opened);

    for (const EExportTarget target : {EExportTarget::Eml, EExportTarget::Mbox}) {
        const std::string out = dir + (target == EExportTarget::Eml ? "eml/" : "mbox/");
        const ST_STORE_EXPORT result = ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, target, out);
        EXPECT_EQ(result.exported, 1);
        EXPECT_EQ(result.failed, 0);
        const std::string written = target == EExportTarget::Eml
                                        ? out + "Top of Personal Folders/Inbox/1.eml"
                                        : out + "Top of Personal Folders/Inbox.mbox";
        const std::vector<parsedmail::ST_MAIL> mails = parsedmail::ReadMessages(written, target == EExportTarget::Mbox);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(AttachmentBytes(mails[0], "large.bin"), Text(Pattern(700000, 3)));
        std::string text;
        ASSERT_TRUE(platform::ReadWholeFile(written, text));
        EXPECT_NE(text.find("inner body"), std::string::npos) << "the attached message is rendered";
    }
}

// An item with more attachment data than one item keeps in memory: the parts past that bound
// go to files, and every part still reaches the message whole.
TEST(ExportHeldData, AnItemKeepsNoMoreThanItsBoundInMemory) {
    constexpr size_t kParts = kItemDataInMemory / kAttachmentInMemory + 2;
    CPstBuilder b = InboxStore(1);
    std::vector<ST_SUBNODE> parts;
    for (uint32_t i = 1; i <= kParts; ++i)
        parts.push_back(Attachment(i, "part" + std::to_string(i) + ".bin", Pattern(kAttachmentInMemory, uint8_t(i))));
    b.AddMessage(0x200024, NID_INBOX,
                 {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "many"), UnicodeProp(0x1000, "many parts")},
                 std::move(parts));
    const std::string dir = FreshScratchFolder("held-bound");
    const std::string store = dir + "many.pst";
    ASSERT_TRUE(b.WriteFile(store));
    ST_SCANNED_STORE scanned(dir, store);
    ASSERT_TRUE(scanned.opened);
    const std::string& work = scanned.work;

    const ST_STORE_EXPORT result =
        ExportStore(scanned.reader, scanned.views.tree, scanned.views.root, EExportTarget::Eml, dir + "out/");
    EXPECT_EQ(result.exported, 1);
    EXPECT_EQ(result.failed, 0);
    // The item is the last one, so nothing has emptied the work folder after it.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().extension() == ".bin") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"part10.bin", "part9.bin"}));

    const parsedmail::ST_MAIL mail = ReadMail(dir + "out/Top of Personal Folders/Inbox/1.eml");
    ASSERT_EQ(mail.attachments.size(), kParts);
    for (uint32_t i = 1; i <= kParts; ++i)
        EXPECT_EQ(AttachmentBytes(mail, "part" + std::to_string(i) + ".bin"), Text(Pattern(kAttachmentInMemory, uint8_t(i))))
            << i;
}
