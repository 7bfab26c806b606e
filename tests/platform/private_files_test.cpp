// The files this program leaves in the temporary folder: each process's own subfolder, the
// removal of the ones whose owner is gone, and work files that no link can redirect.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/File641.h"
#include "platform/FileIO.h"
#include "platform/PrivateFile.h"
#include "platform/TempFolder.h"
#include "testkit/TestSupport.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

std::string NewBase(const std::string& name) {
    const std::string path = testsupport::ScratchDir() + "/" + name;
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

void Touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

bool LockIsHeld(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

} // namespace

// A process killed before it could clean up leaves its subfolder (record lists, the last
// item's files); the next start removes it, and every subfolder whose owner is gone, but
// keeps those whose lock is held.
TEST(ProcessTempFolder, StartRemovesSubfoldersWhoseOwnerIsGone) {
    const std::string user = GetTempPathUnder(NewBase("sweep"));
    ASSERT_FALSE(user.empty());

    // A process that claims its folder, writes into it and is killed.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string own = GetProcessTempPathUnder(user);
        Touch(own + "{record-list}", std::string(100000, 'r'));
        const std::string reply = own + "\n";
        (void)!::write(pipeFds[1], reply.data(), reply.size());
        ::raise(SIGKILL);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[4096] = {};
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(got, 1);
    const std::string killed = std::string(buffer, size_t(got - 1));
    ASSERT_TRUE(fs::exists(killed + "{record-list}"));

    // A folder whose lock file nobody holds, one without a lock file, and one whose lock is held.
    fs::create_directories(user + "run-unheld/tempjj32125");
    Touch(user + "run-unheld/owner.lock");
    Touch(user + "run-unheld/tempjj32125/{item}.Bin");
    fs::create_directories(user + "run-nolock");
    Touch(user + "run-nolock/{record-list}");
    fs::create_directories(user + "run-alive");
    const int aliveLock = ::open((user + "run-alive/owner.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(aliveLock, 0);
    ASSERT_EQ(::flock(aliveLock, LOCK_EX | LOCK_NB), 0);
    Touch(user + "run-alive/{record-list}");

    const std::string own = GetProcessTempPathUnder(user);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.rfind(user, 0), 0u);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(user + "run-unheld"));
    EXPECT_FALSE(fs::exists(user + "run-nolock"));
    EXPECT_TRUE(fs::exists(user + "run-alive/{record-list}"));

    // The new folder is private, its lock held for as long as the process runs, and later
    // calls give the same folder.
    EXPECT_EQ(Mode(own.substr(0, own.size() - 1)), 0700u);
    EXPECT_TRUE(LockIsHeld(own + "owner.lock"));
    EXPECT_EQ(GetProcessTempPathUnder(user), own);
    ::close(aliveLock);
}

// Without a runtime or temp folder in the environment, a user folder that is not ours gives
// way to a fresh private folder of our own instead of leaving the program without one.
TEST(ProcessTempFolder, TakenUserFolderGivesWayToAFreshOne) {
    const std::string base = NewBase("taken");
    const std::string fixed = base + "/orbitex-" + std::to_string(::geteuid());
    const std::string elsewhere = NewBase("taken-target");
    struct Case {
        const char* what;
        void (*take)(const std::string& fixed, const std::string& target);
    };
    const Case cases[] = {
        {"a link", [](const std::string& f, const std::string& t) { ASSERT_EQ(::symlink(t.c_str(), f.c_str()), 0); }},
        {"a file", [](const std::string& f, const std::string&) { Touch(f); }},
        {"a folder open to others", [](const std::string& f, const std::string&) {
             fs::create_directories(f);
             fs::permissions(f, fs::perms::all);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(base);
        fs::create_directories(base);
        c.take(fixed, elsewhere);
        EXPECT_EQ(GetTempPathUnder(base), "");
        const std::string fresh = GetTempPathUnder(base, true);
        ASSERT_FALSE(fresh.empty());
        EXPECT_EQ(fresh.rfind(fixed + "-", 0), 0u) << fresh;
        EXPECT_EQ(Mode(fresh.substr(0, fresh.size() - 1)), 0700u);
        EXPECT_EQ(GetTempPathUnder(base, true), fresh) << "the fresh folder is used again";
    }
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing went through the link";
}

// Work files are created mode 0600 and never through a link: a link put where a work file
// goes is refused (new files) or replaced (files that are written again), its target untouched.
TEST(PrivateFiles, CreatedPrivateWithoutFollowingLinks) {
    const std::string dir = NewBase("private-files");
    const std::string target = dir + "/target.txt";
    Touch(target, "keep");

    CPrivateFile file;
    ASSERT_TRUE(file.Create(dir + "/new.bin", false));
    ASSERT_TRUE(file.Append("abc", 3));
    ASSERT_TRUE(file.WriteAt(5, "z", 1));
    char back[6] = {};
    EXPECT_EQ(file.ReadAt(0, back, sizeof back), 6u);
    EXPECT_EQ(std::string(back, 3), "abc");
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Mode(dir + "/new.bin"), 0600u);
    EXPECT_FALSE(file.Create(dir + "/new.bin", false)) << "an existing file is never opened again";

    ASSERT_EQ(::symlink(target.c_str(), (dir + "/link.bin").c_str()), 0);
    EXPECT_FALSE(file.Create(dir + "/link.bin", false));
    ASSERT_TRUE(WriteWholeFile(dir + "/link.bin", "written"));
    EXPECT_EQ(ReadAll(dir + "/link.bin"), "written");
    EXPECT_EQ(Mode(dir + "/link.bin"), 0600u);

    ASSERT_EQ(::symlink(target.c_str(), (dir + "/stream.txt").c_str()), 0);
    std::FILE* stream = CreatePrivateFileStream(dir + "/stream.txt", true);
    ASSERT_NE(stream, nullptr);
    std::fputs("streamed", stream);
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(ReadAll(dir + "/stream.txt"), "streamed");
    EXPECT_EQ(Mode(dir + "/stream.txt"), 0600u);
    EXPECT_EQ(ReadAll(target), "keep");
}

// A second reader of the same store goes through the first one's open file: the lock stays
// held until both have closed, so no other opener gets in between.
TEST(PlatformFile, SharedOpenKeepsTheLockUntilBothClose) {
    const std::string path = NewBase("shared-open") + "/store.bin";
    Touch(path, "0123456789");
    CFile641 first, second, other;
    ASSERT_TRUE(first.Open(path));
    ASSERT_TRUE(second.OpenShared(first));
    EXPECT_EQ(second.GetLength(), 10u);
    char byte = 0;
    EXPECT_EQ(second.ReadAt(4, &byte, 1), 1u);
    EXPECT_EQ(byte, '4');
    first.Close();
    EXPECT_FALSE(other.Open(path)) << "the shared open file still holds the lock";
    second.Close();
    EXPECT_TRUE(other.Open(path));
    CFile641 closed;
    EXPECT_FALSE(second.OpenShared(closed));
}

TEST(WholeFiles, ReadWithinALimitTakesOnlyRegularFilesThatFit) {
    const std::string dir = testsupport::ScratchDir();
    ASSERT_TRUE(platform::WriteWholeFile(dir + "/five.bin", "12345"));
    ASSERT_TRUE(platform::WriteWholeFile(dir + "/none.bin", ""));
    struct Case { std::string name; uint64_t limit; bool read; std::string bytes; };
    const std::vector<Case> cases = {
        {"five.bin", 6, true, "12345"},
        {"five.bin", 5, true, "12345"},   // exactly at the limit
        {"five.bin", 4, false, ""},
        {"none.bin", 0, true, ""},
        {"missing.bin", 10, false, ""},
        {"", 10, false, ""},               // the folder itself
    };
    for (const Case& c : cases) {
        std::string bytes = "stale";
        EXPECT_EQ(platform::ReadWholeFileWithin(dir + "/" + c.name, c.limit, bytes), c.read) << c.name << " " << c.limit;
        EXPECT_EQ(bytes, c.bytes) << c.name << " " << c.limit;
    }
    std::string whole;
    ASSERT_TRUE(platform::ReadWholeFile(dir + "/five.bin", whole));
    EXPECT_EQ(whole, "12345");
}
