#include "platform/HeldFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/TempFolder.h"

namespace platform {

namespace {

struct ST_HELD_FOLDER {
    std::string path;    // ends with '/'
    int fd = -1;         // -1 while it could not be opened again
    dev_t device = 0;    // what the path named when it was opened
    ino_t inode = 0;
    int holds = 0;
    // Names of the files created through the folder since it was last emptied by reading it;
    // valid only while namesKept (a reading emptied it and the list did not overflow).
    std::vector<std::string> made;
    bool namesKept = false;
};

// More made files than this since an emptying and their names are no longer kept.
constexpr size_t kMaxKeptNames = 4096;

struct ST_HELD_FOLDERS {
    std::mutex mutex;
    std::vector<ST_HELD_FOLDER> folders;
};

ST_HELD_FOLDERS& Held() {
    static ST_HELD_FOLDERS* held = new ST_HELD_FOLDERS;   // outlives the exit handlers that remove folders
    return *held;
}

// Opens the folder, making it when missing; a link in its place is not followed.
int OpenFolder(const std::string& path, dev_t& device, ino_t& inode) {
    const std::string bare = path.substr(0, path.size() - 1);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(bare.c_str(), flags);
    if (fd < 0 && errno == ENOENT && CreateDirectories(bare)) fd = ::open(bare.c_str(), flags);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    device = st.st_dev;
    inode = st.st_ino;
    return fd;
}

// Opens the held folder again (it went, or another took its place); false when it cannot be.
bool Reopen(ST_HELD_FOLDER& folder) {
    if (folder.fd >= 0) ::close(folder.fd);
    folder.fd = OpenFolder(folder.path, folder.device, folder.inode);
    return folder.fd >= 0;
}

// True when the path still names the folder held open.
bool StillNamesHeld(const ST_HELD_FOLDER& folder) {
    struct stat st {};
    const std::string bare = folder.path.substr(0, folder.path.size() - 1);
    return folder.fd >= 0 && ::lstat(bare.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == folder.device &&
           st.st_ino == folder.inode;
}

// The held folder that is exactly folder; null when none. The caller holds the mutex.
ST_HELD_FOLDER* Find(std::vector<ST_HELD_FOLDER>& folders, const char* path, size_t length) {
    for (ST_HELD_FOLDER& folder : folders)
        if (folder.path.size() == length && folder.path.compare(0, length, path, length) == 0) return &folder;
    return nullptr;
}

int CreateAt(int dirFd, const char* name, int access) {
    int fd = -1;
    do {
        fd = ::openat(dirFd, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

bool HoldFolder(const std::string& folder) {
    if (folder.size() < 2 || folder.front() != '/' || folder.back() != '/') return false;
    ST_HELD_FOLDERS& held = Held();
    std::lock_guard<std::mutex> guard(held.mutex);
    if (ST_HELD_FOLDER* known = Find(held.folders, folder.data(), folder.size())) {
        ++known->holds;
        return true;
    }
    ST_HELD_FOLDER entry;
    entry.path = folder;
    entry.fd = OpenFolder(folder, entry.device, entry.inode);
    if (entry.fd < 0) return false;
    entry.holds = 1;
    held.folders.push_back(std::move(entry));
    return true;
}

void ReleaseFolder(const std::string& folder) {
    ST_HELD_FOLDERS& held = Held();
    std::lock_guard<std::mutex> guard(held.mutex);
    for (auto it = held.folders.begin(); it != held.folders.end(); ++it) {
        if (it->path != folder || --it->holds > 0) continue;
        if (it->fd >= 0) ::close(it->fd);
        held.folders.erase(it);
        return;
    }
}

bool IsHeldFolder(const std::string& folder) {
    ST_HELD_FOLDERS& held = Held();
    std::lock_guard<std::mutex> guard(held.mutex);
    return Find(held.folders, folder.data(), folder.size()) != nullptr;
}

namespace {

// Empties a held folder by reading it; from then on the names of its new files are kept.
// The caller holds the mutex.
bool EmptyByReading(ST_HELD_FOLDER& entry) {
    entry.made.clear();
    const bool emptied = EmptyDirectory(entry.fd, 0);
    entry.namesKept = emptied;
    return emptied;
}

// Removes the kept names; false (names kept as they were) when one could not be removed.
bool RemoveMadeFiles(ST_HELD_FOLDER& entry) {
    for (const std::string& name : entry.made)
        if (::unlinkat(entry.fd, name.c_str(), 0) != 0 && errno != ENOENT) return false;
    entry.made.clear();
    return true;
}

bool EmptyFolderImpl(const std::string& folder, bool onlyMade) {
    if (folder.empty()) return false;
    {
        ST_HELD_FOLDERS& held = Held();
        std::lock_guard<std::mutex> guard(held.mutex);
        if (ST_HELD_FOLDER* entry = Find(held.folders, folder.data(), folder.size())) {
            if (StillNamesHeld(*entry)) {
                if (onlyMade && entry->holds == 1 && entry->namesKept && RemoveMadeFiles(*entry)) return true;
                return EmptyByReading(*entry);
            }
            entry->namesKept = false;
            if (Reopen(*entry)) return EmptyByReading(*entry);
        }
    }
    const bool emptied = RemoveTree(folder, false);
    if (!DirectoryExists(folder)) CreateDirectories(folder);
    return emptied;
}

} // namespace

bool EmptyFolder(const std::string& folder) { return EmptyFolderImpl(folder, false); }

bool EmptyFolderOfMadeFiles(const std::string& folder) { return EmptyFolderImpl(folder, true); }

bool CreateInHeldFolder(const std::string& path, bool replace, int access, int& fd) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    ST_HELD_FOLDERS& held = Held();
    std::lock_guard<std::mutex> guard(held.mutex);
    ST_HELD_FOLDER* folder = Find(held.folders, path.data(), slash + 1);
    if (folder == nullptr) return false;
    const char* name = path.c_str() + slash + 1;
    fd = folder->fd >= 0 ? CreateAt(folder->fd, name, access) : -1;
    // The folder went behind our back (or could not be opened before): it is made again, and
    // what is in it is no longer known.
    if (fd < 0 && (folder->fd < 0 || errno == ENOENT) && Reopen(*folder)) {
        folder->namesKept = false;
        fd = CreateAt(folder->fd, name, access);
    }
    if (fd < 0 && errno == EEXIST && replace) {
        // A file or link in the way goes; a folder stays and makes the creation fail.
        struct stat st {};
        if (::fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            ::unlinkat(folder->fd, name, 0);
        fd = CreateAt(folder->fd, name, access);
    }
    if (fd >= 0 && folder->namesKept) {
        if (folder->made.size() < kMaxKeptNames) folder->made.emplace_back(name);
        else folder->namesKept = false;
    }
    return true;
}

} // namespace platform
