#include "platform/PrivateFile.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/HeldFolder.h"

namespace platform {

namespace {

int CreateDescriptor(const std::string& path, bool replace, int access) {
    if (path.empty()) return -1;
    int held = -1;
    if (CreateInHeldFolder(path, replace, access, held)) return held;
    const auto create = [&] {
        int fd = -1;
        do {
            fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        return fd;
    };
    // The name is nearly always free: only something in the way is looked at.
    const int fd = create();
    if (fd >= 0 || errno != EEXIST || !replace) return fd;
    struct stat st {};
    // A file or link in the way goes; a folder stays and makes the creation fail.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
    return create();
}

} // namespace

CPrivateFile::~CPrivateFile() { Close(); }

bool CPrivateFile::Create(const std::string& path, bool replace) {
    Close();
    m_fd = CreateDescriptor(path, replace, O_RDWR);
    m_end = 0;
    return m_fd >= 0;
}

bool CPrivateFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (m_fd < 0 || offset > uint64_t(LLONG_MAX) - size) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, bytes, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
        offset += uint64_t(n);
        if (offset > m_end) m_end = offset;
    }
    return true;
}

bool CPrivateFile::Append(const void* data, size_t size) { return WriteAt(m_end, data, size); }

size_t CPrivateFile::ReadAt(uint64_t offset, void* data, size_t size) const {
    if (m_fd < 0 || offset > uint64_t(LLONG_MAX) - size) return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, bytes + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

bool CPrivateFile::Close() {
    if (m_fd < 0) return true;
    const bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    return ok;
}

std::FILE* CreatePrivateFileStream(const std::string& path, bool replace) {
    const int fd = CreateDescriptor(path, replace, O_WRONLY);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) ::close(fd);
    return stream;
}

uint64_t FileSize(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
    return uint64_t(st.st_size);
}

} // namespace platform
