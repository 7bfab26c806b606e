// The real main window: start, wizard refusals, scans of the sample stores with their
// progress, Stop, the switch to advanced mode, folder choices, contact cards, the item
// header and closing at any time.
#include <algorithm>
#include <filesystem>

#include <wx/button.h>
#include <wx/splitter.h>
#include <wx/uiaction.h>

#include <fstream>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include "app/core/Texts.h"
#include "app/gui/AppStart.h"
#include "app/gui/CardGridCtrl.h"
#include "app/gui/ItemGridCtrl.h"
#include "app/gui/ListView.h"
#include "app/gui/PreviewView.h"
#include "app/gui/ProgressDialog.h"
#include "app/gui/FolderView.h"
#include "app/gui/WizardPanel.h"
#include "gui_support.h"
#include "shell_stores.h"
#include "testkit/TestSupport.h"

using namespace guitest;
namespace texts = app::texts;

namespace {

// Snapshot of the progress dialog taken inside a running scan.
struct ST_PROGRESS_SEEN {
    // Starts false and the bar at -1, so a snapshot that was never taken is told apart from one
    // taken with the dialog hidden or the bar at zero.
    bool shown = false;
    std::string caption, step;
    int bar = -1;
};

// Registers through window.During a callback that copies the progress dialog's visibility, title,
// step text and bar position into seen. The lambda holds window and seen by reference, so both
// must outlive the scan, but holds shot by value. An empty shot takes no screenshot.
void WatchProgress(ST_WINDOW& window, ST_PROGRESS_SEEN& seen, const std::string& shot) {
    window.During([&window, &seen, shot] {
        app::CProgressDialog& progress = window.frame->ProgressDialog();
        seen.shown = progress.IsShown();
        seen.caption = progress.GetTitle().utf8_string();
        seen.step = progress.StepText();
        seen.bar = progress.BarPosition();
        if (!shot.empty()) Screenshot(progress, shot);
    });
}

// The pixels of the preview's bottom band (in a picture of the preview) that are not the
// band's colour, outside the caption bar: remnants of the header.
int ForeignBandPixels(const std::string& picture) {
    // Returns -1 when the picture can't be loaded, which also fails a caller's comparison with 0.
    const wxImage shot(picture);
    EXPECT_TRUE(shot.IsOk()) << picture;
    if (!shot.IsOk()) return -1;
    const int cx = shot.GetWidth(), cy = shot.GetHeight();
    // The caption bar is skipped: it starts 10 pixels in, at the band's top row, and is 15 rows
    // high. It is 200 pixels narrower than the picture, clamped at 0. For an 800-pixel-wide
    // picture it covers x 10 to 609.
    const wxRect caption(10, cy - app::kPreviewBand, std::max(0, cx - 200), 15);
    int foreign = 0;
    // The band is the picture's last kPreviewBand rows. A picture shorter than that is checked in
    // full, because the start row is clamped at 0.
    for (int y = std::max(0, cy - app::kPreviewBand); y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            if (!caption.Contains(x, y) &&
                (shot.GetRed(x, y) != 191 || shot.GetGreen(x, y) != 219 || shot.GetBlue(x, y) != 255))
                ++foreign;
    return foreign;
}

} // namespace

TEST(Window, StartsWithTheWizardAndKeepsItsMinimumSize) {
    ST_WINDOW window;
    EXPECT_EQ(window.frame->GetTitle().utf8_string(), texts::kAppTitle);
    EXPECT_TRUE(window.frame->Wizard().IsShown());
    EXPECT_FALSE(window.frame->ProgressDialog().IsShown());
    Screenshot(*window.frame, "start-wizard");
    // 300 by 200 is below the frame's minimum, so the frame must hold its size at kMinWidth by
    // kMinHeight or more.
    window.frame->SetSize(300, 200);
    // Lets the resize events run before the size is read back.
    Settle();
    const wxSize size = window.frame->GetSize();
    EXPECT_GE(size.x, app::CMainFrame::kMinWidth);
    EXPECT_GE(size.y, app::CMainFrame::kMinHeight);
    Screenshot(*window.frame, "minimum-size");
    // F1, the logo and the About box's links open through the program's link opener.
    window.frame->OpenUserGuide();
    // links.urls records every URL the opener is given, in order, so both calls must appear, the
    // guide first.
    window.frame->OpenProductPage();
    EXPECT_EQ(window.links.urls, (std::vector<std::string>{texts::kUserGuide, texts::kProductPage}));
}

TEST(Window, TheWizardRefusesBadPathsWithItsTexts) {
    ST_WINDOW window;
    // The file has the store's extension, but its content is not a store, so it must be refused
    // like a path that doesn't exist.
    const std::string other = testsupport::WriteScratchFile("letter.Pst", {1});
    for (const auto& [path, refusal] : std::vector<std::pair<std::string, std::string>>{
             {"", texts::kSelectPstFile}, {other, texts::kInvalidPstPath}, {"/nowhere/x.pst", texts::kInvalidPstPath}}) {
        // Cleared for each path, so each path must raise exactly its own single refusal.
        window.prompt.texts.clear();
        window.PressNext(path);
        EXPECT_EQ(window.prompt.texts, std::vector<std::string>{refusal}) << path;
        // A refused path leaves the driver at step 0 and the wizard on screen.
        EXPECT_EQ(window.Driver().Step(), 0);
        EXPECT_TRUE(window.frame->Wizard().IsShown());
    }
    Screenshot(*window.frame, "wizard-refused");
}

TEST(Window, ScansEverySampleStoreWithItsProgress) {
    OV_REQUIRE_CORPUS();
    int scanned = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::CorpusDir())) {
        const std::string name = entry.path().filename().string();
        // Only regular files whose names contain ".pst" are scanned. The match is case-sensitive
        // and may fall anywhere in the name.
        if (!entry.is_regular_file() || name.find(".pst") == std::string::npos) continue;
        SCOPED_TRACE(name);
        ST_WINDOW window;
        ST_PROGRESS_SEEN seen;
        // Only the first store scanned saves a picture of its progress dialog.
        WatchProgress(window, seen, scanned == 0 ? "progress-" + name : std::string());
        window.ScanStore(testsupport::CorpusFile(name));
        ++scanned;
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.caption, texts::kScanningCaption);
        // Once ScanStore returns, the dialog is gone and the folder tree accepts input again.
        EXPECT_FALSE(window.frame->ProgressDialog().IsShown());
        EXPECT_TRUE(window.frame->FolderView().TreeCtrl()->IsEnabled());
        Screenshot(*window.frame, "scanned-" + name);
    }
    // Needs more than five stores, so a nearly empty corpus can't pass the test.
    EXPECT_GT(scanned, 5);
}

TEST(Window, StopWithItsConfirmationEndsAScan) {
    OV_REQUIRE_CORPUS();
    ST_WINDOW window;
    // The prompt's answers are used in order: the first OnStop is answered No and the second Yes.
    window.prompt.answers = {false, true};   // No first: the scan goes on; then Yes
    bool shownAfterNo = false;
    window.During([&] {
        window.frame->ProgressDialog().OnStop();
        // Checked between the two OnStop calls: after No, the dialog must still show and no stop
        // may be requested.
        shownAfterNo = window.frame->ProgressDialog().IsShown() && !window.Driver().IsStopRequested();
        Screenshot(window.frame->ProgressDialog(), "stop-asked");
        window.frame->ProgressDialog().OnStop();
    });
    window.ScanStore(testsupport::CorpusFile("enron.pst"), true);
    EXPECT_TRUE(shownAfterNo);
    // Each OnStop asks once, so exactly two confirmations appear.
    EXPECT_EQ(window.prompt.texts, (std::vector<std::string>{texts::kConfirmStop, texts::kConfirmStop}));
    EXPECT_FALSE(window.frame->ProgressDialog().IsShown());
    Screenshot(*window.frame, "stopped-scan");
}

TEST(Window, AStoreWithoutFoldersSwitchesToAdvancedMode) {
    ST_WINDOW window;
    // Scanning this store must raise the single switch-to-advanced message, and a folder path must
    // still resolve afterwards.
    window.ScanStore(shelltest::WriteShellStore("gui-damaged.pst", 10, true));
    EXPECT_EQ(window.prompt.texts, std::vector<std::string>{texts::kSwitchingToAdvanced});
    EXPECT_NE(window.Folder("Top of Personal Folders/Alpha"), 0u);
    Screenshot(*window.frame, "advanced-after-switch");
}

TEST(Window, TheNewestFolderChoiceWinsAndRowsSetTheItemHeader) {
    ST_WINDOW window;
    window.ScanStore(shelltest::WriteShellStore("gui-folders.pst", 400));
    const ov::HTREEITEM alpha = window.Folder("Top of Personal Folders/Alpha");
    const ov::HTREEITEM bravo = window.Folder("Top of Personal Folders/Bravo");
    const ov::HTREEITEM charlie = window.Folder("Top of Personal Folders/Charlie");
    ASSERT_NE(alpha, 0u);
    window.ClickFolder(alpha);
    window.ClickFolder(bravo);     // both wait for the first dispatch of Alpha's listing
    window.ClickFolder(charlie);
    // The caption is the folder name followed by its item count in parentheses, with a space
    // before the closing one. The test waits until Charlie's caption appears.
    ASSERT_TRUE(RunUntil([&] { return window.frame->PreviewView().CaptionText() == "Charlie (5 )"; }));
    Settle();
    const std::vector<std::string>& listed = window.frame->ListView().FolderHistory();
    // Bravo, chosen and then replaced before its listing began, must never be listed.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Bravo"), 0);
    EXPECT_EQ(listed.back(), "Charlie");
    EXPECT_EQ(window.frame->ListView().GridCtrl().GetItemCount(), 5);
    Screenshot(*window.frame, "folder-charlie");

    // Selecting a row sets the header and previews the item.
    app::CItemGridCtrl& grid = window.frame->ListView().GridCtrl();
    grid.SelectRow(1);
    // Selecting row 1 loads that item in the background. The test waits up to 10 seconds for its
    // subject to reach the preview.
    ASSERT_TRUE(RunUntil([&] { return window.frame->PreviewView().Subject() == "charlie 1"; }, std::chrono::seconds(10)));
    EXPECT_EQ(window.frame->PreviewView().From(), "Ann Lee");
    EXPECT_FALSE(window.frame->PreviewView().IsPageMode());
    Screenshot(*window.frame, "item-header");
}

// The grid gives rows below a full view to the list only now and then while a listing runs:
// the listing still ends with every row shown, and a row chosen during it stays chosen.
TEST(Window, ALongListingEndsWithEveryRowAndKeepsTheRowChosenDuringIt) {
    ST_WINDOW window;
    window.ScanStore(shelltest::WriteShellStore("gui-long.pst", 400));
    app::CItemGridCtrl& grid = window.frame->ListView().GridCtrl();
    long chosenAmong = 0;
    // Held in a std::function so the lambda can name itself. While the grid is still empty it
    // registers itself through During again, so the row is chosen at the first callback that sees
    // a row.
    std::function<void()> chooseFirstRow = [&] {
        if (grid.GetItemCount() == 0) return window.During(chooseFirstRow);
        // Records how many rows existed when the choice was made. The expected range of 1 to 399
        // proves the choice fell inside the listing.
        chosenAmong = grid.GetItemCount();
        grid.SelectRow(0);
    };
    window.During(chooseFirstRow);
    window.ClickFolder(window.Folder("Top of Personal Folders/Alpha"));
    // The test waits until the driver has listed all 400 items and the window is idle.
    ASSERT_TRUE(RunUntil([&] { return window.Driver().ListedItems() == 400 && window.Idle(); }));
    EXPECT_GT(chosenAmong, 0);
    EXPECT_LT(chosenAmong, 400);
    EXPECT_EQ(grid.GetItemCount(), 400);
    EXPECT_EQ(grid.SelectedRow(), 0);
    // Scrolls to the last row, index 399, for the picture.
    grid.EnsureRowVisible(399);
    Screenshot(*window.frame, "long-listing-last-row");
}

// Real input on the folder tree (the toolkit's input simulator, so the native tree takes the
// presses as it takes a user's), each case with the folder listings it made and the check boxes.
TEST(Window, RealClicksAndKeysOnTheFolderTreeListAsManyTimesAsTheyShould) {
    ST_WINDOW window;
    window.ScanStore(shelltest::WriteShellStore("gui-tree-input.pst", 10));
    app::CFolderView& view = window.frame->FolderView();
    wxDataViewCtrl& tree = *view.TreeCtrl();
    const ov::HTREEITEM root = window.Driver().RootItem();
    const ov::HTREEITEM top = window.Folder("Top of Personal Folders");
    const ov::HTREEITEM alpha = window.Folder("Top of Personal Folders/Alpha");
    const ov::HTREEITEM bravo = window.Folder("Top of Personal Folders/Bravo");
    const ov::HTREEITEM people = window.Folder("Top of Personal Folders/People");
    ASSERT_NE(alpha, 0u);
    // Simulated clicks need the tree on screen. Until it is viewable, its item rectangles can't be
    // used.
    ASSERT_TRUE(RunUntil([&] { return Viewable(tree); }, std::chrono::seconds(10)));
    const std::vector<std::string>& listed = window.frame->ListView().FolderHistory();

    // The tree's releases and key releases (handlers bound later run first).
    int releases = 0, keyUps = 0;
    // Each handler counts a release and calls Skip, so the tree still handles the press itself.
    tree.Bind(wxEVT_LEFT_UP, [&](wxMouseEvent& event) {
        ++releases;
        event.Skip();
    });
    tree.Bind(wxEVT_KEY_UP, [&](wxKeyEvent& event) {
        ++keyUps;
        event.Skip();
    });
    wxUIActionSimulator input;
    enum EPart { kName, kPicture, kCheck, kExpander };
    // Each part maps to a point on the item's row. The name is 16 DIP plus 14 pixels into the
    // folder cell, the picture 8 DIP in, the check box the middle of the check column, and the
    // expander 8 DIP left of the folder cell. With cell.x 40 at 100%, these give 70, 48 and 32.
    // The point is taken relative to the tree's main window and converted to screen coordinates.
    auto click = [&](ov::HTREEITEM item, EPart part) {
        const wxDataViewItem id = app::CFolderView::ItemOf(item);
        const wxRect cell = tree.GetItemRect(id, tree.GetColumn(app::CFolderView::COLUMN_FOLDER));
        const wxRect check = tree.GetItemRect(id, tree.GetColumn(app::CFolderView::COLUMN_CHECK));
        const int y = cell.y + cell.height / 2;
        const wxPoint at = part == kName      ? wxPoint(cell.x + tree.FromDIP(16) + 14, y)
                           : part == kPicture ? wxPoint(cell.x + tree.FromDIP(8), y)
                           : part == kCheck   ? wxPoint(check.x + check.width / 2, y)
                                              : wxPoint(cell.x - tree.FromDIP(8), y);
        const int before = releases;
        input.MouseMove(tree.GetMainWindow()->ClientToScreen(at));
        input.MouseClick();
        // Succeeds once a release newer than the click is seen within 10 seconds.
        return RunUntil([&] { return releases > before; }, std::chrono::seconds(10));
    };
    auto key = [&](int code) {
        const int before = keyUps;
        input.Char(code);
        return RunUntil([&] { return keyUps > before; }, std::chrono::seconds(10));
    };
    // Letters typed in quick succession move the selection to the next folder shown whose name
    // starts with them (lands), which the keys' releases do not list; another key starts a new run.
    auto type = [&](const std::string& letters, ov::HTREEITEM lands) {
        // Needs one key release per letter, the selection on lands, and the view's caret on the
        // same folder.
        const int before = keyUps;
        input.Text(letters.c_str());
        const wxDataViewItem to = app::CFolderView::ItemOf(lands);
        return RunUntil([&] { return keyUps >= before + int(letters.size()) && tree.GetSelection() == to; },
                        std::chrono::seconds(10)) &&
               view.CaretItem() == lands;
    };
    // Builds one mark per item, in the order given: 'x' for checked and '.' for unchecked. Root
    // unchecked with the rest checked gives ".xxxx".
    auto checks = [&](std::initializer_list<ov::HTREEITEM> items) {
        std::string marks;
        for (ov::HTREEITEM item : items) marks += view.GetCheck(item) ? 'x' : '.';
        return marks;
    };
    const auto all = {root, top, alpha, bravo, people};
    // The root's starting check decides the expected strings below.
    const bool rootChecked = view.GetCheck(root);

    // A case with empty checks skips the check-box comparison.
    struct ST_CASE {
        std::string name;
        std::function<bool()> input;
        size_t listings;
        std::string lastListed;   // when it listed
        std::string checks;       // of root, top, Alpha, Bravo, People, when they changed
    };
    // Ticking Top checks Top and the three folders under it and leaves the root as it was. Space
    // on the root sets all five to the opposite of the root's starting state. With the root
    // checked, ticked is "xxxxx" and spaced is ".....".
    const std::string ticked = std::string(rootChecked ? "x" : ".") + "xxxx", spaced = rootChecked ? "....." : "xxxxx";
    // The cases run in this order. Each starts from the selection, expansion and checks the
    // previous one left, so moving one changes what the others expect.
    const std::vector<ST_CASE> cases = {
        {"name-not-selected", [&] { return click(alpha, kName); }, 1, "Alpha"},
        {"picture", [&] { return click(bravo, kPicture); }, 0, ""},
        {"selected-name", [&] { return click(bravo, kName); }, 1, "Bravo"},
        {"check-box", [&] { return click(top, kCheck); }, 0, "", ticked},
        {"down", [&] { return key(WXK_DOWN); }, 1, "Alpha"},
        {"home", [&] { return key(WXK_HOME); }, 0, ""},
        {"end", [&] { return key(WXK_END); }, 0, ""},
        {"letter", [&] { return type("b", bravo); }, 0, ""},
        {"letters", [&] { return key(WXK_HOME) && type("pe", people); }, 0, ""},
        {"letter-no-folder", [&] { return type("x", people); }, 0, ""},
        {"up-after-letters", [&] { return key(WXK_UP); }, 1, "Deleted Items"},
        {"space", [&] { return key(WXK_HOME) && key(WXK_SPACE); }, 0, "", spaced},
        {"expander", [&] { return click(top, kExpander); }, 0, ""},
    };
    for (const ST_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Listings are counted as growth of the folder history during this case.
        const size_t before = listed.size();
        ASSERT_TRUE(c.input());
        // Settles, waits for idle, and settles again, so a listing sent by the input is done
        // before anything is counted.
        Settle();
        ASSERT_TRUE(RunUntil([&] { return window.Idle(); }));
        Settle();
        EXPECT_EQ(listed.size() - before, c.listings);
        // The last listed name is compared only when the case listed something. Otherwise the
        // expectation is the empty string.
        EXPECT_EQ(listed.size() > before ? listed.back() : std::string(), c.lastListed);
        EXPECT_EQ(wxWindow::FindFocus(), &tree) << "the pointer and the keys leave the focus in the tree";
        if (!c.checks.empty()) {
            EXPECT_EQ(checks(all), c.checks);
        }
        Screenshot(*window.frame, "tree-input-" + c.name);
    }
    // The expander click collapsed Top, while the root stays expanded.
    EXPECT_FALSE(tree.IsExpanded(app::CFolderView::ItemOf(top)));
    EXPECT_TRUE(tree.IsExpanded(app::CFolderView::ItemOf(root)));

    // Moving the pointer over the tree takes the keyboard focus to it.
    window.frame->ListView().GridCtrl().SetFocus();
    Settle();
    // The pointer is moved 30 pixels in from the tree's bottom-right corner, inside the tree.
    input.MouseMove(tree.GetScreenRect().GetBottomRight() - wxPoint(30, 30));
    EXPECT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == &tree; }, std::chrono::seconds(10)));
}

TEST(Window, ContactFoldersShowCardsWithTheirTitles) {
    OV_REQUIRE_CORPUS();
    ST_WINDOW window;
    window.ScanStore(testsupport::CorpusFile("hughbe_hughbe_Outlook.pst"));
    ov::HTREEITEM contacts = 0;
    app::CFolderTreeModel& tree = window.frame->FolderView();
    // Depth-first search with an explicit stack, starting from the root. It stops at the first
    // folder of contacts kind named "Contacts".
    std::vector<ov::HTREEITEM> pending{window.Driver().RootItem()};
    while (!pending.empty() && contacts == 0) {
        const ov::HTREEITEM at = pending.back();
        pending.pop_back();
        if (tree.GetItemImage(at) == ov::FOLDER_KIND_CONTACTS && tree.GetItemText(at) == "Contacts") contacts = at;
        for (ov::HTREEITEM child : tree.Children(at)) pending.push_back(child);
    }
    ASSERT_NE(contacts, 0u);
    window.ClickFolder(contacts);
    ASSERT_TRUE(RunUntil([&] { return window.Driver().ListedItems() > 0 && window.Idle(); }));
    app::CListView& list = window.frame->ListView();
    EXPECT_TRUE(list.ShowsCards());
    EXPECT_TRUE(window.frame->IsListExpanded());
    // This store's contacts folder holds two entries, so two cards must appear.
    EXPECT_EQ(list.CardCtrl().GetCardCount(), 2) << "a contact and a distribution list";
    EXPECT_EQ(window.frame->PreviewView().CaptionText(), "Contacts (2 )");
    ASSERT_TRUE(list.CardCtrl().Card(0, 0));
    EXPECT_FALSE(app::CardTitle(*list.CardCtrl().Card(0, 0)).empty());
    // The list grows over the preview once the toolkit has placed the cards where the window put them.
    EXPECT_TRUE(RunUntil([&] { return LaidOut(list.CardCtrl()) && LaidOut(window.frame->PreviewView()); },
                         std::chrono::seconds(10)));
    Screenshot(*window.frame, "contact-cards");
}

TEST(Window, CloseDuringAScanOrAListingWaitsAndNoChangesNothing) {
    OV_REQUIRE_CORPUS();
    {
        ST_WINDOW window;
        // The close confirmation is answered No, so the window must survive the scan and no close
        // may stay pending.
        window.prompt.answers = {false};
        window.During([&] { window.frame->Close(); });
        window.ScanStore(testsupport::CorpusFile("enron.pst"), true);
        EXPECT_FALSE(window.destroyed);
        EXPECT_FALSE(window.Driver().IsClosePending());
        EXPECT_EQ(window.prompt.texts, std::vector<std::string>{texts::kConfirmClose});
        Screenshot(*window.frame, "close-answered-no");
    }
    {
        ST_WINDOW window;
        window.prompt.answers = {true};
        // Starts true so the test fails if the callback never runs.
        bool destroyedDuringScan = true;
        window.During([&] {
            window.frame->Close();
            destroyedDuringScan = window.destroyed;
        });
        window.ScanStore(testsupport::CorpusFile("enron.pst"), true);
        // A Yes given during the scan must not destroy the window at once. It is destroyed later,
        // within 30 seconds.
        EXPECT_FALSE(destroyedDuringScan);
        EXPECT_TRUE(RunUntil([&] { return window.destroyed; }, std::chrono::seconds(30)));
    }
    {
        ST_WINDOW window;
        window.ScanStore(shelltest::WriteShellStore("gui-close-listing.pst", 400));
        // Set after the scan, so this Yes answers the close asked during the listing.
        window.prompt.answers = {true};
        window.ClickFolder(window.Folder("Top of Personal Folders/Alpha"));
        bool listingWhenAsked = false;
        window.During([&] {
            // Records whether the folder listing was still running when the close was asked.
            listingWhenAsked = window.Driver().IsListing();
            window.frame->Close();
        });
        EXPECT_TRUE(RunUntil([&] { return window.destroyed; }, std::chrono::seconds(30)));
        EXPECT_TRUE(listingWhenAsked);
    }
}

TEST(StartUp, ASecondInstanceIsToldAndTheConfigurationFolderIsMade) {
    const std::string dir = testsupport::ScratchDir();
    platform::CInstanceLock running, second;
    shelltest::CScriptedPrompt prompt;
    // The first lock on the directory succeeds. The second on the same directory fails and shows
    // the another-instance text once.
    EXPECT_TRUE(app::AcquireSingleInstance(running, dir, prompt));
    EXPECT_FALSE(app::AcquireSingleInstance(second, dir, prompt));
    EXPECT_EQ(prompt.texts, std::vector<std::string>{texts::kAnotherInstance});

    // Opening the configuration makes its folder; the look is the window's to write.
    const std::string config = dir + "/config/viewer.conf";
    // The config folder is removed first, so its presence afterwards proves OpenConfig created it.
    std::filesystem::remove_all(dir + "/config");
    EXPECT_TRUE(app::OpenConfig(config));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/config"));
}

// The header shows only while an item is shown, and only the lines that fit above the bottom
// band: a contact folder's short preview and a folder without a chosen row show no header.
TEST(Window, TheHeaderLeavesNothingInTheCaptionBandOfContactsOrOfAFolderWithoutAChosenRow) {
    ST_WINDOW window;
    window.ScanStore(shelltest::WriteShellStore("gui-header.pst", 3));
    app::CPreviewView& preview = window.frame->PreviewView();
    // Joins the labels of the shown header lines, each followed by "|". An empty result means no
    // header line is shown.
    auto headerShown = [&] {
        std::string shown;
        for (int i = 0; i < app::CPreviewView::HEADER_LABEL_COUNT; ++i)
            if (preview.HeaderLabel(app::CPreviewView::EHeaderLabel(i)).IsShown())
                shown += preview.HeaderLabel(app::CPreviewView::EHeaderLabel(i)).GetLabel().utf8_string() + "|";
        return shown;
    };
    // Clicks the folder, waits for its caption and idle, then waits for the preview and list to be
    // laid out, so pictures and sizes reflect the new folder.
    auto list = [&](const std::string& path, const std::string& caption) {
        window.ClickFolder(window.Folder(path));
        ASSERT_TRUE(RunUntil([&] { return preview.CaptionText() == caption && window.Idle(); }));
        ASSERT_TRUE(RunUntil([&] { return LaidOut(preview) && LaidOut(window.frame->ListView()); }, std::chrono::seconds(10)));
        Settle();
    };
    list("Top of Personal Folders/Charlie", "Charlie (5 )");
    window.frame->ListView().GridCtrl().SelectRow(1);
    ASSERT_TRUE(RunUntil([&] { return preview.Subject() == "charlie 1" && window.Idle(); }, std::chrono::seconds(10)));
    Settle();
    // With a mail chosen, the "To:" line shows and the subject line holds the mail's subject.
    EXPECT_TRUE(preview.HeaderLabel(app::CPreviewView::HEADER_TO_LABEL).IsShown());
    EXPECT_EQ(preview.HeaderLabel(app::CPreviewView::HEADER_SUBJECT).GetLabel(), "charlie 1");
    Screenshot(*window.frame, "header-item-shown");

    // The contact cards leave the preview a strip of about the bottom band's height.
    list("Top of Personal Folders/People", "People (2 )");
    ASSERT_TRUE(window.frame->ListView().ShowsCards());
    EXPECT_EQ(headerShown(), "");
    Screenshot(preview, "header-contact-folder-preview");
    EXPECT_LT(preview.GetClientSize().y, 200) << "the cards leave the preview a short strip";
    // Screenshot saves the picture as a PNG named after the shot in OutputFolder(). That file is
    // read back, and no pixel of the band outside the caption may differ from the band colour.
    EXPECT_EQ(ForeignBandPixels(OutputFolder() + "/header-contact-folder-preview.png"), 0);
    Screenshot(*window.frame, "header-contact-folder");

    // Back to a mail folder, no row chosen: no "To:" without a mail.
    list("Top of Personal Folders/Bravo", "Bravo (3 )");
    EXPECT_EQ(headerShown(), "");
    Screenshot(*window.frame, "header-folder-without-choice");

    // A mail shown in a strip of 65 pixels: no line of the header fits above the band.
    window.frame->ListView().GridCtrl().SelectRow(2);
    ASSERT_TRUE(RunUntil([&] { return preview.Subject() == "bravo 2" && window.Idle(); }, std::chrono::seconds(10)));
    wxSplitterWindow& splitter = window.frame->RightSplitter();
    // Places the sash so the pane below it is 65 pixels high: the splitter's height, minus the
    // sash, minus 65. For a splitter 700 high with a 5-pixel sash, the position is 630.
    splitter.SetSashPosition(splitter.GetClientSize().y - splitter.GetSashSize() - 65);
    // The preview must reach exactly 65 pixels and be laid out before the header is checked.
    ASSERT_TRUE(RunUntil([&] { return preview.GetClientSize().y == 65 && LaidOut(preview); }, std::chrono::seconds(10)));
    Settle();
    // At 65 pixels, no header line fits above the band, so none may show even with a mail chosen.
    EXPECT_EQ(headerShown(), "");
    Screenshot(preview, "header-mail-in-strip-preview");
    EXPECT_EQ(ForeignBandPixels(OutputFolder() + "/header-mail-in-strip-preview.png"), 0);
    Screenshot(*window.frame, "header-mail-in-strip");
}
