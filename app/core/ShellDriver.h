// The shell's driver: the wizard's step machine, the scan of a chosen store, the listing of a
// folder, the preview of an item, stop requests and the close of the main window. Everything
// runs on the one GUI thread; the engine calls the pump callback between its steps, and the
// user's input is handled nested inside the running operation. The flags here decide what a
// nested request may do: a second scan is refused, a folder chosen during a listing stops it
// and is listed next (the newest choice wins), and a close waits for the outermost operation.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/FolderTreeModel.h"
#include "app/core/ShellViews.h"
#include "store/OrbitexPstParser.h"
#include "store/ports/EngineReplies.h"

namespace app {

class CShellDriver : public ov::IEngineReplyHandler {
public:
    CShellDriver(IShellHost& host, CFolderTreeModel& tree, IListPane& list, IPreviewPane& preview,
                 IProgressPane& progress);
    ~CShellDriver() override;
    CShellDriver(const CShellDriver&) = delete;
    CShellDriver& operator=(const CShellDriver&) = delete;

    // The navigation pane, when the window has one (may be null).
    void SetNavigationPane(INavigationPane* pane) { m_pNavigation = pane; }
    // The mode of the next scan; the wizard's choice replaces it when the scan starts.
    void SetAdvancedMode(bool advanced) { m_bAdvancedMode = advanced; }
    bool AdvancedMode() const { return m_bAdvancedMode; }

    // ---- step machine: 0 file selection, 1 first check passed, 2 scan and browse, 3 none ----
    void OnNextStep();
    void OnPrevStep();
    void ShowStep();
    void SetStep(int step) { m_nStep = step; }
    // The wizard's Next: checks text; a refusal is shown and sets the step back to 0. True
    // when the path passed and was kept as selected.
    bool CheckWizardNext(const std::string& text, std::string& selected);
    int Step() const { return m_nStep; }
    // Whether the File menu's Next and Back are enabled.
    bool CanNext() const;
    bool CanBack() const;
    // Whether the application's own Back command is enabled: not at the first step, not while
    // a folder is listed.
    bool CanAppBack() const { return !(m_nStep <= 0 || m_bListing); }

    // ---- operations ----
    void StartScan();
    void OnFolderSelected(ov::HTREEITEM item);
    // The list view's focused row changed: the header first, then the item itself.
    void SetItemHeader(const std::string& from, const std::string& subject, int kind, const std::string& date);
    void OnItemSelected(int kind, const ov::ST_ITEM_LOCATOR& locator);
    // Stop button (after its confirmation), the list's stop command.
    void OnStopRequest() { m_bStopRequested = true; }
    // The user asked to close the window: true when it is to be destroyed now. Otherwise the
    // close was refused, or waits for the running operation, which then closes the window.
    bool OnCloseRequest();

    // A reply of the companion engine, heeded only while a store reader exists: the size
    // written so far goes to the reader, the two names of a names reply to the driver's two
    // names lists, which nothing reads. Any other reply, or one of another size, is ignored.
    void OnEngineReply(uint32_t code, const std::vector<uint8_t>& data) override;
    // The names lists of the engine's replies (list 0 or 1), in arrival order.
    const std::vector<std::string>& EngineNames(int list) const { return m_engineNames[list == 0 ? 0 : 1]; }

    // The pump callback handed to the store reader (context: the driver).
    static bool PumpMessages(void* context);
    // The shortest time between two dispatches of pending events inside the pump.
    void SetPumpInterval(std::chrono::milliseconds interval) { m_pumpInterval = interval; }

    // ---- state ----
    bool IsScanning() const { return m_bScanning; }
    bool IsBusy() const { return m_bBusy; }
    bool IsListing() const { return m_bListing; }
    bool IsClosePending() const { return m_bClosePending; }
    bool IsClosing() const { return m_bClosing; }
    bool IsStopRequested() const { return m_bStopRequested || m_bFolderSwitch; }
    bool OpenFailed() const { return m_bOpenFailed; }
    bool IsCalendarFolder() const { return m_bCalendarFolder; }
    // The list's calendar toggle writes the flag.
    void SetCalendarFolder(bool calendar) { m_bCalendarFolder = calendar; }
    int ListedItems() const { return m_nListedItems; }
    ov::HTREEITEM RootItem() const { return m_hRootItem; }
    ov::HTREEITEM CurrentFolder() const { return m_hCurrentFolder; }
    const std::string& StorePath() const { return m_strPstPath; }
    ov::COrbitexPstParser* Reader() { return m_pParser.get(); }

    // Figures of the pump since the last ResetPumpStats (benchmarks).
    struct ST_PUMP_STATS {
        uint64_t polls = 0;
        uint64_t dispatches = 0;
        std::chrono::nanoseconds longestGap{0};          // between two polls, the dispatch excluded
        std::chrono::nanoseconds longestDispatchGap{0};  // between two dispatches
        std::chrono::nanoseconds dispatchTime{0};        // spent dispatching
    };
    const ST_PUMP_STATS& PumpStats() const { return m_pumpStats; }
    void ResetPumpStats();

private:
    void RunScan(const std::string& path, const std::string& workFolder, bool advanced);
    void OnScanFinished();
    void ListFolder(ov::HTREEITEM item);
    void EnablePanes(bool enable);
    void CloseFrame();
    void ClearStop() {
        m_bStopRequested = false;
        m_bFolderSwitch = false;
    }

    IShellHost& m_host;
    CFolderTreeModel& m_tree;
    IListPane& m_list;
    IPreviewPane& m_preview;
    IProgressPane& m_progress;
    INavigationPane* m_pNavigation = nullptr;

    std::unique_ptr<ov::COrbitexPstParser> m_pParser;
    std::string m_strPstPath;
    std::string m_strTempFolder;
    std::string m_strItemDate;
    ov::HTREEITEM m_hRootItem = 0;
    int m_nStep = 0;
    int m_nListedItems = 0;
    bool m_bListing = false;
    bool m_bCalendarFolder = false;
    bool m_bAdvancedMode = false;
    bool m_bOpenFailed = false;
    bool m_bClosePending = false;
    bool m_bClosing = false;         // the window is being destroyed: nothing new starts
    bool m_bStopRequested = false;   // Stop button, list stop, close
    bool m_bFolderSwitch = false;    // another folder was chosen during a listing
    std::vector<std::string> m_engineNames[2];

    // A scan or a listing runs (refuses a second scan, defers a close); StartScan runs; a
    // listing runs; the newest folder choice; the folder being listed.
    bool m_bScanning = false;
    bool m_bBusy = false;
    bool m_bListingFolder = false;
    ov::HTREEITEM m_hRequestedFolder = 0;
    ov::HTREEITEM m_hCurrentFolder = 0;

    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds m_pumpInterval{20};
    Clock::time_point m_lastDispatch{};
    Clock::time_point m_lastPoll{};
    bool m_bInPump = false;
    ST_PUMP_STATS m_pumpStats;
};

} // namespace app
