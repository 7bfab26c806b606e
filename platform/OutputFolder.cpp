#include "platform/OutputFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/TempFolder.h"

namespace platform {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool CloseDescriptor(int fd) { return ::close(fd) == 0; }

} // namespace

COutputFolder::COutputFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {
    if (m_path.empty() || m_path.back() != '/') m_path += '/';
    const long nameMax = ::fpathconf(m_fd, _PC_NAME_MAX);
    if (nameMax > 0) m_nameMax = size_t(nameMax);
}

COutputFolder::~COutputFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

std::shared_ptr<COutputFolder> COutputFolder::Open(const std::string& path, bool create, std::string& error) {
    if (path.empty()) {
        error = "no output folder was given";
        return nullptr;
    }
    if (create) CreateDirectories(path);
    // The name itself, without closing slashes: "link/" would be followed whatever the flags say.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int openError = errno;
    struct stat link {};
    if (fd < 0 && (openError == ELOOP || openError == ENOTDIR) && ::lstat(name.c_str(), &link) == 0 &&
        S_ISLNK(link.st_mode)) {
        // A link that the user made is the user's own way to name a folder and is followed, as
        // is one of the administrator's (who could put anything anywhere anyway); one that
        // another user made (planted in a shared folder, say) is refused.
        if (link.st_uid != ::geteuid() && link.st_uid != 0) {
            error = "cannot open " + path + ": it is a link that another user made";
            return nullptr;
        }
        fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        openError = errno;
        struct stat again {};
        if (fd >= 0 && (::lstat(name.c_str(), &again) != 0 || again.st_dev != link.st_dev || again.st_ino != link.st_ino)) {
            ::close(fd);
            error = "cannot open " + path + ": the link was replaced while it was opened";
            return nullptr;
        }
    }
    if (fd < 0) {
        error = "cannot open " + path + ": " + ErrorText(openError);
        return nullptr;
    }
    return std::shared_ptr<COutputFolder>(new COutputFolder(fd, path));
}

std::shared_ptr<COutputFolder> COutputFolder::MakeFolder(const std::string& name, bool& taken,
                                                         std::string& error) const {
    taken = false;
    if (::mkdirat(m_fd, name.c_str(), 0700) != 0) {
        taken = errno == EEXIST;
        error = "cannot create the folder " + m_path + name + ": " + ErrorText(errno);
        return nullptr;
    }
    const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the folder " + m_path + name + ": " + ErrorText(errno);
        return nullptr;
    }
    return std::shared_ptr<COutputFolder>(new COutputFolder(fd, m_path + name));
}

std::FILE* COutputFolder::CreateFile(const std::string& name, bool& taken, std::string& error) const {
    taken = false;
    int fd = -1;
    do {
        fd = ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        taken = errno == EEXIST;
        error = "cannot create " + m_path + name + ": " + ErrorText(errno);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        error = "cannot create " + m_path + name + ": " + ErrorText(errno);
        ::close(fd);
        ::unlinkat(m_fd, name.c_str(), 0);
    }
    return stream;
}

template <typename Write>
bool COutputFolder::WriteThroughTemporary(const std::string& name, std::string* error, Write&& write) const {
    std::string temporary = "." + name + ".part";
    if (temporary.size() > m_nameMax) temporary = ".export.part";
    // One left behind by an interrupted export goes first.
    ::unlinkat(m_fd, temporary.c_str(), 0);
    int fd = -1;
    do {
        fd = ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error != nullptr) *error = ErrorText(errno);
        return false;
    }
    const bool written = write(fd);
    int failure = written ? 0 : errno;
    const bool closed = CloseDescriptor(fd);
    if (failure == 0 && !closed) failure = errno;
    if (failure == 0 && ::renameat(m_fd, temporary.c_str(), m_fd, name.c_str()) == 0) return true;
    if (failure == 0) failure = errno;
    ::unlinkat(m_fd, temporary.c_str(), 0);
    if (error != nullptr) *error = ErrorText(failure);
    return false;
}

bool COutputFolder::WriteFile(const std::string& name, std::string_view bytes, std::string* error) const {
    return WriteThroughTemporary(name, error, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool COutputFolder::CopyFile(const std::string& path, const std::string& name, std::string* error) const {
    const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        if (error != nullptr) *error = ErrorText(errno);
        return false;
    }
    const bool copied = WriteThroughTemporary(name, error, [from](int fd) {
        std::vector<char> chunk(1u << 20);
        for (;;) {
            const ssize_t n = ::read(from, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            if (!WriteAll(fd, chunk.data(), size_t(n))) return false;
        }
    });
    ::close(from);
    return copied;
}

std::unique_ptr<CPendingFile> COutputFolder::CreatePending(const std::string& name, bool& taken,
                                                           std::string& error) const {
    taken = false;
    struct stat st {};
    const bool found = ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (found || errno != ENOENT) {
        taken = found;
        error = "cannot create " + m_path + name + ": " + ErrorText(found ? EEXIST : errno);
        return nullptr;
    }
    // A file with no name, where the file system has them and /proc can name it later; a
    // hidden temporary one otherwise.
    std::string temporary;
    int fd = -1;
    // Without /proc the unnamed file could not be named later: the hidden one is used then.
    const bool procFound = ::access("/proc/self/fd", X_OK) == 0;
    errno = EOPNOTSUPP;
    if (procFound) {
        do {
            fd = ::openat(m_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        temporary = "." + name + ".part";
        if (temporary.size() > m_nameMax) temporary = ".export.mbox.part";
        // One left behind by an interrupted export goes first.
        ::unlinkat(m_fd, temporary.c_str(), 0);
        do {
            fd = ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        error = "cannot create " + m_path + name + ": " + ErrorText(errno);
        return nullptr;
    }
    const int folder = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = folder >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        error = "cannot create " + m_path + name + ": " + ErrorText(errno);
        ::close(fd);
        if (folder >= 0) ::close(folder);
        if (!temporary.empty()) ::unlinkat(m_fd, temporary.c_str(), 0);
        return nullptr;
    }
    return std::unique_ptr<CPendingFile>(new CPendingFile(folder, m_path, name, std::move(temporary), stream));
}

CPendingFile::CPendingFile(int folder, std::string folderPath, std::string name, std::string temporary,
                           std::FILE* stream)
    : m_folder(folder), m_folderPath(std::move(folderPath)), m_name(std::move(name)),
      m_temporary(std::move(temporary)), m_stream(stream) {}

CPendingFile::~CPendingFile() {
    Discard();
    if (m_folder >= 0) ::close(m_folder);
}

void CPendingFile::Discard() {
    if (m_stream == nullptr) return;
    std::fclose(m_stream);
    m_stream = nullptr;
    // A file with no name goes with its descriptor.
    if (!m_temporary.empty()) ::unlinkat(m_folder, m_temporary.c_str(), 0);
}

bool CPendingFile::Publish(std::string& error) {
    if (m_stream == nullptr) {
        error = "the file " + m_folderPath + m_name + " was given up";
        return false;
    }
    int failure = std::fflush(m_stream) == 0 ? 0 : errno;
    bool named = false;
    if (failure == 0 && m_temporary.empty()) {
        // The descriptor's file takes the name; an entry of that name makes it fail.
        const std::string self = "/proc/self/fd/" + std::to_string(::fileno(m_stream));
        named = ::linkat(AT_FDCWD, self.c_str(), m_folder, m_name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!named) failure = errno;
    } else if (failure == 0) {
        named = ::renameat2(m_folder, m_temporary.c_str(), m_folder, m_name.c_str(), RENAME_NOREPLACE) == 0;
        if (!named && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot rename without replacing: a link fails on an existing name.
            named = ::linkat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str(), 0) == 0;
            if (named) ::unlinkat(m_folder, m_temporary.c_str(), 0);
        }
        if (!named) failure = errno;
        else m_temporary.clear();
    }
    const bool closed = std::fclose(m_stream) == 0;
    if (failure == 0 && !closed) failure = errno;
    m_stream = nullptr;
    if (named && failure != 0) ::unlinkat(m_folder, m_name.c_str(), 0);
    if (!m_temporary.empty()) ::unlinkat(m_folder, m_temporary.c_str(), 0);
    if (failure == 0) return true;
    error = "cannot write " + m_folderPath + m_name + ": " + ErrorText(failure);
    return false;
}


bool CutStream(std::FILE* stream, uint64_t size) {
    // What the stream still holds of the entry is dropped, not written.
    ::__fpurge(stream);
    std::clearerr(stream);
    const bool cut = ::ftruncate(::fileno(stream), off_t(size)) == 0;
    const bool placed = ::fseeko(stream, off_t(size), SEEK_SET) == 0;
    std::clearerr(stream);
    return cut && placed;
}

}  // namespace platform
