// Messages written ahead of the export: the request a helper is handed, the composer's order
// and its fallbacks, and whole exports that come out the same whether messages are written
// with their items, on threads, or by helper processes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <csignal>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/DesktopPaths.h"
#include "platform/FileIO.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/export/ComposeRequest.h"
#include "store/export/MessageComposer.h"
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

const std::string kHelper = "ovcompose";

std::shared_ptr<const std::string> Held(const std::string& bytes) { return std::make_shared<const std::string>(bytes); }

ST_MAIL_BUILD_JOB SampleJob(int n) {
    ST_MAIL_BUILD_INPUT input;
    input.workFolder = "folder/";
    input.bodyPath = "folder/body.html";
    input.bodyCharset = "utf-8";
    const std::string body = "<html><body>message " + std::to_string(n) + "</body></html>";
    input.bodyBytes = &body;
    input.deliveryTime = 133000000000000000ull + uint64_t(n) * 10000000;
    input.sender = "Ann <ann@example.org>";
    input.subject = "message " + std::to_string(n);
    input.headerText = n % 2 ? "X-Number: " + std::to_string(n) + "\r\n" : std::string();
    input.completeRecipients = true;
    input.to = "bob@example.org;;carl@example.org";
    input.cc = n % 3 ? std::string() : "dan@example.org";
    ST_ATTACHMENT_ARRAYS parts;
    parts.Add("text/plain", "a.txt", "folder/a.txt", "", Held("part " + std::to_string(n)));
    parts.Add("", "empty.bin", "folder/empty.bin", "cid1", Held(""));
    ST_MAIL_BUILD_JOB job;
    EXPECT_TRUE(CanBuildInMemory(input, parts));
    MakeMailBuildJob(input, parts, job);
    return job;
}

} // namespace

TEST(ComposeRequest, ReadsBackWhatWasWrittenAndRefusesAnythingElse) {
    const ST_MAIL_BUILD_JOB job = SampleJob(3);
    ST_COMPOSE_SETTINGS settings;
    settings.ansiCodePage = 1251;
    settings.hasTimeZone = true;
    settings.timeZone = "Europe/Kyiv";
    const std::string bytes = WriteComposeRequest(settings, job);

    ST_COMPOSE_SETTINGS readSettings;
    ST_MAIL_BUILD_JOB read;
    ASSERT_TRUE(ReadComposeRequest(bytes, readSettings, read));
    EXPECT_EQ(readSettings.ansiCodePage, 1251u);
    EXPECT_TRUE(readSettings.hasTimeZone);
    EXPECT_EQ(readSettings.timeZone, "Europe/Kyiv");
    const ST_MAIL_BUILD_INPUT& a = job.input;
    const ST_MAIL_BUILD_INPUT& b = read.input;
    EXPECT_EQ(read.body, job.body);
    EXPECT_EQ(b.bodyBytes, &read.body);
    EXPECT_TRUE(b.memoryOnly);
    EXPECT_EQ(std::tie(a.workFolder, a.bodyPath, a.bodyCharset, a.sender, a.subject, a.headerText, a.to, a.cc, a.bcc),
              std::tie(b.workFolder, b.bodyPath, b.bodyCharset, b.sender, b.subject, b.headerText, b.to, b.cc, b.bcc));
    EXPECT_EQ(std::tie(a.textMode, a.unicode, a.completeRecipients, a.deliveryTime),
              std::tie(b.textMode, b.unicode, b.completeRecipients, b.deliveryTime));
    ASSERT_EQ(read.attachments.Count(), 2u);
    EXPECT_EQ(read.attachments.names, job.attachments.names);
    EXPECT_EQ(read.attachments.paths, job.attachments.paths);
    EXPECT_EQ(read.attachments.mimeTags, job.attachments.mimeTags);
    EXPECT_EQ(read.attachments.contentIds, job.attachments.contentIds);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(*read.attachments.data[i], *job.attachments.data[i]);
    // The message built from the request is the one built from the job.
    EXPECT_EQ(WithBoundariesAlike(BuildMessageText(read)), WithBoundariesAlike(BuildMessageText(job)));

    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(ReadComposeRequest(std::string_view(bytes).substr(0, cut), readSettings, read)) << cut;
    EXPECT_FALSE(ReadComposeRequest(bytes + '\0', readSettings, read));
    std::string otherForm = bytes;
    otherForm[0] ^= 1;
    EXPECT_FALSE(ReadComposeRequest(otherForm, readSettings, read));
    // An attachment count the request cannot hold.
    std::string manyParts = WriteComposeRequest(settings, ST_MAIL_BUILD_JOB());
    manyParts.replace(manyParts.size() - 8, 8, std::string(8, '\xff'));
    EXPECT_FALSE(ReadComposeRequest(manyParts, readSettings, read));
}

// Messages come back in the order they were handed in, built alike whoever builds them: the
// handing thread, worker threads, helper processes, or workers whose helper cannot be started
// or ends at once; and every message is built when it is taken back without waiting, too (a
// worker is then the only one to build it).
TEST(MessageComposer, HandsBackEveryMessageInOrderWhoeverBuildsIt) {
    const std::string helper = platform::ExecutableFolder() + kHelper;
    ASSERT_TRUE(fs::exists(helper)) << "the test command builds the helper beside the tests";
    struct ST_MODE {
        const char* name;
        int workers;
        std::string program;
        bool byHelpers;
        bool polled = false;   // taken back only without waiting
    };
    const ST_MODE modes[] = {
        {"handing thread", 0, "", false},
        {"threads", 3, "", false},
        {"helpers", 3, helper, true},
        {"missing helper", 2, testsupport::ScratchDir() + "/no-such-helper", false},
        {"helper that ends at once", 2, "/bin/true", false},
        {"threads, taken without waiting", 3, "", false, true},
        {"helpers, taken without waiting", 3, helper, true, true},
    };
    constexpr int kMessages = 40;
    std::vector<std::string> expected;
    for (int n = 0; n < kMessages; ++n) expected.push_back(WithBoundariesAlike(BuildMessageText(SampleJob(n))));
    for (const ST_MODE& mode : modes) {
        // Helpers start after two messages of a worker's own: a few dozen messages then reach them.
        // On a busy machine the handing thread may build a round's messages itself before any
        // worker wakes, so the modes with helpers hand in further rounds until one has written.
        CMessageComposer composer(mode.workers, mode.program, 2);
        const int rounds = mode.byHelpers ? 50 : 1;
        for (int round = 0; round < rounds && !(mode.byHelpers && composer.WrittenByHelpers() > 0); ++round) {
            SCOPED_TRACE(std::string(mode.name) + ", round " + std::to_string(round));
            std::vector<std::string> taken;
            const auto takeOldest = [&] {
                std::unique_ptr<ST_COMPOSED_MESSAGE> oldest = composer.TakeOldest(!mode.polled);
                for (; oldest == nullptr && mode.polled && taken.size() < size_t(kMessages);
                     oldest = composer.TakeOldest(false))
                    std::this_thread::yield();
                if (oldest != nullptr) taken.push_back(WithBoundariesAlike(oldest->text));
                return oldest != nullptr;
            };
            for (int n = 0; n < kMessages; ++n) {
                auto message = std::make_unique<ST_COMPOSED_MESSAGE>();
                message->build = SampleJob(n);
                while (composer.Full()) ASSERT_TRUE(takeOldest());
                composer.HandIn(std::move(message));
                // Each taken back before the next is handed in: the workers sleep in between.
                if (mode.polled) {
                    ASSERT_TRUE(takeOldest());
                }
            }
            while (taken.size() < size_t(kMessages) && takeOldest()) {
            }
            EXPECT_EQ(composer.TakeOldest(false), nullptr);
            ASSERT_EQ(taken.size(), size_t(kMessages));
            for (int n = 0; n < kMessages; ++n) {
                EXPECT_NE(taken[size_t(n)].find("Subject: message " + std::to_string(n) + "\r\n"), std::string::npos)
                    << n;
                EXPECT_EQ(taken[size_t(n)], expected[size_t(n)]) << n;
            }
        }
        EXPECT_EQ(composer.WrittenByHelpers() > 0, mode.byHelpers) << mode.name;
    }
}

namespace {

enum : uint32_t { NID_TOP = 0x8022, NID_INBOX = 0x8042, NID_OTHER = 0x8062 };

// A folder whose items take every way through the export, one after another: messages written
// ahead, small ones and ones whose held parts are larger than a message completed in memory
// otherwise; non-mail items rewritten after they are built; messages with a part too large to
// keep in memory; items with nothing to save; and a second folder after it.
std::string BuildMixedStore() {
    static std::string path;
    if (!path.empty()) return path;
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    constexpr uint32_t kItems = 36;
    b.AddFolder(NID_INBOX, NID_TOP, "Inbox", "IPF.Note", kItems);
    b.AddFolder(NID_OTHER, NID_TOP, "Other", "IPF.Note", 3);
    for (uint32_t i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        const uint32_t nid = 0x200024 + (i << 5);
        switch (i % 6) {
        case 1:
            b.AddMessage(nid, NID_INBOX, {UnicodeProp(0x001A, "IPM.Task"), UnicodeProp(0x0037, "task " + n)});
            break;
        case 3:
            b.AddMessage(nid, NID_INBOX, {UnicodeProp(0x001A, "IPM.Note")});   // nothing to save
            break;
        case 4:
            if (i % 12 == 4) {
                // Held parts together past the size a message is completed in memory otherwise.
                std::vector<ST_SUBNODE> parts;
                for (uint32_t p = 1; p <= 3; ++p)
                    parts.push_back(Attachment(p, "mid" + std::to_string(p) + ".bin",
                                               std::vector<uint8_t>(600 * 1024, uint8_t(i + p))));
                b.AddMessage(nid, NID_INBOX,
                             {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "held " + n),
                              UnicodeProp(0x0E04, "bob@example.org")},
                             std::move(parts));
                break;
            }
            [[fallthrough]];
        case 5:
            if (i % 12 == 5) {
                b.AddMessage(nid, NID_INBOX,
                             {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "large " + n)},
                             {Attachment(1, "large.bin", std::vector<uint8_t>(kAttachmentInMemory + 1, uint8_t(i)))});
                break;
            }
            [[fallthrough]];
        default:
            b.AddMessage(nid, NID_INBOX,
                         {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "mail " + n), UnicodeProp(0x0C1A, "Ann"),
                          UnicodeProp(0x0E04, "bob@example.org"), UnicodeProp(0x1000, "From the body of " + n)},
                         {Attachment(1, "part.txt", Bytes("part of " + n))});
        }
    }
    for (uint32_t i = 0; i < 3; ++i)
        b.AddMessage(0x300024 + (i << 5), NID_OTHER,
                     {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "other " + std::to_string(i))});
    path = testsupport::ScratchDir() + "/mixed-export.pst";
    EXPECT_TRUE(b.WriteFile(path));
    return path;
}

// Every output file by its name under folder, boundaries made alike.
std::map<std::string, std::string> OutputByName(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes;
        EXPECT_TRUE(platform::ReadWholeFile(entry.path().string(), bytes));
        files[fs::relative(entry.path(), folder).string()] = WithBoundariesAlike(bytes);
    }
    return files;
}

} // namespace

TEST(ExportWrittenAhead, SameFilesNumbersAndCountsWhoeverWritesTheMessages) {
    const std::string store = BuildMixedStore();
    struct ST_MODE {
        const char* name;
        int workers;
        bool helpers;
        bool preview;
    };
    const ST_MODE modes[] = {{"through files, for a preview", 3, true, true},
                             {"with their items", 0, false, false},
                             {"threads", 3, false, false},
                             {"helpers", 2, true, false}};
    // With a preview, every message is written to the file the preview opens.
    CNullPreviewView preview;
    for (const EExportTarget target : {EExportTarget::Eml, EExportTarget::Mbox}) {
        std::map<std::string, std::string> first;
        ST_STORE_EXPORT firstResult;
        for (const ST_MODE& mode : modes) {
            const std::string name = std::string(mode.name) + (target == EExportTarget::Eml ? " eml" : " mbox");
            const std::string dir = testsupport::ScratchDir() + "/ahead-" + std::to_string(&mode - modes) +
                                    (target == EExportTarget::Eml ? "-eml/" : "-mbox/");
            fs::remove_all(dir);
            COrbitexPstParser reader(dir + "work/");
            ASSERT_TRUE(reader.OpenSourceFile(store));
            recorders::ST_VIEWS views;
            views.Scan(reader, store);
            reader.SetComposeWorkers(mode.workers, mode.helpers, 2);
            if (mode.preview) reader.SetPreviewView(&preview);
            const ST_STORE_EXPORT result = ExportStore(reader, views.tree, views.root, target, dir + "out/");
            reader.SetPreviewView(nullptr);
            EXPECT_EQ(reader.MessagesBuiltByHelpers() > 0, mode.helpers && !mode.preview) << name;
            const std::map<std::string, std::string> files = OutputByName(dir + "out/");
            if (&mode == modes) {
                // 36 items: 6 tasks, 6 with nothing to save, 3 with a large part; 3 in the other folder.
                EXPECT_EQ(result.exported, 33) << name;
                EXPECT_EQ(result.failed, 0) << name;
                EXPECT_EQ(files.size(), target == EExportTarget::Eml ? 33u : 3u) << name;
                first = files;
                firstResult = result;
                continue;
            }
            EXPECT_EQ(result.exported, firstResult.exported) << name;
            EXPECT_EQ(result.failed, firstResult.failed) << name;
            ASSERT_EQ(files.size(), first.size()) << name;
            for (const auto& [file, bytes] : files) {
                const auto match = first.find(file);
                ASSERT_NE(match, first.end()) << name << ": " << file;
                EXPECT_TRUE(match->second == bytes) << name << ": " << file << " differs";
            }
        }
    }
}

// A walk stopped part way still saves every message it handed on, in order, before it returns:
// as many as when each message is written with its item.
TEST(ExportWrittenAhead, AStoppedWalkSavesWhatItHandedOn) {
    const std::string store = BuildMixedStore();
    std::vector<int> savedCounts;
    for (const int workers : {0, 3}) {
        const std::string dir = testsupport::ScratchDir() + "/ahead-stopped-" + std::to_string(workers) + "/";
        fs::remove_all(dir);
        COrbitexPstParser reader(dir + "work/");
        ASSERT_TRUE(reader.OpenSourceFile(store));
        recorders::ST_VIEWS views;
        views.Scan(reader, store);
        reader.SetComposeWorkers(workers, true, 2);
        recorders::ST_PUMP pump;
        pump.stopAt = 24;
        reader.SetPump(recorders::ST_PUMP::Poll, &pump);
        ASSERT_TRUE(platform::CreateDirectories(dir + "out/"));
        reader.SaveOptions().strOutputFolder = dir + "out/";
        reader.SetItemGrid(nullptr);
        const HTREEITEM inbox = views.tree.Find(views.root, "Top of Personal Folders/Inbox");
        reader.ListFolderItems(inbox, nullptr, views.tree.GetItemImage(inbox));
        reader.SetPump(nullptr, nullptr);
        const int saved = reader.SavedItems();
        savedCounts.push_back(saved);
        EXPECT_GT(saved, 4) << workers;
        EXPECT_LT(saved, 33) << workers;
        EXPECT_EQ(reader.FailedItems(), 0) << workers;
        // The numbered files run from 1 without a gap.
        const std::map<std::string, std::string> files = OutputByName(dir + "out/");
        EXPECT_EQ(files.size(), size_t(saved)) << workers;
        for (int n = 1; n <= saved; ++n) EXPECT_EQ(files.count(std::to_string(n) + ".eml"), 1u) << workers << " " << n;
    }
    EXPECT_EQ(savedCounts[0], savedCounts[1]);
}

// An MBOX file whose writes fail (here past a file size limit, as on a full disk): the
// messages written ahead whose entries do not reach it are failures, cut off again, so that
// the file holds whole entries, as many as were exported. Each case runs in a child process,
// which alone gets the limit.
[[noreturn]] void ExportToLimitedMbox(const std::string& store, const std::string& dir, int workers) {
    std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails instead of ending the process
    const rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(10);
    COrbitexPstParser reader(dir + "work/");
    if (!reader.OpenSourceFile(store)) std::_Exit(11);
    recorders::ST_VIEWS views;
    views.Scan(reader, store);
    reader.SetComposeWorkers(workers, false);
    reader.SetSaveMode(SAVE_MODE_MBOX);
    reader.SetItemGrid(nullptr);
    if (!reader.OpenMboxFile(dir + "inbox.mbox")) std::_Exit(12);
    const HTREEITEM inbox = views.tree.Find(views.root, "Top of Personal Folders/Inbox");
    reader.ListFolderItems(inbox, nullptr, views.tree.GetItemImage(inbox));
    if (reader.FailedItems() == 0 || reader.ExportedItems() == 0) std::_Exit(13);
    if (reader.WalkedItems() != reader.ExportedItems() + reader.SkippedItems() + reader.FailedItems()) std::_Exit(14);
    if (!reader.CloseMboxFile()) std::_Exit(15);
    std::string bytes;
    if (!platform::ReadWholeFile(dir + "inbox.mbox", bytes)) std::_Exit(16);
    if (parsedmail::ReadMessages(dir + "inbox.mbox", true).size() != size_t(reader.ExportedItems())) std::_Exit(17);
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\n\n") != 0 || bytes.find('\r') != std::string::npos)
        std::_Exit(18);
    std::_Exit(0);
}

TEST(ExportWrittenAhead, MboxEntriesThatDoNotReachTheFileAreFailures) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string store = BuildMixedStore();
    for (const int workers : {0, 3}) {
        const std::string dir = testsupport::ScratchDir() + "/ahead-limited-" + std::to_string(workers) + "/";
        fs::remove_all(dir);
        ASSERT_TRUE(platform::CreateDirectories(dir));
        EXPECT_EXIT(ExportToLimitedMbox(store, dir, workers), ::testing::ExitedWithCode(0), "") << workers;
    }
}
