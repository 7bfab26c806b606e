// The window as a screen reader sees it, through the desktop's accessibility bus: folders by
// name, rows by their cells, bodies and contact cards by their text, and a bus that keeps
// answering while a message box is open. A probe process (ovatspiprobe, beside the tests)
// asks the bus, as a screen reader would, while the window answers from its event loop.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "app/core/Texts.h"
#include "app/gui/CardGridCtrl.h"
#include "app/gui/Controls.h"
#include "app/gui/ItemGridCtrl.h"
#include "app/gui/ListView.h"
#include "app/gui/PreviewBody.h"
#include "app/gui/PreviewView.h"
#include "app/gui/WizardPanel.h"
#include "app/gui/WxPrompt.h"
#include "gui_support.h"
#include "shell_stores.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include "app/gui/FolderView.h"
#include "app/gui/RichText.h"

using namespace guitest;

namespace {

// The probe process, with its commands and answers; see atspi_probe.cpp.
class CProbe {
public:
    CProbe() {
        const std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ovatspiprobe").string();
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr || !std::filesystem::exists(path)) return;
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        const std::string pid = std::to_string(::getpid());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(path.c_str(), path.c_str(), pid.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~CProbe() {
        if (m_in >= 0) ::close(m_in);
        if (m_out >= 0) ::close(m_out);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }

    // Sends the commands at once and returns their answers, the window's events handled
    // meanwhile (the bus reaches the window through them).
    std::vector<std::string> Run(const std::vector<std::string>& commands, std::chrono::seconds limit = std::chrono::seconds(90)) {
        std::string script;
        for (const std::string& command : commands) script += command + "\n";
        if (::write(m_in, script.data(), script.size()) != ssize_t(script.size())) return {};
        std::vector<std::string> answers;
        RunUntil(
            [&] {
                char buffer[4096];
                for (ssize_t got; (got = ::read(m_out, buffer, sizeof buffer)) > 0;) m_pending.append(buffer, size_t(got));
                for (size_t end; (end = m_pending.find('\n')) != std::string::npos; m_pending.erase(0, end + 1))
                    answers.push_back(m_pending.substr(0, end));
                return answers.size() >= commands.size();
            },
            limit);
        return answers;
    }
    // One command's answer; its value when it is "ok\t<value>".
    std::string Ask(const std::string& command) {
        const std::vector<std::string> answers = Run({command});
        return answers.empty() ? "error\tno answer" : answers.front();
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_pending;
};

std::string Value(const std::string& answer) { return answer.rfind("ok\t", 0) == 0 ? answer.substr(3) : std::string(); }

// Text as the probe writes it: line ends as "\n".
std::string OneLine(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c != '\r') out += c;
    }
    return out;
}

// One folder "Inbox": an unread mail of high importance to two people with two attachments,
// and a read mail of low importance without attachments.
std::string WriteHeaderStore(const std::string& name) {
    using namespace pstbuild;
    constexpr uint32_t kInbox = 0x8042;
    CPstBuilder b({EVariant::Unicode, ECrypt::Permute});
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(kInbox, NID_ROOT_FOLDER, "Inbox", "IPF.Note", 2);
    auto attachment = [](uint32_t index, const std::string& file) {
        return ST_SUBNODE{(index << 5) | 0x05,
                          PcData({BinaryProp(0x3701, std::vector<uint8_t>{'x'}), UnicodeProp(0x3001, file),
                                  UnicodeProp(0x3707, file)})};
    };
    b.AddMessage(0x200024, kInbox,
                 {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "Quarterly report"), UnicodeProp(0x0C1A, "Ann Lee"),
                  UnicodeProp(0x0E04, "Bo Chan; Cy Dee"), Int32Prop(0x0017, 2), Int32Prop(0x0E07, 0x10),
                  UnicodeProp(0x1000, "see the files")},
                 {attachment(1, "figures.xlsx"), attachment(2, "notes.txt")});
    b.AddMessage(0x200044, kInbox,
                 {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "Lunch"), UnicodeProp(0x0C1A, "Bo Chan"),
                  Int32Prop(0x0017, 0), Int32Prop(0x0E07, 0x01), UnicodeProp(0x1000, "at noon")});
    return testsupport::WriteScratchFile(name, b.Build());
}

#define OV_REQUIRE_PROBE(probe)                                                                                       \
    do {                                                                                                              \
        if (!(probe).Started())                                                                                       \
            GTEST_SKIP() << "no accessibility bus (DBUS_SESSION_BUS_ADDRESS unset) or no ovatspiprobe; skipped";      \
    } while (0)

// Opens the folders of a path in the folder tree and selects the last, as a screen reader
// does: the tree's rows are expanded through their action, the folder selected in the tree.
void ChooseFolder(CProbe& probe, const std::vector<std::string>& path) {
    for (size_t i = 0; i < path.size(); ++i) {
        const std::vector<std::string> answers =
            probe.Run({"find\ttree table\t*", "find\tin\ttable cell\t" + path[i] + "\t20", "states"});
        ASSERT_EQ(answers.size(), 3u);
        ASSERT_EQ(answers[1], "ok") << path[i];
        const bool last = i + 1 == path.size();
        if (last) {
            ASSERT_EQ(probe.Ask("select"), "ok") << path[i];
        } else if (Value(answers[2]).find("expanded") == std::string::npos) {
            ASSERT_EQ(probe.Ask("action\texpand or contract"), "ok") << path[i];
        }
    }
}

} // namespace

TEST(Accessibility, AScreenReaderChoosesAFolderReadsItsRowsAndAMailBody) {
    OV_REQUIRE_CORPUS();
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    ST_WINDOW window;
    window.ScanStore(testsupport::CorpusFile("enron.pst"));
    ChooseFolder(probe, {"lokay-m", "MLOKAY (Non-Privileged)", "Personal"});
    ASSERT_TRUE(RunUntil([&] { return window.frame->PreviewView().CaptionText().rfind("Personal (", 0) == 0 && window.Idle(); }));
    app::CItemGridCtrl& grid = window.frame->ListView().GridCtrl();
    ASSERT_GT(grid.GetItemCount(), 2);

    // Its rows are read with their subjects: a row is chosen by its subject (one that a line
    // of the probe's script can carry) and its body read.
    std::string subject;
    for (size_t row = 2; row < grid.Rows().Count() && subject.empty(); ++row) {
        const std::string& at = grid.Rows().Row(row).cells[ov::GRID_COL_SUBJECT].text;
        if (!at.empty() && at.find_first_of("\t\r\n*") == std::string::npos) subject = at;
    }
    ASSERT_FALSE(subject.empty());
    app::CPreviewBody& body = window.frame->PreviewView().Body();
    const unsigned shown = body.TextsShown();
    EXPECT_EQ(probe.Run({"find\ttable\t*", "find\tin\ttable cell\t" + subject, "select"}),
              std::vector<std::string>(3, "ok"));
    ASSERT_TRUE(RunUntil([&] { return body.TextsShown() > shown && window.Idle(); }, std::chrono::seconds(30)));
    EXPECT_EQ(window.frame->PreviewView().Subject(), subject);
    const std::string text = body.Text();
    ASSERT_GT(text.size(), 20u);
    // Found by a piece of one of its lines.
    std::string piece;
    for (size_t start = 0; start < text.size() && piece.size() < 10;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        piece = text.substr(start, std::min<size_t>(end - start, 30));
        if (piece.find('\t') != std::string::npos) piece.clear();
        start = end + 1;
    }
    ASSERT_GE(piece.size(), 10u) << text;
    const std::vector<std::string> read = probe.Run({"findtext\ttext\t" + piece, "text"});
    ASSERT_EQ(read.size(), 2u) << testing::PrintToString(read);
    EXPECT_EQ(read[0], "ok");
    EXPECT_EQ(Value(read[1]), OneLine(text));
    Screenshot(*window.frame, "accessibility-enron-personal");
}

TEST(Accessibility, AnRtfBodyAndAContactCardAreReadWithTheirText) {
    OV_REQUIRE_CORPUS();
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    {
        ST_WINDOW window;
        window.ScanStore(testsupport::CorpusFile("tika_testPST_variousBodyTypes.pst"));
        ChooseFolder(probe, {"Inbox", "tmp"});
        ASSERT_TRUE(RunUntil([&] { return window.frame->PreviewView().CaptionText() == "tmp (4 )" && window.Idle(); }));
        // The fourth row's body is RTF: chosen by its row, read with its text.
        app::CPreviewBody& body = window.frame->PreviewView().Body();
        const unsigned shown = body.TextsShown();
        EXPECT_EQ(probe.Run({"find\ttable\t*", "cell\t3\t4", "select"}), std::vector<std::string>(3, "ok"));
        ASSERT_TRUE(RunUntil([&] { return body.TextsShown() > shown && window.Idle(); }, std::chrono::seconds(30)));
        ASSERT_FALSE(body.ShowsPage());
        const std::string text = body.Text();
        ASSERT_EQ(text.rfind("From: Allison", 0), 0u) << text;
        const std::vector<std::string> read = probe.Run({"findtext\ttext\tFrom: Allison", "text"});
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(Value(read[1]), OneLine(text));
        Screenshot(*window.frame, "accessibility-tika-rtf");
    }
    {
        ST_WINDOW window;
        window.ScanStore(testsupport::CorpusFile("hughbe_hughbe_Outlook.pst"));
        ChooseFolder(probe, {"Contacts"});
        ASSERT_TRUE(RunUntil([&] { return window.frame->PreviewView().CaptionText() == "Contacts (2 )" && window.Idle(); }));
        app::CCardGridCtrl& cards = window.frame->ListView().CardCtrl();
        cards.SetFocus();   // the first card is selected when the cards get the keyboard
        Settle();
        ASSERT_TRUE(cards.SelectedCard());
        const std::string card = *cards.Card(0, 0);
        const std::string title = app::CardTitle(card);
        ASSERT_FALSE(title.empty());
        std::string expected = card;
        expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
        const std::vector<std::string> read = probe.Run({"find\tscroll pane\t" + title, "description"});
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0], "ok");
        EXPECT_EQ(Value(read[1]), OneLine(expected));
        Screenshot(*window.frame, "accessibility-contact-card");
    }
}

TEST(Accessibility, TheBusAnswersWhileTheWizardsMessageBoxIsOpen) {
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    app::CMessageBoxPrompt boxes;
    ST_WINDOW window(nullptr, &boxes);
    // Should the probe not close the box, it is closed here, so that the test ends.
    wxTimer safety;
    safety.Bind(wxEVT_TIMER, [](wxTimerEvent&) { CloseNativeDialogs(); });
    safety.Start(60000);
    window.frame->Wizard().SetPathText(std::string());
    // Next is pressed through the bus; its answer comes at once, and while the box asks for
    // a path the bus still answers: the box is found, read and closed through it.
    const std::vector<std::string> answers =
        probe.Run({"find\tpush button\tNext", "action\tclick", "find\talert\t*\t20",
                   "find\tin\tlabel\t" + std::string(app::texts::kSelectPstFile), "ping", "find\talert\t*",
                   "find\tin\tpush button\t*", "action\tclick"});
    ASSERT_EQ(answers.size(), 8u);
    for (size_t i = 0; i < answers.size(); ++i) {
        if (i != 4) {
            EXPECT_EQ(answers[i], "ok") << i;
        }
    }
    EXPECT_EQ(answers[4].rfind("ok\t", 0), 0u) << answers[4];
    EXPECT_LT(std::atoi(Value(answers[4]).c_str()), 2000);
    EXPECT_TRUE(RunUntil([&] { return window.Driver().Step() == 0 && window.frame->Wizard().IsShown(); }));
}

// The focused object as the probe tells it: its role, name and states.
struct ST_FOCUS {
    std::string role, name, states;
    bool Shows() const {
        const std::string padded = " " + states + " ";
        return padded.find(" showing ") != std::string::npos && padded.find(" visible ") != std::string::npos;
    }
};

ST_FOCUS Focused(CProbe& probe) {
    const std::string answer = Value(probe.Ask("focus"));
    ST_FOCUS focus;
    const size_t first = answer.find('\t'), second = answer.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos) return focus;
    focus.role = answer.substr(0, first);
    focus.name = answer.substr(first + 1, second - first - 1);
    focus.states = answer.substr(second + 1);
    return focus;
}

TEST(Accessibility, FocusStaysWhereWorkGoesOnAndTabStopsOnlyAtShownNamedControls) {
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    ST_WINDOW window;
    // At start: the path, named by its step's label; the modes by their own words.
    ST_FOCUS focus = Focused(probe);
    EXPECT_EQ(focus.role, "text");
    EXPECT_EQ(focus.name, app::texts::kWizardFileLabel);
    EXPECT_TRUE(focus.Shows()) << focus.states;
    EXPECT_EQ(probe.Run({"find\tradio button\tStandard", "find\tradio button\tAdvanced"}),
              std::vector<std::string>(2, "ok"));
    Screenshot(*window.frame, "focus-at-start");

    // After a scan: the folder tree, with its columns named although it shows no header.
    window.ScanStore(shelltest::WriteShellStore("gui-focus.pst", 20));
    focus = Focused(probe);
    EXPECT_EQ(focus.role, "tree table");
    EXPECT_EQ(focus.name, "Folder List");
    EXPECT_EQ(probe.Run({"header\t0", "header\t1"}), (std::vector<std::string>{"ok\tCheck", "ok\tFolder List"}));
    // The item list's picture columns are named for what they show.
    EXPECT_EQ(probe.Run({"find\ttable\tItem List", "header\t0", "header\t1", "header\t2", "header\t3"}),
              (std::vector<std::string>{"ok", "ok\tImportance", "ok\tRead", "ok\tAttachment", "ok\tFrom"}));
    Screenshot(*window.frame, "focus-after-scan");

    // Tab from the tree stops only at shown, named controls, and comes back to the tree.
    wxUIActionSimulator keys;
    std::vector<std::string> stops;
    for (int i = 0; i < 12; ++i) {
        wxWindow* before = wxWindow::FindFocus();
        keys.Char(WXK_TAB);
        ASSERT_TRUE(RunUntil([&] { return wxWindow::FindFocus() != before; }, std::chrono::seconds(10))) << i;
        Settle();
        focus = Focused(probe);
        // A page's focus is told by the web view's own process, which the probe does not
        // follow, and the toolkit's view inside the web view is none of our windows: the page
        // stands for itself here, shown and named on our side.
        wxWebView* web = window.frame->PreviewView().Body().WebView();
        if (focus.role.empty() && wxWindow::FindFocus() == nullptr) {
            EXPECT_TRUE(web->IsShownOnScreen());
            EXPECT_EQ(probe.Ask("find\tscroll pane\tPreview"), "ok");
            stops.push_back("page Preview");
            continue;
        }
        EXPECT_TRUE(focus.Shows()) << focus.role << " " << focus.name << ": " << focus.states;
        EXPECT_FALSE(focus.name.empty()) << focus.role;
        if (focus.name == "Folder List") break;
        stops.push_back(focus.role + " " + focus.name);
    }
    EXPECT_EQ(focus.name, "Folder List") << testing::PrintToString(stops);
    EXPECT_NE(std::find(stops.begin(), stops.end(), "table Item List"), stops.end()) << testing::PrintToString(stops);
    // The list and the page; the page may hand Tab back to the list once before it passes on.
    EXPECT_LE(stops.size(), 4u) << testing::PrintToString(stops);

    // File > Back: the path again.
    wxCommandEvent back(wxEVT_MENU, app::CMainFrame::ID_WIZARD_BACK);
    window.frame->ProcessWindowEvent(back);
    ASSERT_TRUE(RunUntil([&] { return window.frame->Wizard().IsShown(); }, std::chrono::seconds(10)));
    Settle();
    focus = Focused(probe);
    EXPECT_EQ(focus.role, "text");
    EXPECT_EQ(focus.name, app::texts::kWizardFileLabel);
    Screenshot(*window.frame, "focus-after-back");
}

TEST(Accessibility, ATitleTipIsNamedByItsText) {
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    ST_WINDOW window;
    ASSERT_TRUE(RunUntil([] { return wxWindow::FindFocus() != nullptr; }, std::chrono::seconds(10)));
    auto* tip = new app::CTitleTip(window.frame->Wizard().PathEdit());
    tip->ShowTip(wxRect(0, 0, 20, 10), "Jane Doe;12 Long Road", 0);
    ASSERT_TRUE(tip->IsShown());
    EXPECT_EQ(probe.Run({"find\twindow\tJane Doe*", "name"}), (std::vector<std::string>{"ok", "ok\tJane Doe\\n12 Long Road"}));
    Screenshot(*tip, "title-tip-named");
    tip->HideTip();
    tip->Destroy();
}

TEST(Accessibility, APageThatTheTextViewCoversIsNoLongerReadAsShown) {
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    ST_WINDOW window;
    window.ScanStore(shelltest::WriteShellStore("gui-hidden-page.pst", 20));
    app::CPreviewBody& body = window.frame->PreviewView().Body();
    ASSERT_TRUE(RunUntil([&] { return body.PagesLoaded() > 0 && body.ShowsPage(); }, std::chrono::seconds(20)));
    const std::vector<std::string> page = probe.Run({"find\tdocument web\tCompleted", "states"});
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0], "ok");
    EXPECT_NE(Value(page[1]).find("showing"), std::string::npos) << page[1];
    const unsigned pages = body.PagesLoaded();

    // A folder's listing puts the text view over the page: the web view tells it is hidden,
    // and the page is gone from what a screen reader reads; an empty page is not counted.
    window.ClickFolder(window.Folder("Top of Personal Folders/Alpha"));
    ASSERT_TRUE(RunUntil([&] { return window.frame->ListView().GridCtrl().GetItemCount() == 20 && window.Idle(); }));
    ASSERT_FALSE(body.ShowsPage());
    const std::vector<std::string> hidden =
        probe.Run({"find\tscroll pane\tPreview", "states", "find\tdocument web\tCompleted\t3", "find\ttext\tPreview", "states"});
    ASSERT_EQ(hidden.size(), 5u);
    EXPECT_EQ(Value(hidden[1]).find("showing"), std::string::npos) << hidden[1];
    EXPECT_EQ(Value(hidden[1]).find("visible"), std::string::npos) << hidden[1];
    EXPECT_EQ(hidden[2].rfind("error", 0), 0u) << "the covered page is still read";
    EXPECT_NE(Value(hidden[4]).find("showing"), std::string::npos) << hidden[4];
    EXPECT_EQ(body.PagesLoaded(), pages);
    Screenshot(*window.frame, "hidden-page-covered-by-text");
}

TEST(Accessibility, EnterOnAFolderListsItAndTheKeysGoOnInItsItems) {
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    ST_WINDOW window;
    window.ScanStore(shelltest::WriteShellStore("gui-enter.pst", 20));
    app::CListView& list = window.frame->ListView();
    wxUIActionSimulator keys;
    // The arrows list a folder and keep the keys in the tree for the next one (the scan left
    // the caret on the store's own item).
    for (const char* folder : {"Top of Personal Folders", "Alpha"}) {
        keys.Char(WXK_DOWN);
        ASSERT_TRUE(RunUntil([&] { return list.FolderHistory().back() == folder && window.Idle(); }, std::chrono::seconds(30)))
            << folder << ": " << list.FolderHistory().back();
    }
    Settle();
    EXPECT_EQ(Focused(probe).name, "Folder List");
    // Enter gives the listed folder's items the keys, without listing it again.
    const size_t listed = list.FolderHistory().size();
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == &list.GridCtrl(); }, std::chrono::seconds(10)));
    Settle();
    const ST_FOCUS focus = Focused(probe);
    EXPECT_EQ(focus.role + " " + focus.name, "table Item List");
    EXPECT_EQ(list.FolderHistory().size(), listed) << "listed once";
    Screenshot(*window.frame, "focus-enter-on-a-folder");
}

// A letter typed in the tree selects the folder it names through the tree's own selection,
// so that a screen reader reads it, and lists nothing.
TEST(Accessibility, ALetterTypedInTheTreeSelectsAFolderAScreenReaderReads) {
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    ST_WINDOW window;
    window.ScanStore(shelltest::WriteShellStore("gui-type-ahead.pst", 5));
    wxDataViewCtrl& tree = *window.frame->FolderView().TreeCtrl();
    ASSERT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == &tree && window.Idle(); }, std::chrono::seconds(10)));
    const size_t listed = window.frame->ListView().FolderHistory().size();
    wxUIActionSimulator keys;
    keys.Char('c');
    const wxDataViewItem charlie = app::CFolderView::ItemOf(window.Folder("Top of Personal Folders/Charlie"));
    ASSERT_TRUE(RunUntil([&] { return tree.GetSelection() == charlie; }, std::chrono::seconds(10)));
    Settle();
    const std::vector<std::string> answers =
        probe.Run({"find\ttree table\t*", "find\tin\ttable cell\tCharlie\t20", "states"});
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_EQ(answers[1], "ok");
    EXPECT_NE((" " + Value(answers[2]) + " ").find(" selected "), std::string::npos) << answers[2];
    EXPECT_EQ(window.frame->ListView().FolderHistory().size(), listed) << "nothing listed";
    Screenshot(*window.frame, "type-ahead-read");
}

TEST(Accessibility, ThePathHasTheKeysAgainOnceTheFileDialogCloses) {
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    ST_WINDOW window;
    window.frame->Wizard().NextButton()->SetFocus();
    Settle();
    // The probe takes in the window before the dialog comes and goes: the objects of a closed
    // dialog may linger a while without states, and a reader that first looks then reads them.
    ASSERT_EQ(probe.Ask("ping").rfind("ok", 0), 0u);
    // The dialog is answered with Cancel as soon as it is there.
    wxTimer cancel;
    cancel.Bind(wxEVT_TIMER, [](wxTimerEvent&) { CloseNativeDialogs(); });
    cancel.Start(200);
    window.frame->Wizard().OnBrowse();
    cancel.Stop();
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), window.frame->Wizard().PathEdit());
    const std::vector<std::string> path =
        probe.Run({"find\ttext\t" + std::string(app::texts::kWizardFileLabel), "states"});
    ASSERT_EQ(path.size(), 2u);
    EXPECT_NE((" " + Value(path[1]) + " ").find(" focused "), std::string::npos) << path[1];
    Screenshot(*window.frame, "focus-after-file-dialog");
}

TEST(Accessibility, TheHeaderTheAttachmentNamesAndThePictureCellsAreReadAsText) {
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    ST_WINDOW window;
    window.ScanStore(WriteHeaderStore("accessibility-header.pst"));
    ChooseFolder(probe, {"Inbox"});
    app::CPreviewView& preview = window.frame->PreviewView();
    ASSERT_TRUE(RunUntil([&] { return preview.CaptionText() == "Inbox (2 )" && window.Idle(); }));
    ASSERT_EQ(window.frame->ListView().GridCtrl().Rows().Row(0).cells[ov::GRID_COL_SUBJECT].text, "Quarterly report");

    // The picture cells say their state: importance, read state, attachment.
    struct ST_CELL {
        int row, column;
        std::string words;
    };
    for (const ST_CELL& cell : {ST_CELL{0, 0, "High importance"}, ST_CELL{0, 1, "Unread"}, ST_CELL{0, 2, "Has attachments"},
                                ST_CELL{1, 0, "Low importance"}, ST_CELL{1, 1, "Read"}}) {
        const std::vector<std::string> answers =
            probe.Run({"find\ttable\t*", "cell\t" + std::to_string(cell.row) + "\t" + std::to_string(cell.column),
                       "find\tin\ttable cell\t" + cell.words, "text"});
        ASSERT_EQ(answers.size(), 4u);
        EXPECT_EQ(answers[2], "ok") << cell.words;
        EXPECT_EQ(Value(answers[3]), cell.words);
    }

    // The mail chosen through the bus: its header is read line by line, To included.
    app::CPreviewBody& body = preview.Body();
    const unsigned shown = body.TextsShown();
    EXPECT_EQ(probe.Run({"find\ttable\t*", "find\tin\ttable cell\tQuarterly report", "select"}),
              std::vector<std::string>(3, "ok"));
    ASSERT_TRUE(RunUntil([&] { return body.TextsShown() > shown && window.Idle(); }, std::chrono::seconds(30)));
    for (const std::string& text : {std::string("Quarterly report"), std::string("Ann Lee"), std::string("To:"),
                                    std::string("Bo Chan; Cy Dee"), std::string("Attachments:")}) {
        const std::vector<std::string> read = probe.Run({"find\tlabel\t" + text, "text", "states"});
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[0], "ok") << text;
        EXPECT_EQ(Value(read[1]), text);
        EXPECT_NE(Value(read[2]).find("showing"), std::string::npos) << text;
    }

    // The attachment names are the items of a list, side by side on one line; the list says
    // how many it holds, and choosing one through the bus chooses it in the list.
    EXPECT_EQ(preview.AttachmentNames(), (std::vector<std::string>{"notes.txt", "figures.xlsx"}));
    EXPECT_EQ(preview.ListedAttachmentNames(), preview.AttachmentNames());
    EXPECT_EQ(probe.Run({"find\tlayered pane\tAttachments", "count"}), (std::vector<std::string>{"ok", "ok\t2"}));
    std::vector<std::vector<int>> places;
    for (const std::string& file : preview.AttachmentNames()) {
        const std::vector<std::string> read =
            probe.Run({"find\tlayered pane\tAttachments", "findtext\tin\ticon\t" + file, "text", "extents"});
        ASSERT_EQ(read.size(), 4u);
        EXPECT_EQ(read[1], "ok") << file;
        EXPECT_EQ(Value(read[2]), file);
        std::vector<int> place(4, 0);
        std::sscanf(Value(read[3]).c_str(), "%d %d %d %d", &place[0], &place[1], &place[2], &place[3]);
        places.push_back(place);
    }
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0][1], places[1][1]);
    EXPECT_GE(places[1][0], places[0][0] + places[0][2]);
    EXPECT_GT(places[0][2], 0);
    EXPECT_EQ(preview.ChosenAttachment(), -1);
    EXPECT_EQ(probe.Run({"find\tlayered pane\tAttachments", "findtext\tin\ticon\tfigures.xlsx", "select"}),
              std::vector<std::string>(3, "ok"));
    EXPECT_TRUE(RunUntil([&] { return preview.ChosenAttachment() == 1; }, std::chrono::seconds(10)));
    Screenshot(*window.frame, "accessibility-header-attachments");
}

// A screen reader reading every row of a long folder: the grid holds the accessible objects of
// the rows read last only, rows read again are read right, and the chosen row stays chosen.
TEST(Accessibility, ReadingEveryRowOfALongFolderHoldsTheObjectsOfTheLastRowsOnly) {
    CProbe probe;
    OV_REQUIRE_PROBE(probe);
    ST_WINDOW window;
    window.ScanStore(shelltest::WriteShellStore("accessibility-long.pst", 600));
    window.ClickFolder(window.Folder("Top of Personal Folders/Alpha"));
    app::CPreviewView& preview = window.frame->PreviewView();
    ASSERT_TRUE(RunUntil([&] { return preview.CaptionText() == "Alpha (600 )" && window.Idle(); }));
    app::CItemGridCtrl& grid = window.frame->ListView().GridCtrl();
    grid.SelectRow(3);
    ASSERT_TRUE(RunUntil([&] { return preview.Subject() == "alpha 3" && window.Idle(); }, std::chrono::seconds(10)));

    const std::vector<std::string> read = probe.Run({"find\ttable\t*", "rows\t0\t600"}, std::chrono::seconds(300));
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(read[1].rfind("ok\t", 0), 0u) << read[1];
    EXPECT_NE(read[1].find("alpha 599"), std::string::npos) << read[1];
    Settle();
    EXPECT_LE(grid.HeldReadRows(), 200u);
    EXPECT_EQ(grid.SelectedRow(), 3);
    EXPECT_EQ(preview.Subject(), "alpha 3");
    // Rows whose objects were let go are read again as they are.
    for (int row : {10, 300}) {
        const std::vector<std::string> again =
            probe.Run({"find\ttable\t*", "rows\t" + std::to_string(row) + "\t1"});
        ASSERT_EQ(again.size(), 2u);
        EXPECT_NE(again[1].find("|alpha " + std::to_string(row) + "|"), std::string::npos) << again[1];
        EXPECT_NE(again[1].find("/Unread|"), std::string::npos) << again[1];
    }
    Screenshot(*window.frame, "accessibility-long-folder-read");
}
