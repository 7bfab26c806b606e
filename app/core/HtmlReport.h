// The HTML report of the listed items: its file name in the chosen folder, its text built
// from the item grid's rows as the grid shows them, and the file itself.
#pragma once
#include <functional>
#include <string>

#include "app/core/ItemRows.h"
#include "app/core/Prompt.h"

namespace app {

inline constexpr const char* kReportFolderTitle = "Select location to save HTML file";
inline constexpr const char* kReportOpticalFolder = "Please appropriate path for saving HTNL file";
inline constexpr const char* kReportNotWritten = "The HTML report could not be written to this file:\n";

// The folder the report goes to: chosen (empty when the user cancelled) with a closing '/',
// or empty after telling the user that a read-only optical disc cannot take it.
std::string ReportFolderChoice(const std::string& chosen, const std::function<bool(const std::string&)>& isOptical,
                               IPrompt& prompt);

// "OrbitexVantorReport.html" in folder, else "OrbitexVantorReport(n).html" for the first
// n = 0, 1, 2, ... whose file does not exist yet. folder ends with '/'.
std::string ReportFilePath(const std::string& folder, const std::function<bool(const std::string&)>& exists);

// The word of the report's Item Type column for the Icon cell's image.
const char* ReportItemType(int image);

// A value as text of the page: &, <, >, " and ' as character references.
std::string EscapeHtml(const std::string& value);

// The report's text: the table head, one line group per row with its running number and
// six cells, the closing line. Every line ends in CR LF.
std::string BuildHtmlReport(const CItemRows& rows);

// Whether anything has the name path already, a link included (even one that leads nowhere):
// the test that ReportFilePath takes in the window.
bool ReportNameInUse(const std::string& path);

// Writes the report of rows to path as UTF-8 with a byte-order mark, in a file created new and
// private (mode 0600): anything at path already, a link above all, makes it fail, and no link
// is followed. False when the file could not be created or written in full; a file left half
// written is removed.
bool WriteHtmlReport(const std::string& path, const CItemRows& rows);

} // namespace app
