// Benchmark of the window on one store, on a display (Xvfb in a test run): from Next to the
// complete folder tree, listing the largest folder into the item grid, the longest gaps
// between two pump calls during that listing, peak memory, and with --previews N the time
// from a row's selection to its body shown (the web view's loaded page, or the rich text
// filled) over N selections in a row through that folder, with the memory over them (a folder
// of one mail is listed again before each selection of it but the first, untimed).
// Every wait on the window gives up after 60 s with a message and status 1.
// With --clicks N it then clicks N times with the real pointer (the toolkit's input simulator)
// on that folder's name while another folder is selected, and counts the folder's listings.
// With --write-folder <N> it first writes a store of one mail folder with N mails (plain text,
// RTF and HTML bodies in turn) to the store path, when no file is there yet.
// With --read-cells <N> it lists that folder once more (a fresh folder switch), reads N cells
// of the grid as a screen reader does (each cell's accessible object and its name, row by
// row) and lists the folder again, three times over, and prints the median times and the
// memory.
//   ovshellbench <store path> [--advanced] [--pump-interval <ms>] [--previews <N>]
//                [--clicks <N>] [--write-folder <N>] [--read-cells <N>]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include "app/core/Prompt.h"
#include "app/gui/FolderView.h"
#include "app/gui/ItemGridCtrl.h"
#include "app/gui/ListView.h"
#include "app/gui/MainFrame.h"
#include "app/gui/PreviewBody.h"
#include "app/gui/PreviewView.h"
#include "app/gui/WizardPanel.h"
#include "testkit/PstBuilder.h"

namespace {

class CPrintingPrompt : public app::IPrompt {
public:
    void Notice(const std::string& text) override { std::printf("message: %s\n", text.c_str()); }
    bool Confirm(const std::string&) override { return true; }
};
class CNoLinks : public app::ILinkOpener {
public:
    void OpenUrl(const std::string&) override {}
    void OpenDocument(const std::string&) override {}
};

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// How long any one wait on the window may take before the benchmark gives up.
constexpr std::chrono::seconds kWaitLimit{60};

// Says why the run cannot go on and ends the process with status 1 at once: the window is
// stuck or wrong, so its teardown is not to be trusted either.
[[noreturn]] void GiveUp(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "ovshellbench: %s\n", why.c_str());
    std::_Exit(1);
}

// Handles the window's events until done() holds; gives up when the window has not got there
// within kWaitLimit, naming what it was waited for.
void RunUntil(const std::function<bool()>& done, const char* what) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const Clock::time_point limit = Clock::now() + kWaitLimit;
    while (!done()) {
        if (Clock::now() >= limit)
            GiveUp("the window did not answer within " + std::to_string(kWaitLimit.count()) + " s: " + what);
        wxTheApp->ProcessPendingEvents();
        loop->DispatchTimeout(5);
    }
}

// The resident memory of this process now.
double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

long PeakMemoryMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One folder "Inbox" of count mails whose bodies are plain text, RTF and HTML in turn.
bool WriteFolderStore(const std::string& path, long count) {
    using namespace pstbuild;
    constexpr uint32_t kInbox = 0x8042;
    CPstBuilder b({EVariant::Unicode, ECrypt::Permute});
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(kInbox, NID_ROOT_FOLDER, "Inbox", "IPF.Note", uint32_t(count));
    const char* const senders[] = {"Ann Lee", "Bo Chan", "Carla Diaz", "Dev Patel", "Eun-ji Kim"};
    for (long i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        std::vector<ST_PROP> props{UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "Quarterly figures, part " + n),
                                   UnicodeProp(0x0C1A, senders[i % 5]), UnicodeProp(0x0E04, "Team"),
                                   TimeProp(0x0E06, 132500000000000000ull + uint64_t(i) * 36000000000ull)};
        const std::string text = "Hello,\r\n\r\nthe figures of part " + n + " are attached below.\r\n\r\nRegards";
        if (i % 3 == 0) props.push_back(UnicodeProp(0x1000, text));
        else if (i % 3 == 1)
            props.push_back(BinaryProp(0x1009, UncompressedRtfValue("{\\rtf1\\ansi Hello,\\par\\par the {\\b figures} of part " +
                                                                     n + " are below.\\par Regards}")));
        else {
            const std::string html = "<html><body><p>Hello,</p><p>the <b>figures</b> of part " + n + "</p></body></html>";
            props.push_back(BinaryProp(0x1013, std::vector<uint8_t>(html.begin(), html.end())));
        }
        b.AddMessage(0x200004 + 0x20 * uint32_t(i), kInbox, std::move(props));
    }
    return WriteBytes(path, b.Build());
}

// Reads count cells of the grid's accessible table, row by row over its shown columns, as a
// screen reader does: each cell's object, its name, let go again, and the window's events
// handled after each row (a reader's questions come one at a time through the event loop).
// Returns the cells read.
long ReadCells(app::CItemGridCtrl& grid, long count) {
#ifdef __WXGTK__
    using AccessibleFn = void* (*)(void*);
    using RefAtFn = void* (*)(void*, int, int);
    using CountFn = int (*)(void*);
    using NameFn = const char* (*)(void*);
    using UnrefFn = void (*)(void*);
    const auto accessible = reinterpret_cast<AccessibleFn>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
    const auto refAt = reinterpret_cast<RefAtFn>(::dlsym(RTLD_DEFAULT, "atk_table_ref_at"));
    const auto rowCount = reinterpret_cast<CountFn>(::dlsym(RTLD_DEFAULT, "atk_table_get_n_rows"));
    const auto columnCount = reinterpret_cast<CountFn>(::dlsym(RTLD_DEFAULT, "atk_table_get_n_columns"));
    const auto name = reinterpret_cast<NameFn>(::dlsym(RTLD_DEFAULT, "atk_object_get_name"));
    const auto unref = reinterpret_cast<UnrefFn>(::dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!accessible || !refAt || !rowCount || !columnCount || !name || !unref) return 0;
    void* table = accessible(grid.GtkGetTreeView());
    if (table == nullptr) return 0;
    const int rows = rowCount(table), columns = columnCount(table);
    long read = 0;
    for (int row = 0; row < rows && read < count; ++row) {
        for (int column = 0; column < columns && read < count; ++column) {
            void* cell = refAt(table, row, column);
            if (cell == nullptr) continue;
            name(cell);
            unref(cell);
            ++read;
        }
        wxTheApp->ProcessPendingEvents();
    }
    return read;
#else
    (void)grid;
    (void)count;
    return 0;
#endif
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ovshellbench <store path> [--advanced]\n");
        return 2;
    }
    // Lines as they come, so that what was measured is there even when a wait gives up.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string path = argv[1];
    bool advanced = false;
    long pumpInterval = -1;
    long previews = 0;
    long writeFolder = 0;
    long clicks = 0;
    long readCells = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--advanced") == 0) advanced = true;
        else if (std::strcmp(argv[i], "--previews") == 0 && i + 1 < argc) previews = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--pump-interval") == 0 && i + 1 < argc) pumpInterval = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--write-folder") == 0 && i + 1 < argc) writeFolder = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--clicks") == 0 && i + 1 < argc) clicks = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--read-cells") == 0 && i + 1 < argc) readCells = std::atol(argv[++i]);
    }
    if (writeFolder > 0 && ::access(path.c_str(), F_OK) != 0 && !WriteFolderStore(path, writeFolder)) {
        std::fprintf(stderr, "ovshellbench: cannot write %s\n", path.c_str());
        return 1;
    }
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "ovshellbench: no display\n");
        return 1;
    }
    wxInitAllImageHandlers();
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        CPrintingPrompt prompt;
        CNoLinks links;
        app::ST_SHELL_SERVICES services;
        services.prompt = &prompt;
        services.links = &links;
        auto* frame = new app::CMainFrame(services);
        frame->SetSize(0, 0, 1280, 1000);
        frame->Show();
        app::CShellDriver& driver = frame->Driver();
        if (pumpInterval >= 0) driver.SetPumpInterval(std::chrono::milliseconds(pumpInterval));

        frame->Wizard().SetPathText(path);
        frame->Wizard().SetAdvanced(advanced);
        const Clock::time_point next = Clock::now();
        frame->Wizard().OnNext();
        RunUntil([&] { return driver.Step() >= 2 && !driver.IsScanning(); }, "the folder tree complete after Next");
        const Clock::duration scan = Clock::now() - next;

        // The folder with the most messages, as the folder list counts them.
        app::CFolderTreeModel& tree = frame->FolderView();
        ov::HTREEITEM largest = 0;
        uint32_t most = 0;
        const ov::ST_FOLDER_LIST& folders = driver.Reader()->Folders();
        for (size_t i = 0; i < folders.Count(); ++i)
            if (folders.contentCounts[i] > most && tree.IsItem(folders.treeItems[i])) {
                most = folders.contentCounts[i];
                largest = folders.treeItems[i];
            }
        std::printf("store: %s\nfolders in the tree: %zu\nNext to complete tree: %.0f ms\n", path.c_str(),
                    tree.Count(), Ms(scan));
        if (largest != 0) {
            const Clock::time_point click = Clock::now();
            frame->PostFolderSelected(largest);
            RunUntil([&] { return driver.ListedItems() > 0 && !driver.IsListing(); }, "the largest folder listed");
            const Clock::duration listing = Clock::now() - click;
            frame->Update();
            const Clock::duration shown = Clock::now() - click;
            const app::CShellDriver::ST_PUMP_STATS& stats = driver.PumpStats();
            std::printf("listed folder: %s, %d rows (the grid shows %ld)\n", tree.GetItemText(largest).c_str(),
                        driver.ListedItems(), frame->ListView().GridCtrl().GetItemCount());
            std::printf("listing into the grid: %.0f ms (rows painted after %.0f ms)\n", Ms(listing), Ms(shown));
            std::printf("pump calls: %llu, dispatches: %llu\n", static_cast<unsigned long long>(stats.polls),
                        static_cast<unsigned long long>(stats.dispatches));
            std::printf("longest gap between two pump calls: %.2f ms\n", Ms(stats.longestGap));
            std::printf("longest gap between two dispatches: %.2f ms\n", Ms(stats.longestDispatchGap));
            std::printf("time spent dispatching: %.0f ms\n", Ms(stats.dispatchTime));
        }
        if (largest != 0 && clicks > 0) {
            // Each round: a click on the root's picture selects it and lists nothing, then a
            // click on the folder's name lists it.
            wxDataViewCtrl& view = *frame->FolderView().TreeCtrl();
            const std::vector<std::string>& listed = frame->ListView().FolderHistory();
            wxUIActionSimulator input;
            auto clickAt = [&](ov::HTREEITEM item, bool name) {
                const wxDataViewItem id = app::CFolderView::ItemOf(item);
                view.EnsureVisible(id);
                const wxRect cell = view.GetItemRect(id, view.GetColumn(app::CFolderView::COLUMN_FOLDER));
                const int x = cell.x + (name ? view.FromDIP(16) + 14 : view.FromDIP(8));
                input.MouseMove(view.GetMainWindow()->ClientToScreen(wxPoint(x, cell.y + cell.height / 2)));
                input.MouseClick();
            };
            const size_t before = listed.size();
            long onFolder = 0, onRoot = 0;
            std::vector<double> times;
            for (long i = 0; i < clicks; ++i) {
                const size_t atStart = listed.size();
                clickAt(driver.RootItem(), false);
                RunUntil([&] { return view.GetSelection() == app::CFolderView::ItemOf(driver.RootItem()); },
                         "the root selected by a click");
                for (int settle = 0; settle < 20; ++settle) {
                    wxTheApp->ProcessPendingEvents();
                    wxEventLoopBase::GetActive()->DispatchTimeout(5);
                }
                onRoot += long(listed.size() - atStart);
                const size_t beforeClick = listed.size();
                const Clock::time_point click = Clock::now();
                clickAt(largest, true);
                RunUntil([&] { return listed.size() > beforeClick && !driver.IsListing(); }, "the folder listed by a click");
                times.push_back(Ms(Clock::now() - click));
                // Whatever else the click would list comes with the events that follow it.
                for (int settle = 0; settle < 50; ++settle) {
                    wxTheApp->ProcessPendingEvents();
                    wxEventLoopBase::GetActive()->DispatchTimeout(5);
                }
                RunUntil([&] { return !driver.IsListing(); }, "the listings after a click finished");
                onFolder += long(listed.size() - beforeClick);
            }
            std::sort(times.begin(), times.end());
            std::printf("real clicks on the folder's name: %ld, its listings: %ld (%.2f per click), "
                        "listings after the clicks on the root's picture: %ld\n",
                        clicks, onFolder, double(onFolder) / double(clicks), onRoot);
            std::printf("click to listed: median %.0f ms, slowest %.0f ms; listings in all: %zu\n",
                        times[times.size() / 2], times.back(), listed.size() - before);
        }
        if (readCells > 0 && largest != 0) {
            auto switchTo = [&] {
                const size_t listings = frame->ListView().FolderHistory().size();
                const Clock::time_point click = Clock::now();
                frame->PostFolderSelected(largest);
                RunUntil([&] { return frame->ListView().FolderHistory().size() > listings && !driver.IsListing(); },
                         "the folder listed again");
                frame->Update();
                return Ms(Clock::now() - click);
            };
            // Three rounds of a fresh switch, the cells read, and the switch after them: the
            // medians, the machine being shared.
            std::vector<double> freshTimes, afterTimes, readTimes;
            long read = 0;
            double freshMb = 0, readMb = 0;
            for (int round = 0; round < 3; ++round) {
                freshTimes.push_back(switchTo());
                freshMb = ResidentMb();
                const Clock::time_point start = Clock::now();
                read = ReadCells(frame->ListView().GridCtrl(), readCells);
                readTimes.push_back(Ms(Clock::now() - start));
                readMb = ResidentMb();
                afterTimes.push_back(switchTo());
            }
            auto median = [](std::vector<double> times) {
                std::sort(times.begin(), times.end());
                return times[times.size() / 2];
            };
            const double fresh = median(freshTimes), after = median(afterTimes);
            std::printf("cells read: %ld in %.0f ms (median of three rounds)\n", read, median(readTimes));
            std::printf("folder switch: fresh %.0f ms, after the cells were read %.0f ms (%.2f times; medians of three)\n",
                        fresh, after, fresh > 0 ? after / fresh : 0.0);
            std::printf("resident memory: after a fresh switch %.1f MB, after reading %.1f MB, after the next switch %.1f MB\n",
                        freshMb, readMb, ResidentMb());
            std::printf("rows whose accessible objects are held after the last switch: %zu\n",
                        frame->ListView().GridCtrl().HeldReadRows());
        }
        const long rows = frame->ListView().GridCtrl().GetItemCount();
        if (previews > 0 && rows > 0) {
            app::CItemGridCtrl& grid = frame->ListView().GridCtrl();
            app::CPreviewBody& body = frame->PreviewView().Body();
            std::vector<double> times;
            double firstTenthMb = 0;
            long pages = 0;
            const double startMb = ResidentMb();
            for (long i = 0; i < previews; ++i) {
                // Rows in turn. The window reports a row once, as a click on the row it shows
                // does nothing, and a row given up again in the grid is still the one shown: so with
                // one row the folder is listed again first (untimed), whose fresh row is reported.
                const long row = i % rows;
                if (rows == 1 && i > 0) {
                    const size_t listings = frame->ListView().FolderHistory().size();
                    frame->PostFolderSelected(largest);
                    RunUntil([&] { return frame->ListView().FolderHistory().size() > listings && !driver.IsListing(); },
                             "the one-row folder listed again before its next preview");
                    if (grid.GetItemCount() != 1)
                        GiveUp("the folder listed again shows " + std::to_string(grid.GetItemCount()) + " rows, not 1");
                }
                const unsigned loaded = body.PagesLoaded(), texts = body.TextsShown();
                const Clock::time_point select = Clock::now();
                grid.SelectRow(row);
                RunUntil([&] { return (body.PagesLoaded() > loaded || body.TextsShown() > texts) && !driver.IsBusy(); },
                         "a row's body shown after its selection");
                times.push_back(Ms(Clock::now() - select));
                if (body.PagesLoaded() > loaded) ++pages;
                if (i + 1 == std::max(1L, previews / 10)) firstTenthMb = ResidentMb();
            }
            std::vector<double> sorted = times;
            std::sort(sorted.begin(), sorted.end());
            auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))]; };
            std::printf("previews: %ld selections over %ld rows (%ld shown as pages)\n", previews, rows, pages);
            std::printf("selection to body shown: median %.1f ms, p99 %.1f ms, slowest %.1f ms\n", at(0.5), at(0.99),
                        sorted.back());
            std::printf("resident memory: before %.1f MB, after a tenth %.1f MB, after all %.1f MB\n", startMb,
                        firstTenthMb, ResidentMb());
        }
        std::printf("peak memory: %ld MB\n", PeakMemoryMb());
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    wxEntryCleanup();
    return 0;
}
