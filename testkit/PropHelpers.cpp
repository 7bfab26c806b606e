// Property values as a property context stores them, node data and GUIDs.
#include <stdexcept>

#include "testkit/BuilderBytes.h"
#include "platform/CodePage.h"

namespace pstbuild {
namespace {

ST_PROP MakeProp(uint16_t id, uint16_t type, std::vector<uint8_t> value) {
    ST_PROP p;
    p.id = id;
    p.type = type;
    p.value = std::move(value);
    return p;
}

std::vector<uint8_t> LeBytes(uint64_t v, size_t count) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t(v >> (8 * i));
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

ST_PROP UnicodeProp(uint16_t id, std::string_view utf8) {
    const std::string utf16 = platform::Utf8ToUtf16LeBytes(utf8);
    return MakeProp(id, 0x001F, std::vector<uint8_t>(utf16.begin(), utf16.end()));
}

ST_PROP String8Prop(uint16_t id, std::string_view bytes) {
    return MakeProp(id, 0x001E, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

ST_PROP Int32Prop(uint16_t id, uint32_t value) { return MakeProp(id, 0x0003, LeBytes(value, 4)); }
ST_PROP BoolProp(uint16_t id, bool value) { return MakeProp(id, 0x000B, {uint8_t(value ? 1 : 0)}); }
ST_PROP Int64Prop(uint16_t id, uint64_t value) { return MakeProp(id, 0x0014, LeBytes(value, 8)); }
ST_PROP TimeProp(uint16_t id, uint64_t fileTime) { return MakeProp(id, 0x0040, LeBytes(fileTime, 8)); }
ST_PROP BinaryProp(uint16_t id, std::vector<uint8_t> bytes) { return MakeProp(id, 0x0102, std::move(bytes)); }

// Count, then one offset per value (from the start of the property), then the values.
std::vector<uint8_t> UncompressedRtfValue(const std::string& rtf) {
    std::vector<uint8_t> v = LeBytes(rtf.size() + 12, 4);   // compressed size: the header's rest and the text
    const std::vector<uint8_t> raw = LeBytes(rtf.size(), 4), type = LeBytes(0x414C454D, 4);
    v.insert(v.end(), raw.begin(), raw.end());
    v.insert(v.end(), type.begin(), type.end());
    v.resize(16, 0);                                          // CRC: none for this form
    v.insert(v.end(), rtf.begin(), rtf.end());
    return v;
}

ST_PROP MultiBinaryProp(uint16_t id, const std::vector<std::vector<uint8_t>>& values) {
    std::vector<uint8_t> out = LeBytes(values.size(), 4);
    size_t offset = 4 + 4 * values.size();
    for (const auto& v : values) {
        const std::vector<uint8_t> field = LeBytes(offset, 4);
        out.insert(out.end(), field.begin(), field.end());
        offset += v.size();
    }
    for (const auto& v : values) out.insert(out.end(), v.begin(), v.end());
    return MakeProp(id, 0x1102, std::move(out));
}

ST_PROP InSubnode(ST_PROP prop) {
    prop.inSubnode = true;
    return prop;
}

ST_NODE_DATA PcData(std::vector<ST_PROP> props, std::vector<ST_SUBNODE> subnodes) {
    ST_NODE_DATA d;
    d.props = std::move(props);
    d.subnodes = std::move(subnodes);
    return d;
}

ST_NODE_DATA TableData(ST_TABLE table) {
    ST_NODE_DATA d;
    d.isPropertyContext = false;
    d.isTable = true;
    d.table = std::move(table);
    return d;
}

ST_NODE_DATA RawData(std::vector<uint8_t> bytes, std::vector<ST_SUBNODE> subnodes) {
    ST_NODE_DATA d;
    d.isPropertyContext = false;
    d.raw = std::move(bytes);
    d.subnodes = std::move(subnodes);
    return d;
}

GUID16 ParseGuid(std::string_view text) {
    uint8_t plain[16] = {};
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' || text[i] == '}' || text[i] == '-') continue;
        const int hi = HexDigit(text[i]);
        const int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || n == 16) throw std::invalid_argument("not a GUID: " + std::string(text));
        plain[n++] = uint8_t(hi << 4 | lo);
        ++i;
    }
    if (n != 16) throw std::invalid_argument("not a GUID: " + std::string(text));
    // The first three fields are stored little-endian.
    static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    GUID16 g{};
    for (size_t i = 0; i < 16; ++i) g[i] = plain[kOrder[i]];
    return g;
}

const GUID16 PS_MAPI = ParseGuid("{00020328-0000-0000-C000-000000000046}");
const GUID16 PS_PUBLIC_STRINGS = ParseGuid("{00020329-0000-0000-C000-000000000046}");
const GUID16 kStoreRecordKey = {0x5E, 0x1A, 0x0B, 0x7C, 0x33, 0x41, 0x4D, 0x92, 0xA8, 0x16, 0x2F, 0xC0, 0x64, 0xD1, 0x09, 0xB3};

ST_PROP EntryIdProp(uint16_t id, uint32_t nid) {
    std::vector<uint8_t> entryId(4, 0);   // rgbFlags
    entryId.insert(entryId.end(), kStoreRecordKey.begin(), kStoreRecordKey.end());
    const std::vector<uint8_t> nidBytes = LeBytes(nid, 4);
    entryId.insert(entryId.end(), nidBytes.begin(), nidBytes.end());
    return BinaryProp(id, std::move(entryId));
}

} // namespace pstbuild
