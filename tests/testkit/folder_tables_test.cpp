// The builder's folder tables, checked by other readers of the format: pffexport walks the
// hierarchy and contents tables, readpst and lspst the message store and the node tree. Each
// must find the same folders and messages as the builder wrote and as the engine lists. A
// reader that is not installed is skipped with a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "store/OrbitexPstParser.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"

using namespace ov;
namespace fs = std::filesystem;

namespace {

using namespace pstbuild;

constexpr uint32_t kTop = 0x8022, kDeleted = 0x8062, kInbox = 0x8082, kProjects = 0x80A2, kEmpty = 0x80C2;
// More rows than one row matrix block and one BTH leaf hold in every variant.
constexpr unsigned kInboxMails = 1500;
const std::map<std::string, size_t> kMailsByFolder = {{"Top of Personal Folders/Deleted Items", 0},
                                                      {"Top of Personal Folders/Inbox", kInboxMails},
                                                      {"Top of Personal Folders/Inbox/Projects", 3},
                                                      {"Top of Personal Folders/Inbox/Projects/Empty", 0}};

bool HasTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// The command's standard output; its errors are dropped.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Folders with text in the variant's string type: ANSI stores get 8-bit strings in the
// messages and the builder's UTF-16 folder names narrowed in the tables.
ST_PROP Text(EVariant variant, uint16_t id, const std::string& text) {
    return variant == EVariant::Ansi ? String8Prop(id, text) : UnicodeProp(id, text);
}

void AddMail(CPstBuilder& b, EVariant variant, uint32_t nid, uint32_t folder, const std::string& subject,
             std::vector<ST_SUBNODE> subnodes = {}) {
    b.AddMessage(nid, folder,
                 {Text(variant, 0x001A, "IPM.Note"), Text(variant, 0x0037, subject),
                  Text(variant, 0x0042, "Anna Meyer"), Text(variant, 0x1000, "Hello."),
                  TimeProp(0x0E06, 0x01D4A1A2B3C4D5E6ull + nid), Int32Prop(0x0E07, nid % 3 ? 0x01 : 0),
                  Int32Prop(0x0E08, 1024)},
                 std::move(subnodes));
}

// The attachment of the mail "Plan": its name and bytes.
const char kAttachmentName[] = "plan.txt";
const std::string kAttachmentText = "Week 1: design. Week 2: build. Week 3: ship.";

std::string WriteTableStore(EVariant variant, const std::string& name) {
    ST_BUILD_OPTIONS options;
    options.variant = variant;
    options.crypt = variant == EVariant::FourK ? ECrypt::None : ECrypt::Permute;
    options.folderTables = true;
    CPstBuilder b(options);
    b.AddMessageStore("Tables", {EntryIdProp(0x35E0, kTop), EntryIdProp(0x35E3, kDeleted)});
    b.AddRootFolder("", {BoolProp(0x360A, true)});
    b.AddFolder(kTop, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0, {BoolProp(0x360A, true)});
    b.AddFolder(kDeleted, kTop, "Deleted Items", "IPF.Note", 0, {BoolProp(0x360A, false)});
    b.AddFolder(kInbox, kTop, "Inbox", "IPF.Note", kInboxMails, {BoolProp(0x360A, true)});
    b.AddFolder(kProjects, kInbox, "Projects", "IPF.Note", 3, {BoolProp(0x360A, true)});
    b.AddFolder(kEmpty, kProjects, "Empty", "IPF.Note", 0, {BoolProp(0x360A, false)});
    uint32_t nid = 0x200004;
    for (unsigned i = 0; i < kInboxMails; ++i, nid += 0x20) AddMail(b, variant, nid, kInbox, "Mail " + std::to_string(i));
    // Its recipient table, and its attachment, whose table the builder adds.
    const ST_SUBNODE attachment{0x25, PcData({Text(variant, 0x3704, kAttachmentName), Int32Prop(0x3705, 1),
                                              Int32Prop(0x0E20, uint32_t(kAttachmentText.size())),
                                              BinaryProp(0x3701, {kAttachmentText.begin(), kAttachmentText.end()})})};
    AddMail(b, variant, nid, kProjects, "Plan", {b.RecipientTable({{1, "Ben Novak", "ben.novak@example.com"}}), attachment});
    AddMail(b, variant, nid + 0x20, kProjects, "");   // an empty cell
    // A subject too long for the heap: its cell's value goes to a subnode.
    AddMail(b, variant, nid + 0x40, kProjects, std::string(3000, 'x'));
    const std::string path = testsupport::ScratchDir() + "/" + name + ".pst";
    EXPECT_TRUE(b.WriteFile(path));
    return path;
}

// Messages per folder path below the export folder: pffexport's numbered item folders.
std::map<std::string, size_t> PffexportCounts(const std::string& store, const std::string& target) {
    RunCommand("pffexport -q -t '" + target + "' '" + store + "'");
    std::map<std::string, size_t> counts;
    const fs::path root = target + ".export";
    if (!fs::exists(root)) return counts;
    // pffexport names an item's folder by its kind and a five-digit number ("Message00001").
    auto isItemFolder = [](const std::string& name) {
        const size_t letters = name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        return letters != 0 && letters != std::string::npos && name.size() - letters == 5 &&
               name.find_first_not_of("0123456789", letters) == std::string::npos;
    };
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_directory()) continue;
        const std::string rel = fs::relative(e.path(), root).string();
        if (isItemFolder(e.path().filename().string())) {
            ++counts[fs::relative(e.path().parent_path(), root).string()];
        } else if (rel.find("Message0") == std::string::npos && rel.find("Contact0") == std::string::npos) {
            counts.emplace(rel, 0);
        }
    }
    counts.erase("Top of Personal Folders");
    return counts;
}

class FolderTables : public ::testing::TestWithParam<EVariant> {
protected:
    static std::string Name() {
        switch (GetParam()) {
        case EVariant::Ansi: return "ansi";
        case EVariant::Unicode: return "unicode";
        case EVariant::FourK: break;
        }
        return "4k";
    }
};

TEST_P(FolderTables, PffexportFindsEveryFolderAndMessageThroughTheTables) {
    if (!HasTool("pffexport")) GTEST_SKIP() << "pffexport (package pff-tools) is not installed; skipped";
    const std::string store = WriteTableStore(GetParam(), "tables-" + Name());
    EXPECT_EQ(PffexportCounts(store, testsupport::ScratchDir() + "/pff-" + Name()), kMailsByFolder);
}

TEST_P(FolderTables, ReadpstAndLspstFindTheStoreAndEveryMessage) {
    if (!HasTool("readpst") || !HasTool("lspst")) GTEST_SKIP() << "readpst/lspst (package pst-utils) is not installed; skipped";
    const std::string store = WriteTableStore(GetParam(), "tables-" + Name());
    const std::string out = testsupport::ScratchDir() + "/readpst-" + Name();
    fs::create_directories(out);
    // readpst counts a folder's subfolders among its items and leaves out folders with none.
    const std::string log = RunCommand("readpst -D -o '" + out + "' '" + store + "'");
    std::map<std::string, size_t> items;
    // Lines such as: "Inbox" - 12 items done, 0 items skipped.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find('"'), close = line.find("\" - ");
        const size_t done = line.find(" items done");
        if (open == std::string::npos || close == std::string::npos || done == std::string::npos || close <= open ||
            done <= close + 4)
            continue;
        const std::string count = line.substr(close + 4, done - close - 4);
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) continue;
        items[line.substr(open + 1, close - open - 1)] = std::stoul(count);
    }
    const std::map<std::string, size_t> expected = {{"Tables", 2}, {"Inbox", kInboxMails + 1}, {"Projects", 4}};
    EXPECT_EQ(items, expected) << log.substr(0, 2000);

    const std::string listing = RunCommand("lspst '" + store + "'");
    size_t mails = 0, pos = 0;
    while ((pos = listing.find("\nEmail\t", pos)) != std::string::npos) ++mails, ++pos;
    EXPECT_EQ(mails + (listing.rfind("Email\t", 0) == 0 ? 1 : 0), kInboxMails + 3);
    // lspst names the folders that have items.
    for (const char* folder : {"Folder \"Inbox\"", "Folder \"Projects\""})
        EXPECT_NE(listing.find(folder), std::string::npos) << folder;
}

TEST_P(FolderTables, OtherReadersFindAttachmentsAndRecipientsThroughTheirTables) {
    if (!HasTool("pffexport") || !HasTool("readpst"))
        GTEST_SKIP() << "pffexport or readpst (packages pff-tools, pst-utils) is not installed; skipped";
    const std::string store = WriteTableStore(GetParam(), "tables-" + Name());
    const std::string target = testsupport::ScratchDir() + "/pff-attach-" + Name();
    RunCommand("pffexport -q -t '" + target + "' '" + store + "'");
    // pffexport writes a message's attachments into its folder "Attachments".
    std::string attachment, recipients;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(target + ".export")) {
        if (e.path().parent_path().filename() == "Attachments") attachment += RunCommand("cat '" + e.path().string() + "'");
        if (e.path().filename() == "Recipients.txt") recipients += RunCommand("cat '" + e.path().string() + "'");
    }
    EXPECT_EQ(attachment, kAttachmentText);
    EXPECT_NE(recipients.find("ben.novak@example.com"), std::string::npos) << recipients;
    EXPECT_NE(recipients.find("Ben Novak"), std::string::npos) << recipients;

    const std::string out = testsupport::ScratchDir() + "/readpst-attach-" + Name();
    fs::create_directories(out);
    RunCommand("readpst -q -o '" + out + "' '" + store + "'");
    const std::string mbox = RunCommand("cat '" + out + "/Projects.mbox'");
    EXPECT_NE(mbox.find(std::string("attachment; filename=\"") + kAttachmentName), std::string::npos) << mbox.substr(0, 2000);
}

TEST_P(FolderTables, TheEngineListsTheSameStore) {
    const std::string store = WriteTableStore(GetParam(), "tables-" + Name());
    COrbitexPstParser reader(testsupport::ScratchDir() + "/work-" + Name() + "/");
    ASSERT_TRUE(reader.OpenSourceFile(store));
    recorders::ST_VIEWS views;
    views.Scan(reader, "store");
    std::map<std::string, size_t> listed;
    for (HTREEITEM item : views.tree.Descendants(views.root)) {
        views.List(reader, item);
        listed[views.tree.Path(item)] = views.grid.rows.size();
    }
    listed.erase("Top of Personal Folders");
    EXPECT_EQ(listed, kMailsByFolder);
}

INSTANTIATE_TEST_SUITE_P(Variants, FolderTables, ::testing::Values(EVariant::Ansi, EVariant::Unicode, EVariant::FourK),
                         [](const ::testing::TestParamInfo<EVariant>& p) {
                             return p.param == EVariant::Ansi ? "Ansi" : p.param == EVariant::Unicode ? "Unicode" : "FourK";
                         });

} // namespace
