#include "app/core/HtmlReport.h"

#include <cstdio>
#include <filesystem>

#include "platform/PrivateFile.h"
#include "platform/TempFolder.h"

namespace app {

namespace {
constexpr const char* kHead =
    "<TABLE BORDER=1>\n<TR>\n<TH>S.No</TH>\n<TH>Item Type</TH>\n<TH>Attachment</TH>\n<TH>From</TH>\n"
    "<TH>Subject</TH>\n<TH>Date/Time</TH>\n<TH>Stat</TH>\n</TR>\n";
constexpr const char* kClosing = "</TABLE BORDER=1>\n";
constexpr const char* kEmptyCell = "<TD>&nbsp;</TD>\n";
constexpr const char kBom[] = "\xEF\xBB\xBF";

// The file's lines end in CR LF, values' own line breaks included.
void AppendLines(std::string& out, const std::string& text) {
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
}

void AppendCell(std::string& row, const std::string& value) {
    if (value.empty()) {
        row += kEmptyCell;
        return;
    }
    row += "<TD>";
    row += EscapeHtml(value);
    row += "</TD>\n";
}
} // namespace

std::string ReportFolderChoice(const std::string& chosen, const std::function<bool(const std::string&)>& isOptical,
                               IPrompt& prompt) {
    if (chosen.empty()) return std::string();
    const std::string folder = chosen.back() == '/' ? chosen : chosen + "/";
    if (isOptical(folder)) {
        prompt.Notice(kReportOpticalFolder);
        return std::string();
    }
    return folder;
}

std::string ReportFilePath(const std::string& folder, const std::function<bool(const std::string&)>& exists) {
    std::string name = "OrbitexVantorReport.html";
    for (int n = 0; exists(folder + name); ++n) name = "OrbitexVantorReport(" + std::to_string(n) + ").html";
    return folder + name;
}

const char* ReportItemType(int image) {
    switch (image) {
    case ov::ITEM_KIND_JOURNAL: return "Journal";
    case ov::ITEM_KIND_TASK: return "Task";
    case ov::ITEM_KIND_APPOINTMENT: return "Calendar";
    case ov::ITEM_KIND_CONTACT:
    case ov::ITEM_KIND_DIST_LIST: return "Contact";
    default: return "Email";
    }
}

std::string EscapeHtml(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string BuildHtmlReport(const CItemRows& rows) {
    std::string text;
    text.reserve(256 + rows.Count() * 256);
    AppendLines(text, kHead);
    std::string row;
    int number = 0;
    for (size_t i = 0; i < rows.Count(); ++i) {
        const auto& cells = rows.Row(i).cells;
        row.clear();
        AppendCell(row, ReportItemType(cells[ov::GRID_COL_ICON].image));
        const ov::ST_GRID_CELL& attachment = cells[ov::GRID_COL_ATTACHMENT];
        AppendCell(row, attachment.image == ov::ROW_IMAGE_ATTACHMENT ? std::string("Yes") : attachment.text);
        AppendCell(row, cells[ov::GRID_COL_FROM].text);
        AppendCell(row, cells[ov::GRID_COL_SUBJECT].text);
        AppendCell(row, cells[ov::GRID_COL_DATE].text);
        AppendCell(row, cells[ov::GRID_COL_LOST].text);
        ++number;
        AppendLines(text, "<TR><TD>" + std::to_string(number) + "</TD>\n");
        AppendLines(text, row);
        AppendLines(text, "</TR>\n");
    }
    AppendLines(text, kClosing);
    return text;
}

bool ReportNameInUse(const std::string& path) {
    // Whatever is there counts, a link that leads nowhere included.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool WriteHtmlReport(const std::string& path, const CItemRows& rows) {
    const std::string text = BuildHtmlReport(rows);
    // New and private, as an export's files are: never through a link, never over a file.
    std::FILE* file = platform::CreatePrivateFileStream(path, false);
    if (file == nullptr) return false;
    bool written = std::fwrite(kBom, 1, 3, file) == 3;
    written = written && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fclose(file) == 0 && written;
    // The file is ours: it was made new above.
    if (!written) platform::DeleteFile(path);
    return written;
}

} // namespace app
