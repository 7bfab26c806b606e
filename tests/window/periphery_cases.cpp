// The parts of the main window that no menu reaches, driven from code: the navigation pane,
// the HTML report, the history combo box, the two option dialogs and the help handlers; and
// the wizard's radio buttons at full width.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>
#include <sstream>
#include <unistd.h>

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/splitter.h>
#include <wx/statbox.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/dcclient.h>

#include "app/gui/AboutDialog.h"

#include "app/core/HtmlReport.h"
#include "app/core/Texts.h"
#include "app/gui/FolderView.h"
#include "app/gui/HistoryCombo.h"
#include "app/gui/Images.h"
#include "app/gui/ItemGridCtrl.h"
#include "app/gui/ListView.h"
#include "app/gui/NavigationPane.h"
#include "app/gui/PreviewView.h"
#include "app/gui/SettingsDialogs.h"
#include "app/gui/WizardPanel.h"
#include "gui_support.h"
#include "shell_stores.h"
#include "testkit/TestSupport.h"

using namespace guitest;
namespace texts = app::texts;

namespace {

// Shows the pane, which the window keeps at zero height, over the lower half of the column.
void RevealNavigationPane(ST_WINDOW& window) {
    // Settle first so the splitter has its final client size before the sash is computed; the sash
    // goes to a third of that height, e.g. 300 for a column 900 pixels high.
    Settle();
    wxSplitterWindow& left = window.frame->LeftSplitter();
    left.SetSashPosition(left.GetClientSize().y / 3);
    wxWindow& pane = window.frame->NavigationPane();
    // A pane that had no height is placed by the toolkit at its next layout pass; until then
    // it would paint where it last had room.
    EXPECT_TRUE(RunUntil([&pane] { return LaidOut(pane); }, std::chrono::seconds(10)));
    // Settle again so that the paint following the new layout has happened before a caller checks
    // sizes or takes a screenshot.
    Settle();
}

// Sends the button's click event straight to its handler instead of moving a simulated mouse, so
// it works even while the pane has no height; index must be one the pane has a button for, since
// the returned pointer is used directly.
void PressKind(app::CNavigationPane& pane, size_t index) {
    wxBitmapButton* button = pane.KindButton(index);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    // Settle lets the pane finish re-listing its folders before the caller reads the list.
    Settle();
}

// Collects the first column's text of every row, in row order, as UTF-8.
std::vector<std::string> ListedPaths(app::CNavigationPane& pane) {
    std::vector<std::string> paths;
    for (long i = 0; i < pane.FolderList()->GetItemCount(); ++i) paths.push_back(pane.FolderList()->GetItemText(i).utf8_string());
    return paths;
}

// Compares two bitmaps through their images: false when either is invalid, when the sizes differ,
// or when only one has alpha. RGB data holds 3 bytes per pixel, so a 16x16 icon compares 768 RGB
// bytes and, when both have alpha, 256 alpha bytes.
bool SamePixels(const wxBitmap& a, const wxBitmap& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return false;
    const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
    const int pixels = x.GetWidth() * x.GetHeight();
    if (x.HasAlpha() != y.HasAlpha()) return false;
    if (x.HasAlpha() && !std::equal(x.GetAlpha(), x.GetAlpha() + pixels, y.GetAlpha())) return false;
    return std::equal(x.GetData(), x.GetData() + pixels * 3, y.GetData());
}

// Runs call on the first shown window of type T once a modal loop shows it, looking again
// every few milliseconds. When none shows up in time, the test fails and every modal dialog
// is cancelled, so that the test does not hang.
template <typename T>
void WhenShown(std::function<void(T&)> call) {
    // The timer may have fired again before it stopped: the call runs once.
    auto* timer = new wxTimer;
    // The flag is shared through a pointer, so the handler and every copy of finish see the same
    // value.
    auto done = std::make_shared<bool>(false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Marks the wait as over and stops the timer; deletion is deferred with CallAfter because
    // finish is called from inside the timer's own handler.
    auto finish = [timer, done] {
        *done = true;
        timer->Stop();
        wxTheApp->CallAfter([timer] { delete timer; });
    };
    // The handler keeps its own copies of call, the deadline, the flag and finish, so nothing it
    // uses lives on this function's stack.
    timer->Bind(wxEVT_TIMER, [call, end, done, finish](wxTimerEvent&) {
        if (*done) return;
        // Only shown, modal top-level windows of type T qualify; the first one found in the list
        // wins.
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* found = dynamic_cast<T*>(window); found != nullptr && found->IsShown() && found->IsModal()) {
                // The timer, and this handler with it, is deleted while the call runs.
                const std::function<void(T&)> run = call;
                finish();
                run(*found);
                return;
            }
        // Before the deadline, a tick that finds nothing just waits for the next one.
        if (std::chrono::steady_clock::now() < end) return;
        finish();
        ADD_FAILURE() << "the dialog is not shown";
        // After 20 seconds every modal dialog is cancelled, not only those of type T, so the modal
        // loop the test is blocked in returns.
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal())
                dialog->EndModal(wxID_CANCEL);
    });
    // Ticks every 10 ms. The timer has to be started before the test calls the code that opens the
    // dialog, because that call blocks in the modal loop until the dialog closes.
    timer->Start(10);
}

// Looks only at the dialog's direct children; when several share the id, the last one wins.
// Without a match the test fails and the dialog is cancelled, so the caller's modal loop still
// returns.
void Press(wxDialog& dialog, int id) {
    wxWindow* button = nullptr;
    for (wxWindow* child : dialog.GetChildren())
        if (child->GetId() == id) button = child;
    if (button == nullptr) {
        ADD_FAILURE() << "no button " << id << " in " << dialog.GetTitle().utf8_string();
        dialog.EndModal(wxID_CANCEL);
        return;
    }
    // The event goes straight to the button's handler, with the button as its source, as a real
    // click would deliver it.
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

// Binary mode keeps the report's \r\n line ends byte for byte; a file that cannot be opened yields
// an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A store whose folder "Report" holds one item of each kind, a subject with mark-up in it
// and an item with attachments.
constexpr const char* kScriptSubject = "<script>document.title='hijacked'</script> & \"more\"";
std::string WriteReportStore(const std::string& name) {
    using namespace pstbuild;
    // The store is built in memory and written to one scratch file; each of the seven items gets a
    // message class, a subject, a sender text, flags and a time.
    CPstBuilder b({EVariant::Unicode, ECrypt::Permute});
    b.AddMessageStore("Store");
    b.AddFolder(shelltest::NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(shelltest::NID_ALPHA, shelltest::NID_TOP, "Report", "IPF.Note", 7);
    const std::vector<std::pair<std::string, std::string>> items = {
        {"IPM.Note", kScriptSubject}, {"IPM.Task", "task"},           {"IPM.Activity", "journal"},
        {"IPM.Appointment", "meeting"}, {"IPM.StickyNote", "sticky"}, {"IPM.DistList", "list"},
        {"IPM.Contact", "contact"}};
    // Message ids are numbered from 1 in the order of the items list.
    uint32_t index = 1;
    for (const auto& [messageClass, subject] : items) {
        // subject is a std::string, so this compares text with kScriptSubject, not pointers; only
        // that item gets the attachment flag.
        const uint32_t flags = subject == kScriptSubject ? 0x10 | 0x01 : 0x01;   // attachments, read
        b.AddMessage(shelltest::MessageNid(index++), shelltest::NID_ALPHA,
                     {UnicodeProp(0x001A, messageClass), UnicodeProp(0x0037, subject), UnicodeProp(0x0C1A, "Zoë <z@x>"),
                      Int32Prop(0x0E07, flags), TimeProp(0x0E06, 133000000000000000ull)});
    }
    // Returns the path of the written store for ScanStore.
    return testsupport::WriteScratchFile(name, b.Build());
}

// Scans the report store and lists its folder; true when the rows are shown.
bool ListReportFolder(ST_WINDOW& window) {
    // Scans the store, clicks its folder and waits until all seven rows are listed and the window
    // is idle.
    window.ScanStore(WriteReportStore("gui-report.pst"));
    window.ClickFolder(window.Folder("Top of Personal Folders/Report"));
    return RunUntil([&] { return window.Driver().ListedItems() == 7 && window.Idle(); });
}

// Delivers the report command to the list directly, as its menu would.
void SendReportCommand(app::CListView& list) {
    wxCommandEvent command(wxEVT_MENU, app::CListView::ID_LIST_SAVE_HTML_REPORT);
    command.SetEventObject(&list);
    list.ProcessWindowEvent(command);
}

// Removes anything left in the folder by an earlier run, so the file counts the tests check start
// from an empty folder.
std::string ReportFolder(const std::string& name) {
    const std::string folder = testsupport::ScratchDir() + "/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

TEST(NavigationPane, ListsEachKindWithPathsAndBoldAndAClickChoosesTheFolder) {
    OV_REQUIRE_CORPUS();
    ST_WINDOW window;
    app::CNavigationPane& pane = window.frame->NavigationPane();
    // Each flag starts at the opposite of the expected value, so a callback that never runs fails
    // both checks.
    bool enabledDuringScan = true, emptyTextDuringScan = false;
    window.During([&] {
        enabledDuringScan = pane.IsEnabled();
        emptyTextDuringScan = pane.EmptyText()->IsShown() && !pane.FolderList()->IsShown();
    });
    // The values the During callback records are checked only after ScanStore returns.
    window.ScanStore(testsupport::CorpusFile("hughbe_hughbe_Outlook.pst"));
    EXPECT_FALSE(enabledDuringScan);
    EXPECT_TRUE(emptyTextDuringScan);
    EXPECT_TRUE(pane.IsEnabled());
    // The pane has zero height after a scan, which is why RevealNavigationPane runs before each
    // screenshot.
    EXPECT_EQ(pane.GetSize().y, 0) << "the window keeps the pane at zero height";
    RevealNavigationPane(window);
    Screenshot(*window.frame, "navigation-before-a-kind");

    app::CFolderTreeModel& tree = window.frame->FolderView();
    // One pass per entry of kNavButtons; i is both the table index and the button index.
    for (size_t i = 0; i < std::size(app::kNavButtons); ++i) {
        const app::ST_NAV_BUTTON& kind = app::kNavButtons[i];
        SCOPED_TRACE(kind.tooltip);
        EXPECT_EQ(pane.KindButton(i)->GetToolTipText().utf8_string(), kind.tooltip);
        PressKind(pane, i);
        ASSERT_TRUE(pane.FolderList()->IsShown());
        EXPECT_FALSE(pane.EmptyText()->IsShown());
        const std::vector<std::string> paths = ListedPaths(pane);
        // The corpus store holds exactly one folder of each kind.
        EXPECT_EQ(paths.size(), 1u) << "one folder of each kind";
        for (long row = 0; row < pane.FolderList()->GetItemCount(); ++row) {
            // Each row's item data is the handle of its folder in the tree.
            const auto item = ov::HTREEITEM(pane.FolderList()->GetItemData(row));
            EXPECT_EQ(tree.GetItemImage(item), kind.kind);
            EXPECT_EQ(paths[size_t(row)].back(), '\\');
            const bool bold = tree.IsBold(item);
            wxListItem cell;
            cell.SetId(row);
            cell.SetColumn(1);
            cell.SetMask(wxLIST_MASK_TEXT);
            pane.FolderList()->GetItem(cell);
            // The second column shows ".." exactly when the tree shows the folder in bold, and the
            // row's font is bold under the same condition.
            EXPECT_EQ(cell.GetText().utf8_string(), bold ? ".." : "");
            const wxFont font = pane.FolderList()->GetItemFont(row);
            EXPECT_EQ(font.IsOk() && font.GetWeight() == wxFONTWEIGHT_BOLD, bold) << paths[size_t(row)];
        }
        RevealNavigationPane(window);
        EXPECT_GT(pane.FolderList()->GetClientSize().y, 0);
        Screenshot(*window.frame, std::string("navigation-") + kind.tooltip);
    }
    // After the loop, the list shows the kind of the last entry in kNavButtons, which is the Notes
    // folder.
    EXPECT_EQ(ListedPaths(pane), std::vector<std::string>{"Top of Personal Folders\\Notes\\"});

    // A click on the calendar row makes it the tree's current folder and lists it.
    PressKind(pane, 0);
    RevealNavigationPane(window);
    EXPECT_EQ(ListedPaths(pane), std::vector<std::string>{"Top of Personal Folders\\Calendar\\"});
    wxListCtrl& list = *pane.FolderList();
    // Row 0 is selected and focused first, as a real click would leave it, before the release is
    // delivered.
    list.SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // The list draws its rows in an inner window, its m_mainWin; mouse events must go to that
    // window. The pointers are compared as void* because the member's type is not wxWindow*. If no
    // child matches, the last child is used.
    wxWindow* rows = list.GetChildren().back();
    for (wxWindow* child : list.GetChildren())
        if (static_cast<void*>(child) == static_cast<void*>(list.m_mainWin)) rows = child;
    wxRect rect;
    ASSERT_TRUE(list.GetItemRect(0, rect));
    wxMouseEvent release(wxEVT_LEFT_UP);
    // The release lands 5 pixels inside row 0's top-left corner, within its rectangle.
    release.SetPosition(rect.GetPosition() + wxPoint(5, 5));
    release.SetEventObject(rows);
    rows->ProcessWindowEvent(release);
    const ov::HTREEITEM calendar = ov::HTREEITEM(list.GetItemData(0));
    // The folder history grows past its first entry once the click lists a folder; the wait also
    // requires the window to be idle.
    ASSERT_TRUE(RunUntil([&] { return window.frame->ListView().FolderHistory().size() > 1 && window.Idle(); }));
    EXPECT_EQ(window.frame->ListView().FolderHistory().back(), "Calendar");
    EXPECT_EQ(window.Driver().CurrentFolder(), calendar);
    wxDataViewCtrl& treeCtrl = *window.frame->FolderView().TreeCtrl();
    // The click also moves the tree's selection to the same folder.
    EXPECT_EQ(app::CFolderView::HandleOf(treeCtrl.GetSelection()), calendar);
    RevealNavigationPane(window);
    Screenshot(*window.frame, "navigation-chose-calendar");

    // Return and Escape do nothing in the pane; the Up/Down button toggles icon and tooltip.
    for (int key : {WXK_RETURN, WXK_ESCAPE}) {
        // ProcessWindowEvent returns true when a handler consumed the key, so both keys must be
        // taken by the pane, and the list stays shown afterwards.
        wxKeyEvent press(wxEVT_CHAR_HOOK);
        press.m_keyCode = key;
        press.SetEventObject(&list);
        EXPECT_TRUE(pane.ProcessWindowEvent(press)) << "consumed";
    }
    EXPECT_TRUE(list.IsShown());
    wxBitmapButton& upDown = *pane.UpDownButton();
    // The button starts in its Up state.
    EXPECT_EQ(upDown.GetToolTipText(), "Up");
    EXPECT_TRUE(SamePixels(upDown.GetBitmapLabel(), pane.UpIcon()));
    // Two clicks: the first turns the button to Down, the second back to Up.
    const std::vector<std::pair<const char*, const wxBitmap*>> states = {{"Down", &pane.DownIcon()}, {"Up", &pane.UpIcon()}};
    for (const auto& [tooltip, icon] : states) {
        wxCommandEvent click(wxEVT_BUTTON, upDown.GetId());
        click.SetEventObject(&upDown);
        upDown.ProcessWindowEvent(click);
        Settle();
        EXPECT_EQ(upDown.GetToolTipText(), tooltip);
        EXPECT_TRUE(SamePixels(upDown.GetBitmapLabel(), *icon)) << tooltip;
        RevealNavigationPane(window);
        Screenshot(pane, std::string("navigation-button-") + tooltip);
    }
    // If both icons were the same picture, the SamePixels checks above would pass whatever the
    // button shows.
    EXPECT_FALSE(SamePixels(pane.UpIcon(), pane.DownIcon()));
}

TEST(NavigationPane, AKindWithoutFoldersShowsTheEmptyText) {
    ST_WINDOW window;
    app::CNavigationPane& pane = window.frame->NavigationPane();
    // With no store scanned, the list is hidden and the empty text is shown instead.
    PressKind(pane, 0);   // before any scan: the tree has no folder at all
    EXPECT_FALSE(pane.FolderList()->IsShown());
    EXPECT_TRUE(pane.EmptyText()->IsShown());
    window.ScanStore(shelltest::WriteShellStore("gui-navigation.pst", 3));
    PressKind(pane, 1);   // contacts: "People"
    EXPECT_EQ(ListedPaths(pane), std::vector<std::string>{"Top of Personal Folders\\People\\"});
    // The shell store has only a contacts folder, so every other kind hides the list and leaves it
    // with no rows.
    for (size_t kind : {0u, 2u, 3u, 4u}) {
        PressKind(pane, kind);
        EXPECT_FALSE(pane.FolderList()->IsShown()) << kind;
        EXPECT_TRUE(pane.EmptyText()->IsShown()) << kind;
        EXPECT_EQ(pane.FolderList()->GetItemCount(), 0) << kind;
    }
    // The three leading line breaks move the text down inside the pane.
    EXPECT_EQ(pane.EmptyText()->GetLabel().utf8_string(), "\r\n\r\n\r\nNo item to display");
    RevealNavigationPane(window);
    Screenshot(*window.frame, "navigation-no-notes-folder");
}

TEST(HtmlReport, TheListedRowsGoToTheNextFreeNameAndOpen) {
    ST_WINDOW window;
    app::CListView& list = window.frame->ListView();
    // There is no report to save while nothing is listed.
    EXPECT_FALSE(list.CanSaveHtmlReport()) << "nothing listed";
    ASSERT_TRUE(ListReportFolder(window));
    EXPECT_TRUE(list.CanSaveHtmlReport());
    Screenshot(*window.frame, "report-listed-folder");
    EXPECT_FALSE(window.frame->NavigationPane().IsShown()) << "the pane of no height is not drawn over the tree";

    const std::string folder = ReportFolder("reports");
    // The base name and the "(0)" name are taken, so the next free name is "(1)"; both earlier
    // files must be left untouched.
    std::ofstream(folder + "/OrbitexVantorReport.html") << "earlier";
    std::ofstream(folder + "/OrbitexVantorReport(0).html") << "earlier";
    // The picker is replaced, so no folder dialog opens and the report goes to this folder.
    list.SetReportFolderPicker([&](wxWindow*) { return folder; });
    SendReportCommand(list);
    const std::string path = folder + "/OrbitexVantorReport(1).html";
    // window.links.documents lists what the window asked to open: only the new report. No message
    // was shown.
    EXPECT_EQ(window.links.documents, std::vector<std::string>{path});
    EXPECT_TRUE(window.prompt.texts.empty());

    // The grid's rows in its order: type word, Yes for the clip, sender, subject as text.
    const app::CItemRows& rows = list.GridCtrl().Rows();
    // Maps each subject to the type word expected in the report: the sticky note is listed as
    // Email, and the distribution list as Contact.
    std::map<std::string, std::string> typeOf = {{kScriptSubject, "Email"}, {"task", "Task"},  {"journal", "Journal"},
                                                 {"meeting", "Calendar"},   {"sticky", "Email"}, {"list", "Contact"},
                                                 {"contact", "Contact"}};
    // The report starts with the UTF-8 byte order mark, uses \r\n line ends and has a header row
    // of seven columns.
    std::string expected = "\xEF\xBB\xBF<TABLE BORDER=1>\r\n<TR>\r\n<TH>S.No</TH>\r\n<TH>Item Type</TH>\r\n"
                           "<TH>Attachment</TH>\r\n<TH>From</TH>\r\n<TH>Subject</TH>\r\n<TH>Date/Time</TH>\r\n"
                           "<TH>Stat</TH>\r\n</TR>\r\n";
    // The rows are walked in the grid's order, which is also the report's order, rather than in
    // the order they were added to the store.
    for (size_t i = 0; i < rows.Count(); ++i) {
        const auto& cells = rows.Row(i).cells;
        const std::string subject = cells[ov::GRID_COL_SUBJECT].text;
        ASSERT_EQ(typeOf.count(subject), 1u) << subject;
        // In the report the subject's <, >, &, ' and " are escaped as entities; for example '
        // becomes &#39;.
        const std::string shown = subject == kScriptSubject
                                      ? "&lt;script&gt;document.title=&#39;hijacked&#39;&lt;/script&gt; &amp; &quot;more&quot;"
                                      : subject;
        ASSERT_FALSE(cells[ov::GRID_COL_DATE].text.empty());
        // S.No counts from 1; Attachment is "Yes" only for the item flagged with attachments; the
        // sender's angle brackets are escaped; the date is copied from the grid's cell; Stat is
        // always &nbsp;.
        expected += "<TR><TD>" + std::to_string(i + 1) + "</TD>\r\n<TD>" + typeOf[subject] + "</TD>\r\n" +
                    (subject == kScriptSubject ? "<TD>Yes</TD>" : "<TD>&nbsp;</TD>") + "\r\n<TD>Zoë &lt;z@x&gt;</TD>\r\n<TD>" +
                    shown + "</TD>\r\n<TD>" + cells[ov::GRID_COL_DATE].text + "</TD>\r\n<TD>&nbsp;</TD>\r\n</TR>\r\n";
    }
    expected += "</TABLE BORDER=1>\r\n";
    EXPECT_EQ(rows.Count(), 7u);
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(ReadAll(folder + "/OrbitexVantorReport.html"), "earlier") << "earlier reports stay";

    // Cancelled: nothing written, nothing said. A folder that takes no file: told, not opened.
    list.SetReportFolderPicker([](wxWindow*) { return std::string(); });
    SendReportCommand(list);
    // No file can be created in /proc, so the user is told, using the base name, and nothing is
    // opened.
    list.SetReportFolderPicker([](wxWindow*) { return std::string("/proc"); });
    SendReportCommand(list);
    EXPECT_EQ(window.prompt.texts, std::vector<std::string>{std::string(app::kReportNotWritten) +
                                                            "/proc/OrbitexVantorReport.html"});
    // The only document opened is still the first report.
    EXPECT_EQ(window.links.documents.size(), 1u);
    // The folder holds exactly three files: the two earlier ones and report "(1)".
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3);
}

TEST(HtmlReport, AScriptInASubjectShowsAsTextInABrowser) {
    // `command -v` exits with 0 only when chromium is found on the PATH.
    const char* browser = std::system("command -v chromium >/dev/null 2>&1") == 0 ? "chromium" : nullptr;
    if (browser == nullptr) GTEST_SKIP() << "chromium is not installed: the report is not opened in a browser";
    ST_WINDOW window;
    ASSERT_TRUE(ListReportFolder(window));
    const std::string folder = ReportFolder("browser-report");
    window.frame->ListView().SetReportFolderPicker([&](wxWindow*) { return folder; });
    SendReportCommand(window.frame->ListView());
    ASSERT_EQ(window.links.documents.size(), 1u);
    // The file URL is built from the path of the report the window opened.
    const std::string page = "file://" + window.links.documents.front();
    // A fresh, empty profile folder is used each run, so no earlier browser state affects the
    // page.
    const std::string profile = ReportFolder("browser-profile");
    // The flags keep the browser headless and off the network; the window size sets the
    // screenshot's size.
    const std::string options = std::string(browser) +
                                " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                                "--disable-background-networking --disable-component-update --disable-sync "
                                "--user-data-dir=" + profile + " --window-size=1100,420";
    // The page as the browser built it after running what it would run.
    const std::string dom = folder + "/dom.html";
    // --dump-dom prints the DOM as it stands after the page's scripts would have run; the exit
    // code must be 0.
    ASSERT_EQ(std::system((options + " --dump-dom '" + page + "' >'" + dom + "' 2>/dev/null").c_str()), 0);
    const std::string built = ReadAll(dom);
    // When the browser writes text back out, it escapes <, > and & but not ' and ", so this string
    // differs from the escapes in the file.
    EXPECT_NE(built.find("&lt;script&gt;document.title='hijacked'&lt;/script&gt; &amp; \"more\""), std::string::npos)
        << built;
    // There is no script element anywhere, and the title was not changed.
    EXPECT_EQ(built.find("<script"), std::string::npos);
    EXPECT_EQ(built.find("<title>hijacked"), std::string::npos);
    // Finding the letter intact means the page was decoded as UTF-8, which the byte order mark
    // announces.
    EXPECT_NE(built.find("Zoë"), std::string::npos) << "read as UTF-8";
    const std::string shot = OutputFolder() + "/report-in-browser.png";
    // The old screenshot is removed, so the size check applies to this run's file.
    std::filesystem::remove(shot);
    ASSERT_EQ(std::system((options + " --screenshot='" + shot + "' '" + page + "' >/dev/null 2>&1").c_str()), 0);
    // More than 1000 bytes is taken as a real picture, not an empty file.
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

TEST(HistoryCombo, KeepsTenEntriesCompletesTypingAndStoresItsHistory) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "History", wxPoint(0, 0), wxSize(340, 110));
    auto* panel = new wxPanel(frame);
    auto* combo = new app::CHistoryCombo(panel, wxID_ANY);
    combo->SetSize(10, 10, 300, -1);
    frame->Show();
    Settle();
    // Each add returns 0, the top index. Twelve adds leave ten entries, newest first: entry 12 at
    // index 0, entry 3 at index 9; entries 1 and 2 are dropped.
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(combo->AddToHistory("entry " + std::to_string(i)), 0);
    EXPECT_EQ(combo->GetCount(), 10u);
    EXPECT_EQ(combo->GetString(0), "entry 12");
    EXPECT_EQ(combo->GetString(9), "entry 3");
    // The padded text is trimmed and matches "entry 5" despite the different case: the count stays
    // 10, and the entry moves to the top in the new case, selected and shown.
    combo->AddToHistory(" Entry 5 ");
    EXPECT_EQ(combo->GetCount(), 10u);
    EXPECT_EQ(combo->GetString(0), "Entry 5");
    EXPECT_EQ(combo->GetSelection(), 0);
    EXPECT_EQ(combo->GetValue(), "Entry 5");
    // This add drops the oldest entry again and gives the completion tests their target.
    combo->AddToHistory("Reports march");

    // Typing the start of an entry completes it and selects the completed part; Backspace
    // stops the completion for that key.
    combo->ChangeValue(wxString());
    combo->SetFocus();
    Settle();
    wxUIActionSimulator keys;
    // Types one character, then waits until the value is the whole entry with the selection
    // running from the typed length to 13, the length of "Reports march".
    auto completedAfter = [&](int key, long typed) {
        keys.Char(key);
        return RunUntil(
            [&] {
                long from = 0, to = 0;
                combo->GetSelection(&from, &to);
                return combo->GetValue() == "Reports march" && from == typed && to == 13;
            },
            std::chrono::seconds(10));
    };
    // A lower-case 'r' completes to the entry in its stored case, with characters 1 to 13
    // selected.
    EXPECT_TRUE(completedAfter('r', 1));
    EXPECT_TRUE(completedAfter('e', 2)) << "the typed letter replaced the completed part";
    EXPECT_TRUE(completedAfter('p', 3));
    Screenshot(*frame, "history-completed");
    // Backspace removes the selected completed part and leaves "Rep"; the Settle afterwards checks
    // that no completion appears later.
    keys.Char(WXK_BACK);
    ASSERT_TRUE(RunUntil([&] { return combo->GetValue() == "Rep"; }, std::chrono::seconds(10)))
        << combo->GetValue().utf8_string();
    Settle();
    EXPECT_EQ(combo->GetValue(), "Rep") << "no completion after Backspace";
    // Typing again after Backspace completes again, with the selection now starting at 4.
    EXPECT_TRUE(completedAfter('o', 4));

    // Storing adds the edit text; loading gives back the entries, their order and the text.
    combo->ChangeValue("typed last");
    std::stringstream stream;
    ASSERT_TRUE(combo->StoreHistory(stream));
    auto* copy = new app::CHistoryCombo(panel, wxID_ANY);
    copy->SetSize(10, 55, 300, -1);
    // A second combo on the same panel loads the stream the first one wrote.
    ASSERT_TRUE(copy->LoadHistory(stream));
    ASSERT_EQ(copy->GetCount(), combo->GetCount());
    for (unsigned i = 0; i < combo->GetCount(); ++i) EXPECT_EQ(copy->GetString(i), combo->GetString(i));
    // The stored edit text comes back as entry 0, as the value and as the selection.
    EXPECT_EQ(copy->GetString(0), "typed last");
    EXPECT_EQ(copy->GetValue(), "typed last");
    EXPECT_EQ(copy->GetSelection(), 0);
    Screenshot(*frame, "history-stored-and-loaded");
    // The first 5 bytes alone do not load: the load fails and leaves the combo empty rather than
    // partly filled.
    std::stringstream cut(stream.str().substr(0, 5));
    EXPECT_FALSE(copy->LoadHistory(cut));
    EXPECT_EQ(copy->GetCount(), 0u);
    // Destroy, then Settle, so the frame is deleted before the next test starts.
    frame->Destroy();
    Settle();
}

TEST(SettingsDialog, OkWritesTheFiveEntriesAndCancelWritesNothing) {
    const std::string dir = ReportFolder("settings");
    const std::string path = dir + "/viewer.conf";
    // A local config file in a fresh folder, so the test reads and writes only this file.
    wxFileConfig config(wxString(), wxString(), wxString::FromUTF8(path), wxString(), wxCONFIG_USE_LOCAL_FILE);
    // Written before the window is created, so the flags start as {false, true, false, false,
    // false}.
    config.Write("/COrbitexAdvanceSettingDlg2/Check2", 1L);   // read once when the window starts
    ST_WINDOW window(&config);
    EXPECT_EQ(window.frame->SettingsFlags().check, (std::array<bool, 5>{false, true, false, false, false}));

    const std::vector<std::string> texts = {"Ask for EDB database version", "Show all type of items in folder",
                                            "Show all messages in folder without checking the content existence",
                                            "Consider all Pages of database as badly corrupted",
                                            "Get \"From\" field from message table"};
    std::vector<bool> shownChecks;
    // The callback is set up before OnAdvanceSettings, which blocks in the modal loop.
    WhenShown<app::CSettingsDialog>([&](app::CSettingsDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Settings");
        EXPECT_EQ(dialog.GroupBox()->GetLabel(), "Advance Scan  mode setting");
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(dialog.CheckBox(i)->GetLabel().utf8_string(), texts[i]);
            // Each checkbox is at least as wide as it needs to be, so no label is cut.
            EXPECT_GE(dialog.CheckBox(i)->GetSize().x, dialog.CheckBox(i)->GetBestSize().x) << texts[i];
            shownChecks.push_back(dialog.CheckBox(i)->GetValue());
        }
        // The third checkbox lies inside the group box.
        EXPECT_TRUE(dialog.GroupBox()->GetRect().Contains(dialog.CheckBox(2)->GetRect()));
        dialog.CheckBox(0)->SetValue(true);   // 1052
        dialog.CheckBox(1)->SetValue(false);
        dialog.CheckBox(4)->SetValue(true);   // 1087
        Screenshot(dialog, "settings-dialog");
        Press(dialog, wxID_OK);
    });
    // Returns after the callback has pressed OK and the dialog has closed.
    window.frame->OnAdvanceSettings();
    EXPECT_EQ(shownChecks, (std::vector<bool>{false, true, false, false, false}));
    // The file is read again from disk. Each entry's section and key both carry the checkbox's
    // 1-based number; boxes 1 and 5 are ticked, so they read 1 and the rest 0. The default of -1
    // shows a missing entry.
    wxFileConfig reread(wxString(), wxString(), wxString::FromUTF8(path), wxString(), wxCONFIG_USE_LOCAL_FILE);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(reread.ReadLong(wxString::Format("/COrbitexAdvanceSettingDlg%d/Check%d", i, i), -1), i == 1 || i == 5)
            << i;
    // The window's flags in memory match what was written.
    EXPECT_EQ(window.frame->SettingsFlags().check, (std::array<bool, 5>{true, false, false, false, true}));

    // The second opening shows the saved ticks; ticking box 3 and then cancelling must change
    // neither the file nor the flags.
    WhenShown<app::CSettingsDialog>([&](app::CSettingsDialog& dialog) {
        EXPECT_TRUE(dialog.CheckBox(0)->GetValue());
        EXPECT_TRUE(dialog.CheckBox(4)->GetValue());
        dialog.CheckBox(2)->SetValue(true);
        Press(dialog, wxID_CANCEL);
    });
    window.frame->OnAdvanceSettings();
    wxFileConfig after(wxString(), wxString(), wxString::FromUTF8(path), wxString(), wxCONFIG_USE_LOCAL_FILE);
    EXPECT_EQ(after.ReadLong("/COrbitexAdvanceSettingDlg3/Check3", -1), 0);
    EXPECT_FALSE(window.frame->SettingsFlags().check[2]);
}

TEST(SettingsDialog, AdvanceSettingsSetsTheModeOfTheNextScanOnOkOnly) {
    ST_WINDOW window;
    // Three rounds: ticked and cancelled leaves the mode off, ticked and OK turns it on, unticked
    // and OK turns it off again.
    for (const auto& [tick, button, mode] : std::vector<std::tuple<bool, int, bool>>{
             {true, wxID_CANCEL, false}, {true, wxID_OK, true}, {false, wxID_OK, false}}) {
        bool startedClear = false;
        // tick and button are copied into the lambda because structured bindings cannot be
        // captured by a lambda before C++20.
        WhenShown<app::CAdvanceScanDialog>([&, tick = tick, button = button](app::CAdvanceScanDialog& dialog) {
            EXPECT_EQ(dialog.GetTitle(), "Advance Settings");
            EXPECT_EQ(dialog.CheckBox()->GetLabel(), "Enable Advance Scan");
            EXPECT_GE(dialog.CheckBox()->GetSize().x, dialog.CheckBox()->GetBestSize().x);
            startedClear = !dialog.CheckBox()->GetValue();
            dialog.CheckBox()->SetValue(tick);
            if (button == wxID_OK && tick) Screenshot(dialog, "advance-settings-dialog");
            Press(dialog, button);
        });
        window.frame->OnAdvanceMode();
        // The box opens unticked in every round, even after the second round turned the mode on.
        EXPECT_TRUE(startedClear);
        EXPECT_EQ(window.Driver().AdvancedMode(), mode) << tick << " " << button;
    }
}

TEST(HelpFile, TheHandlersOpenTheFileBesideTheProgramOrSayItIsMissing) {
    // The working folder becomes an empty folder so the help file is not found there; the old
    // folder is restored after the window in the inner scope is destroyed.
    const std::filesystem::path before = std::filesystem::current_path();
    const std::string dir = ReportFolder("help");
    std::filesystem::current_path(dir);
    {
        ST_WINDOW window;
        // The topic handler returns 1 even when the file is missing.
        EXPECT_EQ(window.frame->OnShowHelpTopic(12), 1);
        window.frame->OnAppHelp();
        // One message for each handler: the topic handler's text has a trailing space, and the app
        // help's text has none.
        EXPECT_EQ(window.prompt.texts,
                  (std::vector<std::string>{"Brightmarsh for Outlook.chm file not exist, please reinstall software ",
                                            "Brightmarsh for Outlook.chm file not exist, please reinstall software"}));
        // Once the file exists in the working folder, both handlers succeed.
        std::ofstream(dir + "/Brightmarsh for Outlook.chm") << "help";
        window.frame->OnShowHelpTopic(12);
        window.frame->OnAppHelp();
        // The topic's id reaches the browser as an anchor of the user guide; the file opens as it is.
        EXPECT_EQ(window.links.urls, std::vector<std::string>{"https://www.example.com/pst-viewer/user-guide.html#topic-12"});
        EXPECT_EQ(window.links.documents, std::vector<std::string>{dir + "/Brightmarsh for Outlook.chm"});
        // No further message is shown once the file exists.
        EXPECT_EQ(window.prompt.texts.size(), 2u);
    }
    std::filesystem::current_path(before);
}

// Every text of the wizard and of the About box is whole at the desktop sizes a user has:
// no control smaller than it needs, no hint cut short, no two controls on top of each other,
// and the About box wide enough for its caption. The pictures show it; where a window manager
// runs (the test command runs this test once more under one), with the frames and title bars
// it draws.
TEST(Wizard, AndTheAboutBoxAreLegibleAtEveryDesktopSize) {
    // When the variable is set, a window manager must be running, so a run that expects one fails
    // without it.
    if (std::getenv("OV_EXPECT_WINDOW_MANAGER") != nullptr) {
        ASSERT_NE(WindowManagerName(), "");
    }
    ST_WINDOW window;
    // A window manager places the window once it maps it; sizes are given after that.
    ASSERT_TRUE(RunUntil([&] { return Viewable(*window.frame); }, std::chrono::seconds(10)));
    app::CWizardPanel& wizard = window.frame->Wizard();
    // At widths of 1024 and more, both hints must appear whole as the label of one shown control.
    const std::vector<std::string> hints{texts::kStandardHint, texts::kAdvancedHint};
    // Four sizes, from large to small; at 700x500 the sizes and overlaps are checked, but not the
    // hint texts.
    for (const wxSize& desktop : {wxSize(1600, 1000), wxSize(1366, 768), wxSize(1024, 700), wxSize(700, 500)}) {
        const std::string name = std::to_string(desktop.x) + "x" + std::to_string(desktop.y);
        SCOPED_TRACE(name);
        // A window manager gives the window its new size a little later, and can make it a few
        // pixels larger when it answers before the program knows the size of its frame.
        const wxSize before = wizard.GetSize();
        window.frame->SetSize(desktop);
        EXPECT_TRUE(RunUntil([&] { return wizard.GetSize() != before && LaidOut(wizard); }, std::chrono::seconds(10)));
        Settle();
        // A tolerance of 32 pixels allows for the frame a window manager adds.
        EXPECT_NEAR(window.frame->GetSize().x, desktop.x, 32);
        EXPECT_NEAR(window.frame->GetSize().y, desktop.y, 32);
        std::vector<wxRect> placed;
        std::vector<std::string> shownTexts;
        for (wxWindow* child : wizard.GetChildren()) {
            if (!child->IsShown()) continue;
            const wxRect rect = child->GetRect();
            const wxSize best = child->GetBestSize();
            std::string label = child->GetLabel().utf8_string();
            // Text controls are not held to their best size; every other shown control is.
            if (dynamic_cast<wxTextCtrl*>(child) == nullptr) {
                EXPECT_GE(rect.width, best.x) << label;
                EXPECT_GE(rect.height, best.y) << label;
            }
            // Each shown control lies inside the client area and overlaps no control checked
            // before it.
            EXPECT_TRUE(wxRect(wizard.GetClientSize()).Contains(rect)) << label;
            for (const wxRect& other : placed) EXPECT_FALSE(other.Intersects(rect)) << label;
            placed.push_back(rect);
            // A wrapped hint's lines make up its whole text.
            std::replace(label.begin(), label.end(), '\n', ' ');
            shownTexts.push_back(label);
        }
        if (desktop.x >= 1024) {
            for (const std::string& hint : hints)
                EXPECT_NE(std::find(shownTexts.begin(), shownTexts.end(), hint), shownTexts.end()) << hint;
        }
        ScreenshotWithFrame(*window.frame, "wizard-" + name);

        // The About box, opened from the Help menu once the command has returned.
        wxSize about;
        int captionWidth = 0;
        WhenShown<app::CAboutDialog>([&](app::CAboutDialog& dialog) {
            about = dialog.GetSize();
            wxClientDC dc(&dialog);
            // The caption is measured in the bold form of the dialog's font, and the box must be
            // at least 100 pixels wider than that.
            dc.SetFont(dialog.GetFont().Bold());
            captionWidth = dc.GetTextExtent(dialog.GetTitle()).x;
            EXPECT_EQ(dialog.GetTitle().utf8_string(), texts::kAboutCaption);
            ScreenshotWithFrame(dialog, "about-box-" + name);
            dialog.EndModal(wxID_OK);
        });
        // The About command is sent as a menu event; the dialog it shows is closed by the callback
        // above.
        wxCommandEvent command(wxEVT_MENU, wxID_ABOUT);
        window.frame->ProcessWindowEvent(command);
        // The wait allows up to 30 seconds, covering a dialog that opens only after the command
        // has returned.
        EXPECT_TRUE(RunUntil([&] { return about.x > 0; }, std::chrono::seconds(30)));
        EXPECT_GE(about.x, captionWidth + 100);
    }

    // Tab visits the controls in the order they stand: path, Browse, the modes, Next.
    std::vector<wxWindow*> order;
    // Tab order follows the order of the children, so the focusable children in that order must be
    // exactly these five controls.
    for (wxWindow* child : wizard.GetChildren())
        if (child->CanAcceptFocus()) order.push_back(child);
    EXPECT_EQ(order, (std::vector<wxWindow*>{wizard.PathEdit(), wizard.BrowseButton(), wizard.StandardRadio(),
                                             wizard.AdvancedRadio(), wizard.NextButton()}));
}
