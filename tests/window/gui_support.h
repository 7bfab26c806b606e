// Runs the real main window under a display (Xvfb in the test run): waits on events, never
// on sleeps, and saves a screenshot of every state a test checks.
#pragma once
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include "app/gui/MainFrame.h"
#include "shell_fakes.h"

namespace guitest {

class CRecordedLinks : public app::ILinkOpener {
public:
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    void OpenDocument(const std::string& path) override { documents.push_back(path); }
    std::vector<std::string> urls;
    std::vector<std::string> documents;
};

// Dispatches events until done() holds; fails after the limit.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxTheApp->ProcessPendingEvents();
        loop->DispatchTimeout(20);
        wxTheApp->ProcessIdle();
    }
    return true;
}

// Lets the windows settle: every pending event and paint handled.
inline void Settle() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL);
        wxTheApp->ProcessIdle();
    }
}

// True when the toolkit has placed the window where wx put it (a window shown again after a
// move is placed at the toolkit's next layout pass).
bool LaidOut(wxWindow& window);

// True once the display shows the window: mapped, with every parent (a window manager maps a
// top-level window a little after the program shows it).
bool Viewable(wxWindow& window);

// Saves the screen area of a window as <output folder>/<name>.png.
void Screenshot(wxWindow& window, const std::string& name);
std::string OutputFolder();
// The name of the window manager that runs on the display, or "" when none does.
std::string WindowManagerName();
// Saves a top-level window with the frame the window manager draws around it (its title bar),
// as <output folder>/<name>.png; without a window manager, the window alone.
void ScreenshotWithFrame(wxWindow& window, const std::string& name);
// Answers every open dialog of the toolkit itself (a message box) with Cancel.
void CloseNativeDialogs();
// From now on a warning of the toolkit fails the running test.
void FailOnToolkitWarnings();
// True when the display shows something other than a blank white area under the window
// (a web view paints in its own process, after its page has loaded).
bool ShowsInk(wxWindow& window);

// One main window with a scripted prompt and recorded links, sized like a small desktop.
struct ST_WINDOW {
    shelltest::CScriptedPrompt prompt;
    CRecordedLinks links;
    app::CMainFrame* frame = nullptr;
    bool destroyed = false;

    // config: the configuration the window's settings use (none: kept in memory); prompt:
    // the message boxes (none: the scripted prompt).
    explicit ST_WINDOW(wxConfigBase* config = nullptr, app::IPrompt* boxes = nullptr);
    ~ST_WINDOW();
    app::CShellDriver& Driver() { return frame->Driver(); }
    // Types the path, picks the mode and presses the wizard's Next; returns when the scan ended.
    void ScanStore(const std::string& path, bool advanced = false);
    // Types the path and presses the wizard's Next; returns when the window is idle again.
    void PressNext(const std::string& path, bool advanced = false);
    // A call that runs at the next dispatch inside a running operation (a scan or a listing).
    void During(std::function<void()> call) { frame->RunAtNextPump(std::move(call)); }
    // A click on a folder label as the folder view reports it.
    void ClickFolder(ov::HTREEITEM item) { frame->PostFolderSelected(item); }
    ov::HTREEITEM Folder(const std::string& path);
    bool Idle() { return !Driver().IsScanning() && !Driver().IsBusy(); }
};

} // namespace guitest
