// The history of a combo box, apart from the widget: most recent first, at most ten entries,
// a text added again moves to the top (letter case ignored), completion of typed text from
// the entries, and the history's stored form.
#pragma once
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Equal when the texts differ only in letter case (the letters of the Latin, Greek and Cyrillic
// blocks whose two forms lie in the Basic Multilingual Plane).
bool EqualsIgnoringCase(const std::string& a, const std::string& b);
// True when text begins with prefix, letter case ignored as above.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix);

class CHistoryList {
public:
    static constexpr size_t kMaxEntries = 10;

    const std::vector<std::string>& Entries() const { return m_entries; }
    size_t Count() const { return m_entries.size(); }
    void Clear() { m_entries.clear(); }
    // Appends as it stands (loading), without any of the history's rules.
    void Append(const std::string& text) { m_entries.push_back(text); }

    // Blanks off both ends, inserted at the top; the same text further down goes, and the
    // oldest entries beyond the maximum fall off. Returns the new entry's index (0).
    size_t Add(const std::string& text);

    // The first entry equal to text (letter case ignored), if any.
    std::optional<size_t> FindExact(const std::string& text) const;
    // The first entry that begins with text (letter case ignored), if any.
    std::optional<size_t> FindPrefix(const std::string& text) const;

private:
    std::vector<std::string> m_entries;
};

// What the edit shows after the user typed: its text and the selected range (in characters).
struct ST_EDIT_STATE {
    std::string text;
    long from = 0;
    long to = 0;
};

// Completion of typed text. selection: the edit's selection before (none when it could not
// be read). The completed part is selected when the caret stood at the end of the typed text.
ST_EDIT_STATE CompleteTyped(const CHistoryList& history, const std::string& typed,
                            std::optional<std::pair<long, long>> selection);

// The stored form: the entry count (16 bits, little-endian), each entry, then the edit text;
// a text is its UTF-8 length (32 bits, little-endian) and its bytes. Other data may follow
// in the same stream.
bool WriteHistory(std::ostream& out, const std::vector<std::string>& entries, const std::string& editText);
// Reads a stored history; nothing when the stream ends too early.
struct ST_STORED_HISTORY {
    std::vector<std::string> entries;
    std::string editText;
};
std::optional<ST_STORED_HISTORY> ReadHistory(std::istream& in);

// The number of characters (code points) of a UTF-8 text.
long Utf8Length(const std::string& text);

} // namespace app
