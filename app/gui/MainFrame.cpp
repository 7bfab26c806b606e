#include "app/gui/MainFrame.h"

#include <map>

#include <wx/app.h>
#include <wx/dc.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

#include "app/core/HelpLinks.h"
#include "app/core/Texts.h"
#include "app/gui/AboutDialog.h"
#include "app/gui/BannerPanel.h"
#include "app/gui/CardGridCtrl.h"
#include "app/gui/CustomizeSheet.h"
#include "app/gui/FolderView.h"
#include "app/gui/Images.h"
#include "app/gui/ItemGridCtrl.h"
#include "app/gui/ListView.h"
#include "app/gui/NavigationPane.h"
#include "app/gui/PreviewView.h"
#include "app/gui/ProgressDialog.h"
#include "app/gui/RichText.h"
#include "app/gui/SettingsDialogs.h"
#include "app/gui/WizardPanel.h"
#include "platform/TempFolder.h"
#include "store/render/WorkFolder.h"

namespace app {

namespace {
constexpr int kLeftColumnWidth = 215;

// Settings without a configuration file last as long as the window.
class CMemoryProfile : public IProfile {
public:
    int GetProfileInt(const std::string& section, const std::string& entry, int fallback) override {
        const auto at = m_values.find(section + "/" + entry);
        return at == m_values.end() ? fallback : at->second;
    }
    void WriteProfileInt(const std::string& section, const std::string& entry, int value) override {
        m_values[section + "/" + entry] = value;
    }

private:
    std::map<std::string, int> m_values;
};

// A splitter whose sash is a plain strip of the window colour. The toolkit's own sash looks
// its theme up at every paint, and a running listing repaints the splitters many times.
class CSplitter : public wxSplitterWindow {
public:
    CSplitter(wxWindow* parent, long style) : wxSplitterWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style) {
        FixPaintAttributes(*this);
    }

protected:
    void DrawSash(wxDC& dc) override {
        if (!IsSplit() || GetSashPosition() == 0) return;
        const wxSize size = GetClientSize();
        const int width = GetSashSize();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(GetBackgroundColour()));
        if (GetSplitMode() == wxSPLIT_VERTICAL) dc.DrawRectangle(GetSashPosition(), 0, width, size.y);
        else dc.DrawRectangle(0, GetSashPosition(), size.x, width);
    }
};

std::string WorkingFolder() {
    std::string folder = wxGetCwd().utf8_string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}
} // namespace

CMainFrame::CMainFrame(const ST_SHELL_SERVICES& services)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(texts::kAppTitle), wxDefaultPosition, wxSize(1024, 720)),
      m_services(services) {
    SetMinSize(wxSize(kMinWidth, kMinHeight));
    // Shown at once rather than once the window manager has told its frame's size: shown
    // late, the toolkit first gives the menu bar and the client area no room at all.
    m_deferShow = false;
    const wxBitmap icon = LoadResBitmap("app.png");
    if (icon.IsOk()) {
        wxIcon frameIcon;
        frameIcon.CopyFromBitmap(icon);
        SetIcon(frameIcon);
    }
    m_pLogoDlg = new CDlgLogoTop(this);
    // The toolkit lays a window of no size out at one pixel, and the band takes that size on
    // when the window is laid out again after its last resize (a change of focus does it).
    m_pLogoDlg->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        if (m_pLogoDlg->GetSize() == wxSize(1, 1)) CallAfter([this] { KeepLogoBandAtNoSize(); });
    });
    BuildClient();
    m_pProgress = new CProgressDialog(this, Prompt(), [this] { m_pDriver->OnStopRequest(); });
    m_pProgress->Hide();
    BuildMenu();
    CreateStatusBar(1);
    // The status bar stays empty: no menu item or bar button writes its help there.
    SetStatusBarPane(-1);
    m_pDriver = std::make_unique<CShellDriver>(*this, *m_pFolderView, *m_pListView, *m_pPreviewView, *m_pProgress);
    m_pDriver->SetNavigationPane(m_pNavigation);
    m_pListView->SetReportServices(Prompt(), *m_services.links);
    m_pListView->SetCalendarSink([this](bool calendar) { m_pDriver->SetCalendarFolder(calendar); });
    m_strAppFolder = WorkingFolder();
    if (m_services.config != nullptr) m_pProfile = std::make_unique<CConfigProfile>(*m_services.config);
    else m_pProfile = std::make_unique<CMemoryProfile>();
    m_settings = ReadSettingsFlags(*m_pProfile);
    m_pLook = std::make_unique<CApplicationLook>(*m_pProfile);
    OnApplicationLook(texts::kApplicationLook);
    m_pRichText = new CRichText(this);
    ShowWizard(true);
    Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
}

CMainFrame::~CMainFrame() {
    // The store reader goes before the windows it borrowed; its work folder goes with it.
    m_pDriver.reset();
    const std::string work = WorkFolder();
    if (!work.empty()) ov::DeleteDirectoryTree(work);
}

void CMainFrame::BuildMenu() {
    auto* file = new wxMenu;
    file->Append(ID_WIZARD_NEXT, "&Next");
    file->Append(ID_WIZARD_BACK, "&Back");
    file->Append(wxID_EXIT, "&Exit");
    auto* help = new wxMenu;
    help->Append(wxID_ABOUT, "About");
    help->Append(ID_HELP_SOFTWARE, "&Help\tF1");
    help->Append(ID_APP_HOMEPAGE, "&Software Homepage");
    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(help, "&Help");
    SetMenuBar(bar);

    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnNextStep(); }, ID_WIZARD_NEXT);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnPrevStep(); }, ID_WIZARD_BACK);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
    // A command's dialog opens once the command's handler has returned, so that whoever gave
    // the command (a screen reader, for one) gets its answer first.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { CallAfter([this] { ShowAbout(); }); }, wxID_ABOUT);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OpenUserGuide(); }, ID_HELP_SOFTWARE);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OpenProductPage(); }, ID_APP_HOMEPAGE);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnAdvanceSettings(); }, ID_TOOLS_SETTINGS);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnAdvanceMode(); }, ID_TOOLS_ADVANCE_SCAN);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { m_pDriver->StartScan(); }, ID_SCAN_START);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { m_pDriver->OnStopRequest(); }, ID_SCAN_STOP);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnViewCustomize(); }, ID_VIEW_CUSTOMIZE);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { OnApplicationLook(kLookFirst + event.GetId() - ID_LOOK_FIRST); },
         ID_LOOK_FIRST, ID_LOOK_LAST);
    Bind(wxEVT_UPDATE_UI,
         [this](wxUpdateUIEvent& event) { event.Check(m_pLook->IsChecked(kLookFirst + event.GetId() - ID_LOOK_FIRST)); },
         ID_LOOK_FIRST, ID_LOOK_LAST);
    // The preview's hidden Save and Back buttons stand for the wizard's Next and Back.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CallAfter([this] { OnNextStep(); }); }, CPreviewView::ID_PREVIEW_SAVE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CallAfter([this] { OnPrevStep(); }); }, CPreviewView::ID_PREVIEW_BACK);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(m_pDriver->CanNext()); }, ID_WIZARD_NEXT);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(m_pDriver->CanBack()); }, ID_WIZARD_BACK);
    // Commands that nothing carries: the application's Next and Back stand for the wizard's
    // messages (Back is off at the first step and while a folder is listed), the user guide's
    // second command opens it as Help does, Save and Save As do nothing.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { CallAfter([this] { OnNextStep(); }); }, ID_APP_NEXT);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { CallAfter([this] { OnPrevStep(); }); }, ID_APP_BACK);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(m_pDriver->CanAppBack()); }, ID_APP_BACK);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OpenUserGuide(); }, ID_HELP_USER_GUIDE);
    Bind(wxEVT_MENU, [](wxCommandEvent&) {}, wxID_SAVE);
    Bind(wxEVT_MENU, [](wxCommandEvent&) {}, wxID_SAVEAS);

    // Ctrl+N and Ctrl+O belong to the document, which holds nothing of the store; Ctrl+S
    // does nothing.
    Bind(wxEVT_MENU, [](wxCommandEvent&) {}, wxID_NEW);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnOpenDocument(); }, wxID_OPEN);
    Bind(wxEVT_MENU, [](wxCommandEvent&) {}, ID_FILE_SAVE_FOLDERS);
    wxAcceleratorEntry keys[] = {
        wxAcceleratorEntry(wxACCEL_CTRL, 'N', wxID_NEW),
        wxAcceleratorEntry(wxACCEL_CTRL, 'O', wxID_OPEN),
        wxAcceleratorEntry(wxACCEL_CTRL, 'S', ID_FILE_SAVE_FOLDERS),
    };
    SetAcceleratorTable(wxAcceleratorTable(int(std::size(keys)), keys));
}

void CMainFrame::BuildClient() {
    m_pBanner = new CBannerPanel(this, [this] { OpenProductPage(); });
    m_pWizard = new CWizardPanel(
        this, [this](const std::string& text, std::string& selected) { return m_pDriver->CheckWizardNext(text, selected); },
        [this] { CallAfter([this] { OnNextStep(); }); });

    m_pSplitter = new CSplitter(this, wxSP_LIVE_UPDATE | wxSP_3D);
    m_pLeftSplitter = new CSplitter(m_pSplitter, wxSP_3D);
    m_pRightSplitter = new CSplitter(m_pSplitter, wxSP_3D);
    m_pFolderView = new CFolderView(
        m_pLeftSplitter, [this](ov::HTREEITEM item) { PostFolderSelected(item); },
        [this](ov::HTREEITEM item) { m_pDriver->OnFolderSelected(item); });
    m_pNavigation = new CNavigationPane(
        m_pLeftSplitter, [this](ov::HTREEITEM item) { m_pFolderView->SelectCaret(item); },
        [this](ov::HTREEITEM item) { PostFolderSelected(item); });
    m_pNavigation->SetFolderTree(m_pFolderView);
    m_pFolderView->TreeCtrl()->Bind(wxEVT_KEY_DOWN, &CMainFrame::OnTreeKey, this);
    m_pListView = new CListView(
        m_pRightSplitter,
        [this](const ST_ROW_CHOICE& choice) {
            m_pDriver->SetItemHeader(choice.from, choice.subject, choice.kind, choice.date);
            m_pDriver->OnItemSelected(choice.kind, choice.locator);
        },
        [this] { m_pDriver->OnStopRequest(); });
    m_pPreviewView = new CPreviewView(m_pRightSplitter);

    for (wxSplitterWindow* splitter : {m_pSplitter, m_pLeftSplitter, m_pRightSplitter}) splitter->SetMinimumPaneSize(0);
    const int height = GetClientSize().y;
    m_pLeftSplitter->SplitHorizontally(m_pFolderView, m_pNavigation, height);
    m_pLeftSplitter->SetSashGravity(1.0);
    m_pRightSplitter->SplitHorizontally(m_pListView, m_pPreviewView, height / 2 - 60);
    m_pSplitter->SplitVertically(m_pLeftSplitter, m_pRightSplitter, kLeftColumnWidth);
    m_pLeftSplitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, &CMainFrame::OnSashChanging, this);
    m_pRightSplitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, &CMainFrame::OnSashChanging, this);
    for (wxSplitterWindow* splitter : {m_pLeftSplitter, m_pRightSplitter})
        splitter->Bind(wxEVT_SPLITTER_DOUBLECLICKED, [](wxSplitterEvent& event) { event.Veto(); });

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pBanner, 0, wxEXPAND);
    sizer->Add(m_pWizard, 1, wxEXPAND);
    sizer->Add(m_pSplitter, 1, wxEXPAND);
    SetSizer(sizer);
}

void CMainFrame::OnTreeKey(wxKeyEvent& event) {
    // Enter on a folder lists it, unless it is listed already, and work goes on in its items.
    const int key = event.GetKeyCode();
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || !m_pFolderView->TreeCtrl()->IsEnabled()) {
        event.Skip();
        return;
    }
    const ov::HTREEITEM item = m_pFolderView->CaretItem();
    if (item == 0 || m_bClosing) return;
    if (item != m_pDriver->CurrentFolder()) m_pDriver->OnFolderSelected(item);
    if (m_bClosing) return;
    if (m_pListView->ShowsCards()) m_pListView->CardCtrl().SetFocus();
    else m_pListView->FocusGrid();
}

void CMainFrame::OnSashChanging(wxSplitterEvent& event) {
    // The navigation pane stays at zero height, and the list keeps its height while it
    // shows contact cards.
    if (event.GetEventObject() == m_pLeftSplitter || m_bListExpanded) event.Veto();
}

void CMainFrame::OnSize(wxSizeEvent& event) {
    event.Skip();
    Layout();
    // Once more after the layout that is under way: a size given during it may be overtaken
    // by the one the band had.
    KeepLogoBandAtNoSize();
    CallAfter([this] { KeepLogoBandAtNoSize(); });
    m_pLeftSplitter->SetSashPosition(m_pLeftSplitter->GetClientSize().y);
    if (m_bListExpanded) ApplyListLayout();
}

void CMainFrame::KeepLogoBandAtNoSize() {
    if (!m_bClosing) m_pLogoDlg->SetSize(0, 0, 0, 0);
}

void CMainFrame::ApplyListLayout() {
    const int height = GetClientSize().y;
    m_pRightSplitter->SetSashPosition(m_bListExpanded ? std::max(0, height - 200) : std::max(0, height / 2 - 100));
}

void CMainFrame::SetListLayout(bool expanded) {
    if (expanded) {
        m_bListExpanded = true;
        ApplyListLayout();
    } else if (m_bListExpanded) {
        m_bListExpanded = false;
        ApplyListLayout();
    }
}

void CMainFrame::ShowWizard(bool show) {
    m_pWizard->Show(show);
    m_pSplitter->Show(!show);
    Layout();
    if (show) m_pWizard->FocusPath();
}

void CMainFrame::PostWizardCheck() {
    m_pWizard->CallAfter([this] { m_pWizard->OnNext(); });
}

std::string CMainFrame::WizardSelectedPath() const { return m_pWizard->SelectedPath(); }
bool CMainFrame::WizardAdvanced() const { return m_pWizard->IsAdvanced(); }

void CMainFrame::PostFolderSelected(ov::HTREEITEM item) {
    CallAfter([this, item] {
        if (!m_bClosing) m_pDriver->OnFolderSelected(item);
    });
}

void CMainFrame::DispatchPending() {
    m_pListView->GridCtrl().SyncRowsWhileListing();
    std::vector<std::function<void()>> calls;
    calls.swap(m_atNextPump);
    for (auto& call : calls) call();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
}

void CMainFrame::CloseFrame() {
    if (m_bClosing) return;
    m_bClosing = true;
    m_pProgress->Hide();
    // Destroyed once the running handler has returned to the event loop.
    Destroy();
}

std::string CMainFrame::PagesFolder() const { return ResourceFolder(); }

ov::IRichTextControl* CMainFrame::RichTextControl() { return m_pRichText; }

std::string CMainFrame::WorkFolder() const {
    const std::string temp = platform::GetTempPath();
    return temp.empty() ? std::string() : temp + texts::kWorkFolderName;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    if (m_bClosing) return;
    if (!event.CanVeto()) {
        m_pDriver->OnStopRequest();
        CloseFrame();
        return;
    }
    // The question is asked once the request's handler has returned (the close button, File
    // > Exit, a screen reader's action); a request while it is on its way adds nothing.
    event.Veto();
    if (m_bCloseAsked) return;
    m_bCloseAsked = true;
    CallAfter([this] {
        m_bCloseAsked = false;
        if (!m_bClosing && m_pDriver->OnCloseRequest()) CloseFrame();
    });
}

void CMainFrame::OpenUserGuide() { m_services.links->OpenUrl(texts::kUserGuide); }
void CMainFrame::OpenProductPage() { m_services.links->OpenUrl(texts::kProductPage); }

void CMainFrame::ShowAbout() {
    CAboutDialog about(this, *m_services.links);
    about.ShowModal();
}

void CMainFrame::OnAdvanceSettings() {
    CSettingsDialog dialog(this, m_settings, *m_pProfile);
    if (dialog.ShowModal() == wxID_OK) m_settings = ReadSettingsFlags(*m_pProfile);
}

void CMainFrame::OnAdvanceMode() {
    CAdvanceScanDialog dialog(this);
    if (dialog.ShowModal() != wxID_OK) return;
    // The wizard's mode replaces it when the next scan starts; the notice changes nothing.
    m_pDriver->SetAdvancedMode(dialog.AdvanceScan());
    CallAfter([] {});
}

int CMainFrame::OnShowHelpTopic(int mapId) {
    // The help file beside the program marks an installed help; its topics are read in the
    // browser, in the online user guide.
    const std::string file = m_strAppFolder + texts::kHelpFileName;
    if (!wxFileExists(wxString::FromUTF8(file))) Prompt().Notice(texts::kHelpTopicFileMissing);
    else m_services.links->OpenUrl(HelpTopicUrl(mapId));
    return 1;
}

void CMainFrame::OnApplicationLook(int look) {
    if (!m_pLook->Apply(look)) return;
    m_pBanner->SetPaintsImages(m_pLook->PaintsBanner());
    Layout();
    Refresh();
}

void CMainFrame::OnViewCustomize() {
    auto* sheet = new CCustomizeSheet(this, GetMenuBar(), {{"Menu Bar", nullptr}, {"Standard", m_pBanner}});
    sheet->Show();
}

void CMainFrame::OnAppHelp() {
    const std::string file = WorkingFolder() + texts::kHelpFileName;
    if (!wxFileExists(wxString::FromUTF8(file))) Prompt().Notice(texts::kHelpFileMissing);
    else m_services.links->OpenDocument(file);
}

void CMainFrame::OnOpenDocument() {
    // The document reads nothing from the file; the choice only joins the recent-file list.
    wxFileDialog dialog(this, "Open", wxString(), wxString(), "All Files (*.*)|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK && m_services.recentFiles != nullptr)
        m_services.recentFiles->AddFileToHistory(dialog.GetPath());
}

} // namespace app
