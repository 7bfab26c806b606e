#include "app/gui/ItemGridCtrl.h"

#include <memory>
#include <vector>

#include <wx/imaglist.h>

#include "app/gui/Images.h"
#include "platform/Accessible.h"

namespace app {

namespace {
struct ST_COLUMN {
    const char* name;
    int width;
    int headerImage;
};
// Three columns show only a picture in their header; the locator columns are hidden.
constexpr ST_COLUMN kColumns[ov::GRID_COLUMN_COUNT] = {
    {"Importance", 20, ov::ROW_IMAGE_HIGH_IMPORTANCE},
    {"Icon", 20, ov::ROW_IMAGE_UNREAD},
    {"Attachment", 20, ov::ROW_IMAGE_ATTACHMENT},
    {"From", 150, -1},
    {"Subject", 200, -1},
    {"Message Id", 0, -1},
    {"row position in msg table", 0, -1},
    {"Date/Time", 200, -1},
    {"Lost/Deleted", 200, -1},
    {"row position in msg ofset table", 0, -1},
    {"row position in msg table", 0, -1},
};
constexpr std::chrono::milliseconds kSyncInterval{50};
// Rows that fall below a full view reach it this often during a listing.
constexpr std::chrono::milliseconds kBelowViewSyncInterval{500};
// What a screen reader calls the picture columns, whose headers show a picture only: the
// importance, whether the item was read (the item's kind picture tells it), and attachments.
constexpr const char* kPictureColumnNames[] = {"Importance", "Read", "Attachment"};
static_assert(std::size(kPictureColumnNames) == ov::GRID_COL_ATTACHMENT + 1);
// What a screen reader calls the list.
constexpr const char* kListName = "Item List";
// The picture columns are as wide as the toolkit needs for a 16-pixel picture.
constexpr int kPictureColumnWidth = 26;

bool IsPictureColumn(size_t column) { return column <= ov::GRID_COL_ATTACHMENT; }

wxColour FromColourRef(uint32_t value) {
    return wxColour(uint8_t(value & 0xFF), uint8_t((value >> 8) & 0xFF), uint8_t((value >> 16) & 0xFF));
}
} // namespace

// The rows as the native list reads them, by index.
class CItemGridCtrl::CModel : public wxDataViewVirtualListModel {
public:
    CModel(const CItemRows& rows, std::function<void(unsigned)> onAsked) : m_rows(rows), m_onAsked(std::move(onAsked)) {
        std::unique_ptr<wxImageList> images(CreateRowImages());
        for (int i = 0; i < images->GetImageCount(); ++i) m_images.push_back(images->GetBitmap(i));
    }
    const std::vector<wxBitmap>& Images() const { return m_images; }

    unsigned GetColumnCount() const override { return unsigned(ov::GRID_COLUMN_COUNT); }
    wxString GetColumnType(unsigned column) const override {
        return IsPictureColumn(column) ? "wxBitmapBundle" : "string";
    }
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override {
        m_onAsked(row);
        if (row >= m_rows.Count() || column >= ov::GRID_COLUMN_COUNT) {
            value = IsPictureColumn(column) ? wxVariant(wxBitmap()) : wxVariant(wxString());
            return;
        }
        const ov::ST_GRID_CELL& cell = m_rows.Row(row).cells[column];
        if (IsPictureColumn(column)) {
            const bool shown = cell.image >= 0 && size_t(cell.image) < m_images.size();
            value << wxBitmapBundle(shown ? m_images[size_t(cell.image)] : wxBitmap());
            return;
        }
        value = wxString::FromUTF8(cell.text);
    }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }
    bool GetAttrByRow(unsigned row, unsigned column, wxDataViewItemAttr& attr) const override {
        if (row >= m_rows.Count() || column >= ov::GRID_COLUMN_COUNT) return false;
        const ov::ST_GRID_CELL& cell = m_rows.Row(row).cells[column];
        if (!cell.textColour && !cell.background) return false;
        if (cell.textColour) attr.SetColour(FromColourRef(*cell.textColour));
        if (cell.background) attr.SetBackgroundColour(FromColourRef(*cell.background));
        return true;
    }

private:
    const CItemRows& m_rows;
    std::function<void(unsigned)> m_onAsked;
    std::vector<wxBitmap> m_images;
};

CItemGridCtrl::CItemGridCtrl(wxWindow* parent, std::function<void(std::optional<size_t>)> onFocus)
    : wxDataViewCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_SINGLE | wxDV_ROW_LINES),
      m_onFocus(std::move(onFocus)) {
    m_pModel = new CModel(m_rows, [this](unsigned row) { OnRowAsked(row); });
    AssociateModel(m_pModel);
    m_pModel->DecRef();
    for (size_t i = 0; i < ov::GRID_COLUMN_COUNT; ++i) {
        const ST_COLUMN& layout = kColumns[i];
        wxDataViewColumn* column = nullptr;
        if (IsPictureColumn(i)) {
            column = new wxDataViewColumn(wxBitmapBundle(m_pModel->Images()[size_t(layout.headerImage)]),
                                          new wxDataViewBitmapRenderer(), unsigned(i), kPictureColumnWidth,
                                          wxALIGN_CENTER, 0);
        } else {
            // The hidden columns keep their names and values; nothing shows them.
            const bool hidden = layout.width == 0;
            column = new wxDataViewColumn(wxString::FromUTF8(layout.name), new wxDataViewTextRenderer(), unsigned(i),
                                          hidden ? 1 : layout.width, wxALIGN_LEFT,
                                          hidden ? wxDATAVIEW_COL_HIDDEN : wxDATAVIEW_COL_RESIZABLE);
        }
        AppendColumn(column);
        if (IsPictureColumn(i)) {
            platform::SetColumnHeaderName(column->GetGtkHandle(), kPictureColumnNames[i]);
            // A picture cell is read by the words of its state.
            platform::SetCellWords(column->GetGtkHandle(), [this, i](size_t row) {
                return row < m_rows.Count() ? PictureCellWords(i, m_rows.Row(row).cells[i].image) : std::string();
            });
        }
    }
    platform::SetAccessibleText(GtkGetTreeView(), kListName, std::string());
    Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &CItemGridCtrl::OnSelectionChanged, this);
}

void CItemGridCtrl::AddRow(const ov::ST_GRID_ROW& row, bool) {
    m_rows.Append(row);
    // Telling the view about new rows is cheap, but not free: often enough to look alive.
    if (std::chrono::steady_clock::now() - m_lastSync >= kSyncInterval) SyncRowsWhileListing();
}

void CItemGridCtrl::SyncRowsWhileListing() {
    const unsigned shown = m_pModel->GetCount();
    if (m_rows.Count() == shown) return;
    // A view not laid out yet tells no page size: it is filled at once.
    const int page = GetCountPerPage();
    if (page > 0 && shown > unsigned(page) &&
        std::chrono::steady_clock::now() - m_lastSync < kBelowViewSyncInterval)
        return;
    SyncRows();
}

long CItemGridCtrl::GetItemCount() const { return long(m_pModel->GetCount()); }

void CItemGridCtrl::SyncRows() {
    m_lastSync = std::chrono::steady_clock::now();
    const unsigned shown = m_pModel->GetCount();
    const unsigned count = unsigned(m_rows.Count());
    if (count == shown) return;
    // Rows the user has not touched yet are given to the view in one go; once a row is
    // chosen or the rows are scrolled, new ones are added one by one, which keeps both.
    const bool untouched = !GetSelection().IsOk() && (shown == 0 || GetTopItem() == m_pModel->GetItem(0));
    if (count < shown || untouched) {
        m_pModel->Reset(count);
        return;
    }
    for (unsigned row = shown; row < count; ++row) m_pModel->RowAppended();
}

void CItemGridCtrl::RemoveAll() {
    m_rows.Clear();
    // The reset lets go of every row's objects.
    m_readRows.Clear();
    m_nLastAskedRow = -1;
    SyncRows();
}

void CItemGridCtrl::OnRowAsked(unsigned row) {
    if (long(row) == m_nLastAskedRow) return;
    m_nLastAskedRow = long(row);
    // The rows in view are asked for whenever they are drawn.
    const wxDataViewItem top = GetTopItem();
    const long first = top.IsOk() ? long(m_pModel->GetRow(top)) : 0;
    if (long(row) + 1 >= first && long(row) <= first + GetCountPerPage() + 1) return;
    if (m_readRows.Note(row) && !m_bReleasePending) {
        // Not from inside the toolkit's question: the rows change once it is answered.
        m_bReleasePending = true;
        CallAfter([this] { ReleaseReadRows(); });
    }
}

void CItemGridCtrl::ReleaseReadRows() {
    m_bReleasePending = false;
    m_nLastAskedRow = -1;
    const unsigned count = m_pModel->GetCount();
    const long selected = SelectedRow();
    const wxDataViewItem current = GetCurrentItem();
    const long currentRow = current.IsOk() ? long(m_pModel->GetRow(current)) : -1;
    const wxDataViewItem top = GetTopItem();
    const long first = top.IsOk() ? long(m_pModel->GetRow(top)) : 0;
    const long last = first + GetCountPerPage() + 1;
    const std::vector<size_t> rows = m_readRows.TakeOldest([&](size_t row) {
        const long at = long(row);
        return at == selected || at == currentRow || (at + 1 >= first && at <= last);
    });
    for (size_t row : rows) {
        // The last row is let be: the list model cannot name it once it has counted it out.
        if (row + 1 >= count) continue;
        m_pModel->RowDeleted(unsigned(row));
        m_pModel->RowInserted(unsigned(row));
    }
}

void CItemGridCtrl::Invalidate() {
    SyncRows();
    Refresh(true);
}

void CItemGridCtrl::SelectRow(long row) {
    if (row < 0 || row >= GetItemCount()) {
        UnselectAll();
        return;
    }
    const wxDataViewItem item = m_pModel->GetItem(unsigned(row));
    SetCurrentItem(item);
    Select(item);
    wxDataViewEvent event(wxEVT_DATAVIEW_SELECTION_CHANGED, this, item);
    ProcessWindowEvent(event);
}

long CItemGridCtrl::SelectedRow() const {
    const wxDataViewItem item = GetSelection();
    return item.IsOk() ? long(m_pModel->GetRow(item)) : -1;
}

void CItemGridCtrl::EnsureRowVisible(long row) {
    if (row >= 0 && row < GetItemCount()) EnsureVisible(m_pModel->GetItem(unsigned(row)));
}

void CItemGridCtrl::OnSelectionChanged(wxDataViewEvent& event) {
    const long row = SelectedRow();
    m_onFocus(row >= 0 ? std::optional<size_t>(size_t(row)) : std::nullopt);
    event.Skip();
}

} // namespace app
