#include "app/gui/ListView.h"

#include <wx/dirdlg.h>
#include <wx/toolbar.h>

#include "app/core/HtmlReport.h"
#include "app/core/ViewRules.h"
#include "platform/Desktop.h"
#include "app/gui/CardGridCtrl.h"
#include "app/gui/ItemGridCtrl.h"
#include "app/gui/Images.h"

namespace app {

CListView::CListView(wxWindow* parent, std::function<void(const ST_ROW_CHOICE&)> onChoice, std::function<void()> onStop)
    : wxPanel(parent, wxID_ANY), m_onChoice(std::move(onChoice)), m_onStop(std::move(onStop)) {
    m_pGrid = new CItemGridCtrl(this, [this](std::optional<size_t> row) { OnFocusedRow(row); });
    m_pCards = new CCardGridCtrl(this);
    m_pCards->Hide();
    CreateToolBar();
    Bind(wxEVT_SIZE, &CListView::OnSize, this);
    m_pickFolder = [](wxWindow* owner) {
        wxDirDialog dialog(owner, wxString::FromUTF8(kReportFolderTitle), wxString(), wxDD_DEFAULT_STYLE);
        return dialog.ShowModal() == wxID_OK ? dialog.GetPath().utf8_string() : std::string();
    };
}

void CListView::CreateToolBar() {
    m_pToolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTB_FLAT | wxTB_HORIZONTAL | wxTB_NODIVIDER);
    constexpr int kWidth = 16, kHeight = 15;
    m_pToolBar->SetToolBitmapSize(wxSize(kWidth, kHeight));
    const wxBitmap strip = LoadResBitmap("list-toolbar.png");
    for (const ST_LIST_COMMAND& entry : kListCommands) {
        const wxRect cut(kWidth * int(entry.command), 0, kWidth, kHeight);
        wxBitmap image = strip.IsOk() && wxRect(strip.GetSize()).Contains(cut) ? strip.GetSubBitmap(cut)
                                                                               : wxBitmap(kWidth, kHeight);
        const int id = CommandId(entry.command);
        m_pToolBar->AddTool(id, wxString(), image, wxString::FromUTF8(entry.tooltip));
        m_pToolBar->SetToolLongHelp(id, wxString::FromUTF8(entry.prompt));
        Bind(wxEVT_TOOL, [this, command = entry.command](wxCommandEvent&) { OnListCommand(command); }, id);
        // The toolbar redraws a button whose state changes; nothing else is repainted.
        Bind(wxEVT_UPDATE_UI,
             [this, command = entry.command](wxUpdateUIEvent& event) {
                 if (const std::optional<bool> enabled = ListCommandEnabled(command, CommandState())) event.Enable(*enabled);
             },
             id);
    }
    m_pToolBar->Realize();
    // The size the bar asks for must not keep it from the empty rectangle.
    m_pToolBar->SetMinSize(wxSize(0, 0));
    m_pToolBar->SetSize(0, 0, 0, 0);
}

void CListView::OnListCommand(EListCommand command) {
    switch (command) {
    case LIST_SAVE_HTML_REPORT: OnSaveHtmlReport(); break;
    case LIST_STOP: OnListStop(); break;
    case LIST_TOGGLE_CALENDAR: OnToggleCalendar(); break;
    case CALENDAR_DAY:
    case CALENDAR_WORK_WEEK:
    case CALENDAR_WEEK:
    case CALENDAR_MONTH: SetPlannerViewKind(CPlanner::EViewKind(PlannerViewKindOf(command))); break;
    case LIST_COMMAND_COUNT: break;
    }
}

ov::IItemGrid& CListView::Grid() { return *m_pGrid; }
ov::ICardGrid& CListView::Cards() { return *m_pCards; }
bool CListView::ShowsCards() const { return m_pCards->IsShown(); }

void CListView::OnSize(wxSizeEvent& event) {
    m_pToolBar->SetSize(0, 0, 0, 0);
    const wxSize size = GetClientSize();
    m_pGrid->SetSize(0, 0, size.x, size.y);
    m_pCards->SetSize(0, 0, size.x, size.y);
    event.Skip();
}

void CListView::SetFolder(const std::string& name, bool calendar, int kind) {
    m_strCaption = name;
    m_strFolderName = name;
    m_bCalendar = calendar;
    m_nItemCount = 0;
    m_folderHistory.push_back(name);
    const bool cards = kind == ov::FOLDER_KIND_CONTACTS;
    m_pGrid->Show(!cards);
    m_pCards->Show(cards);
}

int CListView::UpdateItemCount() {
    m_strCaption = m_strFolderName;
    int count = int(m_pGrid->GetRowCount());
    m_nItemCount = count;
    if (count == 0) count = m_pCards->GetCardCount();
    if (count == 0) return 0;
    m_nItemCount = count;
    m_strCaption = FolderCaption(m_strFolderName, count);
    return count;
}

void CListView::EnableGrid(bool enable) {
    m_pGrid->Enable(enable);
    m_pCards->Enable(enable);
}

void CListView::FocusGrid() {
    if (m_pGrid->IsShown()) m_pGrid->SetFocus();
}

void CListView::RelayoutGrid() {
    m_pGrid->SyncRows();
    m_pGrid->Refresh();
    m_pCards->Refresh();
}

void CListView::OnFocusedRow(std::optional<size_t> row) {
    const std::optional<ST_ROW_CHOICE> choice = m_selection.OnFocusedRow(m_pGrid->Rows(), row);
    if (choice) {
        try {
            m_onChoice(*choice);
        } catch (...) {
            // the item is not shown; the grid keeps working
        }
    }
    if (m_pGrid->IsEnabled()) m_pGrid->SetFocus();
}

void CListView::OnListStop() { m_onStop(); }

void CListView::SetReportServices(IPrompt& prompt, ILinkOpener& opener) {
    m_pPrompt = &prompt;
    m_pOpener = &opener;
}

std::string CListView::BrowseForReportFolder() {
    if (m_pPrompt == nullptr) return std::string();
    return ReportFolderChoice(m_pickFolder(this), &platform::IsOnOpticalFileSystem, *m_pPrompt);
}

void CListView::OnSaveHtmlReport() {
    const std::string folder = BrowseForReportFolder();
    if (folder.empty()) return;
    const std::string path = ReportFilePath(folder, &ReportNameInUse);
    if (!WriteHtmlReport(path, m_pGrid->Rows())) {
        m_pPrompt->Notice(kReportNotWritten + path);
        return;
    }
    if (m_pOpener != nullptr) m_pOpener->OpenDocument(path);
}

void CListView::OnToggleCalendar() {
    m_bCalendar = !m_bCalendar;
    if (m_onCalendar) m_onCalendar(m_bCalendar);
    // The planner has no window: the grid keeps the whole view.
    const wxSize size = GetClientSize();
    m_pGrid->SetSize(0, 0, size.x, size.y);
}

} // namespace app
