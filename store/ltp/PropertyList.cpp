#include "store/ltp/PropertyList.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/TempFolder.h"

namespace ov {

namespace {

// A file's contents followed by two zero bytes; empty when it cannot be read.
std::vector<uint8_t> ReadValueBytes(const std::string& path) {
    std::string contents;
    if (!platform::ReadWholeFile(path, contents)) return {};
    std::vector<uint8_t> bytes(contents.begin(), contents.end());
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Length in bytes of UTF-16LE text up to its first zero character (or the end).
size_t Utf16TextLength(const uint8_t* bytes, size_t length) {
    size_t i = 0;
    while (i + 1 < length && (bytes[i] != 0 || bytes[i + 1] != 0)) i += 2;
    return i;
}

size_t Ansi8TextLength(const uint8_t* bytes, size_t length) {
    const void* zero = std::memchr(bytes, 0, length);
    return zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : length;
}

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the UTF-16 text at [pos, end) up to its zero character; gives its length in characters.
std::string ReadUtf16Field(const uint8_t* bytes, size_t pos, size_t end, size_t& chars) {
    chars = 0;
    if (pos >= end) return {};
    const size_t len = Utf16TextLength(bytes + pos, end - pos);
    chars = len / 2;
    return platform::Utf16LeToUtf8(bytes + pos, len);
}

} // namespace

std::vector<uint8_t> ST_PROPERTY_NODE::ReadValueFile() const {
    if (held != nullptr) return held->bytes;
    if (spillPath.empty()) return {};
    return ReadValueBytes(spillPath);
}

uint64_t ST_PROPERTY_NODE::SpilledSize() const {
    if (held != nullptr) return held->bytes.size() >= 2 ? held->bytes.size() - 2 : 0;
    if (spillPath.empty()) return 0;
    std::error_code error;
    const uintmax_t length = std::filesystem::file_size(spillPath, error);
    return error ? 0 : uint64_t(length);
}

bool ST_PROPERTY_NODE::SpilledBytes(std::vector<uint8_t>& storage, const uint8_t*& bytes, size_t& length) const {
    const std::vector<uint8_t>* source = &storage;
    if (held != nullptr) {
        source = &held->bytes;
    } else {
        if (spillPath.empty()) return false;
        storage = ReadValueBytes(spillPath);
    }
    if (source->size() < 2) return false;
    bytes = source->data();
    length = source->size() - 2;
    return true;
}

ST_PROPERTY_LIST::~ST_PROPERTY_LIST() { Clear(); }

ST_PROPERTY_NODE& ST_PROPERTY_LIST::AddValue(uint16_t id, uint16_t type, uint32_t byteCount, const uint8_t* bytes) {
    ST_PROPERTY_NODE node;
    node.id = id;
    node.type = type;
    if (byteCount != 0 && bytes != nullptr) {
        node.byteCount = byteCount;
        uint8_t* room = Store(size_t(byteCount) + 2);
        std::memcpy(room, bytes, byteCount);
        room[byteCount] = room[byteCount + 1] = 0;
        node.stored = room;
    }
    m_nodes.push_back(std::move(node));
    return m_nodes.back();
}

namespace {
constexpr size_t kSharedBlockSize = 16 * 1024;
constexpr size_t kOwnBlockFrom = kSharedBlockSize / 4;   // a value this large gets its own block
}  // namespace

uint8_t* ST_PROPERTY_LIST::Store(size_t size) {
    if (size >= kOwnBlockFrom) {
        // Kept before the shared block in use, so that the shared block stays last.
        auto own = std::make_unique_for_overwrite<uint8_t[]>(size);
        uint8_t* room = own.get();
        m_blocks.insert(m_lastShared ? m_blocks.end() - 1 : m_blocks.end(), std::move(own));
        return room;
    }
    size = (size + 7) & ~size_t(7);
    if (!m_lastShared || m_blockUsed + size > kSharedBlockSize) {
        m_blocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(kSharedBlockSize));
        m_lastShared = true;
        m_blockUsed = 0;
    }
    uint8_t* room = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += size;
    return room;
}

void ST_PROPERTY_LIST::AddFile(uint16_t id, uint16_t type, const std::string& path) {
    ST_PROPERTY_NODE node;
    node.id = id;
    node.type = type;
    node.spillPath = path;
    m_nodes.push_back(std::move(node));
}

void ST_PROPERTY_LIST::AddHeld(uint16_t id, uint16_t type, std::shared_ptr<const ST_HELD_VALUE> held) {
    ST_PROPERTY_NODE node;
    node.id = id;
    node.type = type;
    node.held = std::move(held);
    m_nodes.push_back(std::move(node));
}

void ST_PROPERTY_LIST::Clear() {
    for (const ST_PROPERTY_NODE& node : m_nodes)
        if (!node.spillPath.empty()) platform::DeleteFile(node.spillPath);
    m_nodes.clear();
    // The last shared block is kept for the next values; the rest go.
    if (m_lastShared && !m_blocks.empty()) {
        std::unique_ptr<uint8_t[]> keep = std::move(m_blocks.back());
        m_blocks.clear();
        m_blocks.push_back(std::move(keep));
        m_blockUsed = 0;
    } else {
        m_blocks.clear();
        m_lastShared = false;
        m_blockUsed = 0;
    }
}

void ST_PROPERTY_LIST::Swap(ST_PROPERTY_LIST& other) noexcept {
    m_nodes.swap(other.m_nodes);
    m_blocks.swap(other.m_blocks);
    std::swap(m_blockUsed, other.m_blockUsed);
    std::swap(m_lastShared, other.m_lastShared);
}

const ST_PROPERTY_NODE* ST_PROPERTY_LIST::FindNode(uint16_t id) const {
    for (const ST_PROPERTY_NODE& node : m_nodes)
        if (node.id == id) return &node;
    return nullptr;
}

uint32_t ST_PROPERTY_LIST::GetInt32(uint16_t id) const {
    const ST_PROPERTY_NODE* node = FindNode(id);
    return node && node->byteCount == 4 ? ReadU32(node->Bytes()) : 0;
}

uint64_t ST_PROPERTY_LIST::GetInt64(uint16_t id) const {
    const ST_PROPERTY_NODE* node = FindNode(id);
    if (node && node->byteCount == 8) return uint64_t(ReadU32(node->Bytes())) | uint64_t(ReadU32(node->Bytes() + 4)) << 32;
    return GetInt32(id);
}

std::string ST_PROPERTY_LIST::GetString(uint16_t id, bool strip) const {
    const ST_PROPERTY_NODE* node = FindNode(id);
    if (node == nullptr || (node->type != PT_UNICODE && node->type != PT_STRING8)) return {};

    std::vector<uint8_t> fileBytes;
    const uint8_t* bytes;
    size_t length;
    if (node->byteCount != 0) {
        bytes = node->Bytes();
        length = node->byteCount;
    } else if (!node->SpilledBytes(fileBytes, bytes, length)) {
        return {};
    }

    const bool unicode = node->type == PT_UNICODE;
    if (strip && IsKnownEntryPrefix(bytes, length)) {
        const size_t skip = std::min<size_t>(unicode ? 4 : 2, length);
        bytes += skip;
        length -= skip;
    }
    if (unicode) return platform::Utf16LeToUtf8(bytes, Utf16TextLength(bytes, length));
    return platform::CodePageToUtf8(reinterpret_cast<const char*>(bytes), Ansi8TextLength(bytes, length), 0);
}

std::vector<uint8_t> ST_PROPERTY_LIST::GetValueBytes(uint16_t id) const {
    const ST_PROPERTY_NODE* node = FindNode(id);
    if (node == nullptr) return {};
    if (node->IsSpilled()) return node->ReadValueFile();
    if (!node->value.empty()) return node->value;
    if (node->stored == nullptr) return {};
    return std::vector<uint8_t>(node->stored, node->stored + node->byteCount + 2);
}

bool ST_PROPERTY_LIST::GetValueView(uint16_t id, std::vector<uint8_t>& storage, const uint8_t*& bytes,
                                     size_t& length) const {
    const ST_PROPERTY_NODE* node = FindNode(id);
    if (node == nullptr) return false;
    if (node->IsSpilled()) return node->SpilledBytes(storage, bytes, length);
    bytes = node->Bytes();
    length = node->byteCount;
    return true;
}

std::string ST_PROPERTY_LIST::GetValueFile(uint16_t id, const std::string& targetPath, uint64_t& size,
                                           bool& isUnicode) const {
    size = 0;
    isUnicode = false;
    const ST_PROPERTY_NODE* node = FindNode(id);
    if (node == nullptr) return {};
    isUnicode = node->type == PT_UNICODE;
    if (!node->spillPath.empty()) {
        std::error_code error;
        const uintmax_t length = std::filesystem::file_size(node->spillPath, error);
        if (!error) size = length;
        return node->spillPath;
    }
    const uint8_t* bytes = node->Bytes();
    size_t length = node->byteCount;
    if (node->held != nullptr) {
        std::vector<uint8_t> unused;
        if (!node->SpilledBytes(unused, bytes, length)) return {};
    }
    if (length == 0 || targetPath.empty()) return {};
    if (!platform::WriteWholeFile(targetPath, {reinterpret_cast<const char*>(bytes), length})) {
        platform::DeleteFile(targetPath);
        return {};
    }
    size = length;
    return targetPath;
}

namespace {

constexpr char kDateFormat[] = "%a %m/%d/%Y %H:%M %p";

// kDateFormat in the C locale, as strftime writes it, written out directly: a listing writes
// one date for each row. A field out of its range is strftime's to write.
std::string DateText(const platform::LocalDateTime& t) {
    static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (t.dayOfWeek < 0 || t.dayOfWeek > 6 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
        t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.year < 1000 || t.year > 99999)
        return platform::FormatLocal(t, kDateFormat);
    char text[32];
    char* p = text;
    const auto two = [&p](int n) {
        *p++ = char('0' + n / 10);
        *p++ = char('0' + n % 10);
    };
    p = std::copy(kDays[t.dayOfWeek], kDays[t.dayOfWeek] + 3, p);
    *p++ = ' ';
    two(t.month);
    *p++ = '/';
    two(t.day);
    *p++ = '/';
    if (t.year >= 10000) *p++ = char('0' + t.year / 10000);
    two(t.year / 100 % 100);
    two(t.year % 100);
    *p++ = ' ';
    two(t.hour);
    *p++ = ':';
    two(t.minute);
    *p++ = ' ';
    *p++ = t.hour < 12 ? 'A' : 'P';
    *p++ = 'M';
    return std::string(text, p);
}

} // namespace

std::string FormatFileTime(uint64_t fileTime, bool raw) {
    platform::LocalDateTime t;
    if (!platform::FileTimeToLocal(fileTime, t) || t.year <= 1900) return {};
    if (raw) {
        char text[32];
        std::snprintf(text, sizeof text, "%" PRId64, int64_t(fileTime));
        return text;
    }
    return DateText(t);
}

std::string ST_PROPERTY_LIST::GetDateString(uint16_t id, bool raw) const {
    const ST_PROPERTY_NODE* node = FindNode(id);
    if (node == nullptr || node->byteCount != 8) return {};
    return FormatFileTime(GetInt64(id), raw);
}

namespace {

// Reads the one-off entry ids of a multi-valued binary value into three parallel lists.
// With dedupe, an address already in the list is not appended again.
bool ReadOneOffEntries(const ST_PROPERTY_NODE* node, bool dedupe, std::vector<std::string>& names,
                       std::vector<std::string>& addressTypes, std::vector<std::string>& addresses) {
    if (node == nullptr || node->byteCount < 8) return false;
    const uint8_t* bytes = node->Bytes();
    const uint64_t size = node->byteCount;
    const uint64_t count = ReadU32(bytes);
    if (count >= size) return false;

    // Item offsets: each must lie past the offset table entry that names it and rise strictly.
    std::vector<uint64_t> offsets;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = 4 + 4 * i;
        if (entry + 4 > size) break;                 // the offset table ends here
        const uint64_t offset = ReadU32(bytes + entry);
        const uint64_t limit = size >= 4 * i + 8 ? size - 4 * i - 8 : 0;
        const uint64_t last = offsets.empty() ? 0 : offsets.back();
        if (offset < limit && offset > last) offsets.push_back(offset);
    }

    bool found = false;
    for (size_t k = 0; k < offsets.size(); ++k) {
        const size_t start = size_t(offsets[k]);
        const size_t end = size_t(k + 1 < offsets.size() ? offsets[k + 1] : size);
        if (end <= start + 24) continue;
        size_t nameChars = 0, typeChars = 0, addressChars = 0;
        const std::string name = ReadUtf16Field(bytes, start + 24, end, nameChars);
        if (name.empty()) continue;
        const std::string type = ReadUtf16Field(bytes, start + 26 + 2 * nameChars, end, typeChars);
        if (type.empty()) continue;
        const std::string address =
            ReadUtf16Field(bytes, start + 28 + 2 * (nameChars + typeChars), end, addressChars);
        if (address.empty()) continue;
        found = true;
        if (dedupe && std::find(addresses.begin(), addresses.end(), address) != addresses.end()) continue;
        names.push_back(name);
        addressTypes.push_back(type);
        addresses.push_back(address);
    }
    return found;
}

} // namespace

bool ST_PROPERTY_LIST::GetOneOffEntries(const ST_PROPERTY_NODE* node, std::vector<std::string>& names,
                                        std::vector<std::string>& addressTypes,
                                        std::vector<std::string>& addresses) const {
    return ReadOneOffEntries(node, true, names, addressTypes, addresses);
}

bool ST_PROPERTY_LIST::GetOneOffEntriesById(uint16_t id, std::vector<std::string>& names,
                                            std::vector<std::string>& addressTypes,
                                            std::vector<std::string>& addresses) const {
    const ST_PROPERTY_NODE* node = FindNode(id);
    if (node == nullptr || node->type != PT_MV_BINARY) return false;
    return ReadOneOffEntries(node, false, names, addressTypes, addresses);
}

bool IsKnownEntryPrefix(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length < 2 || bytes[0] != 0x01) return false;
    switch (bytes[1]) {
    case 0: case 1: case 4: case 5: case 6: case 7: case 16: case 20: case 26: return true;
    default: return false;
    }
}

}  // namespace ov
