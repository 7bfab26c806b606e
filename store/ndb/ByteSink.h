// Where the block readers append what they read: a file in the work folder, or memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/ndb/SubnodeList.h"

namespace ov {

class CByteSink {
public:
    virtual ~CByteSink() = default;
    virtual void Append(const uint8_t* bytes, size_t count) = 0;
    virtual uint64_t Size() const = 0;
    // The whole stream's size as its data tree states it, told before the first byte comes:
    // a hint to make room, no more (a damaged tree may state anything).
    virtual void ExpectSize(uint64_t /*total*/) {}
};

class CMemorySink final : public CByteSink {
public:
    void Append(const uint8_t* bytes, size_t count) override { data.insert(data.end(), bytes, bytes + count); }
    uint64_t Size() const override { return data.size(); }
    std::vector<uint8_t> data;
};

// Keeps a stream in memory, up to a limit, and where each of its blocks starts: a heap
// spread over several blocks is read through that map. With heapOnly, a stream whose first
// block is no heap-on-node holding a property context is refused at once.
class CBlockMemorySink final : public CByteSink {
public:
    CBlockMemorySink(uint64_t limit, bool heapOnly) : m_limit(limit), m_heapOnly(heapOnly) {}
    void Append(const uint8_t* bytes, size_t count) override {
        if (overflow) return;
        if (m_heapOnly && data.empty() && (count < 4 || bytes[2] != 0xEC || bytes[3] != 0xBC)) {
            overflow = true;
            return;
        }
        if (count > m_limit - data.size()) {
            overflow = true;
            count = size_t(m_limit - data.size());
        }
        map.starts.push_back(uint32_t(data.size()));
        map.sizes.push_back(uint32_t(count));
        data.insert(data.end(), bytes, bytes + count);
    }
    uint64_t Size() const override { return data.size(); }
    std::vector<uint8_t> data;
    ST_BLOCK_MAP map;
    bool overflow = false;   // refused, or cut at the limit

private:
    uint64_t m_limit;
    bool m_heapOnly;
};

// Appends to a private file created at construction (one already at the path is replaced).
class CFileSink final : public CByteSink {
public:
    explicit CFileSink(const std::string& path);
    ~CFileSink() override;
    CFileSink(const CFileSink&) = delete;
    CFileSink& operator=(const CFileSink&) = delete;
    bool IsOpen() const { return m_file != nullptr; }
    void Append(const uint8_t* bytes, size_t count) override;
    uint64_t Size() const override { return m_size; }
    // Flushes and closes; true when every byte reached the file.
    bool Close();

private:
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
    bool m_failed = false;
};

}  // namespace ov
