#include "platform/Guid.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <random>
#include <sys/random.h>

namespace platform {

namespace {
void FillRandom(uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::getrandom(bytes + done, count - done, 0);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (done == count) return;
    std::random_device device; // the kernel call is unavailable: fall back to the library's source
    for (size_t i = done; i < count; ++i) bytes[i] = uint8_t(device());
}

std::atomic<unsigned> g_forks{0};   // forks so far; a child's pool is filled afresh

} // namespace

// Drawn from a per-thread pool that one kernel call fills for many uses. A forked child starts
// with a fresh pool: it never repeats its parent's bytes.
void RandomBytes(uint8_t* bytes, size_t count) {
    constexpr size_t kPoolSize = 4096;
    struct ST_POOL {
        uint8_t bytes[kPoolSize];
        size_t used = kPoolSize;
        unsigned forks = 0;
    };
    static const bool counted = ::pthread_atfork(nullptr, nullptr, [] { ++g_forks; }) == 0;
    thread_local ST_POOL pool;
    if (!counted || count > kPoolSize) {
        FillRandom(bytes, count);
        return;
    }
    if (pool.forks != g_forks.load() || kPoolSize - pool.used < count) {
        FillRandom(pool.bytes, kPoolSize);
        pool.used = 0;
        pool.forks = g_forks.load();
    }
    std::memcpy(bytes, pool.bytes + pool.used, count);
    std::memset(pool.bytes + pool.used, 0, count);   // bytes handed out are not kept
    pool.used += count;
}

std::string NewGuidText() {
    uint8_t b[16];
    RandomBytes(b, sizeof b);
    b[6] = uint8_t((b[6] & 0x0F) | 0x40); // version 4: random
    b[8] = uint8_t((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the bytes in upper-case hex in their order.
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    text.reserve(38);
    for (size_t i = 0; i < sizeof b; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 15];
    }
    text += '}';
    return text;
}

} // namespace platform
