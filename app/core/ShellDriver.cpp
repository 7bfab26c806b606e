#include "app/core/ShellDriver.h"

#include "app/core/Planner.h"
#include "app/core/Texts.h"
#include "app/core/ViewRules.h"
#include "platform/CodePage.h"

namespace app {

CShellDriver::CShellDriver(IShellHost& host, CFolderTreeModel& tree, IListPane& list, IPreviewPane& preview,
                           IProgressPane& progress)
    : m_host(host), m_tree(tree), m_list(list), m_preview(preview), m_progress(progress) {}

CShellDriver::~CShellDriver() = default;

// ---- step machine ------------------------------------------------------------------------------

bool CShellDriver::CheckWizardNext(const std::string& text, std::string& selected) {
    const std::string refusal = CheckWizardPath(text);
    if (!refusal.empty()) {
        m_host.Prompt().Notice(refusal);
        m_nStep = 0;
        return false;
    }
    selected = text;
    return true;
}

void CShellDriver::ShowStep() {
    m_host.ShowWizard(false);
    if (m_nStep == 0 || m_nStep == 1) m_host.ShowWizard(true);
    else if (m_nStep == 2) StartScan();
}

void CShellDriver::OnNextStep() {
    ++m_nStep;
    if (m_nStep == 0) return;
    if (m_nStep == 1) {
        m_host.PostWizardCheck();
        return;
    }
    ShowStep();
}

void CShellDriver::OnPrevStep() {
    if (!m_bBusy && m_nStep <= 3) m_nStep = 0;
    ShowStep();
}

bool CShellDriver::CanNext() const {
    if (m_bListing || m_bOpenFailed) return false;
    return !(m_bBusy || m_nStep > 0);
}

bool CShellDriver::CanBack() const {
    bool enabled = !(m_nStep <= 0 || m_bListing);
    if (m_bBusy && m_nStep == 2) enabled = true;
    return enabled;
}

// ---- scan --------------------------------------------------------------------------------------

void CShellDriver::EnablePanes(bool enable) {
    m_tree.EnableTree(enable);
    if (m_pNavigation != nullptr) m_pNavigation->EnablePane(enable);
    m_list.EnableGrid(enable);
    m_list.Planner().Enable(enable);
    m_preview.EnableBody(enable);
}

void CShellDriver::CloseFrame() {
    m_bClosing = true;
    m_host.CloseFrame();
}

void CShellDriver::StartScan() {
    if (m_bClosing) return;
    if (m_bScanning) {
        m_host.Prompt().Notice(texts::kStopCurrentProcess);
        return;
    }
    m_bBusy = true;
    m_bOpenFailed = false;
    m_bAdvancedMode = m_host.WizardAdvanced();
    m_preview.ShowProgressAnimation(false);
    m_list.SetFolder(std::string(), false, 0);
    m_bCalendarFolder = false;
    m_nListedItems = 0;
    m_tree.DeleteAllItems();
    m_progress.ClearLines();
    m_strPstPath = m_host.WizardSelectedPath();
    m_strTempFolder = m_host.WorkFolder();

    m_bScanning = true;
    RunScan(m_strPstPath, m_strTempFolder, m_bAdvancedMode);
    m_bScanning = false;
    m_bAdvancedMode = false;
    m_bBusy = false;
    if (m_bClosePending) CloseFrame();
}

void CShellDriver::RunScan(const std::string& path, const std::string& workFolder, bool advanced) {
    m_preview.SetCaptionText(std::string());
    m_list.Planner().RemoveAllAppointments();
    m_list.Grid().RemoveAll();
    m_list.Grid().Invalidate();
    if (m_pNavigation != nullptr) m_pNavigation->ShowEmptyText();

    m_hRootItem = m_tree.InsertRootItem(path);
    EnablePanes(false);
    m_preview.ShowBodyText(texts::kPleaseWait);
    m_preview.SetToText(std::string());
    m_preview.SetDateText(std::string());
    m_preview.SetHeader(std::string(), std::string(), -1);
    m_preview.ShowPage(m_host.PagesFolder() + texts::kProgressPage);
    m_progress.ShowScanning(true);

    ClearStop();
    m_pParser.reset();
    m_pParser = std::make_unique<ov::COrbitexPstParser>(workFolder);
    ov::COrbitexPstParser& reader = *m_pParser;
    reader.SetPreviewView(&m_preview);
    reader.SetPlanner(&m_list.Planner());
    reader.SetPlannerView(&m_list.Planner());
    reader.SetStatusLines(&m_progress.FolderLine(), &m_progress.StepLine(), &m_progress.ItemLine());
    reader.SetProgressBar(&m_progress.Bar());
    reader.SetRootItem(m_hRootItem);
    reader.SetCardGrid(&m_list.Cards());
    reader.SetItemGrid(&m_list.Grid());
    reader.SetRichText(m_host.RichTextControl());
    reader.SetPump(&CShellDriver::PumpMessages, this);
    reader.Engine().SetReplyHandler(this);

    if (!reader.OpenSourceFile(path)) {
        m_host.Prompt().Notice(reader.GetLastMessage());
        m_bOpenFailed = true;
    } else if (!advanced) {
        reader.ScanStore(&m_tree, false);
        // A store whose node index yields no folder is scanned again in advanced mode,
        // unless the user stopped the scan: a stopped scan just ends.
        if (m_tree.GetChildItem(m_hRootItem) == 0 && !IsStopRequested()) {
            m_host.Prompt().Notice(texts::kSwitchingToAdvanced);
            reader.ScanStore(&m_tree, true);
        }
    } else {
        reader.ScanStore(&m_tree, true);
    }
    m_progress.ShowScanning(false);
    OnScanFinished();
}

void CShellDriver::OnScanFinished() {
    EnablePanes(true);
    m_preview.ShowBodyText(texts::kClickItem);
    m_preview.ShowPage(m_host.PagesFolder() + texts::kCompletedPage);
    // The folders are where work goes on.
    m_tree.FocusTree();
}

// ---- folder listing ----------------------------------------------------------------------------

void CShellDriver::OnFolderSelected(ov::HTREEITEM item) {
    // Events queued before a close may still arrive: the window is going, nothing starts.
    if (m_bClosing) return;
    m_hRequestedFolder = item;
    const bool outermost = !m_bScanning;
    m_bScanning = true;
    if (m_bListingFolder) {
        // Nested in a running listing: another folder stops it and is listed when it returns;
        // the folder being listed, chosen again, takes back a stop meant for an earlier choice.
        m_bFolderSwitch = m_hCurrentFolder != item;
    } else {
        ListFolder(item);
        ClearStop();
    }
    if (outermost) {
        m_bScanning = false;
        if (m_bClosePending) CloseFrame();
    }
}

void CShellDriver::ListFolder(ov::HTREEITEM item) {
    m_bListingFolder = true;
    m_list.Grid().RemoveAll();
    m_preview.SetCaptionText(std::string());
    m_hCurrentFolder = item;
    m_list.Planner().RemoveAllAppointments();
    m_preview.SetToText(std::string());
    m_preview.SetDateText(std::string());
    m_preview.SetHeader(std::string(), std::string(), -1);
    m_preview.ShowBodyText(texts::kPleaseWait);

    const int image = m_tree.GetItemImage(item);
    const int kind = image < 0 ? 0 : image;
    const bool calendar = kind == ov::FOLDER_KIND_CALENDAR;
    const std::string name = m_tree.GetItemText(item);
    m_list.SetFolder(name, calendar, kind);
    m_host.SetListLayout(kind == ov::FOLDER_KIND_CONTACTS);
    m_bCalendarFolder = calendar;
    m_nListedItems = 0;

    m_list.SetListing(true);
    m_preview.ShowProgressAnimation(true);
    m_bListing = true;
    if (m_pParser) {
        ClearStop();
        ResetPumpStats();
        m_pParser->ListFolderItems(item, &m_list.Grid(), kind);
        m_preview.ShowBodyText(std::string());
    }
    m_list.RelayoutGrid();
    m_nListedItems = m_list.UpdateItemCount();
    m_preview.SetCaptionText(FolderCaption(name, m_nListedItems));

    m_list.SetListing(false);
    m_preview.ShowProgressAnimation(false);
    m_bListing = false;
    m_bListingFolder = false;
    if (m_hRequestedFolder != item) m_host.PostFolderSelected(m_hRequestedFolder);
}

// ---- item preview ------------------------------------------------------------------------------

void CShellDriver::SetItemHeader(const std::string& from, const std::string& subject, int kind,
                                 const std::string& date) {
    m_strItemDate = date;
    m_preview.SetHeader(from, subject, kind);
}

void CShellDriver::OnItemSelected(int kind, const ov::ST_ITEM_LOCATOR& locator) {
    if (m_bClosing) return;
    m_preview.SetDateText(m_strItemDate);
    if (m_pParser) {
        m_pParser->SetItemGrid(&m_list.Grid());
        m_tree.EnableTree(false);
        m_list.EnableGrid(false);
        if (m_pNavigation != nullptr) m_pNavigation->EnablePane(false);
        try {
            std::string path;
            m_pParser->RenderItem(path, kind, &locator);
        } catch (...) {
            // the preview keeps what the rendering had shown
        }
        m_tree.EnableTree(true);
        m_list.EnableGrid(true);
        if (m_pNavigation != nullptr) m_pNavigation->EnablePane(true);
        m_list.FocusGrid();
    }
    if (m_bClosePending && !m_bScanning) CloseFrame();
}

// ---- pump and close ----------------------------------------------------------------------------

void CShellDriver::ResetPumpStats() {
    m_pumpStats = ST_PUMP_STATS();
    m_lastPoll = Clock::time_point();
    m_lastDispatch = Clock::now();
}

void CShellDriver::OnEngineReply(uint32_t code, const std::vector<uint8_t>& data) {
    if (m_pParser == nullptr) return;
    if (code == ov::ENGINE_REPLY_SIZE) {
        m_pParser->ApplyEngineReply(code, data);
    } else if (code == ov::ENGINE_REPLY_NAMES && data.size() == ov::ENGINE_ITEM_BLOCK_SIZE) {
        // Two texts of up to 300 UTF-16 units, at 0 and at 600, each ended by a zero unit.
        for (size_t list = 0; list < 2; ++list) {
            const size_t start = list * 600;
            size_t end = start;
            while (end < start + 600 && (data[end] != 0 || data[end + 1] != 0)) end += 2;
            m_engineNames[list].push_back(platform::Utf16LeToUtf8(data.data() + start, end - start));
        }
    }
}

bool CShellDriver::PumpMessages(void* context) {
    CShellDriver& driver = *static_cast<CShellDriver*>(context);
    ST_PUMP_STATS& stats = driver.m_pumpStats;
    const Clock::time_point now = Clock::now();
    ++stats.polls;
    if (driver.m_lastPoll != Clock::time_point() && now - driver.m_lastPoll > stats.longestGap)
        stats.longestGap = now - driver.m_lastPoll;
    // Dispatching is what costs: at most every interval, and never inside a dispatch that
    // is already running further up the stack.
    if (!driver.m_bInPump && now - driver.m_lastDispatch >= driver.m_pumpInterval) {
        if (driver.m_lastDispatch != Clock::time_point() && now - driver.m_lastDispatch > stats.longestDispatchGap)
            stats.longestDispatchGap = now - driver.m_lastDispatch;
        ++stats.dispatches;
        driver.m_bInPump = true;
        driver.m_host.DispatchPending();
        driver.m_bInPump = false;
        driver.m_lastDispatch = Clock::now();
        stats.dispatchTime += driver.m_lastDispatch - now;
    }
    driver.m_lastPoll = Clock::now();
    return driver.IsStopRequested();
}

bool CShellDriver::OnCloseRequest() {
    if (!m_host.Prompt().Confirm(texts::kConfirmClose)) return false;
    m_bStopRequested = true;
    if (m_bScanning) {
        m_bClosePending = true;
        return false;
    }
    m_bClosing = true;
    return true;
}

} // namespace app
