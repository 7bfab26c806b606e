// Work folders held open: files made through the open folder, emptied through it whatever put
// the names there, and made again when they go behind our back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "platform/FileIO.h"
#include "platform/HeldFolder.h"
#include "platform/PrivateFile.h"
#include "testkit/TestSupport.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder path (with its closing '/') that does not exist yet.
std::string FreshFolder(const std::string& name) {
    const std::string path = testsupport::ScratchDir() + "/held-" + name;
    fs::remove_all(path);
    return path + "/";
}

// Holds a folder for one test and lets it go again.
struct CHold {
    explicit CHold(const std::string& f) : folder(f), held(HoldFolder(f)) {}
    ~CHold() {
        if (held) ReleaseFolder(folder);
    }
    std::string folder;
    bool held;
};

} // namespace

TEST(HeldFolder, IsMadePrivateAndHoldsNest) {
    const std::string folder = FreshFolder("nest") + "inner/";
    {
        CHold outer(folder);
        ASSERT_TRUE(outer.held);
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        {
            CHold inner(folder);
            EXPECT_TRUE(inner.held);
        }
        EXPECT_TRUE(IsHeldFolder(folder)) << "one release of two holds keeps it";
        EXPECT_FALSE(IsHeldFolder(folder.substr(0, folder.size() - 1))) << "only the exact folder path";
    }
    EXPECT_FALSE(IsHeldFolder(folder));
    EXPECT_FALSE(HoldFolder("relative/")) << "a folder path must be absolute";
    EXPECT_FALSE(HoldFolder(testsupport::ScratchDir())) << "and end with '/'";
}

// Leftovers of an earlier run, files made by other means, a name put in place of our file as a
// link (the link goes, never its target), a folder under one of the names and a file removed
// behind our back: emptying takes everything and keeps the folder.
TEST(HeldFolder, EmptyingRemovesEveryNameWithoutFollowingLinks) {
    const std::string folder = FreshFolder("empty");
    fs::create_directories(folder);
    std::ofstream(folder + "leftover.tmp") << "from a run that was killed";
    const std::string outside = FreshFolder("outside");
    fs::create_directories(outside);
    std::ofstream(outside + "target.txt") << "keep me";

    CHold hold(folder);
    ASSERT_TRUE(hold.held);
    ASSERT_TRUE(WriteWholeFile(folder + "body.txt", "body"));
    ASSERT_TRUE(WriteWholeFile(folder + "gone.txt", "x"));
    ASSERT_TRUE(WriteWholeFile(folder + "linked.txt", "x"));
    std::ofstream(folder + "copied.eml") << "made without us";
    fs::remove(folder + "gone.txt");
    fs::remove(folder + "linked.txt");
    fs::create_symlink(outside + "target.txt", folder + "linked.txt");
    fs::create_directories(folder + "sub/deeper");
    std::ofstream(folder + "sub/deeper/file") << "x";
    fs::create_directory_symlink(outside, folder + "sub/to-outside");

    EXPECT_EQ(ReadAll(folder + "body.txt"), "body");
    EXPECT_TRUE(EmptyFolder(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(ReadAll(outside + "target.txt"), "keep me");

    // Emptied again and again through the same open folder.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(WriteWholeFile(folder + "round.txt", std::to_string(round)));
        EXPECT_TRUE(EmptyFolder(folder));
        EXPECT_TRUE(fs::is_empty(folder)) << round;
    }
}

// A held folder removed or replaced behind our back is made (or opened) again: the files that
// follow land where their path says, and emptying reaches them.
TEST(HeldFolder, FolderThatWentOrWasReplacedIsFoundAgain) {
    const std::string folder = FreshFolder("gone");
    CHold hold(folder);
    ASSERT_TRUE(hold.held);

    fs::remove_all(folder);
    ASSERT_TRUE(WriteWholeFile(folder + "after-removal.txt", "1"));
    EXPECT_EQ(ReadAll(folder + "after-removal.txt"), "1");

    const std::string moved = FreshFolder("gone-moved");
    fs::rename(folder.substr(0, folder.size() - 1), moved.substr(0, moved.size() - 1));
    fs::create_directory(folder);
    std::ofstream(folder + "in-new-folder.txt") << "x";
    EXPECT_TRUE(EmptyFolder(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    ASSERT_TRUE(WriteWholeFile(folder + "next.txt", "2"));
    EXPECT_EQ(ReadAll(folder + "next.txt"), "2");
    EXPECT_TRUE(fs::exists(moved + "after-removal.txt")) << "the moved folder is not touched";

    fs::remove_all(folder);
    EXPECT_TRUE(EmptyFolder(folder));
    EXPECT_TRUE(fs::is_directory(folder)) << "emptying makes a missing folder again";
}

// Files made in a held folder keep the rules of private files: mode 0600, no link followed, an
// existing name refused unless it may be replaced; a folder in the way stays.
TEST(HeldFolder, FilesMadeInItArePrivate) {
    const std::string folder = FreshFolder("files");
    const std::string outside = FreshFolder("files-outside");
    fs::create_directories(outside);
    std::ofstream(outside + "target") << "keep";
    CHold hold(folder);
    ASSERT_TRUE(hold.held);

    CPrivateFile file;
    ASSERT_TRUE(file.Create(folder + "new.bin", false));
    ASSERT_TRUE(file.Append("abc", 3));
    ASSERT_TRUE(file.Close());
    struct stat st {};
    ASSERT_EQ(::lstat((folder + "new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(file.Create(folder + "new.bin", false)) << "an existing name is not reused";
    EXPECT_EQ(ReadAll(folder + "new.bin"), "abc");

    fs::create_symlink(outside + "target", folder + "link");
    EXPECT_FALSE(file.Create(folder + "link", false));
    ASSERT_TRUE(WriteWholeFile(folder + "link", "replaced"));
    EXPECT_FALSE(fs::is_symlink(folder + "link"));
    EXPECT_EQ(ReadAll(folder + "link"), "replaced");
    EXPECT_EQ(ReadAll(outside + "target"), "keep");

    fs::create_directory(folder + "dir");
    EXPECT_FALSE(WriteWholeFile(folder + "dir", "x"));
    EXPECT_TRUE(fs::is_directory(folder + "dir"));

    // A file in a folder below the held one is made by its path, as any other.
    fs::create_directory(folder + "below");
    ASSERT_TRUE(WriteWholeFile(folder + "below/deep.txt", "deep"));
    EXPECT_EQ(ReadAll(folder + "below/deep.txt"), "deep");
}

TEST(HeldFolder, LinkInPlaceOfTheFolderIsNotHeld) {
    const std::string target = FreshFolder("link-target");
    fs::create_directories(target);
    const std::string folder = FreshFolder("link");
    fs::create_directory_symlink(target, folder.substr(0, folder.size() - 1));
    CHold hold(folder);
    EXPECT_FALSE(hold.held);
    EXPECT_FALSE(IsHeldFolder(folder));
}

// Emptying by the names of the files made: only once a reading emptied the held folder, only for
// a single holder and while its path still names it; a name now holding a link loses the link,
// never its target. A foreign file shows which way the folder was emptied: a reading takes it,
// removal by name leaves it.
TEST(HeldFolder, EmptyingByMadeNamesFallsBackToReading) {
    const std::string folder = FreshFolder("made");
    const std::string outside = FreshFolder("made-outside");
    fs::create_directories(folder);
    fs::create_directories(outside);
    std::ofstream(folder + "leftover.tmp") << "from an earlier run";
    std::ofstream(outside + "target.txt") << "keep me";
    CHold hold(folder);
    ASSERT_TRUE(hold.held);

    // Never emptied by reading since it was held: the leftover goes too.
    EXPECT_TRUE(EmptyFolderOfMadeFiles(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    ASSERT_TRUE(WriteWholeFile(folder + "body.txt", "body"));
    ASSERT_TRUE(WriteWholeFile(folder + "replaced.txt", "first"));
    ASSERT_TRUE(WriteWholeFile(folder + "replaced.txt", "second"));   // the same name made twice
    ASSERT_TRUE(WriteWholeFile(folder + "removed.txt", "x"));
    ASSERT_TRUE(WriteWholeFile(folder + "linked.txt", "x"));
    fs::remove(folder + "removed.txt");
    fs::remove(folder + "linked.txt");
    fs::create_symlink(outside + "target.txt", folder + "linked.txt");
    std::ofstream(folder + "foreign.eml") << "made without us";
    EXPECT_TRUE(EmptyFolderOfMadeFiles(folder));
    EXPECT_EQ(ReadAll(outside + "target.txt"), "keep me");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"foreign.eml"}) << "only the files made went, by name";

    // A second holder may have put its own files there: the folder is read.
    {
        CHold second(folder);
        ASSERT_TRUE(second.held);
        EXPECT_TRUE(EmptyFolderOfMadeFiles(folder));
        EXPECT_TRUE(fs::is_empty(folder));
    }

    // A name made as a folder cannot go by name: the folder is read, and the names made after
    // that reading are kept again.
    ASSERT_TRUE(WriteWholeFile(folder + "dir", "x"));
    fs::remove(folder + "dir");
    fs::create_directories(folder + "dir/inner");
    EXPECT_TRUE(EmptyFolderOfMadeFiles(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    ASSERT_TRUE(WriteWholeFile(folder + "again.txt", "x"));
    std::ofstream(folder + "foreign2.eml") << "x";
    EXPECT_TRUE(EmptyFolderOfMadeFiles(folder));
    EXPECT_FALSE(fs::exists(folder + "again.txt"));
    EXPECT_TRUE(fs::exists(folder + "foreign2.eml"));

    // The path names another folder now: that one is opened and read.
    const std::string moved = FreshFolder("made-moved");
    ASSERT_TRUE(WriteWholeFile(folder + "before-move.txt", "x"));
    fs::rename(folder.substr(0, folder.size() - 1), moved.substr(0, moved.size() - 1));
    fs::create_directory(folder);
    std::ofstream(folder + "in-new-folder.txt") << "x";
    EXPECT_TRUE(EmptyFolderOfMadeFiles(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(moved + "before-move.txt")) << "the moved folder is not touched";
}

// More files than the names kept: the next emptying reads the folder.
TEST(HeldFolder, TooManyMadeFilesAreFoundByReading) {
    const std::string folder = FreshFolder("many");
    CHold hold(folder);
    ASSERT_TRUE(hold.held);
    EXPECT_TRUE(EmptyFolder(folder));
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(WriteWholeFile(folder + std::to_string(i), "x")) << i;
    std::ofstream(folder + "foreign.eml") << "x";
    EXPECT_TRUE(EmptyFolderOfMadeFiles(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}
