#include "platform/HelperProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/LocalSocket.h"

extern char** environ;

namespace platform {

namespace {

// A socket rather than pipes: a send to a helper that is gone fails instead of raising SIGPIPE.
// Its buffers take a whole request or answer of a usual size.
constexpr int kBufferBytes = 1 << 20;

bool ReadAll(int fd, void* data, size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= size_t(got);
    }
    return true;
}

} // namespace

CHelperProcess::~CHelperProcess() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_pid > 0) {
        // The helper keeps nothing that must be finished: it is ended at once.
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool CHelperProcess::Start(const std::string& program) {
    if (m_fd >= 0 || ::access(program.c_str(), X_OK) != 0) return false;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    for (int fd : fds) {
        (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof kBufferBytes);
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
    }
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // The helper's end becomes its standard input and output; every other descriptor of ours
    // is closed on exec.
    (void)::posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    (void)::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        return false;
    }
    m_fd = fds[0];
    m_pid = pid;
    return true;
}

bool CHelperProcess::Send(const void* data, size_t size) { return m_fd >= 0 && SendAll(m_fd, data, size); }

bool CHelperProcess::Receive(void* data, size_t size) { return m_fd >= 0 && ReceiveAll(m_fd, data, size); }

bool ReadStandardInput(void* data, size_t size) { return ReadAll(0, data, size); }

bool WriteStandardOutput(const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(1, at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace platform
