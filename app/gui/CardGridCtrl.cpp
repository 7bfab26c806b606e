#include "app/gui/CardGridCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "app/core/ViewRules.h"
#include "app/gui/Controls.h"
#include "app/gui/Images.h"

namespace app {

CCardGridCtrl::CCardGridCtrl(wxWindow* parent)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxVSCROLL | wxHSCROLL) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    SetScrollRate(10, 25);
    m_card = LoadResBitmap("card.png");
    m_cardSelected = LoadResBitmap("card-selected.png");
    m_pTip = new CTitleTip(this);
    Bind(wxEVT_PAINT, &CCardGridCtrl::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CCardGridCtrl::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CCardGridCtrl::OnMotion, this);
}

CCardGridCtrl::~CCardGridCtrl() = default;

size_t CCardGridCtrl::AppendCardRow() {
    m_rows.emplace_back();
    return m_rows.size() - 1;
}

void CCardGridCtrl::PutCard(size_t row, int column, const std::string& text) {
    if (row < m_rows.size() && column >= 0 && column < kCardsPerRow) m_rows[row][size_t(column)] = text;
}

void CCardGridCtrl::RelayoutGrid() {
    SetVirtualSize(kCardWidth * kCardsPerRow, kCardHeight * int(m_rows.size()));
    Refresh(false);
}

void CCardGridCtrl::RemoveAllRows() {
    m_rows.clear();
    m_selected.reset();
    m_pTip->HideTip();
    RelayoutGrid();
}

bool CCardGridCtrl::CellAt(const wxPoint& point, size_t& row, int& column) const {
    const wxPoint at = CalcUnscrolledPosition(point);
    if (at.x < 0 || at.y < 0 || at.x >= kCardWidth * kCardsPerRow) return false;
    row = size_t(at.y / kCardHeight);
    column = at.x / kCardWidth;
    return row < m_rows.size();
}

void CCardGridCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DoPrepareDC(dc);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxRect visible(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    const size_t first = size_t(std::max(0, visible.y / kCardHeight));
    const size_t last = std::min(m_rows.size(), size_t((visible.GetBottom() / kCardHeight) + 1));
    for (size_t row = first; row < last; ++row)
        for (int column = 0; column < kCardsPerRow; ++column) {
            const std::optional<std::string>& text = m_rows[row][size_t(column)];
            if (!text) continue;
            const wxRect cell(column * kCardWidth, int(row) * kCardHeight, kCardWidth, kCardHeight);
            DrawCard(dc, cell, *text, m_selected && m_selected->first == row && m_selected->second == column);
        }
}

void CCardGridCtrl::DrawCard(wxDC& dc, const wxRect& cell, const std::string& text, bool selected) {
    const wxBitmap& bitmap = selected ? m_cardSelected : m_card;
    if (!bitmap.IsOk()) return;
    // The card sits in the cell's lower right corner.
    dc.DrawBitmap(bitmap, cell.GetRight() + 1 - bitmap.GetWidth(), cell.GetBottom() + 2 - bitmap.GetHeight());
    wxFont regular = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxFont bold = regular.Bold();
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(bold);
    const int titleWidth = cell.GetWidth() - 50;
    dc.DrawText(wxControl::Ellipsize(wxString::FromUTF8(CardTitle(text)), dc, wxELLIPSIZE_END, titleWidth),
                cell.x + 50, cell.y + 30);
    // The text breaks only at its own line breaks; a line that does not fit ends in "...".
    dc.SetFont(regular);
    const wxRect box(cell.x + 50, cell.y + 60, cell.GetWidth() - 65, cell.GetHeight() - 70);
    wxDCClipper clip(dc, box);
    const int lineHeight = dc.GetCharHeight();
    int y = box.y;
    size_t start = 0;
    while (start <= text.size() && y < box.GetBottom()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        dc.DrawText(wxControl::Ellipsize(wxString::FromUTF8(line), dc, wxELLIPSIZE_END, box.GetWidth()), box.x, y);
        y += lineHeight;
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void CCardGridCtrl::OnLeftDown(wxMouseEvent& event) {
    m_pTip->HideTip();
    size_t row = 0;
    int column = 0;
    if (CellAt(event.GetPosition(), row, column) && m_rows[row][size_t(column)]) {
        m_selected = std::make_pair(row, column);
        Refresh(false);
    }
    SetFocus();
    event.Skip();
}

void CCardGridCtrl::OnMotion(wxMouseEvent& event) {
    // A shown tip holds the mouse and hides itself when the mouse leaves its cell; a move
    // that reaches the grid finds it hidden.
    m_pTip->HideTip();
    size_t row = 0;
    int column = 0;
    if (!CellAt(event.GetPosition(), row, column) || !m_rows[row][size_t(column)] || m_rows[row][size_t(column)]->empty())
        return;
    const wxPoint origin = CalcScrolledPosition(wxPoint(column * kCardWidth, int(row) * kCardHeight));
    m_pTip->ShowTip(wxRect(origin, wxSize(kCardWidth, kCardHeight)), *m_rows[row][size_t(column)], 100);
}

} // namespace app
