#include "platform/TempFolder.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr int kMaxTreeDepth = 256;
constexpr size_t kDirectoryBuffer = 32768;

// A base directory we can create our folder in: absolute, an existing directory, writable.
bool IsUsableBase(const char* base) {
    if (base == nullptr || base[0] != '/') return false;
    struct stat st {};
    return ::stat(base, &st) == 0 && S_ISDIR(st.st_mode) && ::access(base, W_OK | X_OK) == 0;
}

// The base named by the environment, or empty when none is usable.
std::string BaseFromEnvironment() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (IsUsableBase(value)) return value;
    }
    return {};
}

std::atomic<bool> g_refusedForTests{false};

// Our own private directory: a real directory (not a link), ours, closed to group and others.
bool IsPrivateDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The names in the open directory (without "." and ".."), each with its type as the directory
// tells it (DT_UNKNOWN where it does not). Read from the directory's start through the
// descriptor itself: a held folder is listed again and again without being opened anew.
std::vector<std::pair<std::string, unsigned char>> ListTypedEntries(int dirFd) {
    std::vector<std::pair<std::string, unsigned char>> entries;
    // Should the descriptor not move back, it is read from where it stands: a new one stands
    // at the start.
    ::lseek(dirFd, 0, SEEK_SET);
    // Listed completely before the caller removes anything: a name that goes while the
    // directory is read never makes another one be missed.
    const std::unique_ptr<char[]> buffer(new char[kDirectoryBuffer]);
    for (;;) {
        const ssize_t filled = ::getdents64(dirFd, buffer.get(), kDirectoryBuffer);
        if (filled < 0 && errno == EINTR) continue;
        if (filled <= 0) break;
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
            if (entry->d_reclen == 0) return entries;
            at += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.emplace_back(entry->d_name, entry->d_type);
        }
    }
    return entries;
}

std::vector<std::string> ListEntries(int dirFd) {
    std::vector<std::string> names;
    for (auto& entry : ListTypedEntries(dirFd)) names.push_back(std::move(entry.first));
    return names;
}

} // namespace

// Deletes everything inside the open directory; links are unlinked, never followed. The type
// the directory gives saves a look at each entry; only an entry of unknown type is looked at.
bool EmptyDirectory(int dirFd, int depth) {
    bool ok = true;
    for (const auto& [name, type] : ListTypedEntries(dirFd)) {
        bool isDirectory = type == DT_DIR;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                ok = false;
                continue;
            }
            isDirectory = S_ISDIR(st.st_mode);
        }
        if (!isDirectory) {
            ok = ::unlinkat(dirFd, name.c_str(), 0) == 0 && ok;
            continue;
        }
        // O_NOFOLLOW and O_DIRECTORY: an entry swapped for a link or a file since it was listed
        // is not entered.
        int childFd = depth < kMaxTreeDepth
                          ? ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                          : -1;
        if (childFd < 0) {
            ok = false;
            continue;
        }
        EmptyDirectory(childFd, depth + 1);
        ::close(childFd);
        ok = ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    }
    return ok;
}

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A private folder "<stem>-XXXXXX" of ours under base: one made earlier, else a new one.
std::string FindOrMakePrivateFolder(const std::string& base, const std::string& stem) {
    const std::string prefix = stem + "-";
    std::vector<std::string> names;
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd >= 0) {
        names = ListEntries(baseFd);
        ::close(baseFd);
    }
    for (const std::string& name : names) {
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            IsPrivateDirectory(base + name))
            return base + name + '/';
    }
    std::string path = base + prefix + "XXXXXX";
    if (::mkdtemp(path.data()) == nullptr || !IsPrivateDirectory(path)) return {};
    return path + '/';
}

// The same, remembered per base while it stays ours: the base is not searched on every call.
std::string FreshPrivateFolder(const std::string& base, const std::string& stem) {
    static std::mutex mutex;
    static std::map<std::string, std::string> found;
    std::lock_guard<std::mutex> guard(mutex);
    std::string& folder = found[base + stem];
    if (folder.empty() || !IsPrivateDirectory(folder.substr(0, folder.size() - 1)))
        folder = FindOrMakePrivateFolder(base, stem);
    return folder;
}

constexpr char kLockName[] = "owner.lock";

// Takes the lock of the folder at dirFd/name when its owner is gone; the lock's descriptor
// (to hold while the folder is removed), -2 when the folder has no lock file, -1 when its
// owner still holds it or it cannot be told.
int TakeAbandonedLock(int parentFd, const std::string& name) {
    const int dirFd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return -1;
    const int lockFd = ::openat(dirFd, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    ::close(dirFd);
    if (lockFd < 0) return openError == ENOENT ? -2 : -1;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        return -1;
    }
    return lockFd;
}

// Removes the subfolders of userFolder whose owner is gone.
void RemoveAbandonedFolders(const std::string& userFolder) {
    const int userFd = ::open(userFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (userFd < 0) return;
    for (const std::string& name : ListEntries(userFd)) {
        struct stat st {};
        if (::fstatat(userFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        const int lockFd = TakeAbandonedLock(userFd, name);
        if (lockFd == -1) continue;
        RemoveTree(userFolder + name, true);
        if (lockFd >= 0) ::close(lockFd);
    }
    ::close(userFd);
}

// A new subfolder of userFolder with its lock file, locked; the lock's descriptor, or -1.
int ClaimSubfolder(const std::string& userFolder, std::string& folder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = userFolder + "run-XXXXXX";
        if (::mkdtemp(path.data()) == nullptr) return -1;
        const std::string lockPath = path + '/' + kLockName;
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) continue;  // another start removed the folder before the lock was in it
        struct stat held {}, named {};
        // The lock counts only while it is the file that the folder holds.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            folder = path + '/';
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

struct ST_PROCESS_FOLDERS {
    std::mutex mutex;
    std::map<std::string, std::string> byUserFolder;
    std::map<std::string, std::string> byBase;   // GetTempPath's result per base ("" for /tmp)
    std::string problem;                          // why the last GetTempPath found no folder
    std::vector<std::pair<std::string, int>> held;  // folder and its lock
};

ST_PROCESS_FOLDERS& ProcessFolders() {
    static ST_PROCESS_FOLDERS* folders = new ST_PROCESS_FOLDERS;  // lives until the exit handler ran
    return *folders;
}

// At a normal exit the process's folders go; after a kill the next start removes them.
void RemoveProcessFolders() {
    ST_PROCESS_FOLDERS& folders = ProcessFolders();
    std::lock_guard<std::mutex> guard(folders.mutex);
    for (const auto& [folder, lockFd] : folders.held) {
        RemoveTree(folder, true);
        ::close(lockFd);
    }
    folders.held.clear();
    folders.byUserFolder.clear();
    folders.byBase.clear();
}

} // namespace

std::string GetTempPathUnder(const std::string& base, bool freshWhenTaken) {
    if (base.empty()) return {};
    std::string folder = WithoutTrailingSlashes(base);
    if (folder != "/") folder += '/';
    const std::string stem = "orbitex-" + std::to_string(::geteuid());
    const std::string fixed = folder + stem;
    if ((::mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateDirectory(fixed)) return fixed + '/';
    return freshWhenTaken ? FreshPrivateFolder(folder, stem) : std::string();
}

std::string GetProcessTempPathUnder(const std::string& userFolder) {
    if (userFolder.empty() || userFolder.back() != '/') return {};
    ST_PROCESS_FOLDERS& folders = ProcessFolders();
    std::lock_guard<std::mutex> guard(folders.mutex);
    const auto known = folders.byUserFolder.find(userFolder);
    if (known != folders.byUserFolder.end()) return known->second;
    RemoveAbandonedFolders(userFolder);
    std::string folder;
    const int lockFd = ClaimSubfolder(userFolder, folder);
    if (lockFd < 0) return {};
    static const bool exitHandler = std::atexit(RemoveProcessFolders) == 0;
    (void)exitHandler;
    folders.held.emplace_back(folder, lockFd);
    folders.byUserFolder.emplace(userFolder, folder);
    return folder;
}

std::string GetTempPath() {
    const std::string fromEnvironment = BaseFromEnvironment();
    ST_PROCESS_FOLDERS& folders = ProcessFolders();
    if (g_refusedForTests) {
        std::lock_guard<std::mutex> guard(folders.mutex);
        folders.problem = "no private temporary folder could be made: refused for a test";
        return {};
    }
    // The process's folder, once claimed under a base, is this process's until it ends: the
    // user's folder above it is not looked at again for every file.
    {
        std::lock_guard<std::mutex> guard(folders.mutex);
        const auto known = folders.byBase.find(fromEnvironment);
        if (known != folders.byBase.end()) return known->second;
    }
    // The user's folder, or a fresh private one in its place when someone else holds its name.
    // The base the user chose is kept to: nothing moves on to /tmp when it fails.
    const std::string base = fromEnvironment.empty() ? std::string("/tmp") : fromEnvironment;
    errno = 0;
    const std::string userFolder = GetTempPathUnder(base, true);
    const std::string folder = GetProcessTempPathUnder(userFolder);
    const int error = errno;
    std::lock_guard<std::mutex> guard(folders.mutex);
    if (!folder.empty()) {
        folders.byBase.emplace(fromEnvironment, folder);
        folders.problem.clear();
        return folder;
    }
    std::string problem = "no private temporary folder could be made under " + base;
    if (error != 0 && error != EEXIST) problem += std::string(": ") + std::strerror(error);
    if (problem != folders.problem) std::fprintf(stderr, "orbitex: %s\n", problem.c_str());
    folders.problem = std::move(problem);
    return folder;
}

std::string TempPathProblem() {
    ST_PROCESS_FOLDERS& folders = ProcessFolders();
    std::lock_guard<std::mutex> guard(folders.mutex);
    return folders.problem;
}

void RefuseTempPathForTests(bool refuse) { g_refusedForTests = refuse; }

bool CreateDirectories(const std::string& path) {
    if (path.empty()) return false;
    // Nearly always only the last level is missing: one mkdir, and the levels above it only
    // when it says they are missing.
    const std::string folder = WithoutTrailingSlashes(path);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
        const size_t slash = folder.rfind('/');
        if (slash != std::string::npos && slash > 0) CreateDirectories(folder.substr(0, slash));
        ::mkdir(folder.c_str(), 0700);
    }
    return DirectoryExists(path);
}

bool RemoveTree(const std::string& folder, bool removeSelf) {
    if (folder.empty()) return false;
    const std::string path = WithoutTrailingSlashes(folder);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
        // A link (or file) in the folder's place: remove it, never its target.
        return removeSelf && ::unlink(path.c_str()) == 0;
    }
    bool emptied = EmptyDirectory(fd, 0);
    ::close(fd);
    return removeSelf ? ::rmdir(path.c_str()) == 0 : emptied;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

} // namespace platform
