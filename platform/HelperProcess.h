// A helper program of ours, started beside the executable and fed over one connection: what
// is sent reaches its standard input, and what it writes to its standard output comes back.
// The helper ends when the connection closes.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

class CHelperProcess {
public:
    CHelperProcess() = default;
    // Closes the connection and ends the helper.
    ~CHelperProcess();
    CHelperProcess(const CHelperProcess&) = delete;
    CHelperProcess& operator=(const CHelperProcess&) = delete;

    // Starts the program with no arguments; false when it cannot be started.
    bool Start(const std::string& program);
    // Every byte, or false (the helper is gone: that never stops this process).
    bool Send(const void* data, size_t size);
    // Exactly size bytes, or false when the helper ended or the connection failed first.
    bool Receive(void* data, size_t size);

private:
    int m_fd = -1;
    int m_pid = -1;
};

// In the helper: exactly size bytes of its standard input, or false at its end or on an error.
bool ReadStandardInput(void* data, size_t size);
// In the helper: every byte to its standard output, or false.
bool WriteStandardOutput(const void* data, size_t size);

} // namespace platform
