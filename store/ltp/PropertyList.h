// One loaded property context: property values in the order they were read.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ov {

struct ST_NAMED_PROP_MAP;

enum : uint16_t {
    PT_UNSPECIFIED = 0x0000, PT_NULL = 0x0001, PT_I2 = 0x0002, PT_LONG = 0x0003,
    PT_FLOAT = 0x0004, PT_DOUBLE = 0x0005, PT_CURRENCY = 0x0006, PT_APPTIME = 0x0007,
    PT_ERROR = 0x000A, PT_BOOLEAN = 0x000B, PT_OBJECT = 0x000D, PT_I8 = 0x0014,
    PT_STRING8 = 0x001E, PT_UNICODE = 0x001F, PT_SYSTIME = 0x0040, PT_CLSID = 0x0048,
    PT_BINARY = 0x0102, PT_MV_BINARY = 0x1102,
};

// A value read from a subnode and kept in memory in place of a spill file. It counts against
// the pool of its loader until the last node that holds it goes.
struct ST_HELD_VALUE {
    std::vector<uint8_t> bytes;          // the value followed by two zero bytes
    std::shared_ptr<uint64_t> pool;      // bytes held by the loader's values, this one's included
    ST_HELD_VALUE() = default;
    ST_HELD_VALUE(const ST_HELD_VALUE&) = delete;
    ST_HELD_VALUE& operator=(const ST_HELD_VALUE&) = delete;
    ~ST_HELD_VALUE() {
        if (pool) *pool -= bytes.size();
    }
};

struct ST_PROPERTY_NODE {
    uint16_t id = 0;
    uint16_t type = 0;
    uint32_t byteCount = 0;        // bytes held in memory; 0 when in a file or empty
    // The value's byteCount + 2 bytes, the last two zero: in the list's own storage (stored),
    // or in value for a node made outside a list. Neither when byteCount is 0.
    const uint8_t* stored = nullptr;
    std::vector<uint8_t> value;
    std::string spillPath;         // work-folder file holding the value, or empty
    // A subnode's value kept in memory: it reads as a spill file does (byteCount stays 0, so
    // the getters of small values pass it by as they pass a spill file by).
    std::shared_ptr<const ST_HELD_VALUE> held;
    bool inSubnode = false;        // the 4 value bytes are the node id of the subnode holding the data

    const uint8_t* Bytes() const { return value.empty() ? stored : value.data(); }
    // The value is held outside the property context: in a spill file or held in memory.
    bool IsSpilled() const { return held != nullptr || !spillPath.empty(); }
    // The spilled value's size in bytes (0 when there is none or its file cannot be read).
    uint64_t SpilledSize() const;
    // The spilled value followed by two zero bytes; empty when it cannot be read.
    std::vector<uint8_t> ReadValueFile() const;
    // The spilled value without the two zero bytes: points into the held value, or into
    // storage filled from the spill file; false when there is none or it cannot be read.
    bool SpilledBytes(std::vector<uint8_t>& storage, const uint8_t*& bytes, size_t& length) const;
    // Appends this property's record to the property dump in file; false when a write failed.
    bool WriteToFile(std::FILE* file, const ST_NAMED_PROP_MAP& map) const;
};

class ST_PROPERTY_LIST {
public:
    ST_PROPERTY_LIST() = default;
    ~ST_PROPERTY_LIST();
    ST_PROPERTY_LIST(const ST_PROPERTY_LIST&) = delete;
    ST_PROPERTY_LIST& operator=(const ST_PROPERTY_LIST&) = delete;

    ST_PROPERTY_NODE& AddValue(uint16_t id, uint16_t type, uint32_t byteCount, const uint8_t* bytes);
    void AddFile(uint16_t id, uint16_t type, const std::string& path);
    void AddHeld(uint16_t id, uint16_t type, std::shared_ptr<const ST_HELD_VALUE> held);
    // Deletes every spill file and empties the list.
    void Clear();
    // Exchanges the contents of two lists (their values stay where they are).
    void Swap(ST_PROPERTY_LIST& other) noexcept;

    const ST_PROPERTY_NODE* FindNode(uint16_t id) const;
    uint32_t GetInt32(uint16_t id) const;
    uint64_t GetInt64(uint16_t id) const;
    // UTF-8 text of a 0x001F or 0x001E value; strip drops the subject's prefix marker.
    std::string GetString(uint16_t id, bool strip = false) const;
    // A copy of the value followed by two zero bytes; empty when there is none.
    std::vector<uint8_t> GetValueBytes(uint16_t id) const;
    // The value's bytes wherever they are: in the list, held in memory, or read into storage
    // from its spill file. False when there is no such value or its file cannot be read.
    bool GetValueView(uint16_t id, std::vector<uint8_t>& storage, const uint8_t*& bytes, size_t& length) const;
    // Path of a file holding the value: the spill file, or targetPath written now (a value held
    // in memory too).
    std::string GetValueFile(uint16_t id, const std::string& targetPath, uint64_t& size, bool& isUnicode) const;
    // "%a %m/%d/%Y %H:%M %p" in local time, or the raw FILETIME as a decimal with raw.
    std::string GetDateString(uint16_t id, bool raw) const;
    // One-off entry ids in a PtypMultipleBinary value.
    bool GetOneOffEntries(const ST_PROPERTY_NODE* node, std::vector<std::string>& names,
                          std::vector<std::string>& addressTypes, std::vector<std::string>& addresses) const;
    bool GetOneOffEntriesById(uint16_t id, std::vector<std::string>& names,
                              std::vector<std::string>& addressTypes, std::vector<std::string>& addresses) const;

    const std::vector<ST_PROPERTY_NODE>& Nodes() const { return m_nodes; }
    // Writes the property dump of the whole list to a new private file at path; false when
    // it could not be created or written completely.
    bool WriteToFile(const std::string& path, const ST_NAMED_PROP_MAP& map) const;
    bool Empty() const { return m_nodes.empty(); }
    // Room for count more properties, so that adding them moves none.
    void Reserve(size_t count) { m_nodes.reserve(m_nodes.size() + count); }

private:
    // Room for size bytes that stays in place until Clear.
    uint8_t* Store(size_t size);

    std::vector<ST_PROPERTY_NODE> m_nodes;
    // The values' bytes, in blocks that never move, so that a list read row after row
    // allocates nothing once its first block is there. A large value has a block of its own.
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
    size_t m_blockUsed = 0;   // bytes taken in m_blocks.back() when it is a shared block
    bool m_lastShared = false;
};

// The subject prefix-marker test: 0x01 followed by 0, 1, 4, 5, 6, 7, 16, 20 or 26.
bool IsKnownEntryPrefix(const uint8_t* bytes, size_t length);

// Formats a FILETIME as local "%a %m/%d/%Y %H:%M %p" (raw: signed decimal); empty when the
// date is invalid or not after 1900.
std::string FormatFileTime(uint64_t fileTime, bool raw);

}  // namespace ov
