#include "app/core/ViewRules.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include "app/core/Texts.h"

namespace app {

std::string CheckWizardPath(const std::string& path) {
    if (path.empty()) return texts::kSelectPstFile;
    const bool named = path.find(".pst") != std::string::npos || path.find(".PST") != std::string::npos;
    struct stat info {};
    if (!named || ::stat(path.c_str(), &info) != 0) return texts::kInvalidPstPath;
    return std::string();
}

bool IsStatusPagePath(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c < 0x80 ? std::tolower(c) : c); });
    for (const char* page : {"completed.html", "progress.html", "selfolder.mht"}) {
        const size_t at = lower.find(page);
        if (at != std::string::npos && at > 0) return true;
    }
    return false;
}

std::string FolderCaption(const std::string& name, int count) {
    return name + " (" + std::to_string(count) + " )";
}

std::string CardTitle(const std::string& text) {
    const size_t at = text.find("FILE UNDER");
    if (at == std::string::npos) return std::string();
    const size_t start = std::min(text.size(), at + 13);
    const size_t end = text.find("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

ST_TIP_TEXT MakeTipText(const std::string& text) {
    ST_TIP_TEXT tip;
    const std::string padded = " " + text + " ";
    for (char c : padded) {
        if (c == ';') tip.text += "\r\n";
        else tip.text += c;
    }
    size_t start = 0;
    for (size_t at = tip.text.find("\r\n"); at != std::string::npos; at = tip.text.find("\r\n", at + 1)) {
        ++tip.lines;
        tip.longest = std::max(tip.longest, at - start + 1);
        start = at + 2;
    }
    return tip;
}

std::string HeaderText(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

std::vector<std::string> AttachmentListNames(const std::vector<std::string>& names) {
    // Built from the back: putting each name in front would move all the others every time.
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        shown.push_back(name->find('.') == std::string::npos ? *name + ".msg" : *name);
    return shown;
}

} // namespace app
