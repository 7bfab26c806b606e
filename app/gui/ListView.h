// The item list view: the item grid, or the contact cards for a contacts folder, the planner
// that keeps a calendar folder's appointments, and the list toolbar, which the view lays out
// at an empty rectangle: its commands are reached by their ids only.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <wx/panel.h>

class wxToolBar;

#include "app/core/ItemRows.h"
#include "app/core/ListCommands.h"
#include "app/core/Planner.h"
#include "app/core/Prompt.h"
#include "app/core/ShellViews.h"

namespace app {

class CItemGridCtrl;
class CCardGridCtrl;

class CListView : public wxPanel, public IListPane {
public:
    // The list toolbar's commands, in the order of EListCommand: the report, stop, the
    // calendar toggle and the four planner view kinds.
    enum : int { ID_LIST_SAVE_HTML_REPORT = wxID_HIGHEST + 100 };
    static constexpr int CommandId(EListCommand command) { return ID_LIST_SAVE_HTML_REPORT + int(command); }

    // onChoice: the focused row changed to a row not reported before.
    CListView(wxWindow* parent, std::function<void(const ST_ROW_CHOICE&)> onChoice, std::function<void()> onStop);

    // IListPane
    ov::IItemGrid& Grid() override;
    ov::ICardGrid& Cards() override;
    CPlanner& Planner() override { return m_planner; }
    void SetFolder(const std::string& name, bool calendar, int kind) override;
    int UpdateItemCount() override;
    void SetListing(bool listing) override { m_bListing = listing; }
    void EnableGrid(bool enable) override;
    void FocusGrid() override;
    void RelayoutGrid() override;

    CItemGridCtrl& GridCtrl() { return *m_pGrid; }
    CCardGridCtrl& CardCtrl() { return *m_pCards; }
    bool ShowsCards() const;
    bool IsListing() const { return m_bListing; }
    bool IsCalendar() const { return m_bCalendar; }
    const std::string& Caption() const { return m_strCaption; }
    int ItemCount() const { return m_nItemCount; }
    // The folders this view was set to, in order (for tests and diagnostics).
    const std::vector<std::string>& FolderHistory() const { return m_folderHistory; }

    // The list's commands: stop the listing, show or hide the planner, its view kind.
    void OnListStop();
    // Inverts the calendar flag and gives it to the main window (see SetCalendarSink).
    void OnToggleCalendar();
    void SetCalendarSink(std::function<void(bool)> sink) { m_onCalendar = std::move(sink); }
    wxToolBar* ToolBar() const { return m_pToolBar; }
    ST_LIST_STATE CommandState() const { return ST_LIST_STATE{m_nItemCount, m_bListing, m_bCalendar}; }
    void SetPlannerViewKind(CPlanner::EViewKind kind) { m_planner.SetViewKind(kind); }

    // The HTML report of the listed rows: asks for a folder, writes the report there and
    // opens it. Messages go through prompt, the report opens through opener.
    void SetReportServices(IPrompt& prompt, ILinkOpener& opener);
    // The folder picker (the folder dialog unless a test replaces it); empty when cancelled.
    void SetReportFolderPicker(std::function<std::string(wxWindow*)> pick) { m_pickFolder = std::move(pick); }
    bool CanSaveHtmlReport() const { return m_nItemCount != 0; }
    void OnSaveHtmlReport();
    // The chosen folder with a closing '/', or empty (cancelled, or an optical disc).
    std::string BrowseForReportFolder();

private:
    void OnSize(wxSizeEvent& event);
    void OnFocusedRow(std::optional<size_t> row);
    void CreateToolBar();
    void OnListCommand(EListCommand command);

    CItemGridCtrl* m_pGrid = nullptr;
    CCardGridCtrl* m_pCards = nullptr;
    wxToolBar* m_pToolBar = nullptr;
    CPlanner m_planner;
    CRowSelection m_selection;
    std::function<void(const ST_ROW_CHOICE&)> m_onChoice;
    std::function<void()> m_onStop;
    std::function<void(bool)> m_onCalendar;
    std::function<std::string(wxWindow*)> m_pickFolder;
    IPrompt* m_pPrompt = nullptr;
    ILinkOpener* m_pOpener = nullptr;
    std::string m_strFolderName;
    std::string m_strCaption;   // the list's own caption, laid out at no size
    std::vector<std::string> m_folderHistory;
    bool m_bListing = false;
    bool m_bCalendar = false;
    int m_nItemCount = 0;
};

} // namespace app
