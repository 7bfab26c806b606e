#include "platform/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PrivateFile.h"

namespace platform {

bool ReadWholeFileWithin(const std::string& path, uint64_t limit, std::string& bytes) {
    bytes.clear();
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit) {
        ::close(fd);
        return false;
    }
    // Read straight into the string: the size it had when opened, then whatever it grew by.
    bytes.resize(st.st_size > 0 ? size_t(st.st_size) : 0);
    size_t done = 0;
    bool ok = true;
    for (;;) {
        if (done == bytes.size()) {
            if (done >= limit) {
                // At the limit: the end of the file must be there too.
                char probe = 0;
                ssize_t n = 0;
                do {
                    n = ::read(fd, &probe, 1);
                } while (n < 0 && errno == EINTR);
                if (n == 0) break;
                ::close(fd);   // grown past the limit since it was opened, or unreadable
                bytes.clear();
                return false;
            }
            bytes.resize(done + size_t(std::min<uint64_t>(65536, limit - done)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        done += size_t(n);
    }
    bytes.resize(done);
    ::close(fd);
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) { return ReadWholeFileWithin(path, UINT64_MAX, bytes); }

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    CPrivateFile file;
    if (!file.Create(path, true)) return false;
    const bool written = file.Append(bytes.data(), bytes.size());
    return file.Close() && written;
}

} // namespace platform
