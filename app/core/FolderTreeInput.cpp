#include "app/core/FolderTreeInput.h"

#include "app/core/HistoryList.h"
#include "platform/CodePage.h"

namespace app {

ETreeHit HitTreeRow(int x, bool onRow, const ST_TREE_ROW_PARTS& parts) {
    if (!onRow) return ETreeHit::kNowhere;
    if (x >= parts.checkLeft && x < parts.checkRight) return ETreeHit::kStateIcon;
    if (x < parts.cellLeft) return ETreeHit::kButton;
    if (x < parts.cellLeft + parts.imageWidth) return ETreeHit::kIcon;
    return ETreeHit::kLabel;
}

CFolderTreeInput::ST_ACTION CFolderTreeInput::OnSelectionChanged(ETreeInputSource source, ov::HTREEITEM item,
                                                                  bool enabled) {
    // The pointer chooses at its release and a key at its own; a selection that no input
    // made is a choice of its own.
    if (source != ETreeInputSource::kNone || !enabled || item == 0) return {};
    return {ST_ACTION::kPost, item};
}

void CFolderTreeInput::OnActivated(ETreeInputSource source) {
    if (source == ETreeInputSource::kPointer) m_bDoubleClick = true;
}

CFolderTreeInput::ST_ACTION CFolderTreeInput::OnPointerRelease(ETreeHit hit, ov::HTREEITEM item, bool enabled) {
    ST_ACTION action;
    action.focus = true;
    // The second click of a double click chose its folder with the first.
    const bool second = m_bDoubleClick;
    m_bDoubleClick = false;
    if (hit == ETreeHit::kLabel && enabled && item != 0 && !second) {
        action.kind = ST_ACTION::kPost;
        action.item = item;
    }
    // A check box toggles its subtree through the tree's own toggle, on the press.
    return action;
}

CFolderTreeInput::ST_ACTION CFolderTreeInput::OnPointerMotion() const {
    ST_ACTION action;
    action.focus = true;
    return action;
}

CFolderTreeInput::ST_ACTION CFolderTreeInput::OnKeyDown(ETreeKey key) {
    ST_ACTION action;
    action.consume = key == ETreeKey::kSpace;   // a held Space repeats nothing
    return action;
}

CFolderTreeInput::ST_ACTION CFolderTreeInput::OnKeyUp(ETreeKey key, ov::HTREEITEM caret, bool enabled) {
    ST_ACTION action;
    switch (key) {
    case ETreeKey::kSpace:
        action.consume = true;
        if (caret != 0) {
            action.kind = ST_ACTION::kToggleSubtree;
            action.item = caret;
        }
        break;
    case ETreeKey::kUp:
    case ETreeKey::kDown:
        // The folder the press moved to, even none on an empty tree.
        action.consume = true;
        action.focus = true;
        if (enabled) action.kind = ST_ACTION::kSend;
        action.item = caret;
        break;
    case ETreeKey::kOther:
        break;
    }
    return action;
}

size_t PickTypedRow(const std::vector<std::string>& names, size_t current, std::string_view typed) {
    const size_t count = names.size();
    if (count == 0 || typed.empty()) return std::string::npos;
    const std::string prefix(typed);
    size_t start = current < count ? current : 0;
    if (current < count && Utf8Length(prefix) == 1) start = (current + 1) % count;
    for (size_t step = 0; step < count; ++step) {
        const size_t row = (start + step) % count;
        if (StartsWithIgnoringCase(names[row], prefix)) return row;
    }
    return std::string::npos;
}

const std::string& CTypeAhead::Type(char32_t c, uint32_t timeMs) {
    if (!m_typed.empty() && uint32_t(timeMs - m_lastMs) > kPauseMs) m_typed.clear();
    m_lastMs = timeMs;
    platform::AppendUtf8(m_typed, c);
    return m_typed;
}

} // namespace app
