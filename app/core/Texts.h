// The program's fixed texts, names and addresses.
#pragma once

namespace app::texts {

inline constexpr const char* kAppTitle = "Brightmarsh PST Viewer";
inline constexpr const char* kAboutCaption = "About Brightmarsh PST Viewer - version 18.4";
inline constexpr const char* kAnotherInstance = "Another instance of program is running";
// The lock file of the single-instance guard is named after this GUID.
inline constexpr const char* kInstanceGuid = "{71993500-DCC6-49b5-9C61-DE9117608ABC}";

// Configuration: the company key, its "Settings" section and the look written at every start.
inline constexpr const char* kRegistryKey = "Vantor for Outlook PST Repair vaz";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kApplicationLookEntry = "ApplicationLook";
inline constexpr int kApplicationLook = 32839;
inline constexpr const char* kRecentFilesSection = "Recent File List";
inline constexpr int kRecentFileCount = 4;

// Web links: the host is a reserved example domain; the paths are fixed.
inline constexpr const char* kMakerSite = "https://www.example.com/";
inline constexpr const char* kProductPage = "https://www.example.com/pst-viewer/";
inline constexpr const char* kUserGuide = "https://www.example.com/pst-viewer/user-guide.html";
inline constexpr const char* kSalesMail = "mailto:sales@example.com";
inline constexpr const char* kSupportMail = "mailto:support@example.com";

// The help file beside the program, named by two handlers that nothing reaches; the topic
// handler's message ends in a blank, the other's does not.
inline constexpr const char* kHelpFileName = "Brightmarsh for Outlook.chm";
inline constexpr const char* kHelpTopicFileMissing =
    "Brightmarsh for Outlook.chm file not exist, please reinstall software ";
inline constexpr const char* kHelpFileMissing = "Brightmarsh for Outlook.chm file not exist, please reinstall software";

// Wizard.
inline constexpr const char* kSelectPstFile = "Please select PST file using Browse button.";
inline constexpr const char* kInvalidPstPath = "Please provide a valid path for PST file...";
inline constexpr const char* kWebContentNotice =
    "Webpage content which contain active x will and some images will not be display";
inline constexpr const char* kWizardFileLabel = "Select PST file to view";
inline constexpr const char* kWizardModeLabel = "Select Mode";
inline constexpr const char* kStandardHint = "It is fast mode to view PST files.";
inline constexpr const char* kAdvancedHint =
    "Select this mode to recover deleted emails and if standard mode fails to recover all data.";
inline constexpr const char* kBrowseTip = "Select PST file to View";
inline constexpr const char* kNextTip = "View PST File";

// Scan driver.
inline constexpr const char* kStopCurrentProcess = "Please stop the current process.";
inline constexpr const char* kSwitchingToAdvanced =
    "The PST file is severely damaged; therefore, the software is switching to Advance Mode. Please, keep patience.";
inline constexpr const char* kPleaseWait = "Please wait while current process finish...";
inline constexpr const char* kClickItem = "Click item to see preview";
inline constexpr const char* kConfirmClose = "Are you sure, you want to close this application ?";
inline constexpr const char* kConfirmStop = "Do you really want to stop current process?";
inline constexpr const char* kScanningCaption = "Scanning Process";
inline constexpr const char* kProgressCaption = "Saving Process";
inline constexpr const char* kProgressWait = "Please wait while current process finishes...";

// Status pages beside the executable.
inline constexpr const char* kProgressPage = "progress.html";
inline constexpr const char* kCompletedPage = "completed.html";
inline constexpr const char* kSelectFolderPage = "SelFolder.mht";

// The work folder's name under the private temporary folder.
inline constexpr const char* kWorkFolderName = "tempjj32125/";

} // namespace app::texts
