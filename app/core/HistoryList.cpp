#include "app/core/HistoryList.h"

#include <cstdint>
#include <istream>
#include <ostream>

#include "platform/CodePage.h"

namespace app {

namespace {
// One UTF-16 unit in its small letter's case, for the letters whose capital and small forms
// both lie in the Basic Multilingual Plane's Latin, Greek and Cyrillic blocks; others as they are.
char16_t FoldCase(char16_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? char16_t(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);             // Latin-1
    if (c >= 0x100 && c <= 0x17F) {                                                  // Latin Extended-A
        if (c == 0x130 || c == 0x131) return 'i';                                    // dotted and dotless I
        if (c == 0x178) return 0xFF;                                                 // Y with diaeresis
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddPairs) return (c & 1) != 0 ? char16_t(c + 1) : c;
        if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c & 1) == 0 ? char16_t(c + 1) : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 0x20);           // Greek
    if (c == 0x3C2) return 0x3C3;                                                    // final sigma
    if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);                         // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
    return c;
}

std::u16string Folded(const std::string& text) {
    std::u16string wide = platform::Utf8ToUtf16(text);
    for (char16_t& c : wide) c = FoldCase(c);
    return wide;
}

void PutU16(std::ostream& out, uint16_t value) {
    const char bytes[2] = {char(value & 0xFF), char(value >> 8)};
    out.write(bytes, 2);
}

void PutText(std::ostream& out, const std::string& text) {
    const uint32_t size = uint32_t(text.size());
    char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = char((size >> (8 * i)) & 0xFF);
    out.write(bytes, 4);
    out.write(text.data(), std::streamsize(text.size()));
}

bool GetU16(std::istream& in, uint16_t& value) {
    char bytes[2];
    if (!in.read(bytes, 2)) return false;
    value = uint16_t(uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8));
    return true;
}

bool GetText(std::istream& in, std::string& text) {
    char bytes[4];
    if (!in.read(bytes, 4)) return false;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(bytes[i])) << (8 * i);
    // Read in pieces, so that a damaged length costs no more memory than the stream holds.
    text.clear();
    constexpr uint32_t kPiece = 64 * 1024;
    while (size > 0) {
        const uint32_t piece = size < kPiece ? size : kPiece;
        const size_t at = text.size();
        text.resize(at + piece);
        if (!in.read(text.data() + at, piece)) return false;
        size -= piece;
    }
    return true;
}
} // namespace

bool EqualsIgnoringCase(const std::string& a, const std::string& b) { return Folded(a) == Folded(b); }

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    const std::u16string t = Folded(text), p = Folded(prefix);
    return t.compare(0, p.size(), p) == 0;
}

long Utf8Length(const std::string& text) {
    long count = 0;
    for (char c : text)
        if ((uint8_t(c) & 0xC0) != 0x80) ++count;
    return count;
}

size_t CHistoryList::Add(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    const std::string trimmed = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
    m_entries.insert(m_entries.begin(), trimmed);
    for (size_t i = 1; i < m_entries.size(); ++i) {
        if (EqualsIgnoringCase(m_entries[i], trimmed)) {
            m_entries.erase(m_entries.begin() + long(i));
            break;
        }
    }
    if (m_entries.size() > kMaxEntries) m_entries.resize(kMaxEntries);
    return 0;
}

std::optional<size_t> CHistoryList::FindExact(const std::string& text) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (EqualsIgnoringCase(m_entries[i], text)) return i;
    return std::nullopt;
}

std::optional<size_t> CHistoryList::FindPrefix(const std::string& text) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (StartsWithIgnoringCase(m_entries[i], text)) return i;
    return std::nullopt;
}

ST_EDIT_STATE CompleteTyped(const CHistoryList& history, const std::string& typed,
                            std::optional<std::pair<long, long>> selection) {
    ST_EDIT_STATE state;
    const long n = Utf8Length(typed);
    const std::optional<size_t> match = history.FindPrefix(typed);
    state.text = match ? history.Entries()[*match] : typed;
    const long end = Utf8Length(state.text);
    if (!selection || selection->second >= n) {
        state.from = n;
        state.to = end;
    } else {
        state.from = selection->first;
        state.to = selection->second;
    }
    return state;
}

bool WriteHistory(std::ostream& out, const std::vector<std::string>& entries, const std::string& editText) {
    const size_t count = entries.size() > 0xFFFF ? 0xFFFF : entries.size();
    PutU16(out, uint16_t(count));
    for (size_t i = 0; i < count; ++i) PutText(out, entries[i]);
    PutText(out, editText);
    return bool(out);
}

std::optional<ST_STORED_HISTORY> ReadHistory(std::istream& in) {
    uint16_t count = 0;
    if (!GetU16(in, count)) return std::nullopt;
    ST_STORED_HISTORY stored;
    for (uint16_t i = 0; i < count; ++i) {
        std::string entry;
        if (!GetText(in, entry)) return std::nullopt;
        stored.entries.push_back(std::move(entry));
    }
    if (!GetText(in, stored.editText)) return std::nullopt;
    return stored;
}

} // namespace app
