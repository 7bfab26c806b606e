#include "store/render/RecipientLists.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"
#include "store/ltp/PropertyList.h"
#include "store/ltp/TableContext.h"
#include "store/ndb/NodeDatabase.h"
#include "store/ndb/Endian.h"

namespace ov {

namespace {

constexpr uint64_t kRecipientTableNid = 0x692;
constexpr size_t kMaxRecipients = 100000;
// The most ";"-separated pieces one display name is looked up across ("Smith; Anna").
constexpr size_t kMaxJoinedEntries = 8;

std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string JoinCommas(std::string text) {
    text = ReplaceEvery(std::move(text), ", ", ",");
    return ReplaceEvery(std::move(text), " ,", ",");
}

// The entry inside a quoted string: backslashes and quotes escaped, so that it cannot end early.
std::string QuotedText(const std::string& text) {
    std::string quoted;
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// A text cell as UTF-8, up to its first terminator.
std::string CellText(const ST_TABLE_CELL& cell) {
    if (!cell.present) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(cell.bytes.data());
    if (cell.type == PT_UNICODE) {
        size_t length = 0;
        while (length + 1 < cell.bytes.size() && (bytes[length] != 0 || bytes[length + 1] != 0)) length += 2;
        return platform::Utf16LeToUtf8(bytes, length);
    }
    if (cell.type == PT_STRING8) return platform::CodePageToUtf8(cell.bytes.c_str(), std::strlen(cell.bytes.c_str()), 0);
    return {};
}

// "name<address>": the two parts, the name trimmed; false for any other entry.
bool SplitAngleAddress(const std::string& entry, std::string& name, std::string& address) {
    if (entry.empty() || entry.back() != '>') return false;
    const size_t open = entry.rfind('<');
    if (open == std::string::npos || open + 2 > entry.size() - 1) return false;
    name = TrimBlanks(entry.substr(0, open));
    address = entry.substr(open + 1, entry.size() - open - 2);
    return !TrimBlanks(address).empty();
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool HasAddress(const std::vector<ST_RECIPIENT>& recipients, const std::string& address) {
    return std::any_of(recipients.begin(), recipients.end(),
                       [&](const ST_RECIPIENT& r) { return EqualsNoCase(r.address, address); });
}

// An Internet address (local@domain) or a directory address (/o=...).
bool LooksLikeAddress(const std::string& address) {
    const size_t at = address.find('@');
    return (at != std::string::npos && at > 0 && at + 1 < address.size()) ||
           (address.size() > 3 && address[0] == '/' && LowerAscii(address[1]) == 'o' && address[2] == '=');
}

} // namespace

std::vector<ST_RECIPIENT> ReadRecipientTable(CNodeDatabase& ndb, const ST_SUBNODE_LIST& subnodes) {
    // Display name, recipient display name, SMTP address, address, address type, recipient type.
    static const std::vector<uint16_t> kColumns = {0x3001, 0x5FF6, 0x39FE, 0x3003, 0x3002, 0x0C15};
    std::vector<ST_RECIPIENT> recipients;
    std::vector<std::vector<ST_TABLE_CELL>> rows;
    if (!ReadSubnodeTable(ndb, kRecipientTableNid, subnodes, kColumns, kMaxRecipients, rows)) return recipients;
    for (const std::vector<ST_TABLE_CELL>& row : rows) {
        ST_RECIPIENT recipient;
        recipient.name = CellText(row[0]);
        if (recipient.name.empty()) recipient.name = CellText(row[1]);
        const std::string smtp = CellText(row[2]);
        recipient.address = smtp.find('@') != std::string::npos ? smtp : CellText(row[3]);
        recipient.address = TrimBlanks(recipient.address);
        if (row[5].present && row[5].bytes.size() == 4)
            recipient.type = int32_t(ReadLe32(reinterpret_cast<const uint8_t*>(row[5].bytes.data())) & 0xFF);
        if (!recipient.address.empty()) recipients.push_back(std::move(recipient));
    }
    return recipients;
}

std::string DisplayNameKey(const std::string& name) {
    std::string key;
    for (char c : JoinCommas(TrimBlanks(name))) {
        if ((c == ' ' || c == '\t') && !key.empty() && key.back() == ' ') continue;
        key += c == '\t' ? ' ' : LowerAscii(c);
    }
    return key;
}

std::string SenderMailbox(const std::string& sender) {
    std::string name, address;
    return SplitAngleAddress(sender, name, address) ? MailboxText(name, address) : sender;
}

std::string MailboxText(const std::string& displayName, const std::string& address) {
    std::string name = TrimBlanks(displayName);
    // A name quoted already is unquoted first, so that it is not quoted twice.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        std::string unquoted;
        for (size_t i = 1; i + 1 < name.size(); ++i) {
            if (name[i] == '\\' && i + 2 < name.size()) ++i;
            unquoted += name[i];
        }
        name = TrimBlanks(unquoted);
    }
    if (name.empty()) return "<" + address + ">";
    const bool special = name.find_first_of("()<>[]:;@\\,.\"") != std::string::npos;
    return (special ? "\"" + QuotedText(name) + "\"" : name) + " <" + address + ">";
}

std::string NormaliseRecipientList(const std::string& text, const std::vector<ST_RECIPIENT>& recipients) {
    std::vector<std::string> entries;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = JoinCommas(TrimBlanks(text.substr(start, end - start)));
        if (!entry.empty()) entries.push_back(std::move(entry));   // "a;;b": the empty one is skipped
        start = end + 1;
    }
    std::vector<std::string> keys;
    for (const ST_RECIPIENT& r : recipients) keys.push_back(DisplayNameKey(r.name));
    std::vector<bool> used(recipients.size());

    std::string result;
    for (size_t i = 0; i < entries.size();) {
        std::string name, address;
        size_t taken = 1;
        // The longest run of entries that is the display name of a recipient not used yet.
        for (size_t n = std::min(kMaxJoinedEntries, entries.size() - i); n >= 1 && address.empty(); --n) {
            std::string joined = entries[i];
            for (size_t k = 1; k < n; ++k) joined += "; " + entries[i + k];
            const std::string key = DisplayNameKey(joined);
            for (size_t r = 0; r < recipients.size(); ++r) {
                if (used[r] || keys[r] != key) continue;
                used[r] = true;
                name = joined;
                address = recipients[r].address;
                taken = n;
                break;
            }
        }
        // Else an entry of the recipient scan, name<address>: an address of the table, or,
        // when the table gave none, one that is an address at all.
        if (address.empty() && SplitAngleAddress(entries[i], name, address) &&
            !(recipients.empty() ? LooksLikeAddress(address) : HasAddress(recipients, address)))
            address.clear();
        i += taken;
        if (address.empty()) continue;   // no recipient of that name has an address: none is made up
        if (!result.empty()) result += ',';
        result += "\"" + QuotedText(name) + "\"<" + address + ">";
    }
    return result;
}

}  // namespace ov
