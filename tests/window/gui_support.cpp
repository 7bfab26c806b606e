/*
 * Test helpers that reach the GTK, GDK and GLib functions already loaded by wx through dlsym at
 * run time, so no toolkit header is needed. Each helper that looks up a symbol either falls back
 * to a plain wx answer or reports failure when the lookup fails. Screenshots go through
 * CaptureScreen, which reads the display's pixels under a screen rectangle and writes a PNG into
 * the folder that OutputFolder creates. ST_WINDOW builds and settles one main frame; on
 * destruction it stops the frame's driver and pumps events until the frame's own destroy event has
 * arrived. main starts wx, turns toolkit warnings and failed wx checks into test failures, then
 * runs every test inside one active event loop, which RunUntil and Settle need.
 */
#include "gui_support.h"

#include <cstdlib>
#include <dlfcn.h>
#include <algorithm>
#include <filesystem>

#include <wx/button.h>
#include <wx/image.h>
#include <wx/window.h>

#include "app/gui/FolderView.h"
#include "app/gui/WizardPanel.h"

namespace guitest {

// An empty OV_GUI_OUTPUT counts as unset. A relative folder is taken from the working directory,
// and it is created on every call, so a caller can write into the returned path at once.
std::string OutputFolder() {
    const char* set = std::getenv("OV_GUI_OUTPUT");
    std::string folder = set != nullptr && set[0] != '\0' ? set : "gui-output";
    std::filesystem::create_directories(folder);
    return folder;
}

namespace {
// The display's own pixels under a rectangle, read through GDK (already loaded by wx), so
// that the picture is what the X server shows.
bool CaptureScreen(const wxRect& area, const std::string& path) {
    using RootFn = void* (*)();
    using GrabFn = void* (*)(void*, int, int, int, int);
    using SaveFn = int (*)(void*, const char*, const char*, void**, ...);
    using UnrefFn = void (*)(void*);
    // Each function pointer type mirrors the C signature of the toolkit function it is cast to; a
    // mismatch would not fail to compile, it would only misbehave at the call.
    auto root = reinterpret_cast<RootFn>(::dlsym(RTLD_DEFAULT, "gdk_get_default_root_window"));
    auto grab = reinterpret_cast<GrabFn>(::dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_from_window"));
    auto save = reinterpret_cast<SaveFn>(::dlsym(RTLD_DEFAULT, "gdk_pixbuf_save"));
    auto unref = reinterpret_cast<UnrefFn>(::dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (root == nullptr || grab == nullptr || save == nullptr || unref == nullptr) return false;
    // The grab is taken from the root window, so the rectangle is in screen coordinates; a null
    // pixbuf is reported as a failed capture.
    void* pixbuf = grab(root(), area.x, area.y, area.width, area.height);
    if (pixbuf == nullptr) return false;
    // The first nullptr fills the error out-parameter and the second ends the variadic option
    // list; a nonzero return means the file was written.
    const bool saved = save(pixbuf, path.c_str(), "png", nullptr, nullptr) != 0;
    // The pixbuf is released whether or not the save worked.
    unref(pixbuf);
    return saved;
}
} // namespace

// Compares the toolkit's allocation of the widget with the rectangle wx holds for it. Without the
// lookup or a native handle it answers true, so a RunUntil waiting on it ends at once.
bool LaidOut(wxWindow& window) {
    // Laid out like the toolkit's allocation rectangle: four ints in x, y, width, height order,
    // which the call fills in place.
    struct ST_ALLOCATION {
        int x, y, width, height;
    };
    using AllocationFn = void (*)(void*, ST_ALLOCATION*);
    auto allocation = reinterpret_cast<AllocationFn>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    if (allocation == nullptr || window.GetHandle() == nullptr) return true;
    ST_ALLOCATION placed{};
    allocation(window.GetHandle(), &placed);
    // Any difference in position or size gives false, for example a widget wx has moved to (0,0)
    // that the toolkit still allocates at its old place.
    return wxRect(placed.x, placed.y, placed.width, placed.height) == window.GetRect();
}

// Asks GDK whether the widget's native window and its ancestors are mapped. Without the lookups or
// a handle it falls back to wx's own shown flag, and a widget that has no native window yet is not
// viewable.
bool Viewable(wxWindow& window) {
    using WindowFn = void* (*)(void*);
    using ViewableFn = int (*)(void*);
    auto nativeWindow = reinterpret_cast<WindowFn>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    auto viewable = reinterpret_cast<ViewableFn>(::dlsym(RTLD_DEFAULT, "gdk_window_is_viewable"));
    if (nativeWindow == nullptr || viewable == nullptr || window.GetHandle() == nullptr) return window.IsShown();
    void* native = nativeWindow(window.GetHandle());
    return native != nullptr && viewable(native) != 0;
}

// Refresh queues a repaint, Update paints it at once and Settle drains whatever remains, so the
// capture sees the final pixels. A failed capture fails the running test, naming the path, but
// does not stop it.
void Screenshot(wxWindow& window, const std::string& name) {
    window.Refresh();
    window.Update();
    Settle();
    const std::string path = OutputFolder() + "/" + name + ".png";
    EXPECT_TRUE(CaptureScreen(window.GetScreenRect(), path)) << path;
}

// Empty when either lookup fails or there is no default screen.
std::string WindowManagerName() {
    using ScreenFn = void* (*)();
    using NameFn = const char* (*)(void*);
    auto screen = reinterpret_cast<ScreenFn>(::dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    auto name = reinterpret_cast<NameFn>(::dlsym(RTLD_DEFAULT, "gdk_x11_screen_get_window_manager_name"));
    if (screen == nullptr || name == nullptr || screen() == nullptr) return std::string();
    const char* found = name(screen());
    // The toolkit says "unknown" when no window manager has announced itself.
    return found == nullptr || std::string(found) == "unknown" ? std::string() : std::string(found);
}

// Falls back to the plain screenshot when the native window or the frame-extents lookup is not
// available.
void ScreenshotWithFrame(wxWindow& window, const std::string& name) {
    struct ST_RECTANGLE {
        int x, y, width, height;
    };
    using WindowFn = void* (*)(void*);
    using ExtentsFn = void (*)(void*, ST_RECTANGLE*);
    auto nativeWindow = reinterpret_cast<WindowFn>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    auto extents = reinterpret_cast<ExtentsFn>(::dlsym(RTLD_DEFAULT, "gdk_window_get_frame_extents"));
    void* native = nativeWindow != nullptr && window.GetHandle() != nullptr ? nativeWindow(window.GetHandle()) : nullptr;
    if (native == nullptr || extents == nullptr) {
        Screenshot(window, name);
        return;
    }
    // Mapped by the window manager, then painted once more.
    EXPECT_TRUE(RunUntil([&window] { return Viewable(window); }, std::chrono::seconds(10))) << name;
    // A handler pushed onto the window sees the next paint event first and passes it on with Skip,
    // so the window still paints; its flag tells the wait below that a paint after mapping has
    // happened.
    class CPaintSeen : public wxEvtHandler {
    public:
        CPaintSeen() {
            Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
                seen = true;
                event.Skip();
            });
        }
        bool seen = false;
    } paint;
    // Pushed before the Refresh so the repaint it asks for is observed, and popped before the
    // handler goes out of scope, since the window must not keep a pointer to this stack object.
    window.PushEventHandler(&paint);
    window.Refresh();
    EXPECT_TRUE(RunUntil([&paint] { return paint.seen; }, std::chrono::seconds(10))) << name;
    window.PopEventHandler();
    Settle();
    // The frame extents cover the window plus the decorations the window manager draws, in
    // root-window coordinates, which CaptureScreen takes as they are.
    ST_RECTANGLE frame{};
    extents(native, &frame);
    const std::string path = OutputFolder() + "/" + name + ".png";
    EXPECT_TRUE(CaptureScreen(wxRect(frame.x, frame.y, frame.width, frame.height), path)) << path;
}

// Captures the window's screen area into a probe file, reads it back and deletes it, then looks
// for any colour byte below 160: a pixel (200,200,150) counts as ink because of its blue byte, a
// white area has none. A failed capture or load counts as no ink.
bool ShowsInk(wxWindow& window) {
    const std::string path = OutputFolder() + "/.ink-probe.png";
    if (!CaptureScreen(window.GetScreenRect(), path)) return false;
    const wxImage image(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    std::filesystem::remove(path);
    if (!image.IsOk()) return false;
    const unsigned char* pixels = image.GetData();
    // Three bytes per pixel, since wxImage data is RGB without alpha; the size_t casts keep the
    // product out of int range.
    const size_t count = size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3;
    return std::any_of(pixels, pixels + count, [](unsigned char value) { return value < 160; });
}

// The frame gets the caller's prompt when given, else the member scripted prompt; it always gets
// the member links, and the config exactly as passed, null included.
ST_WINDOW::ST_WINDOW(wxConfigBase* config, app::IPrompt* boxes) {
    app::ST_SHELL_SERVICES services;
    services.prompt = boxes != nullptr ? boxes : &prompt;
    services.links = &links;
    services.config = config;
    frame = new app::CMainFrame(services);
    frame->SetSize(0, 0, 1100, 760);
    frame->Show();
    frame->Driver().SetPumpInterval(std::chrono::milliseconds(0));
    // Destroy events of child windows can reach this handler too, hence the check of the event
    // object; Skip lets other handlers still see every event.
    frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == frame) destroyed = true;
        event.Skip();
    });
    Settle();
}

// When the frame still lives, the driver's work is stopped before wx is asked to destroy the
// frame; a test that closed the window itself skips both steps. Either way it waits up to thirty
// seconds for the destroy event.
ST_WINDOW::~ST_WINDOW() {
    if (!destroyed) {
        frame->Driver().OnStopRequest();
        frame->Destroy();
    }
    RunUntil([this] { return destroyed; }, std::chrono::seconds(30));
    wxTheApp->ProcessIdle();   // deletes the window
}

// Fills the wizard and sends a button event straight to the Next button as a click would, without
// moving the pointer.
void ST_WINDOW::PressNext(const std::string& path, bool advanced) {
    frame->Wizard().SetPathText(path);
    frame->Wizard().SetAdvanced(advanced);
    wxCommandEvent click(wxEVT_BUTTON, frame->Wizard().NextButton()->GetId());
    click.SetEventObject(frame->Wizard().NextButton());
    frame->Wizard().NextButton()->ProcessWindowEvent(click);
    Settle();
}

void ST_WINDOW::ScanStore(const std::string& path, bool advanced) {
    PressNext(path, advanced);
    // Waits on the default two-minute limit until step 2 or later is reached with no scan or other
    // work running, or until the window was destroyed. ASSERT_TRUE ends only this helper on
    // failure; the calling test goes on.
    ASSERT_TRUE(RunUntil([this] { return destroyed || (Driver().Step() >= 2 && Idle()); }));
}

// Resolves the path of folder labels, joined by '/' as the tests pass them, from the driver's root
// item in the folder view.
ov::HTREEITEM ST_WINDOW::Folder(const std::string& path) {
    return shelltest::FolderAtPath(frame->FolderView(), Driver().RootItem(), path);
}

namespace {
// Every warning of the toolkit fails the test that caused it: a widget given less room than
// it needs, text it cannot take, a call it refuses. (The handler has the C signature of the
// toolkit's log function; its types are spelled out so that no toolkit header is needed.)
void OnToolkitWarning(const char* domain, int level, const char* message, void*) {
    // ADD_FAILURE marks the running test failed without stopping it; a null domain or message
    // prints as empty.
    ADD_FAILURE() << "toolkit warning (" << (domain != nullptr ? domain : "") << ", level " << level
                  << "): " << (message != nullptr ? message : "");
}
} // namespace

void CloseNativeDialogs() {
    // Laid out like the toolkit's doubly linked list cell: data, next, prev.
    struct ST_LIST {
        void* data;
        ST_LIST* next;
        ST_LIST* prev;
    };
    using ListFn = ST_LIST* (*)();
    using TypeFn = unsigned long (*)();
    using IsAFn = int (*)(void*, unsigned long);
    using ResponseFn = void (*)(void*, int);
    using FreeFn = void (*)(ST_LIST*);
    auto list = reinterpret_cast<ListFn>(::dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
    auto dialogType = reinterpret_cast<TypeFn>(::dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));
    auto isA = reinterpret_cast<IsAFn>(::dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    auto respond = reinterpret_cast<ResponseFn>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    auto freeList = reinterpret_cast<FreeFn>(::dlsym(RTLD_DEFAULT, "g_list_free"));
    if (list == nullptr || dialogType == nullptr || isA == nullptr || respond == nullptr || freeList == nullptr) return;
    // The list holds every toplevel toolkit window; only those that are dialogs are answered.
    ST_LIST* windows = list();
    constexpr int kCancel = -6;
    for (ST_LIST* at = windows; at != nullptr; at = at->next)
        if (isA(at->data, dialogType()) != 0) respond(at->data, kCancel);
    // Frees only the list cells; the windows they point to stay the toolkit's.
    freeList(windows);
}

// Installs OnToolkitWarning for the critical and warning levels of each listed log domain; other
// domains and other levels keep their default handling.
void FailOnToolkitWarnings() {
    using Handler = void (*)(const char*, int, const char*, void*);
    using SetHandlerFn = unsigned (*)(const char*, int, Handler, void*);
    auto setHandler = reinterpret_cast<SetHandlerFn>(::dlsym(RTLD_DEFAULT, "g_log_set_handler"));
    if (setHandler == nullptr) return;
    constexpr int kCritical = 1 << 3, kWarning = 1 << 4;
    for (const char* domain : {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO", "Pango", "GdkPixbuf", "Atk"})
        setHandler(domain, kCritical | kWarning, &OnToolkitWarning, nullptr);
}

} // namespace guitest

// The test program: wxWidgets first, then every test inside one active event loop.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Without DISPLAY the program returns success and runs no test.
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "no display (DISPLAY is not set): the window tests are skipped\n");
        return 0;
    }
    // wxEntryStart only initialises wx and the toolkit on the display and runs no main loop; the
    // tests dispatch events themselves.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wxWidgets could not start on the display\n");
        return 1;
    }
    // The PNG handler is needed to read screenshots back, as ShowsInk and the tip tests do.
    wxInitAllImageHandlers();
    guitest::FailOnToolkitWarnings();
    // A failed wx check fails the test instead of waiting for a dialog to be answered.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
        ADD_FAILURE() << "wx check failed: " << file.utf8_string() << ":" << line << " " << func.utf8_string() << " "
                      << cond.utf8_string() << " " << msg.utf8_string();
    });
    // The loop stays active for the whole run, so wxEventLoopBase::GetActive, which RunUntil and
    // Settle call, is not null inside any test.
    int result = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    // Called after the loop's scope has closed, so the loop is deactivated before wx shuts down.
    wxEntryCleanup();
    return result;
}
