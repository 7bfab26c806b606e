// The property dump: every property of an item, one record after another, for the export's
// companion engine.
#include <algorithm>
#include <cstdio>

#include "platform/PrivateFile.h"
#include "store/ltp/NamedPropMap.h"
#include "store/ltp/PropertyList.h"

namespace ov {

namespace {

constexpr uint32_t kPropDeliveryTime = 0x0E06;

bool WriteRecord(std::FILE* file, uint16_t id, uint16_t type, const std::string& name, const uint8_t* bytes,
                 uint32_t size) {
    uint8_t head[6] = {uint8_t(id), uint8_t(id >> 8), uint8_t(type), uint8_t(type >> 8),
                       uint8_t(name.size()), uint8_t(name.size() >> 8)};
    const uint8_t length[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    return std::fwrite(head, 1, sizeof head, file) == sizeof head &&
           std::fwrite(name.data(), 1, name.size(), file) == name.size() &&
           std::fwrite(length, 1, sizeof length, file) == sizeof length &&
           (size == 0 || std::fwrite(bytes, 1, size, file) == size);
}

} // namespace

bool ST_PROPERTY_NODE::WriteToFile(std::FILE* file, const ST_NAMED_PROP_MAP& map) const {
    std::string guid;
    const uint32_t writtenId = map.GetName(id, guid);
    if (writtenId == kPropDeliveryTime) return true;
    // The map keeps GUID texts in braces; the dump holds the 36 characters inside them.
    if (guid.size() == 38 && guid.front() == '{' && guid.back() == '}') guid = guid.substr(1, 36);
    const std::string name = guid.empty() ? std::string("FAKE") : guid;
    if (Bytes() != nullptr && byteCount > 0) {
        const uint32_t size = value.empty() ? byteCount : uint32_t(std::min<size_t>(byteCount, value.size()));
        return WriteRecord(file, uint16_t(writtenId), type, name, Bytes(), size);
    }
    std::vector<uint8_t> storage;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    if (!SpilledBytes(storage, bytes, length) || length == 0) return true;
    return WriteRecord(file, uint16_t(writtenId), type, name, bytes, uint32_t(length));
}

bool ST_PROPERTY_LIST::WriteToFile(const std::string& path, const ST_NAMED_PROP_MAP& map) const {
    std::FILE* file = platform::CreatePrivateFileStream(path, true);
    if (file == nullptr) return false;
    bool complete = true;
    for (const ST_PROPERTY_NODE& node : m_nodes) complete = node.WriteToFile(file, map) && complete;
    return std::fclose(file) == 0 && complete;
}

}  // namespace ov
