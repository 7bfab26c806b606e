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
bool COutputFolder::WriteThroughTemporary(const std::string& name, Write&& write) const {
    std::string temporary = "." + name + ".part";
    if (temporary.size() > m_nameMax) temporary = ".export.part";
    // One left behind by an interrupted export goes first.
    ::unlinkat(m_fd, temporary.c_str(), 0);
    int fd = -1;
    do {
        fd = ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const bool written = write(fd);
    if (CloseDescriptor(fd) && written && ::renameat(m_fd, temporary.c_str(), m_fd, name.c_str()) == 0) return true;
    ::unlinkat(m_fd, temporary.c_str(), 0);
    return false;
}

bool COutputFolder::WriteFile(const std::string& name, std::string_view bytes) const {
    return WriteThroughTemporary(name, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool COutputFolder::CopyFile(const std::string& path, const std::string& name) const {
    const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return false;
    const bool copied = WriteThroughTemporary(name, [from](int fd) {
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

bool COutputFolder::Remove(const std::string& name) const { return ::unlinkat(m_fd, name.c_str(), 0) == 0; }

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
