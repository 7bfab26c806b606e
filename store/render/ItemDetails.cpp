// Item details and body files of one message.
#include "store/render/ItemDetails.h"

#include <vector>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "store/render/CompressedRtf.h"
#include "store/OrbitexPstParser.h"
#include "store/ltp/PropTags.h"

namespace ov {

namespace {

// The plain text body candidates, in the order they are tried: a later one wins a tie.
constexpr uint16_t kTextBodyCandidates[] = {0x6619, 0x0002, PROP_BODY};

bool IsTextType(uint16_t type) { return type == PT_UNICODE || type == PT_STRING8; }

// The size of a value, wherever it is held; 0 when it has none.
uint64_t ValueSize(const ST_PROPERTY_NODE& node) { return node.IsSpilled() ? node.SpilledSize() : node.byteCount; }

// The value's bytes, as GetValueFile would write them to path, left in held; path, or empty
// (held empty) when there are none.
std::string HeldValue(const ST_PROPERTY_NODE& node, const std::string& path, std::string& held, uint64_t& size) {
    held.clear();
    size = 0;
    const uint8_t* bytes = node.Bytes();
    size_t length = node.byteCount;
    std::vector<uint8_t> unused;
    if (node.held != nullptr && !node.SpilledBytes(unused, bytes, length)) return {};
    if (length == 0 || bytes == nullptr || path.empty()) return {};
    held.assign(reinterpret_cast<const char*>(bytes), length);
    size = length;
    return path;
}

} // namespace

std::string ReadTextFile(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return Utf16TextLines(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string Utf16TextLines(const uint8_t* bytes, size_t length) {
    const std::string text = platform::Utf16LeToUtf8(bytes, length);
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const size_t next = end + 1;
        if (end > start && text[end - 1] == '\r') --end;   // the line's own CR LF becomes one CR LF
        result.append(text, start, end - start);
        result += "\r\n";
        start = next;
    }
    return result;
}

bool COrbitexPstParser::ExtractRtfBody(const ST_PROPERTY_LIST& props, uint16_t id, const std::string& path) {
    const ST_PROPERTY_NODE* node = props.FindNode(id);
    if (node == nullptr || node->type != PT_BINARY) return false;
    if (!node->IsSpilled()) return node->byteCount != 0 && DecompressRtf(node->Bytes(), node->byteCount, path);
    std::vector<uint8_t> storage;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    return node->SpilledBytes(storage, bytes, length) && length != 0 && DecompressRtf(bytes, length, path);
}

void COrbitexPstParser::FillItemDetails(const ST_PROPERTY_LIST& props, ST_ITEM_DETAILS& details) {
    details.subject = props.GetString(PROP_SUBJECT, true);
    details.dateText = props.GetDateString(PROP_DELIVERY_TIME, false);
    details.displayBcc = props.GetString(PROP_DISPLAY_BCC);
    details.displayCc = props.GetString(PROP_DISPLAY_CC);
    details.displayTo = props.GetString(PROP_DISPLAY_TO);
    details.transportHeaders = props.GetString(PROP_TRANSPORT_HEADERS);
    details.sender = GetSenderText(props);

    ST_ITEM_SUMMARY& summary = details.summary;
    summary.deliveryTime = props.GetInt64(PROP_DELIVERY_TIME);
    summary.messageClass = props.GetString(PROP_MESSAGE_CLASS);
    summary.messageFlags = props.GetInt32(PROP_MESSAGE_FLAGS);
    summary.iconIndex = props.GetInt32(PROP_ICON_INDEX);
    summary.importance = props.GetInt32(PROP_IMPORTANCE);
    summary.subject = details.subject;

    // The HTML body goes to the builder in memory; only the text and RTF bodies, which are
    // read from their files, are written, and only when chosen.
    std::vector<uint8_t> storage;
    const uint8_t* html = nullptr;
    size_t htmlLength = 0;
    if (props.GetValueView(PROP_HTML, storage, html, htmlLength) && htmlLength != 0)
        details.htmlBody.assign(reinterpret_cast<const char*>(html), htmlLength);
}

// Only the winner is written: should its file fail, the next in line takes its place.
bool COrbitexPstParser::WriteTextBodyFile(const ST_PROPERTY_LIST& props, ST_ITEM_DETAILS& details,
                                          std::string* held, bool fileToo) const {
    std::vector<std::pair<uint64_t, uint16_t>> candidates;   // size, id; in the order tried
    for (uint16_t id : kTextBodyCandidates) {
        const ST_PROPERTY_NODE* node = props.FindNode(id);
        if (node == nullptr || !IsTextType(node->type)) continue;
        const uint64_t size = ValueSize(*node);
        if (size != 0) candidates.emplace_back(size, id);
    }
    while (!candidates.empty()) {
        size_t best = 0;
        for (size_t i = 1; i < candidates.size(); ++i)
            if (candidates[i].first >= candidates[best].first) best = i;
        const uint16_t id = candidates[best].second;
        uint64_t size = 0;
        bool unicode = false;
        const ST_PROPERTY_NODE* node = props.FindNode(id);
        const bool inMemory = held != nullptr && node != nullptr && node->spillPath.empty();
        std::string path =
            inMemory ? HeldValue(*node, NewWorkFile(".txt"), *held, size) : props.GetValueFile(id, NewWorkFile(".txt"), size, unicode);
        if (inMemory) unicode = node->type == PT_UNICODE;
        if (inMemory && fileToo && !path.empty() && size != 0 && !platform::WriteWholeFile(path, *held)) {
            held->clear();
            path.clear();
        }
        if (!path.empty() && size != 0) {
            details.textBodyPath = path;
            details.textBodyId = id;
            details.textBodyUnicode = unicode ? 1 : 0;
            return true;
        }
        candidates.erase(candidates.begin() + std::ptrdiff_t(best));
    }
    return false;
}

namespace {

class CStringSink final : public CByteSink {
public:
    void Append(const uint8_t* bytes, size_t count) override { text.append(reinterpret_cast<const char*>(bytes), count); }
    uint64_t Size() const override { return text.size(); }
    std::string text;
};

} // namespace

bool COrbitexPstParser::ReadRtfBody(const ST_PROPERTY_LIST& props, ST_ITEM_DETAILS& details, bool writeFile,
                                    ST_RTF_BODY& body, std::string* rtf) {
    const ST_PROPERTY_NODE* node = props.FindNode(PROP_RTF_COMPRESSED);
    if (node == nullptr || node->type != PT_BINARY) return false;
    std::vector<uint8_t> storage;
    const uint8_t* bytes = node->Bytes();
    size_t length = node->byteCount;
    if (node->IsSpilled() && !node->SpilledBytes(storage, bytes, length)) return false;
    if (bytes == nullptr || length == 0) return false;
    CStringSink decodedRtf;
    const ST_RTF_DECODE_RESULT decoded = DecodeRtfStream(bytes, length, decodedRtf);
    if (!decoded.ok) return false;
    const std::string path = NewWorkFile(".Rtf");
    if (path.empty() || (writeFile && !platform::WriteWholeFile(path, decodedRtf.text))) return false;
    details.rtfBodyPath = path;
    body = ConvertRtfBody(decodedRtf.text);
    if (!decoded.complete || !body.damage.empty()) m_ndb.Damage().Record(EDamage::RtfBodyDamaged, 0);
    if (rtf != nullptr) *rtf = std::move(decodedRtf.text);
    return true;
}

bool COrbitexPstParser::WriteRtfBodyFile(const ST_PROPERTY_LIST& props, ST_ITEM_DETAILS& details) {
    const std::string path = NewWorkFile(".Rtf");
    if (!ExtractRtfBody(props, PROP_RTF_COMPRESSED, path)) return false;
    details.rtfBodyPath = path;
    return true;
}

}  // namespace ov
