// The main window: menu bar, banner, status bar, and three splitters holding the folder view
// (over the navigation pane, kept at zero height), the item list and the preview. The file
// wizard covers the splitters while the step machine is at a file-selection step. The window
// also keeps a logo band at no size, a hidden rich text control for the store reader, and
// commands that no menu or key carries: the ten looks, the customisation sheet, and the
// start and stop of a scan.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "app/core/ApplicationLook.h"
#include "app/core/SettingsFlags.h"
#include "app/core/ShellDriver.h"

class wxConfigBase;
class wxFileHistory;
class wxSplitterWindow;
class wxSplitterEvent;

namespace app {

class CBannerPanel;
class CDlgLogoTop;
class CRichText;
class CFolderView;
class CListView;
class CNavigationPane;
class CPreviewView;
class CProgressDialog;
class CWizardPanel;

// What the window takes from outside: message boxes and desktop links.
struct ST_SHELL_SERVICES {
    IPrompt* prompt = nullptr;
    ILinkOpener* links = nullptr;
    wxFileHistory* recentFiles = nullptr;   // may be null
    wxConfigBase* config = nullptr;         // may be null: the settings are then kept in memory
};

class CMainFrame : public wxFrame, public IShellHost {
public:
    // Command ids (wx keeps menu ids below 32767, so they are ours, not the old numbers).
    enum : int {
        ID_WIZARD_NEXT = wxID_HIGHEST + 1,
        ID_WIZARD_BACK,
        ID_HELP_SOFTWARE,
        ID_APP_HOMEPAGE,
        ID_FILE_SAVE_FOLDERS,
        ID_TOOLS_SETTINGS,
        ID_TOOLS_ADVANCE_SCAN,
        ID_SCAN_START,
        ID_SCAN_STOP,
        ID_VIEW_CUSTOMIZE,
        // The application's own Next and Back, and the user guide by its second command.
        ID_APP_NEXT,
        ID_APP_BACK,
        ID_HELP_USER_GUIDE,
        // The looks, in the order of their look numbers (kLookFirst to kLookLast).
        ID_LOOK_FIRST = wxID_HIGHEST + 20,
        ID_LOOK_LAST = ID_LOOK_FIRST + kLookCount - 1,
    };
    static constexpr int kMinWidth = 700, kMinHeight = 500;

    explicit CMainFrame(const ST_SHELL_SERVICES& services);
    ~CMainFrame() override;

    // IShellHost
    IPrompt& Prompt() override { return *m_services.prompt; }
    void ShowWizard(bool show) override;
    void PostWizardCheck() override;
    std::string WizardSelectedPath() const override;
    bool WizardAdvanced() const override;
    void PostFolderSelected(ov::HTREEITEM item) override;
    void DispatchPending() override;
    void CloseFrame() override;
    void SetListLayout(bool expanded) override;
    std::string PagesFolder() const override;
    std::string WorkFolder() const override;
    ov::IRichTextControl* RichTextControl() override;

    CShellDriver& Driver() { return *m_pDriver; }
    CWizardPanel& Wizard() { return *m_pWizard; }
    CFolderView& FolderView() { return *m_pFolderView; }
    CNavigationPane& NavigationPane() { return *m_pNavigation; }
    wxSplitterWindow& LeftSplitter() { return *m_pLeftSplitter; }
    CListView& ListView() { return *m_pListView; }
    CPreviewView& PreviewView() { return *m_pPreviewView; }
    CProgressDialog& ProgressDialog() { return *m_pProgress; }
    CBannerPanel& Banner() { return *m_pBanner; }
    CDlgLogoTop& LogoBand() { return *m_pLogoDlg; }
    CRichText& RichText() { return *m_pRichText; }
    const CApplicationLook& Look() const { return *m_pLook; }
    wxSplitterWindow& RightSplitter() { return *m_pRightSplitter; }
    bool IsListExpanded() const { return m_bListExpanded; }
    bool IsClosing() const { return m_bClosing; }

    // Runs call at the next dispatch inside a running operation's pump (diagnostics, tests).
    void RunAtNextPump(std::function<void()> call) { m_atNextPump.push_back(std::move(call)); }

    // Commands.
    void OnNextStep() { m_pDriver->OnNextStep(); }
    void OnPrevStep() { m_pDriver->OnPrevStep(); }
    void OpenUserGuide();
    void OpenProductPage();
    void ShowAbout();
    // Commands and messages that no menu or control of the window sends: the settings
    // dialog, the advanced-scan dialog, a help topic and the help file.
    void OnAdvanceSettings();
    void OnAdvanceMode();
    int OnShowHelpTopic(int mapId);
    void OnAppHelp();
    const ST_SETTINGS_FLAGS& SettingsFlags() const { return m_settings; }
    // A look command (kLookFirst to kLookLast): the banner's painting, the setting written.
    void OnApplicationLook(int look);
    // Opens a new customisation sheet of the window's bars.
    void OnViewCustomize();

private:
    void BuildMenu();
    void BuildClient();
    void OnSize(wxSizeEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnSashChanging(wxSplitterEvent& event);
    void OnTreeKey(wxKeyEvent& event);
    // Lays the logo band out at no size.
    void KeepLogoBandAtNoSize();
    void OnOpenDocument();
    void ApplyListLayout();

    ST_SHELL_SERVICES m_services;
    CDlgLogoTop* m_pLogoDlg = nullptr;
    CBannerPanel* m_pBanner = nullptr;
    CRichText* m_pRichText = nullptr;
    CWizardPanel* m_pWizard = nullptr;
    wxSplitterWindow* m_pSplitter = nullptr;
    wxSplitterWindow* m_pLeftSplitter = nullptr;
    wxSplitterWindow* m_pRightSplitter = nullptr;
    CFolderView* m_pFolderView = nullptr;
    CNavigationPane* m_pNavigation = nullptr;
    CListView* m_pListView = nullptr;
    CPreviewView* m_pPreviewView = nullptr;
    CProgressDialog* m_pProgress = nullptr;
    std::unique_ptr<CShellDriver> m_pDriver;
    std::vector<std::function<void()>> m_atNextPump;
    std::unique_ptr<IProfile> m_pProfile;
    ST_SETTINGS_FLAGS m_settings;
    std::unique_ptr<CApplicationLook> m_pLook;
    std::string m_strAppFolder;   // the working folder at start, with a closing '/' 
    bool m_bListExpanded = false;
    bool m_bClosing = false;
    bool m_bCloseAsked = false;   // a close request's question is on its way
};

} // namespace app
