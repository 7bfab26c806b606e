// The companion engine client: the command blocks byte for byte, the stand-in engine started,
// reached and closed, and the size split of the output store driven by its size replies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/LocalSocket.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/export/EngineClient.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"

using namespace ov;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Utf16(const std::string& text) {
    const std::string bytes = platform::Utf8ToUtf16LeBytes(text);
    return Bytes(bytes.begin(), bytes.end());
}

bool FieldHolds(const Bytes& block, size_t at, const std::string& text) {
    const Bytes expected = Utf16(text);
    return block.size() >= at + expected.size() + 2 &&
           std::equal(expected.begin(), expected.end(), block.begin() + long(at)) &&
           block[at + expected.size()] == 0 && block[at + expected.size() + 1] == 0;
}

TEST(EngineBlocks, StartBlockLayout) {
    Bytes block;
    ASSERT_TRUE(MakeEngineStartBlock("/out/x/", "ARCHIVE.PST", block));
    ASSERT_EQ(block.size(), 3042u);
    const Bytes folder = {'/', 0, 'o', 0, 'u', 0, 't', 0, '/', 0, 'x', 0, '/', 0, 0, 0};
    EXPECT_TRUE(std::equal(folder.begin(), folder.end(), block.begin()));
    EXPECT_TRUE(FieldHolds(block, 520, "ARCHIVE.PST"));
    EXPECT_EQ(block[1040], 0);
    EXPECT_EQ(block[1041], 0);
    EXPECT_EQ(block[2040], 0);
    EXPECT_EQ(block[2041], 0);
    EXPECT_EQ(block[3040], 0);
}

TEST(EngineBlocks, FolderAndItemBlocksAndTheirNumbers) {
    Bytes block;
    ASSERT_TRUE(MakeEngineFolderBlock("Inbox/Sub", ENGINE_FOLDER_CALENDAR, block));
    ASSERT_EQ(block.size(), 10004u);
    EXPECT_TRUE(FieldHolds(block, 0, "Inbox/Sub"));
    EXPECT_EQ(Bytes(block.begin() + 10000, block.end()), (Bytes{4, 0, 0, 0}));
    ASSERT_TRUE(MakeEngineItemBlock("/w/", "/o/1.msg", SAVE_FORMAT_MSG, block));
    ASSERT_EQ(block.size(), 1204u);
    EXPECT_TRUE(FieldHolds(block, 0, "/w/"));
    EXPECT_TRUE(FieldHolds(block, 600, "/o/1.msg"));
    EXPECT_EQ(Bytes(block.begin() + 1200, block.end()), (Bytes{3, 0, 0, 0}));
}

TEST(EngineBlocks, TextsLongerThanTheirFieldsAreRefused) {
    Bytes block;
    const std::string a259(259, 'a'), a260(260, 'a');
    EXPECT_TRUE(MakeEngineStartBlock(a259, a259, block));
    EXPECT_FALSE(MakeEngineStartBlock(a260, "x", block));
    EXPECT_FALSE(MakeEngineStartBlock("x", a260, block));
    EXPECT_TRUE(MakeEngineFolderBlock(std::string(4999, 'f'), 1, block));
    EXPECT_FALSE(MakeEngineFolderBlock(std::string(5000, 'f'), 1, block));
    EXPECT_TRUE(MakeEngineItemBlock(std::string(299, 'w'), std::string(299, 'd'), 3, block));
    EXPECT_FALSE(MakeEngineItemBlock(std::string(300, 'w'), "", 3, block));
    EXPECT_FALSE(MakeEngineItemBlock("", std::string(300, 'd'), 3, block));
    // Characters, not bytes, are counted: 259 two-byte characters still fit.
    std::string umlauts;
    for (int i = 0; i < 259; ++i) umlauts += "\xC3\xBC";
    EXPECT_TRUE(MakeEngineStartBlock(umlauts, "x", block));
}

TEST(EngineBlocks, FolderTypesFromContainerClasses) {
    const struct {
        const char* containerClass;
        int32_t type;
    } cases[] = {
        {"ipf.appointment", 4}, {"IPF.Note", 1},      {"IPF.Journal", 6},       {"IPF.StickyNote", 5},
        {"", 1},                {"IPF.Task", 2},      {"IPF.Contact", 3},      {"IPF.NOTE.IPF.TASK", 1},
        {"IPF.Unknown", 1},     {"xIPF.CONTACTx", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFolderTypeFromClass(c.containerClass), c.type) << c.containerClass;
}

// ---- the stand-in engine -------------------------------------------------------------------

struct ST_COMMAND {
    uint32_t code = 0;
    Bytes block;
};

// Records every engine reply and hands it on to the reader, as the main frame does.
struct CReplyRecorder : IEngineReplyHandler {
    void OnEngineReply(uint32_t code, const std::vector<uint8_t>& data) override {
        replies.push_back({code, data});
        if (reader != nullptr) reader->ApplyEngineReply(code, data);
    }
    COrbitexPstParser* reader = nullptr;
    std::vector<ST_COMMAND> replies;
};

struct CNoticeRecorder : IExportNotice {
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

struct EngineFixture : ::testing::Test {
    void SetUp() override {
        dir = testsupport::ScratchDir() + "/engine-" + std::to_string(++s_count) + "/";
        ASSERT_TRUE(platform::CreateDirectories(dir));
        ::setenv("OV_FAKE_ENGINE_DIR", dir.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("OV_FAKE_ENGINE_DIR"); }

    std::vector<ST_COMMAND> Log() const {
        std::string bytes;
        platform::ReadWholeFile(dir + "log", bytes);
        std::vector<ST_COMMAND> commands;
        auto le32 = [&bytes](size_t at) {
            uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
            return v;
        };
        for (size_t at = 0; at + 8 <= bytes.size();) {
            ST_COMMAND command{le32(at), {}};
            const size_t size = le32(at + 4);
            command.block.assign(bytes.begin() + long(at + 8), bytes.begin() + long(std::min(bytes.size(), at + 8 + size)));
            commands.push_back(command);
            at += 8 + size;
        }
        return commands;
    }
    // Waits until the engine of that title has ended (its socket is gone).
    static bool EngineEnded(const std::string& title) {
        for (int i = 0; i < 100; ++i) {
            if (!platform::FileExists(C1QuillOutlookComunicator::SocketPathOf(title))) return true;
            platform::SleepMilliseconds(20);
        }
        return false;
    }
    std::string dir;
    static int s_count;
};
int EngineFixture::s_count = 0;

TEST_F(EngineFixture, StartFolderItemAndCloseReachTheEngineByteForByte) {
    C1QuillOutlookComunicator client;
    CReplyRecorder replies;
    client.SetReplyHandler(&replies);
    ASSERT_TRUE(client.StartEngine("/out/", "STORE.PST"));
    const std::string title = client.WindowTitle();
    ASSERT_EQ(title.size(), 44u);
    EXPECT_EQ(title.substr(0, 7), "<GUID>{");
    EXPECT_TRUE(client.SendFolder("All AddressBook Contacts/Friends", ENGINE_FOLDER_CONTACTS));
    EXPECT_TRUE(client.SendFolder("Inbox/All AddressBook Contacts", ENGINE_FOLDER_MAIL));
    EXPECT_TRUE(client.SendItem("/wk/", "/out/1.msg", SAVE_FORMAT_MSG));
    EXPECT_TRUE(client.SendItem("/wk/", "", SAVE_FORMAT_MSG));
    client.CloseEngine();
    ASSERT_TRUE(EngineEnded(title));
    EXPECT_EQ(client.WindowTitle(), title);   // the title stays after closing

    std::string titles;
    platform::ReadWholeFile(dir + "titles", titles);
    EXPECT_EQ(titles, title + "\n");   // the title is the engine's whole command line
    const std::vector<ST_COMMAND> log = Log();
    ASSERT_EQ(log.size(), 6u);
    Bytes expected;
    MakeEngineStartBlock("/out/", "STORE.PST", expected);
    EXPECT_EQ(log[0].code, 1124u);
    EXPECT_EQ(log[0].block, expected);
    MakeEngineFolderBlock("All AddressBook Contacts\\", ENGINE_FOLDER_CONTACTS, expected);
    EXPECT_EQ(log[1].code, 1125u);
    EXPECT_EQ(log[1].block, expected);
    MakeEngineFolderBlock("Inbox/All AddressBook Contacts", ENGINE_FOLDER_MAIL, expected);
    EXPECT_EQ(log[2].block, expected);
    MakeEngineItemBlock("/wk/", "/out/1.msg", SAVE_FORMAT_MSG, expected);
    EXPECT_EQ(log[3].code, 1126u);
    EXPECT_EQ(log[3].block, expected);
    EXPECT_EQ(log[5].code, 16u);
    // Only the item for the output store is answered with a size.
    ASSERT_EQ(replies.replies.size(), 1u);
    EXPECT_EQ(replies.replies[0].code, 3u);
    EXPECT_EQ(replies.replies[0].block.size(), 8u);
}

TEST_F(EngineFixture, AnIdleClientSendsNothingAndWaitsForNothing) {
    C1QuillOutlookComunicator client;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.SendItem("/w/", "", 3));
    EXPECT_FALSE(client.SendFolder("Inbox", 1));
    client.CloseEngine();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(Log().empty());
}

TEST_F(EngineFixture, EnginesThatCannotBeStartedOrReached) {
    {   // missing program: false at once, but the title is new
        C1QuillOutlookComunicator client;
        client.SetEngineFolder(dir);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.StartEngine("/out/", "X.PST"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(client.WindowTitle().size(), 44u);
    }
    {   // refuses the start command
        ASSERT_TRUE(platform::WriteWholeFile(dir + "refuse", ""));
        C1QuillOutlookComunicator client;
        EXPECT_FALSE(client.StartEngine("/out/", "X.PST"));
        client.CloseEngine();
        EXPECT_TRUE(EngineEnded(client.WindowTitle()));
        platform::DeleteFile(dir + "refuse");
    }
    {   // never listens: given up after 500 ms and three more seconds
        ASSERT_TRUE(platform::WriteWholeFile(dir + "silent", ""));
        C1QuillOutlookComunicator client;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.StartEngine("/out/", "X.PST"));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(3400));
        EXPECT_LT(waited, std::chrono::milliseconds(6000));
    }
}

// ---- the size split ---------------------------------------------------------------------------

enum : uint32_t { NID_CALENDAR = 0x8042 };

std::string BuildStore(const std::string& fileName) {
    static std::string built;
    pstbuild::CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(0x8022, pstbuild::NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_CALENDAR, 0x8022, "Calendar", "IPF.Appointment", 4);
    for (uint32_t i = 0; i < 4; ++i)
        b.AddMessage(0x200024 + 0x20 * i, NID_CALENDAR,
                     {pstbuild::UnicodeProp(0x001A, "IPM.Note"),
                      pstbuild::UnicodeProp(0x0037, "Item " + std::to_string(i + 1))});
    const std::string path = testsupport::ScratchDir() + "/" + fileName;
    EXPECT_TRUE(b.WriteFile(path));
    return path;
}

TEST_F(EngineFixture, SizeRepliesSplitTheOutputStoreAtTheLimit) {
    const std::string path = BuildStore("archive.ost");
    ASSERT_TRUE(platform::WriteWholeFile(dir + "sizes", "1073741823\n1073741824\n5\n1073741824\n"));
    COrbitexPstParser reader(dir + "work/");
    ASSERT_TRUE(reader.OpenSourceFile(path));
    recorders::ST_VIEWS views;
    views.Scan(reader, path);
    const HTREEITEM calendar = views.tree.Find(views.root, "Top of Personal Folders/Calendar");
    ASSERT_NE(calendar, 0u);

    CReplyRecorder replies;
    replies.reader = &reader;
    CNoticeRecorder notices;
    reader.SetExportNotice(&notices);
    reader.Engine().SetReplyHandler(&replies);
    ST_SAVE_OPTIONS& options = reader.SaveOptions();
    options.bUseEngine = 1;
    options.bPstOutput = 1;
    options.nSplitOption = 1;
    options.strOutputFolder = dir + "out/";
    options.strNamePrefix = "ab_";
    reader.SetExportFolder("Top of Personal Folders/Calendar", calendar);
    // The caller starts the engine for the first store and announces the folder.
    ASSERT_EQ(reader.GetOutputPstName(), "ab_ARCHIVE.PST");
    ASSERT_TRUE(reader.Engine().StartEngine(options.strOutputFolder, reader.GetOutputPstName()));
    const std::string firstTitle = reader.Engine().WindowTitle();
    reader.Engine().SendFolder("Top of Personal Folders/Calendar", ENGINE_FOLDER_CALENDAR);
    reader.SetItemGrid(nullptr);
    reader.ListFolderItems(calendar, nullptr, views.tree.GetItemImage(calendar));
    EXPECT_EQ(reader.SavedItems(), 4);
    EXPECT_EQ(reader.FailedItems(), 0);
    const std::string lastTitle = reader.Engine().WindowTitle();
    reader.Engine().CloseEngine();
    EXPECT_TRUE(EngineEnded(lastTitle));
    EXPECT_TRUE(EngineEnded(firstTitle));
    EXPECT_TRUE(notices.messages.empty());

    // Items 2 and 4 reached the limit: two splits, three engines.
    std::vector<uint32_t> codes;
    for (const ST_COMMAND& c : Log()) codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{1124, 1125, 1126, 1126, 16, 1124, 1125, 1126, 1126, 16, 1124, 1125, 16}));
    const std::vector<ST_COMMAND> log = Log();
    Bytes expected;
    MakeEngineStartBlock(options.strOutputFolder, "ab_ARCHIVE.PST", expected);
    EXPECT_EQ(log[5].block, expected);
    MakeEngineFolderBlock("Top of Personal Folders/Calendar", ENGINE_FOLDER_CALENDAR, expected);
    EXPECT_EQ(log[6].block, expected);
    EXPECT_EQ(log[11].block, expected);
    // Each item: the work folder with the message copy, no destination, the message format.
    const std::string work = reader.GetWorkFolder();
    MakeEngineItemBlock(work, "", SAVE_FORMAT_MSG, expected);
    EXPECT_EQ(log[2].block, expected);
    EXPECT_TRUE(platform::FileExists(work + "EmlFile.Eml"));
    std::string summary;
    ASSERT_TRUE(platform::ReadWholeFile(reader.GetAppTempFolder() + "11comtextjj.t", summary));
    EXPECT_EQ(platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(summary.data()), summary.size()),
              "EMAIL\r\nNO\r\n0\r\nIPM.Note\r\n0\r\n0\r\n0\r\n");
    EXPECT_FALSE(platform::FileExists(reader.GetAppTempFolder() + "11comtextjj.tProp"));   // gone after the item
    EXPECT_EQ(reader.BytesWritten(), 1073741824u);
}

TEST_F(EngineFixture, MessageFilesThroughTheEngineAreNamedByTheirNumber) {
    const std::string path = BuildStore("msg.pst");
    COrbitexPstParser reader(dir + "work/");
    ASSERT_TRUE(reader.OpenSourceFile(path));
    recorders::ST_VIEWS views;
    views.Scan(reader, path);
    const HTREEITEM calendar = views.tree.Find(views.root, "Top of Personal Folders/Calendar");
    reader.SaveOptions().bUseEngine = 1;
    reader.SaveOptions().strOutputFolder = dir + "out/";
    ASSERT_TRUE(reader.SetOutputSubFolder("Calendar/"));
    ASSERT_TRUE(reader.Engine().StartEngine(reader.SaveOptions().strOutputFolder, reader.GetOutputPstName()));
    reader.SetItemGrid(nullptr);
    reader.ListFolderItems(calendar, nullptr, views.tree.GetItemImage(calendar));
    const std::string title = reader.Engine().WindowTitle();
    reader.Engine().CloseEngine();
    EXPECT_TRUE(EngineEnded(title));
    const std::vector<ST_COMMAND> log = Log();
    ASSERT_EQ(log.size(), 6u);
    // While the engine handles an item, its message copy, summary and property dump are there.
    for (int i = 1; i <= 4; ++i) {
        const std::string prefix = dir + "item" + std::to_string(i) + ".";
        std::string message, summary, dump;
        ASSERT_TRUE(platform::ReadWholeFile(prefix + "EmlFile.Eml", message)) << i;
        EXPECT_NE(message.find("Subject: Item " + std::to_string(i)), std::string::npos) << i;
        ASSERT_TRUE(platform::ReadWholeFile(prefix + "11comtextjj.t", summary)) << i;
        EXPECT_EQ(summary.substr(0, 12), std::string("E\0M\0A\0I\0L\0\r\0", 12));
        ASSERT_TRUE(platform::ReadWholeFile(prefix + "11comtextjj.tProp", dump)) << i;
        const std::string subject = platform::Utf8ToUtf16LeBytes("Item " + std::to_string(i));
        EXPECT_NE(dump.find(std::string("\x37\x00\x1F\x00\x04\x00" "FAKE", 10) + char(subject.size()) +
                            std::string(3, '\0') + subject),
                  std::string::npos)
            << i;
    }
    for (int i = 0; i < 4; ++i) {
        Bytes expected;
        MakeEngineItemBlock(reader.GetWorkFolder(), dir + "out/Calendar/" + std::to_string(i + 1) + ".msg",
                            SAVE_FORMAT_MSG, expected);
        EXPECT_EQ(log[size_t(i) + 1].block, expected) << i;
    }
}

TEST(SizeSplit, LimitsOfTheSplitOptions) {
    const int64_t GiB = int64_t(1) << 30;
    const struct {
        int32_t option;
        int64_t limit;
    } cases[] = {
        {0, 0}, {9, 0}, {-1, 0}, {1, GiB}, {2, GiB * 3 / 2}, {3, 2 * GiB}, {4, GiB * 5 / 2},
        {5, 3 * GiB}, {6, GiB * 7 / 2}, {7, 4 * GiB}, {8, 5 * GiB},
    };
    for (const auto& c : cases) EXPECT_EQ(GetPstSplitLimit(c.option), c.limit) << c.option;
}

TEST(SizeSplit, ASplitThatCannotStartAnEngineSaysSo) {
    // With no engine to start, a split shows its message: so the message tells whether the
    // reported size reached the limit (compared as a signed number).
    const int64_t GiB = int64_t(1) << 30;
    const struct {
        int32_t option;
        int64_t size;
        bool split;
    } cases[] = {
        {1, GiB, true}, {1, GiB - 1, false}, {8, GiB * 9 / 2, false}, {0, 100 * GiB, false}, {1, -1, false},
    };
    const std::string dir = testsupport::ScratchDir() + "/no-engine/";
    platform::CreateDirectories(dir);
    for (const auto& c : cases) {
        COrbitexPstParser reader(dir + "work/");
        CNoticeRecorder notices;
        reader.SetExportNotice(&notices);
        reader.Engine().SetEngineFolder(dir);
        reader.SaveOptions().nSplitOption = c.option;
        Bytes size(8);
        for (int i = 0; i < 8; ++i) size[size_t(i)] = uint8_t(uint64_t(c.size) >> (8 * i));
        reader.ApplyEngineReply(ENGINE_REPLY_SIZE, size);
        reader.CheckPstSplit();
        EXPECT_EQ(notices.messages, c.split ? std::vector<std::string>{"Some problem occurs while saving"}
                                            : std::vector<std::string>{})
            << c.option << " " << c.size;
    }
}

TEST(SizeSplit, OnlyASizeReplyOfEightBytesChangesTheReader) {
    COrbitexPstParser reader(testsupport::ScratchDir() + "/replies/");
    reader.ApplyEngineReply(ENGINE_REPLY_SIZE, Bytes{1, 2, 3, 4});
    reader.ApplyEngineReply(7, Bytes(8, 1));
    Bytes names;
    MakeEngineItemBlock("first", "second", 0, names);
    reader.ApplyEngineReply(ENGINE_REPLY_NAMES, names);   // the shell's to keep
    reader.ApplyEngineReply(ENGINE_REPLY_NAMES, Bytes(8, 1));
    EXPECT_EQ(reader.BytesWritten(), 0u);
    reader.ApplyEngineReply(ENGINE_REPLY_SIZE, Bytes{0x10, 0, 0, 0, 0, 0, 0, 0x01});
    EXPECT_EQ(reader.BytesWritten(), 0x0100000000000010u);
}

TEST(SizeSplit, OutputStoreNames) {
    const struct {
        const char* source;
        bool useEngine;
        const char* prefix;
        const char* name;
    } cases[] = {
        {"/data/archive.ost", true, "", "ARCHIVE.PST"},
        {"/data/archive.ost", true, "ab_", "ab_ARCHIVE.PST"},
        {"/data/archive.ost", false, "ab_", "ARCHIVE.PST"},
        {"/data/backup.ost.ost", true, "", "BACKUP.PST.PST"},
        {"noslash.pst", true, "", "NOSLASH.PST"},
        {"/data/Mixed.Ost", true, "", "MIXED.PST"},
    };
    for (const auto& c : cases) {
        COrbitexPstParser reader(testsupport::ScratchDir() + "/names/");
        reader.OpenSourceFile(c.source);   // the path is kept even when the file is missing
        reader.SaveOptions().bUseEngine = c.useEngine;
        reader.SaveOptions().strNamePrefix = c.prefix;
        EXPECT_EQ(reader.GetOutputPstName(), c.name) << c.source;
    }
}

}  // namespace
