#include "store/render/RecipientLists.h"

namespace ov {

namespace {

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

} // namespace

std::string NormaliseRecipientList(const std::string& input) {
    if (input.empty()) return {};
    const std::string text = input + ";";
    std::string result;
    size_t start = 0;
    for (size_t end = text.find(';'); end != std::string::npos; end = text.find(';', start)) {
        std::string entry = text.substr(start, end - start);
        start = end + 1;
        std::string address = TrimBlanks(ReplaceEvery(entry, ",", ""));
        entry = JoinCommas(TrimBlanks(entry));
        if (entry.empty()) continue;   // "a;;b": the empty entry is skipped, b still follows
        address = JoinCommas(address);
        const size_t blank = address.find(' ', 1);
        if (blank != std::string::npos) address.resize(blank);
        result += "\"" + QuotedText(entry) + "\"<" + address + ">,";
    }
    const size_t first = result.find_first_not_of(',');
    if (first == std::string::npos) return {};
    return result.substr(first, result.find_last_not_of(',') - first + 1);
}

}  // namespace ov
