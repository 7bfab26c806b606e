// The folder tree's input without a display: which presses, releases and keys list a folder,
// which toggle a subtree's check boxes, and which do nothing, in the order the native tree
// reports them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/FolderTreeInput.h"
#include "app/core/FolderTreeModel.h"

using app::CFolderTreeInput;
using app::ETreeHit;
using app::ETreeInputSource;
using app::ETreeKey;
using Action = CFolderTreeInput::ST_ACTION;

namespace {

// A tree view's counts of what the input made it do.
struct ST_TREE_RUN {
    CFolderTreeInput input;
    app::CFolderTreeModel tree;
    int posted = 0, sent = 0, toggled = 0, consumed = 0;
    ov::HTREEITEM last = 0;
    void Do(const Action& action) {
        if (action.kind == Action::kPost) ++posted;
        if (action.kind == Action::kSend) ++sent;
        if (action.kind == Action::kToggleSubtree) {
            ++toggled;
            tree.ToggleCheckWithSubtree(action.item);
        }
        if (action.consume) ++consumed;
        if (action.kind != Action::kNothing) last = action.item;
    }
    // A click as the native tree reports it: the press selects a row not yet selected (its
    // change reported during the press), the release lands on a part.
    void Click(ETreeHit hit, ov::HTREEITEM item, bool selects) {
        if (selects) Do(input.OnSelectionChanged(ETreeInputSource::kPointer, item, true));
        Do(input.OnPointerRelease(hit, item, true));
    }
    // A key pressed (with n repeats of the press while held) and released; caret moves on presses.
    void Key(ETreeKey key, ov::HTREEITEM caretAfter, int repeats = 1, bool moves = true) {
        for (int i = 0; i < repeats; ++i) {
            Do(input.OnKeyDown(key));
            if (moves) Do(input.OnSelectionChanged(ETreeInputSource::kKey, caretAfter, true));
        }
        Do(input.OnKeyUp(key, caretAfter, true));
    }
};

} // namespace

TEST(FolderTreeInput, ARowsPartsLieWhereTheTreeDrawsThem) {
    const app::ST_TREE_ROW_PARTS parts{2, 26, 66, 18};
    struct {
        int x;
        bool onRow;
        ETreeHit hit;
    } const cases[] = {
        {40, false, ETreeHit::kNowhere}, {2, true, ETreeHit::kStateIcon},  {25, true, ETreeHit::kStateIcon},
        {26, true, ETreeHit::kButton},   {65, true, ETreeHit::kButton},     {66, true, ETreeHit::kIcon},
        {83, true, ETreeHit::kIcon},     {84, true, ETreeHit::kLabel},      {900, true, ETreeHit::kLabel},
    };
    for (const auto& c : cases) EXPECT_EQ(app::HitTreeRow(c.x, c.onRow, parts), c.hit) << c.x;
}

// Each input alone on a tree root > a > (a1 > a11), b, counting what it chose.
TEST(FolderTreeInput, EachPointerInputAndKeyChoosesAsTheFolderViewSays) {
    struct ST_CASE {
        std::string name;
        int posted, sent;
        void (*run)(ST_TREE_RUN&, ov::HTREEITEM a, ov::HTREEITEM b);
    };
    const std::vector<ST_CASE> cases = {
        {"name of a folder not yet selected", 1, 0, [](ST_TREE_RUN& t, auto, auto b) { t.Click(ETreeHit::kLabel, b, true); }},
        {"name of the selected folder", 1, 0, [](ST_TREE_RUN& t, auto a, auto) { t.Click(ETreeHit::kLabel, a, false); }},
        {"picture", 0, 0, [](ST_TREE_RUN& t, auto, auto b) { t.Click(ETreeHit::kIcon, b, true); }},
        {"check box", 0, 0, [](ST_TREE_RUN& t, auto, auto b) { t.Click(ETreeHit::kStateIcon, b, true); }},
        {"expander", 0, 0, [](ST_TREE_RUN& t, auto a, auto) { t.Click(ETreeHit::kButton, a, false); }},
        {"below the rows", 0, 0, [](ST_TREE_RUN& t, auto, auto) { t.Click(ETreeHit::kNowhere, 0, false); }},
        {"Down held for five repeats", 0, 1, [](ST_TREE_RUN& t, auto, auto b) { t.Key(ETreeKey::kDown, b, 5); }},
        {"Up", 0, 1, [](ST_TREE_RUN& t, auto a, auto) { t.Key(ETreeKey::kUp, a); }},
        {"Home, End, a page, a letter", 0, 0, [](ST_TREE_RUN& t, auto, auto b) { t.Key(ETreeKey::kOther, b); }},
        {"Space", 0, 0, [](ST_TREE_RUN& t, auto a, auto) { t.Key(ETreeKey::kSpace, a, 3, false); }},
        {"a screen reader's selection", 1, 0,
         [](ST_TREE_RUN& t, auto, auto b) { t.Do(t.input.OnSelectionChanged(ETreeInputSource::kNone, b, true)); }},
        {"the view's own caret and the focus", 0, 0,
         [](ST_TREE_RUN& t, auto a, auto b) {
             t.Do(t.input.OnSelectionChanged(ETreeInputSource::kView, a, true));
             t.Do(t.input.OnSelectionChanged(ETreeInputSource::kFocus, b, true));
         }},
        {"a double click on a name, then a click", 2, 0,
         [](ST_TREE_RUN& t, auto, auto b) {
             t.Click(ETreeHit::kLabel, b, true);
             t.input.OnActivated(ETreeInputSource::kPointer);
             t.Click(ETreeHit::kLabel, b, false);
             t.Click(ETreeHit::kLabel, b, false);   // a later click lists again
         }},
        {"a disabled tree", 0, 0,
         [](ST_TREE_RUN& t, auto, auto b) {
             t.Do(t.input.OnSelectionChanged(ETreeInputSource::kNone, b, false));
             t.Do(t.input.OnPointerRelease(ETreeHit::kLabel, b, false));
             t.Do(t.input.OnKeyUp(ETreeKey::kDown, b, false));
         }},
    };
    for (const ST_CASE& c : cases) {
        ST_TREE_RUN run;
        const ov::HTREEITEM root = run.tree.InsertRootItem("store.pst");
        const ov::HTREEITEM a = run.tree.InsertItem("a", 10, root, false);
        const ov::HTREEITEM b = run.tree.InsertItem("b", 10, root, false);
        c.run(run, a, b);
        EXPECT_EQ(run.posted, c.posted) << c.name;
        EXPECT_EQ(run.sent, c.sent) << c.name;
    }
}

TEST(FolderTreeInput, SpaceTogglesTheCaretsSubtreeAtItsReleaseOnly) {
    ST_TREE_RUN run;
    const ov::HTREEITEM root = run.tree.InsertRootItem("store.pst");
    const ov::HTREEITEM a = run.tree.InsertItem("a", 10, root, false);
    const ov::HTREEITEM a11 = run.tree.InsertItem("a11", 10, run.tree.InsertItem("a1", 10, a, false), false);
    const ov::HTREEITEM b = run.tree.InsertItem("b", 10, root, false);
    // Held for three repeats: every press and the release are the view's, one toggle.
    run.Key(ETreeKey::kSpace, a, 3, false);
    EXPECT_EQ(run.consumed, 4);
    EXPECT_EQ(run.toggled, 1);
    EXPECT_TRUE(run.tree.GetCheck(a));
    EXPECT_TRUE(run.tree.GetCheck(a11));
    EXPECT_FALSE(run.tree.GetCheck(b));
    run.Key(ETreeKey::kSpace, a, 1, false);
    EXPECT_FALSE(run.tree.GetCheck(a));
    EXPECT_FALSE(run.tree.GetCheck(a11));
    // On an empty tree: Space does nothing, Down chooses no folder (a null item).
    ST_TREE_RUN empty;
    empty.Key(ETreeKey::kSpace, 0, 1, false);
    EXPECT_EQ(empty.toggled, 0);
    const Action down = empty.input.OnKeyUp(ETreeKey::kDown, 0, true);
    EXPECT_EQ(down.kind, Action::kSend);
    EXPECT_EQ(down.item, 0u);
    // The pointer over the tree and a release give it the focus; the keys Up and Down take it too.
    EXPECT_TRUE(empty.input.OnPointerMotion().focus);
    EXPECT_TRUE(empty.input.OnPointerRelease(ETreeHit::kIcon, b, true).focus);
    EXPECT_TRUE(down.focus);
}

// The row typed text picks among the names shown, from the row selected (npos: none picked).
TEST(FolderTreeInput, TypedTextPicksTheNextShownFolderItsNameStartsWith) {
    const std::vector<std::string> names = {"store.pst", "Deleted Items", "Drafts", "Inbox", "Ärger", "Σημειώσεις",
                                            "Входящие", "inbox old", "\xff\xfe bad"};
    const size_t none = names.size(), npos = std::string::npos;
    struct {
        size_t current;
        const char* typed;
        size_t row;
    } const cases[] = {
        {0, "d", 1},                     // the next row with the letter
        {1, "d", 2},                     // the same letter again moves on
        {2, "d", 1},                     // and wraps around
        {1, "dr", 2},                    // more letters narrow the run
        {2, "dr", 2},                    // keeping a row that still matches
        {3, "inbox", 3},                 // case ignored
        {3, "i", 7},                     // from the row after the selected one
        {7, "INBOX ", 7},                // spaces are part of names
        {0, "ä", 4},                     // Latin-1 letters in either case
        {0, "σΗΜ", 5},                   // Greek
        {0, "вход", 6},                  // Cyrillic
        {none, "d", 1},                  // nothing selected: from the first row
        {none, "s", 0},
        {3, "x", npos},                  // no name starts with it
        {3, "dz", npos},
        {3, "", npos},
        {0, "b", npos},                  // a name that is no UTF-8 is passed over
    };
    for (const auto& c : cases) EXPECT_EQ(app::PickTypedRow(names, c.current, c.typed), c.row) << c.typed << " from " << c.current;
    EXPECT_EQ(app::PickTypedRow({}, 0, "a"), npos);
    EXPECT_EQ(app::PickTypedRow({"Alpha"}, 0, "a"), 0u) << "a lone match is kept";
}

TEST(FolderTreeInput, TypeAheadRunsEndAfterAPauseOrAnotherKey) {
    app::CTypeAhead typed;
    EXPECT_EQ(typed.Type('i', 5000), "i");
    EXPECT_EQ(typed.Type('n', 5000 + app::CTypeAhead::kPauseMs), "in");
    EXPECT_EQ(typed.Type(U'ß', 6500), "inß");
    EXPECT_EQ(typed.Type('d', 6500 + app::CTypeAhead::kPauseMs + 1), "d") << "a pause starts anew";
    typed.Reset();
    EXPECT_EQ(typed.Type('a', 6600), "a");
    // The toolkit's event time wraps around.
    app::CTypeAhead wrapping;
    wrapping.Type('a', 0xFFFFFF00u);
    EXPECT_EQ(wrapping.Type('b', 0x10), "ab");
}
