// What the user's input on the folder tree does, apart from the widget: which presses,
// releases and keys choose a folder (and so list it), which toggle a folder's subtree of
// check boxes, and which do nothing. The native tree selects a row on the pointer's press and
// moves its caret on a key's press; the view reports those changes with what made them, and
// the releases with where they landed, and does what the answers say.
//   - a click (its release) on a folder's name chooses it, once; on its picture, its
//     expander or its check box it chooses nothing;
//   - the release of Up or Down chooses the caret's folder; other keys choose nothing, and
//     a held key chooses nothing until it is released;
//   - Space toggles the caret's folder with its subtree at its release, and the tree never
//     sees it;
//   - a selection that neither the pointer, a key nor the view made (a screen reader's)
//     chooses the selected folder;
//   - the pointer moving over the tree gives it the keyboard focus;
//   - letters typed in quick succession move the selection to the next folder shown whose
//     name starts with them, and choose nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/ports/FolderTree.h"

namespace app {

// The part of a tree row a point lies on.
enum class ETreeHit {
    kNowhere,     // below the last row
    kButton,      // the expander, or the indent before it
    kStateIcon,   // the check box
    kIcon,        // the folder's picture
    kLabel,       // the folder's name, and the room right of it that the row's highlight covers
};

// Where a row's parts lie along x, in the tree's coordinates.
struct ST_TREE_ROW_PARTS {
    int checkLeft = 0, checkRight = 0;   // the check-box column
    int cellLeft = 0;                    // the folder cell, after the indent and the expander
    int imageWidth = 0;                  // the picture at the start of the folder cell, with its gap
};
ETreeHit HitTreeRow(int x, bool onRow, const ST_TREE_ROW_PARTS& parts);

// What made a change the view reports.
enum class ETreeInputSource {
    kPointer,     // a press of the pointer
    kKey,         // a key's press
    kView,        // the view itself (the window setting its caret)
    kFocus,       // the tree taking the focus, motion and other events of the toolkit
    kNone,        // no input at all: assistive technology
};

// The keys the tree treats apart.
enum class ETreeKey { kUp, kDown, kSpace, kOther };

class CFolderTreeInput {
public:
    struct ST_ACTION {
        enum EKind {
            kNothing,
            kPost,            // choose item, queued (a click)
            kSend,            // choose item at once, before the key's handling returns
            kToggleSubtree,   // item and its subtree take the opposite of item's check
        } kind = kNothing;
        ov::HTREEITEM item = 0;
        bool focus = false;     // give the tree the keyboard focus
        bool consume = false;   // the tree itself does not see the input
        bool operator==(const ST_ACTION&) const = default;
    };

    // The tree's selection changed to item.
    ST_ACTION OnSelectionChanged(ETreeInputSource source, ov::HTREEITEM item, bool enabled);
    // A row was activated (a double click's second press, or Enter).
    void OnActivated(ETreeInputSource source);
    // The pointer's button was released over the tree on the part hit of item.
    ST_ACTION OnPointerRelease(ETreeHit hit, ov::HTREEITEM item, bool enabled);
    ST_ACTION OnPointerMotion() const;
    ST_ACTION OnKeyDown(ETreeKey key);
    // caret: the tree's current folder, or 0.
    ST_ACTION OnKeyUp(ETreeKey key, ov::HTREEITEM caret, bool enabled);

private:
    bool m_bDoubleClick = false;   // the release to come ends a double click
};

// Type-ahead: the row that typed text picks among the names of the rows shown, in the order
// shown. current is the selected row (names.size() or more for none). The first character of a
// run looks from the row after current, so that a letter typed again in a new run moves on to
// the next folder with it; more characters look from current itself, which keeps the row while
// it still matches. Both wrap around. Letter case is ignored (Latin, Greek and Cyrillic letters as
// well as ASCII). Returns the row's index, or npos when no name starts with typed.
size_t PickTypedRow(const std::vector<std::string>& names, size_t current, std::string_view typed);

// The characters typed in one run: a pause longer than kPauseMs between two starts a new run.
class CTypeAhead {
public:
    static constexpr uint32_t kPauseMs = 1000;
    // A character typed at timeMs (the toolkit's event time, which may wrap around); returns
    // the run's text so far, UTF-8.
    const std::string& Type(char32_t c, uint32_t timeMs);
    // Any other key ends the run.
    void Reset() { m_typed.clear(); }

private:
    std::string m_typed;
    uint32_t m_lastMs = 0;
};

} // namespace app
