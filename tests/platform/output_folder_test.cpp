// Output folders held open: new files and folders that take no existing name and follow no
// link, whole-or-nothing files, files that take their name only once complete, and an MBOX
// entry cut off again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "platform/OutputFolder.h"
#include "platform/TempFolder.h"
#include "testkit/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string FreshDir(const std::string& name) {
    const std::string dir = testsupport::ScratchDir() + "/" + name + "/";
    fs::remove_all(dir);
    EXPECT_TRUE(platform::CreateDirectories(dir));
    return dir;
}

std::string Read(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
    return bytes;
}

} // namespace

TEST(OutputFolder, NewEntriesTakeNoNameInUseAndFollowNoLink) {
    const std::string dir = FreshDir("output-new");
    ASSERT_TRUE(platform::WriteWholeFile(dir + "victim", "keep"));
    std::string error;
    const auto folder = platform::COutputFolder::Open(dir + "out/", true, error);
    ASSERT_NE(folder, nullptr) << error;
    EXPECT_EQ(folder->Path(), dir + "out/");
    EXPECT_GE(folder->NameMax(), 255u);
    fs::create_symlink(dir + "victim", dir + "out/link");
    fs::create_symlink(dir, dir + "out/dirlink");

    bool taken = false;
    EXPECT_EQ(folder->CreateFile("link", taken, error), nullptr);
    EXPECT_TRUE(taken);
    EXPECT_EQ(folder->MakeFolder("dirlink", taken, error), nullptr);
    EXPECT_TRUE(taken);
    std::FILE* file = folder->CreateFile("new.mbox", taken, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(folder->CreateFile("new.mbox", taken, error), nullptr);
    EXPECT_TRUE(taken);
    const auto sub = folder->MakeFolder("sub", taken, error);
    ASSERT_NE(sub, nullptr) << error;
    EXPECT_EQ(sub->Path(), dir + "out/sub/");
    EXPECT_EQ(folder->MakeFolder("sub", taken, error), nullptr);
    EXPECT_TRUE(taken);
    // A name that is too long is no name in use: the failure says why.
    EXPECT_EQ(folder->MakeFolder(std::string(300, 'n'), taken, error), nullptr);
    EXPECT_FALSE(taken);
    EXPECT_NE(error.find("too long"), std::string::npos) << error;

    struct stat st {};
    ASSERT_EQ(::stat((dir + "out/new.mbox").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir + "out/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Read(dir + "victim"), "keep");

    // A folder that is a file cannot be opened.
    EXPECT_EQ(platform::COutputFolder::Open(dir + "victim", false, error), nullptr);
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

// The output folder named by a link: the user's own link is followed (closing slash or not),
// another user's is refused and nothing is made through it, a dangling one of another user's
// is not made into a folder either.
TEST(OutputFolder, AFolderNamedByALinkIsOpenedOnlyWhenTheLinkIsTheUsers) {
    const std::string dir = FreshDir("output-link");
    ASSERT_TRUE(platform::CreateDirectories(dir + "real"));
    fs::create_symlink(dir + "real", dir + "own");
    std::string error;
    for (const std::string name : {"own", "own/", "own//"}) {
        const auto folder = platform::COutputFolder::Open(dir + name, true, error);
        ASSERT_NE(folder, nullptr) << name << ": " << error;
        bool taken = false;
        std::FILE* file = folder->CreateFile("a" + std::to_string(name.size()), taken, error);
        ASSERT_NE(file, nullptr) << error;
        std::fclose(file);
    }
    EXPECT_TRUE(fs::exists(dir + "real/a3"));
    EXPECT_TRUE(fs::exists(dir + "real/a5"));

    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
    const std::string victim = FreshDir("output-link-victim");
    fs::create_symlink(victim, dir + "planted");
    fs::create_symlink(victim + "made", dir + "dangling");
    for (const char* name : {"planted", "planted/", "dangling"}) {
        ASSERT_EQ(::lchown((dir + name).c_str(), 65534, 65534), 0) << name;
        EXPECT_EQ(platform::COutputFolder::Open(dir + name, true, error), nullptr) << name;
        EXPECT_NE(error.find("link that another user made"), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_empty(victim));
    EXPECT_FALSE(fs::exists(victim + "made"));
}

TEST(OutputFolder, FilesAppearWholeInPlaceOfWhatHadTheName) {
    const std::string dir = FreshDir("output-whole");
    ASSERT_TRUE(platform::WriteWholeFile(dir + "victim", "keep"));
    std::string error;
    const auto folder = platform::COutputFolder::Open(dir, false, error);
    ASSERT_NE(folder, nullptr) << error;
    fs::create_symlink(dir + "victim", dir + "1.eml");
    ASSERT_TRUE(platform::WriteWholeFile(dir + ".2.eml.part", "left by an interrupted export"));

    EXPECT_TRUE(folder->WriteFile("1.eml", "first"));
    EXPECT_FALSE(fs::is_symlink(dir + "1.eml"));
    EXPECT_EQ(Read(dir + "1.eml"), "first");
    EXPECT_EQ(Read(dir + "victim"), "keep");
    ASSERT_TRUE(platform::WriteWholeFile(dir + "source", "copied"));
    EXPECT_TRUE(folder->CopyFile(dir + "source", "2.eml"));
    EXPECT_EQ(Read(dir + "2.eml"), "copied");
    EXPECT_FALSE(folder->CopyFile(dir + "missing", "3.eml"));
    // A file whose name is a folder is not written; nothing is left behind either way.
    ASSERT_TRUE(platform::CreateDirectories(dir + "4.eml"));
    EXPECT_FALSE(folder->WriteFile("4.eml", "x"));
    EXPECT_FALSE(fs::exists(dir + "3.eml"));
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST(OutputFolder, AStreamIsCutBackToAnEntrysStart) {
    const std::string dir = FreshDir("output-cut");
    std::string error;
    const auto folder = platform::COutputFolder::Open(dir, false, error);
    ASSERT_NE(folder, nullptr) << error;
    bool taken = false;
    std::FILE* file = folder->CreateFile("box", taken, error);
    ASSERT_NE(file, nullptr) << error;
    std::fputs("whole entry\n", file);
    ASSERT_EQ(std::fflush(file), 0);
    const long start = std::ftell(file);
    std::fputs("half an entry, partly still in the stream's buffer", file);
    EXPECT_TRUE(platform::CutStream(file, uint64_t(start)));
    std::fputs("next entry\n", file);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(Read(dir + "box"), "whole entry\nnext entry\n");
}

TEST(OutputFolder, APendingFileHasNoNameUntilPublishedAndReplacesNothing) {
    const std::string dir = FreshDir("output-pending");
    ASSERT_TRUE(platform::WriteWholeFile(dir + "victim", "keep"));
    std::string error;
    const auto folder = platform::COutputFolder::Open(dir + "out/", true, error);
    ASSERT_NE(folder, nullptr) << error;
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir + "out")) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    bool taken = false;
    {
        // Given up before it is complete (as by a process that ends): nothing stays.
        const auto pending = folder->CreatePending("given-up.mbox", taken, error);
        ASSERT_NE(pending, nullptr) << error;
        std::fputs("an entry cut short", pending->Stream());
        ASSERT_EQ(std::fflush(pending->Stream()), 0);
        EXPECT_TRUE(entries().empty());
    }
    EXPECT_TRUE(entries().empty());

    auto pending = folder->CreatePending("whole.mbox", taken, error);
    ASSERT_NE(pending, nullptr) << error;
    std::fputs("whole", pending->Stream());
    EXPECT_FALSE(fs::exists(dir + "out/whole.mbox"));
    ASSERT_TRUE(pending->Publish(error)) << error;
    EXPECT_EQ(Read(dir + "out/whole.mbox"), "whole");
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "out/whole.mbox").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), std::vector<std::string>{"whole.mbox"});

    // A name in use, a link included, is not taken; one planted while the file is written is
    // not replaced.
    EXPECT_EQ(folder->CreatePending("whole.mbox", taken, error), nullptr);
    EXPECT_TRUE(taken);
    fs::create_symlink(dir + "victim", dir + "out/link.mbox");
    EXPECT_EQ(folder->CreatePending("link.mbox", taken, error), nullptr);
    EXPECT_TRUE(taken);
    pending = folder->CreatePending("planted.mbox", taken, error);
    ASSERT_NE(pending, nullptr) << error;
    std::fputs("mine", pending->Stream());
    fs::create_symlink(dir + "victim", dir + "out/planted.mbox");
    EXPECT_FALSE(pending->Publish(error));
    EXPECT_NE(error.find("File exists"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(dir + "out/planted.mbox"));
    EXPECT_EQ(Read(dir + "victim"), "keep");
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.mbox", "planted.mbox", "whole.mbox"}));
    // A name that is too long is no name in use: the failure says why.
    EXPECT_EQ(folder->CreatePending(std::string(300, 'n'), taken, error), nullptr);
    EXPECT_FALSE(taken);
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
}
