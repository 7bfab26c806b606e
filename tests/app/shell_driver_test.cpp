// The shell's decisions without a display: the wizard's step machine, the scan with its stop
// and its switch to advanced mode, the listing where the newest folder choice wins, and the
// close that waits for the running operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/Texts.h"
#include "platform/InstanceLock.h"
#include "store/export/EngineClient.h"
#include "shell_fakes.h"
#include "shell_stores.h"

using namespace shelltest;
namespace texts = app::texts;

namespace {

std::string WorkFolder() { return testsupport::ScratchDir() + "/shell-work/"; }

std::vector<std::string> Subjects(const CFakeList& list) {
    std::vector<std::string> subjects;
    for (size_t i = 0; i < list.rows.Count(); ++i) subjects.push_back(list.rows.Row(i).cells[ov::GRID_COL_SUBJECT].text);
    return subjects;
}

// Picks a store in the wizard and runs the whole scan.
void Scan(ST_SHELL& shell, const std::string& path, bool advanced = false) {
    shell.host.advanced = advanced;
    shell.host.ClickWizardNext(path);
}

} // namespace

// ---- wizard and step machine --------------------------------------------------------------------

TEST(ShellWizard, RefusesPathsWithTheirTextsAndStaysAtTheFirstStep) {
    const std::string dir = testsupport::ScratchDir();
    const std::string mixed = testsupport::WriteScratchFile("Mixed.Pst", {1, 2, 3});
    const std::string ost = testsupport::WriteScratchFile("mail.ost", {1, 2, 3});
    const struct {
        std::string path;
        const char* refusal;
    } cases[] = {
        {"", texts::kSelectPstFile},
        {mixed, texts::kInvalidPstPath},             // only ".pst" and ".PST" pass
        {ost, texts::kInvalidPstPath},
        {dir + "/absent.pst", texts::kInvalidPstPath},
    };
    for (const auto& c : cases) {
        ST_SHELL shell(WorkFolder());
        shell.driver.SetStep(1);
        shell.host.ClickWizardNext(c.path);
        EXPECT_EQ(shell.host.prompt.texts, std::vector<std::string>{c.refusal}) << c.path;
        EXPECT_EQ(shell.driver.Step(), 0) << c.path;
        EXPECT_EQ(shell.driver.Reader(), nullptr) << c.path;
    }
}

TEST(ShellWizard, AFolderNamedLikeAStorePassesTheWizardAndFailsToOpen) {
    const std::string folder = testsupport::ScratchDir() + "/folder.pst";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ST_SHELL shell(WorkFolder());
    Scan(shell, folder);
    EXPECT_EQ(shell.host.prompt.texts,
              std::vector<std::string>{"Unable to open source file. Please make sure that file is not shared."});
    EXPECT_TRUE(shell.driver.OpenFailed());
    EXPECT_TRUE(shell.tree.Children(shell.driver.RootItem()).empty());
    EXPECT_EQ(shell.preview.calls.back(), "page /opt/viewer/res/completed.html");
    // After Back the menu's Next stays off until a scan starts; the wizard's own Next works.
    shell.driver.OnPrevStep();
    EXPECT_EQ(shell.driver.Step(), 0);
    EXPECT_FALSE(shell.driver.CanNext());
    Scan(shell, WriteShellStore("after-failure.pst"));
    EXPECT_FALSE(shell.driver.OpenFailed());
    EXPECT_TRUE(shell.driver.CanBack());
}

TEST(ShellWizard, NextTakesThePathThroughTwoChecksThenScans) {
    ST_SHELL shell(WorkFolder());
    const std::string store = WriteShellStore("steps.pst");
    EXPECT_TRUE(shell.driver.CanNext());
    EXPECT_FALSE(shell.driver.CanBack());
    Scan(shell, store);
    EXPECT_EQ(shell.driver.Step(), 2);
    EXPECT_FALSE(shell.host.wizardShown);
    EXPECT_EQ(shell.host.prompt.texts, std::vector<std::string>{});
    EXPECT_EQ(shell.tree.GetItemText(shell.driver.RootItem()), store);
    EXPECT_EQ(shell.tree.GetItemImage(shell.driver.RootItem()), ov::FOLDER_KIND_STORE);
    EXPECT_TRUE(shell.tree.GetCheck(shell.driver.RootItem()));
    EXPECT_NE(shell.Folder("Top of Personal Folders/Alpha"), 0u);
    EXPECT_EQ(shell.progress.shows, 1);
    EXPECT_EQ(shell.progress.hides, 1);
    EXPECT_EQ(shell.progress.step.history.front(), "Step 1 of 6...");
    EXPECT_EQ(shell.preview.calls, (std::vector<std::string>{"page /opt/viewer/res/progress.html",
                                                              "page /opt/viewer/res/completed.html"}));
    EXPECT_EQ(shell.preview.body, texts::kClickItem);
    EXPECT_TRUE(shell.tree.IsEnabled());
    EXPECT_EQ(shell.tree.FocusRequests(), 1u) << "the tree has the keys once the scan ends";
    EXPECT_FALSE(shell.driver.CanNext());
    EXPECT_TRUE(shell.driver.CanBack());
    // Back shows the wizard over the panes, which keep their contents.
    shell.driver.OnPrevStep();
    EXPECT_TRUE(shell.host.wizardShown);
    EXPECT_EQ(shell.driver.Step(), 0);
    EXPECT_NE(shell.Folder("Top of Personal Folders/Alpha"), 0u);
}

// ---- scan ---------------------------------------------------------------------------------------

TEST(ShellScan, AStoreWithoutFoldersSwitchesToAdvancedModeWithItsMessage) {
    ST_SHELL shell(WorkFolder());
    Scan(shell, WriteShellStore("damaged.pst", 40, true));
    EXPECT_EQ(shell.host.prompt.texts, std::vector<std::string>{texts::kSwitchingToAdvanced});
    EXPECT_NE(shell.Folder("Top of Personal Folders/Alpha"), 0u);
    EXPECT_NE(std::find(shell.progress.step.history.begin(), shell.progress.step.history.end(), "Step 6 of 6..."),
              shell.progress.step.history.end());
}

TEST(ShellScan, StopEndsTheScanWithoutTheSwitchToAdvancedMode) {
    ST_SHELL shell(WorkFolder());
    shell.host.prompt.answers = {true};
    shell.host.onDispatch = [&](int) { shell.driver.OnStopRequest(); };
    Scan(shell, WriteShellStore("stopped.pst", 40, true));
    EXPECT_TRUE(shell.host.prompt.texts.empty()) << "a stopped scan just ends";
    EXPECT_FALSE(shell.driver.IsScanning());
    EXPECT_FALSE(shell.progress.shown);
    EXPECT_EQ(shell.host.closes, 0);
}

TEST(ShellScan, ASecondScanIsRefusedWhileOneRuns) {
    ST_SHELL shell(WorkFolder());
    shell.host.onDispatch = [&](int dispatch) {
        if (dispatch == 1) shell.driver.OnPrevStep();   // Back during a scan leads to StartScan
    };
    Scan(shell, WriteShellStore("refused.pst"));
    EXPECT_EQ(shell.host.prompt.texts, std::vector<std::string>{texts::kStopCurrentProcess});
    EXPECT_NE(shell.Folder("Top of Personal Folders/Alpha"), 0u);
}

TEST(ShellScan, CloseDuringAScanWaitsForItAndNoChangesNothing) {
    for (const bool yes : {true, false}) {
        ST_SHELL shell(WorkFolder());
        shell.host.prompt.answers = {yes};
        bool closedDuringScan = false;
        shell.host.onDispatch = [&](int dispatch) {
            if (dispatch == 1) {
                EXPECT_FALSE(shell.driver.OnCloseRequest());
            }
            closedDuringScan = closedDuringScan || shell.host.closes != 0;
        };
        Scan(shell, WriteShellStore("close-scan.pst"));
        EXPECT_FALSE(closedDuringScan);
        EXPECT_EQ(shell.host.closes, yes ? 1 : 0);
        EXPECT_EQ(shell.driver.IsClosePending(), yes);
        if (!yes) {
            EXPECT_NE(shell.Folder("Top of Personal Folders/Charlie"), 0u) << "the scan went on";
        }
        EXPECT_TRUE(shell.host.prompt.texts.size() == 1 && shell.host.prompt.texts[0] == texts::kConfirmClose);
    }
}

TEST(ShellScan, EngineRepliesAreHeededWhileAReaderExistsAndItsNamesKeptByTheDriver) {
    ST_SHELL shell(WorkFolder());
    std::vector<uint8_t> size(8);
    size[0] = 0x34;
    size[2] = 0x12;   // 0x120034
    std::vector<uint8_t> names;
    ASSERT_TRUE(ov::MakeEngineItemBlock("a.msg", "b\xC3\xA9.msg", 0, names));
    shell.driver.OnEngineReply(ov::ENGINE_REPLY_SIZE, size);   // no reader yet: nothing happens
    shell.driver.OnEngineReply(ov::ENGINE_REPLY_NAMES, names);
    EXPECT_TRUE(shell.driver.EngineNames(0).empty());

    // The scan hands the reader the window's hidden rich text control.
    struct CRichText : ov::IRichTextControl {
        void SetTextRTF(const std::string&) override {}
        std::string GetText() const override { return std::string(); }
    } richText;
    shell.host.richText = &richText;
    Scan(shell, WriteShellStore("engine-replies.pst"));
    ASSERT_NE(shell.driver.Reader(), nullptr);
    EXPECT_EQ(shell.driver.Reader()->RichText(), &richText);
    EXPECT_EQ(shell.driver.Reader()->BytesWritten(), 0u);
    shell.driver.OnEngineReply(ov::ENGINE_REPLY_SIZE, size);
    EXPECT_EQ(shell.driver.Reader()->BytesWritten(), 0x120034u);
    shell.driver.OnEngineReply(ov::ENGINE_REPLY_SIZE, std::vector<uint8_t>(4, 0xFF));   // wrong size
    EXPECT_EQ(shell.driver.Reader()->BytesWritten(), 0x120034u);

    // The two names of each reply go to the driver's two lists, in arrival order.
    std::vector<uint8_t> second;
    ASSERT_TRUE(ov::MakeEngineItemBlock("c.msg", std::string(299, 'x'), 3, second));   // the longest name
    for (const auto& [code, data] : std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{
             {ov::ENGINE_REPLY_NAMES, names},
             {ov::ENGINE_REPLY_NAMES, std::vector<uint8_t>(1200, 'x')},   // wrong size
             {7, names},                                                 // no such reply
             {ov::ENGINE_REPLY_NAMES, second}})
        shell.driver.OnEngineReply(code, data);
    EXPECT_EQ(shell.driver.EngineNames(0), (std::vector<std::string>{"a.msg", "c.msg"}));
    EXPECT_EQ(shell.driver.EngineNames(1), (std::vector<std::string>{"b\xC3\xA9.msg", std::string(299, 'x')}));

    // A text that fills its field without a closing zero ends at the field's end.
    std::vector<uint8_t> unterminated(ov::ENGINE_ITEM_BLOCK_SIZE, 0);
    for (size_t i = 0; i < 1200; i += 2) unterminated[i] = 'y';
    shell.driver.OnEngineReply(ov::ENGINE_REPLY_NAMES, unterminated);
    EXPECT_EQ(shell.driver.EngineNames(0).back(), std::string(300, 'y'));
    EXPECT_EQ(shell.driver.EngineNames(1).back(), std::string(300, 'y'));
}

// ---- listing ------------------------------------------------------------------------------------

class ShellListing : public ::testing::Test {
protected:
    void SetUp() override {
        Scan(shell, WriteShellStore("listing.pst", 40));
        alpha = shell.Folder("Top of Personal Folders/Alpha");
        bravo = shell.Folder("Top of Personal Folders/Bravo");
        charlie = shell.Folder("Top of Personal Folders/Charlie");
        ASSERT_NE(alpha, 0u);
        shell.host.prompt.texts.clear();
    }
    // Chooses folder, and at the first dispatch of its listing the folders in during.
    void ChooseWhileListing(ov::HTREEITEM folder, std::vector<ov::HTREEITEM> during) {
        shell.host.onDispatch = [this, during](int dispatch) {
            if (dispatch != 1) return;
            for (ov::HTREEITEM item : during) shell.host.PostFolderSelected(item);
        };
        shell.host.dispatches = 0;
        shell.list.folders.clear();
        shell.host.PostFolderSelected(folder);
        shell.host.RunPosted();
        shell.host.onDispatch = nullptr;
    }
    ST_SHELL shell{WorkFolder()};
    ov::HTREEITEM alpha = 0, bravo = 0, charlie = 0;
};

TEST_F(ShellListing, AFolderListsItsRowsAndShowsItsCount) {
    ChooseWhileListing(charlie, {});
    EXPECT_EQ(Subjects(shell.list),
              (std::vector<std::string>{"charlie 0", "charlie 1", "charlie 2", "charlie 3", "charlie 4"}));
    EXPECT_EQ(shell.preview.caption, "Charlie (5 )");
    EXPECT_EQ(shell.driver.ListedItems(), 5);
    EXPECT_FALSE(shell.driver.IsListing());
    EXPECT_FALSE(shell.driver.IsScanning());
    EXPECT_FALSE(shell.preview.busy);
    EXPECT_FALSE(shell.host.listExpanded);
}

TEST_F(ShellListing, TheNewestChoiceWinsAndTheChoicesBetweenAreDropped) {
    ChooseWhileListing(alpha, {bravo, charlie});
    EXPECT_EQ(shell.list.folders, (std::vector<std::string>{"Alpha", "Charlie"}));
    EXPECT_EQ(shell.preview.caption, "Charlie (5 )");
    EXPECT_EQ(shell.list.rows.Count(), 5u);
}

TEST_F(ShellListing, ChoosingTheListedFolderAgainAfterAnotherListsItFully) {
    ChooseWhileListing(alpha, {bravo, alpha});
    EXPECT_EQ(shell.list.folders, std::vector<std::string>{"Alpha"});
    EXPECT_EQ(shell.list.rows.Count(), 40u) << "the stop meant for Bravo is taken back";
    ChooseWhileListing(alpha, {alpha});
    EXPECT_EQ(shell.list.rows.Count(), 40u);
}

TEST_F(ShellListing, ContactsShowAsCardsInTheExpandedLayout) {
    ChooseWhileListing(shell.Folder("Top of Personal Folders/People"), {});
    EXPECT_TRUE(shell.list.showsCards);
    EXPECT_TRUE(shell.host.listExpanded);
    EXPECT_EQ(shell.list.cards.size(), 2u);
    EXPECT_EQ(shell.preview.caption, "People (2 )");
    ChooseWhileListing(charlie, {});
    EXPECT_FALSE(shell.host.listExpanded);
}

TEST_F(ShellListing, AnItemIsPreviewedWithTheHeaderOfItsRow) {
    ChooseWhileListing(charlie, {});
    app::CRowSelection selection;
    const auto choice = selection.OnFocusedRow(shell.list.rows, 2);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->from, "Ann Lee") << "a tab in the sender becomes a blank";
    EXPECT_EQ(choice->subject, "charlie 2");
    shell.preview.calls.clear();
    shell.driver.SetItemHeader(choice->from, choice->subject, choice->kind, choice->date);
    shell.driver.OnItemSelected(choice->kind, choice->locator);
    EXPECT_EQ(shell.preview.subject, "charlie 2");
    EXPECT_EQ(shell.preview.date, choice->date);
    EXPECT_FALSE(shell.preview.calls.empty()) << "the engine rendered the item";
    EXPECT_TRUE(shell.tree.IsEnabled());
    EXPECT_TRUE(shell.list.enabled);
    // The same row again reports nothing; a new listing's first row is a new row.
    EXPECT_FALSE(selection.OnFocusedRow(shell.list.rows, 2));
    ChooseWhileListing(charlie, {});
    EXPECT_TRUE(selection.OnFocusedRow(shell.list.rows, 2)) << "a row of a new listing is a new row";
}

TEST_F(ShellListing, CloseDuringAListingWithANestedPreviewWaitsForTheListing) {
    ChooseWhileListing(charlie, {});
    const ov::ST_ITEM_LOCATOR item = shell.list.rows.Row(0).Locator();
    shell.host.prompt.answers = {true};
    int closesInPreview = -1;
    shell.host.onDispatch = [&](int dispatch) {
        if (dispatch != 1) return;
        EXPECT_FALSE(shell.driver.OnCloseRequest());
        shell.driver.OnItemSelected(0, item);
        closesInPreview = shell.host.closes;
    };
    shell.host.dispatches = 0;
    shell.host.PostFolderSelected(alpha);
    shell.host.RunPosted();
    EXPECT_EQ(closesInPreview, 0);
    EXPECT_EQ(shell.host.closes, 1);
    EXPECT_LT(shell.list.rows.Count(), 40u) << "the close stopped the listing";
}

TEST(ShellListingWithoutStore, ANullFolderOnlyResetsThePanes) {
    ST_SHELL shell(WorkFolder());
    shell.driver.OnFolderSelected(0);
    EXPECT_EQ(shell.preview.body, texts::kPleaseWait);
    EXPECT_EQ(shell.preview.caption, " (0 )");
    EXPECT_EQ(shell.list.folders, std::vector<std::string>{""});
}

TEST(ShellPump, ReturnsTheStopFlagAtEveryCallAndDispatchesAtMostEveryInterval) {
    ST_SHELL shell(WorkFolder());
    shell.driver.SetPumpInterval(std::chrono::hours(1));
    shell.driver.ResetPumpStats();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(app::CShellDriver::PumpMessages(&shell.driver));
    EXPECT_EQ(shell.host.dispatches, 0);
    shell.driver.OnStopRequest();
    EXPECT_TRUE(app::CShellDriver::PumpMessages(&shell.driver));
    EXPECT_EQ(shell.driver.PumpStats().polls, 6u);
    shell.driver.SetPumpInterval(std::chrono::milliseconds(0));
    app::CShellDriver::PumpMessages(&shell.driver);
    EXPECT_EQ(shell.host.dispatches, 1);
}

// ---- small rules --------------------------------------------------------------------------------

TEST(ShellRules, StatusPagesAreToldWithoutRegardToCaseAfterTheFirstCharacter) {
    EXPECT_TRUE(app::IsStatusPagePath("/opt/v/res/Progress.HTML"));
    EXPECT_TRUE(app::IsStatusPagePath("/opt/v/res/selfolder.mht"));
    EXPECT_FALSE(app::IsStatusPagePath("completed.html"));
    EXPECT_FALSE(app::IsStatusPagePath("work/{GUID}.mht"));
}

TEST(ShellRules, CardTitlesTipTextsAndAttachmentNames) {
    EXPECT_EQ(app::CardTitle("NAME : x\r\nFILE UNDER : Doe, Jane\r\nPHONE : 1\r\n"), "Doe, Jane");
    EXPECT_EQ(app::CardTitle("FILE UNDER : Roe"), "Roe");
    EXPECT_EQ(app::CardTitle("NAME : x\r\n"), "");
    const app::ST_TIP_TEXT tip = app::MakeTipText("a;b;");
    EXPECT_EQ(tip.text, " a\r\nb\r\n ");
    EXPECT_EQ(tip.lines, 2u);
    EXPECT_EQ(tip.longest, 3u);
    EXPECT_EQ(app::MakeTipText("plain").lines, 0u);
    EXPECT_EQ(app::AttachmentListNames({"A", "b.txt", "C"}), (std::vector<std::string>{"C.msg", "b.txt", "A.msg"}));
    EXPECT_EQ(app::FolderCaption("Inbox", 3), "Inbox (3 )");
}

TEST(ShellFolderTree, SortedInsertionIgnoresCaseAndChecksFollowTheSubtree) {
    app::CFolderTreeModel tree;
    const ov::HTREEITEM root = tree.InsertRootItem("store.pst");
    const ov::HTREEITEM b = tree.InsertItem("beta", 10, root, true);
    const ov::HTREEITEM a = tree.InsertItem("Alpha", 10, root, true);
    const ov::HTREEITEM c = tree.InsertItem("Charlie", 10, root, true);
    const ov::HTREEITEM deep = tree.InsertItem("deep", 10, tree.InsertItem("inner", 10, b, false), false);
    EXPECT_EQ(tree.Children(root), (std::vector<ov::HTREEITEM>{a, b, c}));
    EXPECT_EQ(tree.InsertItem("x", 10, 12345, false), 0u);
    tree.ToggleCheckWithSubtree(b);
    EXPECT_TRUE(tree.GetCheck(b));
    EXPECT_TRUE(tree.GetCheck(deep));
    EXPECT_FALSE(tree.GetCheck(a));
    tree.ToggleCheckWithSubtree(b);
    EXPECT_FALSE(tree.GetCheck(deep));
    tree.DeleteItem(b);
    EXPECT_FALSE(tree.IsItem(deep));
    EXPECT_EQ(tree.GetNextSiblingItem(a), c);
}

TEST(ShellStartUp, TheInstanceLockIsHeldOncePerMachineAndNeverFollowsALink) {
    const std::string dir = testsupport::ScratchDir();
    platform::CInstanceLock first, second;
    EXPECT_EQ(first.Acquire(dir, "one.lock"), platform::CInstanceLock::EResult::Acquired);
    EXPECT_EQ(second.Acquire(dir, "one.lock"), platform::CInstanceLock::EResult::HeldElsewhere);
    first.Release();
    EXPECT_EQ(second.Acquire(dir, "one.lock"), platform::CInstanceLock::EResult::Acquired);
    ASSERT_EQ(::symlink((dir + "/target").c_str(), (dir + "/link.lock").c_str()), 0);
    platform::CInstanceLock linked;
    EXPECT_EQ(linked.Acquire(dir, "link.lock"), platform::CInstanceLock::EResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(dir + "/target"));
}
