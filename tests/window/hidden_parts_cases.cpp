// The pieces of the main window that it keeps out of sight or that no menu reaches, driven
// from code: the list toolbar, the logo band, the progress dialog's own hiding, the preview's
// hidden buttons and notice caption, the title tip over the contact cards, the text box
// window, the look commands, the customisation sheet, the hidden rich text control and the
// empty status bar.
#include <array>
#include <filesystem>
#include <fstream>

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/dcclient.h>
#include <wx/fileconf.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/statbox.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "app/core/ListCommands.h"
#include "app/core/Texts.h"
#include "app/gui/AboutDialog.h"
#include "app/gui/BannerPanel.h"
#include "app/gui/CardGridCtrl.h"
#include "app/gui/Controls.h"
#include "app/gui/HistoryCombo.h"
#include "app/gui/CustomizeSheet.h"
#include "app/gui/FolderView.h"
#include "app/gui/ItemGridCtrl.h"
#include "app/gui/ListView.h"
#include "app/gui/PreviewBody.h"
#include "app/gui/PreviewView.h"
#include "app/gui/ProgressDialog.h"
#include "app/gui/RichText.h"
#include "app/gui/WizardPanel.h"
#include "gui_support.h"
#include "shell_stores.h"
#include "store/render/RtfReader.h"
#include "testkit/TestSupport.h"

using namespace guitest;
namespace texts = app::texts;

namespace {

// Gives a window that the main window keeps at no size a size of its own, to be looked at;
// the next resize of its parent takes it away again.
void Reveal(wxWindow& window, const wxRect& rect) {
    // The rectangle is in the parent's coordinates; Raise puts the window above its siblings so
    // the picture shows it.
    window.SetSize(rect);
    window.Raise();
    // The toolkit places the widget only at its next layout pass, hence the wait for LaidOut; a
    // timeout is reported, but the test goes on.
    EXPECT_TRUE(RunUntil([&window] { return LaidOut(window); }, std::chrono::seconds(10)));
    Settle();
}

// Builds a command event of the given type and id with the target as its source and has the target
// handle it at once, as if the control had fired it.
void SendCommand(wxWindow& target, wxEventType type, int id) {
    wxCommandEvent command(type, id);
    command.SetEventObject(&target);
    target.ProcessWindowEvent(command);
}

// Clicks the folder as the folder view would report it and waits up to two minutes for exactly
// that item count with nothing running; a listing that ends with any other count never satisfies
// the wait.
bool ListFolder(ST_WINDOW& window, const std::string& path, int items) {
    window.ClickFolder(window.Folder(path));
    return RunUntil([&] { return window.Driver().ListedItems() == items && window.Idle(); });
}

// A contacts folder "People" with two contacts whose labelled text runs over several lines.
std::string WriteContactStore(const std::string& name) {
    using namespace pstbuild;
    // Builds the store in memory: a message store, a top folder under the root folder, and under
    // it a contacts folder named People with the class string IPF.Contact.
    CPstBuilder b({EVariant::Unicode, ECrypt::Permute});
    b.AddMessageStore("Store");
    b.AddFolder(shelltest::NID_TOP, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(shelltest::NID_PEOPLE, shelltest::NID_TOP, "People", "IPF.Contact", 2);
    // The two contacts take message ids MessageNid(1) and MessageNid(2), one per name pair.
    uint32_t index = 1;
    // Each contact gets the same property tags with its own values; its display string is the
    // given name, a space and the surname.
    for (const auto& [given, surname] : {std::pair{"Jane", "Doe"}, std::pair{"Richard", "Roe"}})
        b.AddMessage(shelltest::MessageNid(index++), shelltest::NID_PEOPLE,
                     {UnicodeProp(0x001A, "IPM.Contact"), UnicodeProp(0x0037, std::string(given) + " " + surname),
                      UnicodeProp(0x3A06, given), UnicodeProp(0x3A11, surname), UnicodeProp(0x3A16, "Brightmarsh Ltd"),
                      UnicodeProp(0x3A08, "+44 20 7946 0000")});
    // Writes the built bytes to a scratch file and returns its path, which ScanStore takes.
    return testsupport::WriteScratchFile(name, b.Build());
}

// Returns the first shown top-level window of type T, or null; hidden ones are passed over, so a
// closed window that still exists counts as gone.
template <typename T>
T* ShownTopLevel() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* found = dynamic_cast<T*>(window); found != nullptr && found->IsShown()) return found;
    return nullptr;
}

} // namespace

TEST(ListToolbar, KeepsItsSevenCommandsAtNoSizeAndEnablesThemByTheListsState) {
    ST_WINDOW window;
    app::CListView& list = window.frame->ListView();
    wxToolBar& bar = *list.ToolBar();
    // One tool per list command, in command table order; the loop checks each position against its
    // command's id, tooltip, prompt and bitmap.
    ASSERT_EQ(bar.GetToolsCount(), size_t(app::LIST_COMMAND_COUNT));
    for (int i = 0; i < app::LIST_COMMAND_COUNT; ++i) {
        const wxToolBarToolBase* tool = bar.GetToolByPos(i);
        EXPECT_EQ(tool->GetId(), app::CListView::CommandId(app::EListCommand(i)));
        EXPECT_EQ(tool->GetShortHelp().utf8_string(), app::kListCommands[i].tooltip);
        EXPECT_EQ(tool->GetLongHelp().utf8_string(), app::kListCommands[i].prompt);
        EXPECT_TRUE(tool->GetNormalBitmap().IsOk());
    }
    // wxRect() is the empty rectangle at the origin: the list lays the bar out with no room at
    // all.
    EXPECT_EQ(bar.GetRect(), wxRect());

    // While the wizard covers the list, nothing updates the bar; after a scan, idle updates of
    // the bar at no size enable each command by its own flag.
    window.ScanStore(shelltest::WriteShellStore("gui-list-toolbar.pst", 400));
    // Revealed at its best size in the top-left corner for one picture; the resizes below take it
    // away again.
    Reveal(bar, wxRect(wxPoint(0, 0), bar.GetBestSize()));
    Screenshot(list, "list-toolbar-revealed");
    // Two sizes in turn, ending at the size ST_WINDOW starts with, and the bar must be back at the
    // empty rectangle after each.
    for (const wxSize& size : {wxSize(1000, 700), wxSize(1100, 760)}) {
        window.frame->SetSize(size);
        Settle();
        EXPECT_EQ(bar.GetRect(), wxRect()) << "laid out at the empty rectangle";
    }
    EXPECT_TRUE(bar.IsShown()) << "its update handlers still run";
    Screenshot(*window.frame, "list-toolbar-not-seen");
    // Polls for up to ten seconds, because enabled states change only when idle update-UI passes
    // run, not at once.
    auto enabledAre = [&](std::array<bool, app::LIST_COMMAND_COUNT> expected) {
        return RunUntil(
            [&] {
                for (int i = 0; i < app::LIST_COMMAND_COUNT; ++i)
                    if (bar.GetToolEnabled(app::CListView::CommandId(app::EListCommand(i))) != expected[size_t(i)])
                        return false;
                return true;
            },
            std::chrono::seconds(10));
    };
    // With nothing listed, the command at index 2 is the only one enabled.
    EXPECT_TRUE(enabledAre({false, false, true, false, false, false, false})) << "nothing listed";

    // Stop, sent while a folder is listed, is enabled then and ends the listing early.
    const int stopId = app::CListView::CommandId(app::LIST_STOP);
    // Set inside the pump call while the Alpha listing is still running, and checked only after
    // that listing has ended.
    bool stopEnabled = false;
    window.During([&] {
        // Forces an update-UI pass first, so the enabled flag reflects the running listing and not
        // the state before it.
        bar.UpdateWindowUI();
        stopEnabled = bar.GetToolEnabled(stopId);
        // Stop is sent from inside the running listing, so Alpha's 400 items are not all listed.
        SendCommand(bar, wxEVT_TOOL, stopId);
    });
    window.ClickFolder(window.Folder("Top of Personal Folders/Alpha"));
    // A folder history longer than one shows the Alpha listing reached the list; waiting on the
    // item count would never end, since Stop cuts it short.
    ASSERT_TRUE(RunUntil([&] { return list.FolderHistory().size() > 1 && window.Idle(); }));
    EXPECT_TRUE(stopEnabled);
    EXPECT_LT(window.Driver().ListedItems(), 400) << "stopped";
    // Bravo must list its three items fully before the enabled states are checked again.
    ASSERT_TRUE(ListFolder(window, "Top of Personal Folders/Bravo", 3));
    // With rows listed, index 0 is enabled as well.
    EXPECT_TRUE(enabledAre({true, false, true, false, false, false, false})) << "three rows listed";

    // The calendar toggle sets the list's and the window's calendar flag; the planner's view
    // kinds follow their commands, and the grid keeps the whole view.
    EXPECT_FALSE(window.Driver().IsCalendarFolder());
    SendCommand(bar, wxEVT_TOOL, app::CListView::CommandId(app::LIST_TOGGLE_CALENDAR));
    EXPECT_TRUE(list.IsCalendar());
    EXPECT_TRUE(window.Driver().IsCalendarFolder());
    // wxRect(size) is the client area placed at the origin: the grid fills the whole list.
    EXPECT_EQ(list.GridCtrl().GetRect(), wxRect(list.GetClientSize()));
    // In calendar mode the four view commands at indices 3 to 6 are enabled too.
    EXPECT_TRUE(enabledAre({true, false, true, true, true, true, true}));
    // Each view command paired with the planner view kind it must select; no two neighbours in
    // this order share a kind, so every check sees its own command take effect.
    const std::pair<app::EListCommand, app::CPlanner::EViewKind> kinds[] = {
        {app::CALENDAR_DAY, app::CPlanner::VIEW_DAY}, {app::CALENDAR_MONTH, app::CPlanner::VIEW_MONTH},
        {app::CALENDAR_WORK_WEEK, app::CPlanner::VIEW_WORK_WEEK}, {app::CALENDAR_WEEK, app::CPlanner::VIEW_WEEK}};
    for (const auto& [command, kind] : kinds) {
        SendCommand(bar, wxEVT_TOOL, app::CListView::CommandId(command));
        EXPECT_EQ(list.Planner().ViewKind(), kind);
    }
    // The second toggle returns to list mode, with both calendar flags off and the earlier enabled
    // states back.
    SendCommand(bar, wxEVT_TOOL, app::CListView::CommandId(app::LIST_TOGGLE_CALENDAR));
    EXPECT_FALSE(list.IsCalendar());
    EXPECT_FALSE(window.Driver().IsCalendarFolder());
    EXPECT_TRUE(enabledAre({true, false, true, false, false, false, false}));
}

TEST(LogoBand, IsTheWindowsFirstChildAndHasNoSizeAfterEveryResize) {
    ST_WINDOW window;
    app::CDlgLogoTop& band = window.frame->LogoBand();
    // First in the frame's child list, so the band was created before every other child of the
    // frame.
    EXPECT_EQ(window.frame->GetChildren().GetFirst()->GetData(), &band);
    EXPECT_TRUE(band.IsShown());
    EXPECT_EQ(band.GetRect(), wxRect());
    // Looked at with the banner and the wizard out of its way.
    window.frame->Banner().Hide();
    window.frame->Wizard().Hide();
    // Sizes are given in dialog units, so the pixel rectangles follow the band's font: 186x90
    // units for the band and 107x31 for its picture at the band's origin.
    Reveal(band, wxRect(wxPoint(0, 0), band.ConvertDialogToPixels(wxSize(186, 90))));
    EXPECT_EQ(band.Picture()->GetRect(), wxRect(wxPoint(0, 0), band.ConvertDialogToPixels(wxSize(107, 31))));
    Screenshot(*window.frame, "logo-band-revealed");
    // Shown again before the resizes, so the layout runs with the band's neighbours present.
    window.frame->Banner().Show();
    window.frame->Wizard().Show();
    for (const wxSize& size : {wxSize(900, 650), wxSize(1100, 760)}) {
        window.frame->SetSize(size);
        Settle();
        // size.x in the message tells which of the two sizes failed.
        EXPECT_EQ(band.GetRect(), wxRect()) << size.x;
    }
    Screenshot(*window.frame, "logo-band-after-resize");
}

TEST(ProgressDialog, ShownByAnythingButTheScanItHidesAtTheNextTick) {
    ST_WINDOW window;
    app::CProgressDialog& progress = window.frame->ProgressDialog();
    int ticks = 0;
    // Counts the dialog's timer ticks and calls Skip, so the dialog's own timer handling still
    // runs.
    progress.Bind(wxEVT_TIMER, [&ticks](wxTimerEvent& event) {
        ++ticks;
        event.Skip();
    });
    // Shown for a scan, it stays over the ticks.
    progress.ShowScanning(true);
    // Two ticks after the scan showed it, the dialog must still be shown: the timer leaves a
    // scan's dialog alone.
    const int shownAt = ticks;
    ASSERT_TRUE(RunUntil([&] { return ticks >= shownAt + 2; }, std::chrono::seconds(10)));
    EXPECT_TRUE(progress.IsShown());
    Screenshot(progress, "progress-shown-for-a-scan");
    // Hiding through ShowScanning takes effect at once, without waiting for a tick.
    progress.ShowScanning(false);
    EXPECT_FALSE(progress.IsShown());

    // Shown by anything else, it goes at the next tick of its timer.
    progress.Show();
    const int strayAt = ticks;
    EXPECT_FALSE(progress.IsMeantVisible());
    ASSERT_TRUE(RunUntil([&] { return !progress.IsShown(); }, std::chrono::seconds(10)));
    // Exactly one tick has passed: the first tick after the stray Show hides it.
    EXPECT_EQ(ticks, strayAt + 1);
    Screenshot(*window.frame, "progress-hidden-by-its-timer");
}

TEST(PreviewView, SaveAndBackStayHiddenAtTheBottomRightAndActAsTheWizardsNextAndBack) {
    ST_WINDOW window;
    app::CPreviewView& preview = window.frame->PreviewView();
    wxButton& save = preview.SaveButton();
    wxButton& back = preview.BackButton();
    EXPECT_EQ(save.GetId(), app::CPreviewView::ID_PREVIEW_SAVE);
    EXPECT_EQ(back.GetId(), app::CPreviewView::ID_PREVIEW_BACK);
    EXPECT_EQ(save.GetLabel(), "Save");
    EXPECT_EQ(back.GetLabel(), "Back");
    EXPECT_EQ(back.GetToolTipText(), "Go to previous step");
    // Save carries no tooltip, unlike Back.
    EXPECT_TRUE(save.GetToolTipText().empty());
    EXPECT_TRUE(save.GetBitmap().IsOk());
    EXPECT_TRUE(back.GetBitmap().IsOk());
    app::CCaptionBar& notice = preview.NoticeCaption();
    EXPECT_EQ(notice.CaptionText(), app::CPreviewView::kNoticeText);
    EXPECT_TRUE(notice.HasIcon());
    // The caption's text begins just after the icon strip.
    EXPECT_EQ(notice.TextLeft(), app::CCaptionBar::kIconStrip);

    const std::string store = shelltest::WriteShellStore("gui-preview-buttons.pst", 3);
    window.ScanStore(store);
    for (const wxSize& size : {wxSize(1000, 700), wxSize(1100, 760)}) {
        window.frame->SetSize(size);
        Settle();
        const wxSize pane = preview.GetClientSize();
        // Save sits 80 pixels from the right and 40 from the bottom of the pane at 70x30, Back
        // another 80 pixels to the left: for a pane client of 700x500, Save is (620,460,70,30) and
        // Back (540,460,70,30).
        EXPECT_EQ(save.GetRect(), wxRect(pane.x - 80, pane.y - 40, 70, 30));
        EXPECT_EQ(back.GetRect(), wxRect(pane.x - 160, pane.y - 40, 70, 30));
        // Placed at those rectangles, but neither button is ever shown.
        EXPECT_FALSE(save.IsShown());
        EXPECT_FALSE(back.IsShown());
        EXPECT_FALSE(preview.ShowsPart(notice)) << "the notice caption has no room";
    }
    Screenshot(*window.frame, "preview-hidden-buttons");
    // Revealed only for the picture; the resize below puts the caption out of sight again.
    Reveal(notice, wxRect(10, 10, 600, 20));
    Screenshot(preview, "preview-notice-revealed");
    window.frame->SetSize(1000, 700);
    Settle();
    EXPECT_FALSE(preview.ShowsPart(notice));

    // Back returns to the wizard; Save passes its two checks and scans again.
    SendCommand(back, wxEVT_BUTTON, back.GetId());
    ASSERT_TRUE(RunUntil([&] { return window.Driver().Step() == 0 && window.frame->Wizard().IsShown(); }));
    Screenshot(*window.frame, "preview-back-shows-the-wizard");
    // The root item before Save; a different one afterwards proves a fresh scan rather than the
    // old tree.
    const ov::HTREEITEM before = window.Driver().RootItem();
    SendCommand(save, wxEVT_BUTTON, save.GetId());
    ASSERT_TRUE(RunUntil([&] { return window.Driver().RootItem() != before && window.Driver().Step() == 2 && window.Idle(); }));
    EXPECT_FALSE(window.frame->Wizard().IsShown());
    EXPECT_EQ(window.Driver().StorePath(), store);
    // No message box was raised by Back or Save.
    EXPECT_TRUE(window.prompt.texts.empty());
}

// The application's own Next and Back (Back off at the first step and while a folder is
// listed), the user guide by its second command, and Save and Save As, which do nothing.
TEST(HiddenParts, TheApplicationsNextBackUserGuideAndSaveCommands) {
    ST_WINDOW window;
    // Sends an update-UI event for the id straight to the frame; a command counts as enabled only
    // when a handler set the enabled state and set it true.
    auto enabled = [&](int id) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(window.frame);
        window.frame->ProcessWindowEvent(update);
        return update.GetSetEnabled() && update.GetEnabled();
    };
    EXPECT_FALSE(enabled(app::CMainFrame::ID_APP_BACK));
    SendCommand(*window.frame, wxEVT_MENU, app::CMainFrame::ID_HELP_USER_GUIDE);
    // The user guide address goes to the recorded link opener, which only stores it.
    EXPECT_EQ(window.links.urls, std::vector<std::string>{texts::kUserGuide});
    // Both commands must be handled, that is ProcessWindowEvent returns true, yet they change
    // neither the step nor prompt anything.
    for (int id : {wxID_SAVE, wxID_SAVEAS}) {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(window.frame);
        EXPECT_TRUE(window.frame->ProcessWindowEvent(command)) << "handled";
    }
    Settle();
    EXPECT_EQ(window.Driver().Step(), 0);
    EXPECT_TRUE(window.prompt.texts.empty());

    const std::string store = shelltest::WriteShellStore("gui-app-commands.pst", 400);
    // The menu's Next reads the path typed into the wizard, just as the wizard's own button does.
    window.frame->Wizard().SetPathText(store);
    SendCommand(*window.frame, wxEVT_MENU, app::CMainFrame::ID_APP_NEXT);
    ASSERT_TRUE(RunUntil([&] { return window.Driver().Step() == 2 && window.Idle(); }));
    EXPECT_EQ(window.Driver().StorePath(), store);
    EXPECT_TRUE(enabled(app::CMainFrame::ID_APP_BACK));
    // Both start opposite to the expected values, so a pump call that never ran fails the checks
    // below.
    bool enabledWhileListing = true, listing = false;
    window.During([&] {
        listing = window.Driver().IsListing();
        enabledWhileListing = enabled(app::CMainFrame::ID_APP_BACK);
    });
    // This time nothing stops the listing, so Alpha lists all 400 items.
    ASSERT_TRUE(ListFolder(window, "Top of Personal Folders/Alpha", 400));
    EXPECT_TRUE(listing);
    EXPECT_FALSE(enabledWhileListing);
    SendCommand(*window.frame, wxEVT_MENU, app::CMainFrame::ID_APP_BACK);
    ASSERT_TRUE(RunUntil([&] { return window.Driver().Step() == 0 && window.frame->Wizard().IsShown(); }));
    Screenshot(*window.frame, "application-back-shows-the-wizard");

    // File > Exit keeps the key the toolkit gives its stock command: Ctrl+Q closes the window.
    window.frame->Raise();
    // Raised and focused so the simulated key goes to this window.
    window.frame->Wizard().PathEdit()->SetFocus();
    // Key events go to the focused window, so the key is sent only once some window has the focus.
    ASSERT_TRUE(RunUntil([&] { return wxWindow::FindFocus() != nullptr; }, std::chrono::seconds(10)));
    wxUIActionSimulator keys;
    // A real key press through the display; the destroy flag proves it closed the frame, and the
    // fixture's destructor then only waits.
    keys.Char('q', wxMOD_CONTROL);
    EXPECT_TRUE(RunUntil([&] { return window.destroyed; }, std::chrono::seconds(10)));
}

// The progress window's black rectangle and the wizard's two panel outlines exist where the
// layout puts them, and nothing shows them.
TEST(HiddenParts, TheProgressBlackRectangleAndTheWizardsGroupBoxesStayHidden) {
    ST_WINDOW window;
    app::CProgressDialog& progress = window.frame->ProgressDialog();
    wxWindow& black = *progress.BlackRectangle();
    EXPECT_FALSE(black.IsShown());
    // The rectangle lies at 229,8 dialog units with a size of 210x7, turned into pixels by the
    // dialog's font.
    EXPECT_EQ(black.GetRect(), wxRect(progress.ConvertDialogToPixels(wxPoint(229, 8)),
                                      progress.ConvertDialogToPixels(wxSize(210, 7))));
    EXPECT_EQ(black.GetBackgroundColour(), *wxBLACK);

    app::CWizardPanel& wizard = window.frame->Wizard();
    const wxSize size = wizard.GetClientSize();
    // w2 and h2 are the halves of the wizard's client size, m the margin the expected outlines are
    // built from.
    const int w2 = size.x / 2, h2 = size.y / 2, m = 10;
    // Each outline is given by its top-left and bottom-right corners, both inclusive, hence the -1
    // on the right and bottom. For an 800x500 client: step 1 spans (120,168) to (379,319), step 2
    // spans (410,168) to (659,319).
    const wxRect outlines[] = {wxRect(wxPoint(2 * m + 100, h2 - 82), wxPoint(w2 + 10 - 3 * m - 1, h2 + 90 - 2 * m - 1)),
                               wxRect(wxPoint(w2 + 30 - 2 * m, h2 - 82), wxPoint(size.x - 110 - 3 * m - 1, h2 + 90 - 2 * m - 1))};
    for (int step : {1, 2}) {
        SCOPED_TRACE(step);
        wxStaticBox& group = *wizard.StepGroup(step);
        EXPECT_EQ(group.GetId(), step == 1 ? 1133 : 1057);
        EXPECT_EQ(group.GetLabel(), step == 1 ? "Step1" : "Step2");
        EXPECT_EQ(group.GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        EXPECT_FALSE(group.IsShown());
        EXPECT_EQ(group.GetRect(), outlines[step - 1]);
    }
    Screenshot(*window.frame, "wizard-group-boxes-hidden");
    // Shown for a picture only.
    for (int step : {1, 2}) wizard.StepGroup(step)->Show();
    Settle();
    Screenshot(*window.frame, "wizard-group-boxes-revealed");
    for (int step : {1, 2}) wizard.StepGroup(step)->Hide();
}

// A tip given a font and colours measures and paints its text in that font, fills its back
// with the one colour and paints the text in the other; without them it keeps the owner's
// font and the desktop's tip colours.
TEST(TitleTip, PaintsInTheFontAndColoursItIsGiven) {
    // A bare frame and panel own the tips here; the panel takes the focus, and the wait below
    // makes sure some window holds it before any tip is shown.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Tips", wxPoint(0, 0), wxSize(400, 300));
    auto* owner = new wxPanel(frame);
    frame->Show();
    owner->SetFocus();
    ASSERT_TRUE(RunUntil([] { return wxWindow::FindFocus() != nullptr; }, std::chrono::seconds(10)));
    Settle();
    // The share of the tip's pixels near a colour, in its picture.
    auto share = [](const std::string& name, const std::function<bool(int, int, int)>& near) {
        // Reads back the screenshot saved under that name; -1 when it cannot be loaded, which
        // fails every share check below.
        const wxImage image(wxString::FromUTF8(OutputFolder() + "/" + name + ".png"), wxBITMAP_TYPE_PNG);
        if (!image.IsOk()) return -1.0;
        size_t count = 0;
        const size_t pixels = size_t(image.GetWidth()) * size_t(image.GetHeight());
        // Pixel i's red, green and blue are the bytes at 3i, 3i+1 and 3i+2.
        for (size_t i = 0; i < pixels; ++i)
            if (near(image.GetData()[3 * i], image.GetData()[3 * i + 1], image.GetData()[3 * i + 2])) ++count;
        return double(count) / double(pixels);
    };
    // Near yellow means red and green above 240 and blue below 40, so pure yellow (255,255,0)
    // passes; near red means red above 180 with green and blue below 90, so pure red (255,0,0)
    // passes.
    auto yellow = [](int r, int g, int b) { return r > 240 && g > 240 && b < 40; };
    auto red = [](int r, int g, int b) { return r > 180 && g < 90 && b < 90; };

    auto* plain = new app::CTitleTip(owner);
    plain->ShowTip(wxRect(10, 10, 40, 20), "one;two;", 0);
    // Shown and viewable on the display before the picture, since the tip may be mapped a little
    // after it is shown.
    ASSERT_TRUE(RunUntil([&] { return plain->IsShown() && Viewable(*plain); }, std::chrono::seconds(10)));
    Settle();
    // Kept to compare with the larger styled tip.
    const wxSize plainSize = plain->GetSize();
    Screenshot(*plain, "title-tip-plain");
    plain->HideTip();
    // No near-yellow pixel at all: the plain tip uses the desktop's tip colours, taken here to be
    // something other than bright yellow.
    EXPECT_EQ(share("title-tip-plain", yellow), 0.0);

    auto* styled = new app::CTitleTip(owner);
    // Twice the owner's font size and bold, so the styled tip must come out wider than the plain
    // one.
    const wxFont big = owner->GetFont().Scaled(2.0f).Bold();
    // Red is passed before yellow; the shares checked below show red as the text colour and yellow
    // as the back.
    styled->ShowTip(wxRect(10, 10, 40, 20), "one;two;", 0, nullptr, &big, *wxRED, *wxYELLOW);
    ASSERT_TRUE(RunUntil([&] { return styled->IsShown() && Viewable(*styled); }, std::chrono::seconds(10)));
    Settle();
    {
        wxClientDC dc(styled);
        dc.SetFont(big);
        // Measured in the same font the tip was given; the client area must hold every line of the
        // text.
        const wxSize text = dc.GetMultiLineTextExtent(styled->TipText());
        EXPECT_GE(styled->GetClientSize().x, text.x);
        EXPECT_GE(styled->GetClientSize().y, text.y);
        EXPECT_GT(styled->GetSize().x, plainSize.x) << "measured in the larger font";
    }
    Screenshot(*styled, "title-tip-font-and-colours");
    styled->HideTip();
    EXPECT_GT(share("title-tip-font-and-colours", yellow), 0.5) << "the back is filled";
    EXPECT_GT(share("title-tip-font-and-colours", red), 0.01) << "the text is red";
    // The frame is destroyed, and the deletion settled, before the next test starts.
    frame->Destroy();
    Settle();
}

// The preview body keeps a notice caption of its own, laid out at no size after every resize.
TEST(HiddenParts, ThePreviewBodyKeepsItsOwnNoticeCaptionAtNoSize) {
    ST_WINDOW window;
    app::CPreviewBody& body = window.frame->PreviewView().Body();
    EXPECT_TRUE(body.Started());
    app::CCaptionBar& notice = body.NoticeCaption();
    EXPECT_EQ(notice.GetId(), 3033);
    EXPECT_EQ(notice.CaptionText(),
              "Webpage content which contain active x will and some images will not be display");
    EXPECT_TRUE(notice.HasIcon());
    window.ScanStore(shelltest::WriteShellStore("gui-body-notice.pst", 3));
    for (const wxSize& size : {wxSize(1000, 700), wxSize(1100, 760)}) {
        window.frame->SetSize(size);
        Settle();
        // Hidden means the caption's rectangle does not overlap the body's client area at all,
        // whether it is empty or placed outside.
        EXPECT_FALSE(notice.GetRect().Intersects(wxRect(body.GetClientSize()))) << "no room in the body";
    }
    Screenshot(*window.frame, "preview-body-notice-hidden");
    Reveal(notice, wxRect(10, 10, 600, 20));
    Screenshot(body, "preview-body-notice-revealed");
}

TEST(TitleTip, HoldsTheMouseAndHandsPressesAndKeysOn) {
    ST_WINDOW window;
    window.ScanStore(WriteContactStore("gui-title-tip.pst"));
    ASSERT_TRUE(ListFolder(window, "Top of Personal Folders/People", 2));
    app::CCardGridCtrl& cards = window.frame->ListView().CardCtrl();
    app::CTitleTip& tip = cards.TitleTip();
    EXPECT_EQ(tip.GetName(), "ZTitleTip");
    cards.SetFocus();
    ASSERT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == &cards; }, std::chrono::seconds(10)));
    // keys counts End presses that reach the grid; treeKeys counts char hooks that reach the
    // folder view.
    int keys = 0, treeKeys = 0;
    std::vector<wxEventType> presses;   // what reached the grid
    wxPoint lastDown;
    cards.Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& event) {
        presses.push_back(wxEVT_LEFT_DOWN);
        lastDown = event.GetPosition();
        event.Skip();
    });
    cards.Bind(wxEVT_LEFT_DCLICK, [&](wxMouseEvent& event) {
        presses.push_back(wxEVT_LEFT_DCLICK);
        event.Skip();
    });
    cards.Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_END) ++keys;
        event.Skip();
    });
    window.frame->FolderView().Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& event) {
        ++treeKeys;
        event.Skip();
    });
    // Card centres in screen coordinates: the first card's centre and the point one card width to
    // its right.
    const int w = app::CCardGridCtrl::kCardWidth, h = app::CCardGridCtrl::kCardHeight;
    const wxPoint first = cards.ClientToScreen(wxPoint(w / 2, h / 2));
    const wxPoint second = cards.ClientToScreen(wxPoint(w + w / 2, h / 2));

    // The real pointer: over a card the tip shows and takes the mouse; a move inside the card
    // keeps it; a move to the next card reaches the tip, which hides and hands the move on,
    // and the grid shows the next card's tip.
    wxUIActionSimulator mouse;
    // From outside the grid: a pointer already at the spot would not move.
    mouse.MouseMove(window.frame->FolderView().GetScreenRect().GetBottomRight() - wxPoint(20, 20));
    // The pointer over the tree gives it the keyboard focus: that move is over before the tip shows.
    ASSERT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == window.frame->FolderView().TreeCtrl(); },
                         std::chrono::seconds(10)));
    Settle();
    // The move onto the first card's centre should make the tip show and take the mouse.
    mouse.MouseMove(first);
    ASSERT_TRUE(RunUntil([&] { return tip.IsShown(); }, std::chrono::seconds(10)));
    // The tip holds the mouse capture while it is shown.
    EXPECT_TRUE(tip.HasCapture());
    EXPECT_NE(tip.TipText().Find("Jane"), wxNOT_FOUND);
    // The hover area is the first card in screen coordinates, one pixel wider and higher than the
    // card size.
    EXPECT_EQ(tip.HoverArea(), wxRect(cards.ClientToScreen(wxPoint(0, 0)), wxSize(w + 1, h + 1)));
    {
        // Wide and high enough for every line of its text.
        wxClientDC dc(&tip);
        dc.SetFont(cards.GetFont());
        const wxSize text = dc.GetMultiLineTextExtent(tip.TipText());
        EXPECT_GE(tip.GetClientSize().x, text.x);
        EXPECT_GE(tip.GetClientSize().y, text.y);
    }
    Screenshot(*window.frame, "title-tip-shown");
    mouse.MouseMove(first + wxPoint(30, 20));
    Settle();
    EXPECT_TRUE(tip.IsShown());
    // The move to the second card must reach the tip, hide it and bring up the tip of the second
    // contact.
    mouse.MouseMove(second);
    ASSERT_TRUE(RunUntil([&] { return tip.IsShown() && tip.TipText().Find("Richard") != wxNOT_FOUND; },
                         std::chrono::seconds(10)));
    Screenshot(*window.frame, "title-tip-next-card");

    // A real press on it hides it and reaches the card beneath at the same place.
    mouse.MouseClick();
    // Exactly one press counted, the left down; the click's release is not bound here and so not
    // counted.
    ASSERT_TRUE(RunUntil([&] { return presses.size() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(presses[0], wxEVT_LEFT_DOWN);
    EXPECT_FALSE(tip.IsShown());
    EXPECT_FALSE(tip.HasCapture());
    // The press reached the grid at the pointer's screen position, the second card's centre.
    EXPECT_EQ(cards.ClientToScreen(lastDown), second);
    Screenshot(*window.frame, "title-tip-press-chose-the-card");

    // A key pressed anywhere while it shows goes to the grid that owns it.
    mouse.MouseMove(first);
    ASSERT_TRUE(RunUntil([&] { return tip.IsShown(); }, std::chrono::seconds(10)));
    // A char hook event sent to the folder view as if from its tree; while the tip shows it takes
    // the key, hides, and the grid receives the End press.
    wxKeyEvent end(wxEVT_CHAR_HOOK);
    end.m_keyCode = WXK_END;
    end.SetEventObject(window.frame->FolderView().TreeCtrl());
    window.frame->FolderView().ProcessWindowEvent(end);
    EXPECT_FALSE(tip.IsShown());
    ASSERT_TRUE(RunUntil([&] { return keys == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(treeKeys, 0) << "the key was the tip's";

    // Two left presses on a shown tip within the double-click time: the second reaches the
    // card as a double click (the first may follow the real press closely enough to be one).
    auto pressOnTip = [&](const wxPoint& screen) {
        wxMouseEvent press(wxEVT_LEFT_DOWN);
        press.SetPosition(tip.ScreenToClient(screen));
        press.SetEventObject(&tip);
        tip.ProcessWindowEvent(press);
    };
    // A synthetic motion over the grid brings the tip back at that point without moving the real
    // pointer.
    auto moveOnGrid = [&](const wxPoint& screen) {
        wxMouseEvent move(wxEVT_MOTION);
        move.SetPosition(cards.ScreenToClient(screen));
        move.SetEventObject(&cards);
        cards.ProcessWindowEvent(move);
    };
    moveOnGrid(first);
    ASSERT_TRUE(tip.IsShown());
    pressOnTip(first);
    // Brings the tip back after the first synthetic press hid it.
    moveOnGrid(first);
    ASSERT_TRUE(tip.IsShown());
    pressOnTip(first);
    ASSERT_TRUE(RunUntil([&] { return presses.size() == 3; }, std::chrono::seconds(10)));
    // The third recorded press, the second synthetic one, must be the double click; the one before
    // it is not checked.
    EXPECT_EQ(presses[2], wxEVT_LEFT_DCLICK);
    EXPECT_FALSE(tip.IsShown());
}

TEST(Controls, TheTextBoxWindowIsMadeByItsClassName) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Text box", wxPoint(0, 0), wxSize(320, 90));
    auto* panel = new wxPanel(frame);
    // wxCreateDynamicObject builds the class by its registered name, or gives null for an unknown
    // name; the cast is null too if the object is some other type.
    auto* text = dynamic_cast<app::CMdcText*>(wxCreateDynamicObject("CMdcText"));
    ASSERT_NE(text, nullptr);
    // Two-step creation: the object exists before it has a window, and Create makes one in the
    // panel, 280 wide at the default height.
    ASSERT_TRUE(text->Create(panel, wxID_ANY, wxPoint(10, 10), wxSize(280, -1)));
    EXPECT_STREQ(app::CMdcText::kClassId, "{8BD21D10-EC42-11CE-9E0D-00AA006002F3}");
    frame->Show();
    Settle();
    // A non-ASCII letter checks that the text comes back unchanged.
    text->SetText("Zoë's notes");
    EXPECT_EQ(text->GetText(), "Zoë's notes");
    // Text appended to the inner box shows up through GetText, so GetText reads that box.
    text->TextBox()->AppendText(" and more");
    EXPECT_EQ(text->GetText(), "Zoë's notes and more");
    EXPECT_EQ(text->TextBox()->GetRect().GetWidth(), text->GetClientSize().x) << "the box fills its window";
    Screenshot(*frame, "text-box-window");
    frame->Destroy();
    Settle();
}

// The application's own About box holds the text box made by its class name; nothing opens it.
TEST(Controls, TheApplicationsOwnAboutBoxHoldsTheTextBox) {
    // Shown here without a modal loop, for one picture only.
    auto* dialog = new app::CAppAboutDialog(nullptr);
    EXPECT_EQ(dialog->GetTitle(), "About Brightmarsh PST Viewer");
    ASSERT_NE(dialog->TextBox(), nullptr);
    EXPECT_EQ(dialog->TextBox()->GetParent(), dialog);
    // The dialog holds a control with the OK id.
    EXPECT_NE(dialog->FindWindow(wxID_OK), nullptr);
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return Viewable(*dialog); }, std::chrono::seconds(10)));
    Settle();
    dialog->TextBox()->SetText("typed");
    EXPECT_EQ(dialog->TextBox()->GetText(), "typed");
    Screenshot(*dialog, "application-about-box");
    dialog->Destroy();
    Settle();
}

TEST(Controls, TheHistoryComboIsMadeByItsClassNameWithoutSorting) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "History", wxPoint(0, 0), wxSize(320, 90));
    auto* panel = new wxPanel(frame);
    auto* combo = dynamic_cast<app::CHistoryCombo*>(wxCreateDynamicObject("CHistoryCombo"));
    ASSERT_NE(combo, nullptr);
    // Sorting is asked for; the check below shows the control drops the flag.
    ASSERT_TRUE(combo->Create(panel, wxID_ANY, wxCB_DROPDOWN | wxCB_SORT));
    EXPECT_FALSE(combo->HasFlag(wxCB_SORT));
    combo->SetSize(10, 10, 280, -1);
    frame->Show();
    Settle();
    // Entries added later come first: after zulu then alpha, alpha is at index 0.
    combo->AddToHistory("zulu");
    combo->AddToHistory("alpha");
    EXPECT_EQ(combo->GetString(0), "alpha");
    EXPECT_EQ(combo->GetString(1), "zulu") << "history order, not sorted";
    Screenshot(*frame, "history-combo-by-class-name");
    frame->Destroy();
    Settle();
}

TEST(MainFrame, TheLookCommandsCheckTheCurrentLookRepaintTheBannerAndAreWritten) {
    const std::string dir = testsupport::ScratchDir() + "/look";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/viewer.conf";
    // Removed first, so the file holds only the line written next.
    std::filesystem::remove(path);
    {
        // The temporary stream flushes and closes at the end of the statement, before wxFileConfig
        // reads the file.
        std::ofstream(path) << "[Settings]\nApplicationLook=32833\n";
    }
    // Read from and written to this local file only.
    wxFileConfig config(wxString(), wxString(), wxString::FromUTF8(path), wxString(), wxCONFIG_USE_LOCAL_FILE);
    ST_WINDOW window(&config);
    // A fresh wxFileConfig rereads the file, so the check sees what has reached disk and not the
    // live config's cache; 0 when the key is absent.
    auto written = [&] {
        wxFileConfig reread(wxString(), wxString(), wxString::FromUTF8(path), wxString(), wxCONFIG_USE_LOCAL_FILE);
        return reread.ReadLong("/Settings/ApplicationLook", 0);
    };
    // The value read from the file is replaced by the application's own look as the window starts.
    EXPECT_EQ(written(), texts::kApplicationLook) << "written at every start";
    // Each look command's update-UI event must set a check state; the checked ones are returned as
    // look values counted from kLookFirst, so ID_LOOK_FIRST + 5 maps to kLookFirst + 5.
    auto checked = [&] {
        std::vector<int> marks;
        for (int id = app::CMainFrame::ID_LOOK_FIRST; id <= app::CMainFrame::ID_LOOK_LAST; ++id) {
            wxUpdateUIEvent update(id);
            update.SetEventObject(window.frame);
            window.frame->ProcessWindowEvent(update);
            EXPECT_TRUE(update.GetSetChecked()) << id;
            if (update.GetChecked()) marks.push_back(app::kLookFirst + id - app::CMainFrame::ID_LOOK_FIRST);
        }
        return marks;
    };
    app::CBannerPanel& banner = window.frame->Banner();
    // Exactly one look is checked, and it is not the one the file held.
    EXPECT_EQ(checked(), std::vector<int>{32839});
    EXPECT_TRUE(banner.PaintsImages());
    Screenshot(*window.frame, "look-own");

    // The first look command selects 32833, turns the banner's images off and writes the value at
    // once.
    SendCommand(*window.frame, wxEVT_MENU, app::CMainFrame::ID_LOOK_FIRST);
    EXPECT_EQ(checked(), std::vector<int>{32833});
    EXPECT_FALSE(banner.PaintsImages());
    EXPECT_EQ(written(), 32833);
    Screenshot(*window.frame, "look-plain");
    // The sixth look command selects 32838, and the banner paints images again.
    SendCommand(*window.frame, wxEVT_MENU, app::CMainFrame::ID_LOOK_FIRST + 5);
    EXPECT_EQ(checked(), std::vector<int>{32838});
    EXPECT_TRUE(banner.PaintsImages());
    EXPECT_EQ(written(), 32838);
}

TEST(MainFrame, TheCustomisationSheetListsTheMenusCommandsAndShowsAndHidesTheBanner) {
    ST_WINDOW window;
    SendCommand(*window.frame, wxEVT_MENU, app::CMainFrame::ID_VIEW_CUSTOMIZE);
    // The command opens the sheet without waiting on it; it is found among the shown top-level
    // windows.
    app::CCustomizeSheet* sheet = ShownTopLevel<app::CCustomizeSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->IsModal());
    EXPECT_EQ(sheet->GetParent(), window.frame);
    std::vector<std::string> categories;
    for (const wxString& name : sheet->Categories()->GetStrings()) categories.push_back(name.utf8_string());
    EXPECT_EQ(categories, (std::vector<std::string>{"File", "Help", "All Commands"}));
    auto commands = [&](int category) {
        sheet->ShowCategory(category);
        std::vector<std::string> shown;
        for (const wxString& text : sheet->Commands()->GetStrings()) shown.push_back(text.utf8_string());
        return shown;
    };
    EXPECT_EQ(commands(0), (std::vector<std::string>{"Next", "Back", "Exit"}));
    EXPECT_EQ(commands(1), (std::vector<std::string>{"About", "Help", "Software Homepage"}));
    // All Commands holds six commands, as many as the two menus together.
    EXPECT_EQ(commands(2).size(), 6u);
    // Selected and shown before the picture.
    sheet->Categories()->SetSelection(0);
    sheet->ShowCategory(0);
    Screenshot(*sheet, "customize-commands");

    // The second page holds the list of bars.
    sheet->Pages()->SetSelection(1);
    wxCheckListBox& bars = *sheet->Bars();
    ASSERT_EQ(bars.GetCount(), 2u);
    EXPECT_EQ(bars.GetString(0), "Menu Bar");
    EXPECT_EQ(bars.GetString(1), "Standard");
    EXPECT_TRUE(bars.IsChecked(0) && bars.IsChecked(1));
    // Checks the item and then sends the event the list itself would send, since Check alone
    // raises no event.
    auto toggle = [&](unsigned index, bool checked) {
        bars.Check(index, checked);
        wxCommandEvent event(wxEVT_CHECKLISTBOX, bars.GetId());
        event.SetInt(int(index));
        event.SetEventObject(&bars);
        bars.ProcessWindowEvent(event);
        Settle();
    };
    // Unchecking Standard hides the banner.
    toggle(1, false);
    EXPECT_FALSE(window.frame->Banner().IsShown());
    Screenshot(*sheet, "customize-toolbars");
    Screenshot(*window.frame, "customize-banner-hidden");
    // The sheet checks the menu bar again at once.
    toggle(0, false);
    EXPECT_TRUE(bars.IsChecked(0)) << "the menu bar stays";
    toggle(1, true);
    EXPECT_TRUE(window.frame->Banner().IsShown());

    // The close button hides the sheet; the wait below watches for that.
    SendCommand(*sheet, wxEVT_BUTTON, wxID_CLOSE);
    ASSERT_TRUE(RunUntil([] { return ShownTopLevel<app::CCustomizeSheet>() == nullptr; }, std::chrono::seconds(10)));
    SendCommand(*window.frame, wxEVT_MENU, app::CMainFrame::ID_VIEW_CUSTOMIZE);
    sheet = ShownTopLevel<app::CCustomizeSheet>();
    ASSERT_NE(sheet, nullptr) << "each command opens a sheet";
    // Close goes through the window's close event rather than the button.
    sheet->Close();
    EXPECT_TRUE(RunUntil([] { return ShownTopLevel<app::CCustomizeSheet>() == nullptr; }, std::chrono::seconds(10)));
}

TEST(MainFrame, TheStatusBarStaysEmptyAndTheHiddenRichTextGoesToTheReader) {
    ST_WINDOW window;
    wxStatusBar& status = *window.frame->GetStatusBar();
    // A highlighted menu item would put its help text in the status bar of a plain wxFrame; these
    // three leave it empty.
    for (int id : {int(wxID_ABOUT), int(wxID_EXIT), int(app::CMainFrame::ID_WIZARD_NEXT)}) {
        wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, id);
        highlight.SetEventObject(window.frame);
        window.frame->ProcessWindowEvent(highlight);
        EXPECT_EQ(status.GetStatusText(), wxString()) << id;
    }
    wxToolBar& bar = *window.frame->ListView().ToolBar();
    // OnMouseEnter is the toolbar's hook for the pointer entering a tool; the list bar shows no
    // prompt either.
    bar.OnMouseEnter(app::CListView::CommandId(app::LIST_SAVE_HTML_REPORT));
    EXPECT_EQ(status.GetStatusText(), wxString()) << "nor does a prompt of the list toolbar";
    Screenshot(*window.frame, "status-bar-empty");

    app::CRichText& rich = window.frame->RichText();
    EXPECT_EQ(rich.GetId(), 2000);
    EXPECT_FALSE(rich.IsShown());
    const std::string rtf = "{\\rtf1\\ansi Hello {\\b bold} world\\par second \\u233? line}";
    rich.SetTextRTF(rtf);
    EXPECT_EQ(rich.GetText(), ov::RtfToPlainText(rtf));
    EXPECT_NE(rich.GetText().find("second \xC3\xA9 line"), std::string::npos);

    // Every scan's reader gets it; the scan commands that no menu carries start and stop a scan.
    const std::string store = shelltest::WriteShellStore("gui-rich-text.pst", 3);
    window.ScanStore(store);
    ASSERT_NE(window.Driver().Reader(), nullptr);
    // The scan's reader holds the window's hidden rich text control.
    EXPECT_EQ(window.Driver().Reader()->RichText(), static_cast<ov::IRichTextControl*>(&rich));
    const ov::HTREEITEM firstRoot = window.Driver().RootItem();
    // The start command scans the same path again; a new root item shows the tree was rebuilt.
    SendCommand(*window.frame, wxEVT_MENU, app::CMainFrame::ID_SCAN_START);
    ASSERT_TRUE(RunUntil([&] { return window.Idle(); }));
    EXPECT_NE(window.Driver().RootItem(), firstRoot) << "scanned again";
    EXPECT_EQ(window.Driver().StorePath(), store);
    EXPECT_EQ(window.Driver().Reader()->RichText(), static_cast<ov::IRichTextControl*>(&rich));
    // A finished scan leaves no stop request behind.
    EXPECT_FALSE(window.Driver().IsStopRequested());
    // Sent after the scan has ended, the stop command still sets the request flag.
    SendCommand(*window.frame, wxEVT_MENU, app::CMainFrame::ID_SCAN_STOP);
    EXPECT_TRUE(window.Driver().IsStopRequested());
}
