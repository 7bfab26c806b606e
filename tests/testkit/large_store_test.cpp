// The benchmark's large store, written small: what the benchmark figures rely on (folder
// count, the big folders, every mail and contact listed) holds in every variant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "testkit/LargeStore.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"

using namespace ov;

namespace {

struct ST_LISTED_STORE {
    std::string variant;
    size_t folders = 0, rows = 0, cards = 0;
    size_t attachmentIcons = 0;   // rows that show the attachment icon
    std::map<std::string, size_t> rowsByPath;
    std::map<std::string, int> kindByPath;
};

ST_LISTED_STORE OpenAndListEverything(const std::string& path) {
    ST_LISTED_STORE out;
    COrbitexPstParser reader(testsupport::ScratchDir() + "/large-work/");
    if (!reader.OpenSourceFile(path)) return out;
    out.variant = reader.GetFileFormat() == 1 ? "ansi" : reader.Is4kPages() ? "4k" : "unicode";
    recorders::ST_VIEWS views;
    views.Scan(reader, "store");
    for (HTREEITEM item : views.tree.Descendants(views.root)) {
        views.List(reader, item);
        const std::string folder = views.tree.Path(item);
        ++out.folders;
        out.rows += views.grid.rows.size();
        for (const ST_GRID_ROW& row : views.grid.rows)
            if (row.cells[GRID_COL_ATTACHMENT].image == ROW_IMAGE_ATTACHMENT) ++out.attachmentIcons;
        out.cards += views.cards.cards.size();
        out.rowsByPath[folder] = views.grid.rows.size();
        out.kindByPath[folder] = views.tree.GetItemImage(item);
    }
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LargeStoreVariant : public ::testing::TestWithParam<const char*> {};

TEST_P(LargeStoreVariant, EveryFolderMailAndContactIsListed) {
    const std::string path = testsupport::ScratchDir() + "/large-" + GetParam() + ".pst";
    ST_LARGE_STORE_OPTIONS options;
    options.messages = 2000;
    options.variant = GetParam();
    ASSERT_TRUE(WriteLargeStore(path, options));

    const ST_LISTED_STORE store = OpenAndListEverything(path);
    EXPECT_EQ(store.variant, GetParam());
    EXPECT_EQ(store.folders, 200u);
    EXPECT_EQ(store.rows, 2000u);
    EXPECT_EQ(store.cards, 500u);
    for (const char* big : {"Inbox", "Sent Items", "Deleted Items", "Archive"})
        EXPECT_EQ(store.rowsByPath.at(std::string("Top of Personal Folders/") + big), 200u) << big;
    const std::map<std::string, int> kinds = {{"Calendar", 1}, {"Contacts", 11}, {"Journal", 4},
                                              {"Notes", 5},    {"Tasks", 8},     {"Inbox", 10}};
    for (const auto& [name, kind] : kinds)
        EXPECT_EQ(store.kindByPath.at("Top of Personal Folders/" + name), kind) << name;
}

INSTANTIATE_TEST_SUITE_P(Variants, LargeStoreVariant, ::testing::Values("ansi", "unicode", "4k"));

TEST(LargeStore, SameOptionsGiveTheSameBytes) {
    const std::string first = testsupport::ScratchDir() + "/same-1.pst", second = testsupport::ScratchDir() + "/same-2.pst";
    ST_LARGE_STORE_OPTIONS options;
    options.messages = 300;
    ASSERT_TRUE(WriteLargeStore(first, options));
    ASSERT_TRUE(WriteLargeStore(second, options));
    const std::string bytes = ReadAll(first);
    EXPECT_GT(bytes.size(), 0u);
    EXPECT_TRUE(bytes == ReadAll(second));
}

TEST(LargeStore, PffexportFindsEveryRecipientAndAttachmentThroughTheTables) {
    // Other readers find a message's recipients and attachments only through its tables: the
    // benchmark's side-by-side figures compare the same work only when they are there.
    if (std::system("command -v pffexport >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pffexport (package pff-tools) is not installed; skipped";
    const std::string path = testsupport::ScratchDir() + "/tables.pst";
    ST_LARGE_STORE_OPTIONS options;
    options.messages = 300;
    ASSERT_TRUE(WriteLargeStore(path, options));
    const std::string target = testsupport::ScratchDir() + "/tables-export";
    ASSERT_EQ(std::system(("pffexport -q -t '" + target + "' '" + path + "' >/dev/null 2>&1").c_str()), 0);
    size_t recipientLists = 0, attachments = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(target + ".export")) {
        if (e.path().filename() == "Recipients.txt") ++recipientLists;
        if (e.is_regular_file() && e.path().parent_path().filename() == "Attachments") ++attachments;
    }
    EXPECT_EQ(recipientLists, 300u);
    const ST_LISTED_STORE store = OpenAndListEverything(path);
    EXPECT_GT(store.attachmentIcons, 0u);
    EXPECT_EQ(attachments, store.attachmentIcons);   // each has one
}

TEST(LargeStore, UnusableOptionsWriteNothing) {
    const std::string path = testsupport::ScratchDir() + "/unusable.pst";
    ST_LARGE_STORE_OPTIONS options;
    options.variant = "8k";
    EXPECT_FALSE(WriteLargeStore(path, options));
    options.variant = "unicode";
    options.messages = 1ull << 40;
    EXPECT_FALSE(WriteLargeStore(path, options));
    EXPECT_FALSE(platform::FileExists(path));
}

} // namespace
