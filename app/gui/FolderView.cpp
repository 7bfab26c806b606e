#include "app/gui/FolderView.h"

#include <algorithm>
#include <memory>

#include <wx/imaglist.h>

#include "app/gui/Controls.h"
#include "app/gui/Images.h"
#include "platform/Accessible.h"
#include "platform/InputEvent.h"
#include "platform/NativeTree.h"

namespace app {

namespace {
constexpr int kCaptionHeight = 21;
constexpr int kCheckColumnWidth = 28;
constexpr const char* kCheckColumnName = "Check";
constexpr const char* kTreeName = "Folder List";
} // namespace

// The folder tree model as the native tree view reads it: an item is the folder's handle.
class CFolderView::CModel : public wxDataViewModel {
public:
    explicit CModel(CFolderTreeModel& tree) : m_tree(tree), m_images(CreateFolderImages()) {}

    unsigned GetColumnCount() const override { return 2; }
    wxString GetColumnType(unsigned column) const override {
        return column == COLUMN_CHECK ? "bool" : "wxDataViewIconText";
    }
    void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned column) const override {
        const ov::HTREEITEM handle = HandleOf(item);
        if (column == COLUMN_CHECK) {
            value = m_tree.GetCheck(handle);
            return;
        }
        const int image = m_tree.GetItemImage(handle);
        wxBitmapBundle bitmap;
        if (image >= 0 && image < m_images->GetImageCount()) bitmap = m_images->GetBitmap(image);
        value << wxDataViewIconText(wxString::FromUTF8(m_tree.GetItemText(handle)), bitmap);
    }
    // A click on a check box: the folder and its whole subtree take the opposite state.
    bool SetValue(const wxVariant&, const wxDataViewItem& item, unsigned column) override {
        if (column == COLUMN_CHECK) m_tree.ToggleCheckWithSubtree(HandleOf(item));
        return true;
    }
    bool GetAttr(const wxDataViewItem& item, unsigned column, wxDataViewItemAttr& attr) const override {
        if (column != COLUMN_FOLDER || !m_tree.IsBold(HandleOf(item))) return false;
        attr.SetBold(true);
        return true;
    }
    wxDataViewItem GetParent(const wxDataViewItem& item) const override {
        return ItemOf(m_tree.GetParentItem(HandleOf(item)));
    }
    // Any folder may get subfolders; the view shows an expander only when it has some.
    bool IsContainer(const wxDataViewItem&) const override { return true; }
    bool HasContainerColumns(const wxDataViewItem&) const override { return true; }
    unsigned GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override {
        const std::vector<ov::HTREEITEM>& handles = item.IsOk() ? m_tree.Children(HandleOf(item)) : m_tree.TopItems();
        children.reserve(handles.size());
        for (ov::HTREEITEM handle : handles) children.push_back(ItemOf(handle));
        return unsigned(handles.size());
    }

private:
    CFolderTreeModel& m_tree;
    std::unique_ptr<wxImageList> m_images;
};

wxDataViewItem CFolderView::ItemOf(ov::HTREEITEM item) { return wxDataViewItem(reinterpret_cast<void*>(uintptr_t(item))); }

ov::HTREEITEM CFolderView::HandleOf(const wxDataViewItem& item) {
    return ov::HTREEITEM(reinterpret_cast<uintptr_t>(item.GetID()));
}

CFolderView::CFolderView(wxWindow* parent, std::function<void(ov::HTREEITEM)> post,
                         std::function<void(ov::HTREEITEM)> send)
    : wxPanel(parent, wxID_ANY), m_post(std::move(post)), m_send(std::move(send)) {
    m_pCaption = new CCaptionBar(this, wxColour(213, 228, 242), wxColour(213, 228, 242));
    m_pTree = new wxDataViewCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_SINGLE | wxDV_NO_HEADER);
    m_pModel = new CModel(*this);
    m_pTree->AssociateModel(m_pModel);
    m_pModel->DecRef();
    wxDataViewColumn* check =
        m_pTree->AppendToggleColumn(wxString(), COLUMN_CHECK, wxDATAVIEW_CELL_ACTIVATABLE, kCheckColumnWidth);
    // The tree shows no header; a screen reader still names the tree and the check boxes' column.
    platform::SetColumnHeaderName(check->GetGtkHandle(), kCheckColumnName);
    platform::SetAccessibleText(m_pTree->GtkGetTreeView(), kTreeName, std::string());
    wxDataViewColumn* folder =
        m_pTree->AppendIconTextColumn("Folder List", COLUMN_FOLDER, wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE,
                                       wxALIGN_NOT, 0);
    m_pTree->SetExpanderColumn(folder);
    // The native tree takes the pointer's press for itself: it selects the row, or toggles
    // the check box or the expander under it, and reports those; the release reaches us.
    m_pTree->Bind(wxEVT_LEFT_UP, &CFolderView::OnLeftUp, this);
    m_pTree->Bind(wxEVT_MOTION, &CFolderView::OnMotion, this);
    m_pTree->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &CFolderView::OnSelectionChanged, this);
    m_pTree->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CFolderView::OnActivated, this);
    m_pTree->Bind(wxEVT_KEY_DOWN, &CFolderView::OnKeyDown, this);
    m_pTree->Bind(wxEVT_KEY_UP, &CFolderView::OnKeyUp, this);
    // The tree's own search would look for typed text in a column it cannot read and clear
    // the selection meanwhile; typed letters are ours.
    platform::DisableTreeSearch(m_pTree->GtkGetTreeView());
    m_pTree->Bind(wxEVT_CHAR, &CFolderView::OnChar, this);
    Bind(wxEVT_SIZE, &CFolderView::OnSize, this);
}

CFolderView::~CFolderView() = default;

void CFolderView::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    m_pCaption->SetSize(0, 0, size.x, kCaptionHeight);
    m_pTree->SetSize(0, kCaptionHeight, size.x, std::max(0, size.y - kCaptionHeight));
    event.Skip();
}

void CFolderView::EnableTree(bool enable) {
    CFolderTreeModel::EnableTree(enable);
    m_pTree->Enable(enable);
}

void CFolderView::FocusTree() {
    CFolderTreeModel::FocusTree();
    // The tree may put its caret on a folder as it takes the focus: that chooses nothing.
    m_bSelecting = true;
    m_pTree->SetFocus();
    m_bSelecting = false;
}

void CFolderView::SelectCaret(ov::HTREEITEM item) {
    if (!IsItem(item)) return;
    m_bSelecting = true;
    const wxDataViewItem id = ItemOf(item);
    m_pTree->EnsureVisible(id);
    m_pTree->Select(id);
    m_pTree->SetCurrentItem(id);
    m_bSelecting = false;
}

ov::HTREEITEM CFolderView::CaretItem() const {
    const ov::HTREEITEM current = HandleOf(m_pTree->GetCurrentItem());
    return IsItem(current) ? current : 0;
}

void CFolderView::OnInserted(ov::HTREEITEM item, ov::HTREEITEM parent, size_t) {
    m_pModel->ItemAdded(ItemOf(parent), ItemOf(item));
}

void CFolderView::OnBold(ov::HTREEITEM item) { m_pModel->ItemChanged(ItemOf(item)); }

void CFolderView::OnExpand(ov::HTREEITEM item) {
    if (!Children(item).empty()) m_pTree->Expand(ItemOf(item));
}

void CFolderView::OnCheck(ov::HTREEITEM item, bool) { m_pModel->ItemChanged(ItemOf(item)); }

void CFolderView::OnDeleted(ov::HTREEITEM item, ov::HTREEITEM parent) {
    m_pModel->ItemDeleted(ItemOf(parent), ItemOf(item));
}

void CFolderView::OnDeletedAll() { m_pModel->Cleared(); }

ETreeHit CFolderView::HitTest(const wxPoint& point, ov::HTREEITEM& item) const {
    wxDataViewItem hit;
    wxDataViewColumn* column = nullptr;
    m_pTree->HitTest(point, hit, column);
    item = hit.IsOk() ? HandleOf(hit) : 0;
    if (!hit.IsOk()) return HitTreeRow(point.x, false, {});
    const wxRect check = m_pTree->GetItemRect(hit, m_pTree->GetColumn(COLUMN_CHECK));
    const wxRect cell = m_pTree->GetItemRect(hit, m_pTree->GetColumn(COLUMN_FOLDER));
    ST_TREE_ROW_PARTS parts;
    parts.checkLeft = check.x;
    parts.checkRight = check.GetRight() + 1;
    parts.cellLeft = cell.x;
    parts.imageWidth = m_pTree->FromDIP(16) + 2;
    return HitTreeRow(point.x, true, parts);
}

ETreeInputSource CFolderView::Source() const {
    if (m_bSelecting) return ETreeInputSource::kView;
    switch (platform::CurrentInputEvent()) {
    case platform::EInputEvent::kPointerPress:
    case platform::EInputEvent::kPointerRelease:
        return ETreeInputSource::kPointer;
    case platform::EInputEvent::kKeyPress:
    case platform::EInputEvent::kKeyRelease:
        return ETreeInputSource::kKey;
    case platform::EInputEvent::kOther:
        return ETreeInputSource::kFocus;
    case platform::EInputEvent::kNone:
        break;
    }
    return ETreeInputSource::kNone;
}

bool CFolderView::Apply(const CFolderTreeInput::ST_ACTION& action) {
    switch (action.kind) {
    case CFolderTreeInput::ST_ACTION::kPost:
        m_post(action.item);
        break;
    case CFolderTreeInput::ST_ACTION::kSend:
        m_send(action.item);
        break;
    case CFolderTreeInput::ST_ACTION::kToggleSubtree:
        ToggleCheckWithSubtree(action.item);
        break;
    case CFolderTreeInput::ST_ACTION::kNothing:
        break;
    }
    if (action.focus && m_pTree->IsEnabled() && wxWindow::FindFocus() != m_pTree) m_pTree->SetFocus();
    return !action.consume;
}

namespace {
ETreeKey TreeKey(int code) {
    switch (code) {
    case WXK_UP:
    case WXK_NUMPAD_UP:
        return ETreeKey::kUp;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        return ETreeKey::kDown;
    case WXK_SPACE:
    case WXK_NUMPAD_SPACE:
        return ETreeKey::kSpace;
    default:
        return ETreeKey::kOther;
    }
}
} // namespace

void CFolderView::OnLeftUp(wxMouseEvent& event) {
    ov::HTREEITEM item = 0;
    const ETreeHit hit = HitTest(event.GetPosition(), item);
    Apply(m_input.OnPointerRelease(hit, item, m_pTree->IsEnabled()));
    event.Skip();
}

void CFolderView::OnMotion(wxMouseEvent& event) {
    Apply(m_input.OnPointerMotion());
    event.Skip();
}

void CFolderView::OnSelectionChanged(wxDataViewEvent& event) {
    event.Skip();
    const ov::HTREEITEM item = HandleOf(m_pTree->GetSelection());
    Apply(m_input.OnSelectionChanged(Source(), IsItem(item) ? item : 0, m_pTree->IsEnabled()));
}

void CFolderView::OnActivated(wxDataViewEvent& event) {
    m_input.OnActivated(Source());
    event.Skip();
}

void CFolderView::OnKeyDown(wxKeyEvent& event) {
    if (TreeKey(event.GetKeyCode()) != ETreeKey::kOther) m_typeAhead.Reset();
    if (Apply(m_input.OnKeyDown(TreeKey(event.GetKeyCode())))) event.Skip();
}

void CFolderView::OnKeyUp(wxKeyEvent& event) {
    if (Apply(m_input.OnKeyUp(TreeKey(event.GetKeyCode()), CaretItem(), m_pTree->IsEnabled()))) event.Skip();
}

void CFolderView::OnChar(wxKeyEvent& event) {
    const wxChar typed = event.GetUnicodeKey();
    if (typed == WXK_NONE || typed < 0x20 || typed == 0x7F || event.HasAnyModifiers()) {
        // Shift alone, as it is pressed for a capital, goes on with the run.
        const int code = event.GetKeyCode();
        if (code != WXK_SHIFT && code != WXK_CAPITAL && code != WXK_NUMLOCK) m_typeAhead.Reset();
        event.Skip();
        return;
    }
    // The rows shown, in the order shown: a folder's subfolders follow it while it is expanded.
    std::vector<ov::HTREEITEM> rows;
    std::vector<std::string> names;
    std::vector<ov::HTREEITEM> pending(TopItems().rbegin(), TopItems().rend());
    while (!pending.empty()) {
        const ov::HTREEITEM item = pending.back();
        pending.pop_back();
        rows.push_back(item);
        names.push_back(GetItemText(item));
        const std::vector<ov::HTREEITEM>& children = Children(item);
        if (m_pTree->IsExpanded(ItemOf(item))) pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    const ov::HTREEITEM caret = CaretItem();
    const size_t current = size_t(std::find(rows.begin(), rows.end(), caret) - rows.begin());
    const std::string& text = m_typeAhead.Type(char32_t(typed), uint32_t(event.GetTimestamp()));
    const size_t row = PickTypedRow(names, caret != 0 ? current : rows.size(), text);
    if (row < rows.size() && rows[row] != caret) MoveCaret(rows[row]);
}

void CFolderView::MoveCaret(ov::HTREEITEM item) {
    // The row's place in the tree, as the model gives the tree its rows.
    std::vector<int> path;
    for (ov::HTREEITEM at = item; at != 0; at = GetParentItem(at)) {
        const ov::HTREEITEM parent = GetParentItem(at);
        const std::vector<ov::HTREEITEM>& siblings = parent != 0 ? Children(parent) : TopItems();
        const auto found = std::find(siblings.begin(), siblings.end(), at);
        if (found == siblings.end()) return;
        path.insert(path.begin(), int(found - siblings.begin()));
    }
    // The tree's own cursor moves, as a key moves it: the tree tells screen readers, and the
    // view's own move chooses nothing.
    m_bSelecting = true;
    platform::SetTreeCursor(m_pTree->GtkGetTreeView(), path);
    m_bSelecting = false;
}

} // namespace app
