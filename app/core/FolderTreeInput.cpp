#include "app/core/FolderTreeInput.h"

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

namespace {

// One UTF-16 unit in its small letter's case, for the letters whose capital and small forms
// both lie in the Basic Multilingual Plane's Latin, Greek and Cyrillic blocks; others as they are.
char16_t FoldCase(char16_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? char16_t(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);             // Latin-1
    if (c >= 0x100 && c <= 0x17F) {                                                  // Latin Extended-A
        if (c == 0x130 || c == 0x131) return 'i';                                    // dotted and dotless I
        if (c == 0x178) return 0xFF;                                                 // Y with diaeresis
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddPairs) return (c & 1) != 0 ? char16_t(c + 1) : c;
        if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c & 1) == 0 ? char16_t(c + 1) : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 0x20);           // Greek
    if (c == 0x3C2) return 0x3C3;                                                    // final sigma
    if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);                         // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
    return c;
}

std::u16string Folded(std::string_view utf8) {
    std::u16string text = platform::Utf8ToUtf16(utf8);
    for (char16_t& c : text) c = FoldCase(c);
    return text;
}

size_t CodePoints(std::string_view utf8) {
    size_t count = 0;
    for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

} // namespace

size_t PickTypedRow(const std::vector<std::string>& names, size_t current, std::string_view typed) {
    const size_t count = names.size();
    if (count == 0 || typed.empty()) return std::string::npos;
    const std::u16string prefix = Folded(typed);
    size_t start = current < count ? current : 0;
    if (current < count && CodePoints(typed) == 1) start = (current + 1) % count;
    for (size_t step = 0; step < count; ++step) {
        const size_t row = (start + step) % count;
        if (Folded(names[row]).starts_with(prefix)) return row;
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
