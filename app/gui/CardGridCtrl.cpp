#include "app/gui/CardGridCtrl.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "app/core/ViewRules.h"
#include "app/gui/Controls.h"
#include "app/gui/Images.h"
#include "platform/Accessible.h"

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
    Bind(wxEVT_KEY_DOWN, &CCardGridCtrl::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &CCardGridCtrl::OnFocus, this);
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
    ExposeSelected();
    RelayoutGrid();
}

void CCardGridCtrl::SelectCard(size_t row, int column) {
    if (row >= m_rows.size() || column < 0 || column >= kCardsPerRow || !m_rows[row][size_t(column)]) return;
    m_selected = std::make_pair(row, column);
    // Scrolled so that the whole card shows.
    int unitX = 1, unitY = 1;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    const wxRect visible(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    const int top = int(row) * kCardHeight;
    if (unitY > 0 && (top < visible.y || top + kCardHeight > visible.GetBottom() + 1)) {
        const int y = top < visible.y ? top : top + kCardHeight - visible.height;
        Scroll(-1, std::max(0, y) / unitY);
    }
    ExposeSelected();
    Refresh(false);
}

void CCardGridCtrl::ExposeSelected() {
    std::string title, text;
    if (m_selected && m_selected->first < m_rows.size()) {
        const std::optional<std::string>& card = m_rows[m_selected->first][size_t(m_selected->second)];
        if (card) {
            text = *card;
            text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
            title = CardTitle(*card);
            if (title.empty()) title = text.substr(0, text.find('\n'));
        }
    }
    platform::SetAccessibleText(GetHandle(), title, text);
    platform::SetAccessibleText(m_wxwindow, title, text);
}

void CCardGridCtrl::OnKeyDown(wxKeyEvent& event) {
    if (!m_selected) {
        event.Skip();
        return;
    }
    // The cards in reading order: left to right, then down.
    const long count = long(m_rows.size()) * kCardsPerRow;
    long at = long(m_selected->first) * kCardsPerRow + m_selected->second;
    switch (event.GetKeyCode()) {
    case WXK_LEFT: --at; break;
    case WXK_RIGHT: ++at; break;
    case WXK_UP: at -= kCardsPerRow; break;
    case WXK_DOWN: at += kCardsPerRow; break;
    case WXK_HOME: at = 0; break;
    case WXK_END: at = count - 1; break;
    default: event.Skip(); return;
    }
    // The last row may hold fewer cards: the last card stands in for the missing ones.
    while (at >= 0 && at < count && !m_rows[size_t(at / kCardsPerRow)][size_t(at % kCardsPerRow)]) --at;
    if (at >= 0 && at < count) SelectCard(size_t(at / kCardsPerRow), int(at % kCardsPerRow));
}

void CCardGridCtrl::OnFocus(wxFocusEvent& event) {
    if (!m_selected && !m_rows.empty() && m_rows[0][0]) SelectCard(0, 0);
    event.Skip();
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
    if (CellAt(event.GetPosition(), row, column) && m_rows[row][size_t(column)]) SelectCard(row, column);
    SetFocus();
    event.Skip();
}

void CCardGridCtrl::OnMotion(wxMouseEvent& event) {
    // A shown tip holds the mouse and hides itself when the mouse leaves its cell. Where it
    // could not take the mouse, the moves come here through it: one in its cell keeps it.
    if (m_pTip->IsShown() && m_pTip->HoverArea().Contains(ClientToScreen(event.GetPosition()))) return;
    m_pTip->HideTip();
    size_t row = 0;
    int column = 0;
    if (!CellAt(event.GetPosition(), row, column) || !m_rows[row][size_t(column)] || m_rows[row][size_t(column)]->empty())
        return;
    const wxPoint origin = CalcScrolledPosition(wxPoint(column * kCardWidth, int(row) * kCardHeight));
    m_pTip->ShowTip(wxRect(origin, wxSize(kCardWidth, kCardHeight)), *m_rows[row][size_t(column)], 100);
}

} // namespace app
