// The contact-card grid: a scrolled canvas of our own with three cards of 260 x 175 pixels
// to a row, each showing a contact's labelled text under its "FILE UNDER" title. A click or
// the arrow keys select a card; screen readers are told the selected card's title (as the
// grid's name) and its whole text (as its description).
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/scrolwin.h>

#include "store/ports/CardGrid.h"

namespace app {

class CTitleTip;

class CCardGridCtrl : public wxScrolledCanvas, public ov::CCardRows {
public:
    static constexpr int kCardWidth = 260;
    static constexpr int kCardHeight = 175;

    explicit CCardGridCtrl(wxWindow* parent);
    ~CCardGridCtrl() override;

    size_t RowCount() const { return m_rows.size(); }
    // The card text in a cell, or none for an empty cell.
    const std::optional<std::string>& Card(size_t row, int column) const { return m_rows[row][size_t(column)]; }
    // The cell under a point of the window, in unscrolled coordinates.
    bool CellAt(const wxPoint& point, size_t& row, int& column) const;
    CTitleTip& TitleTip() { return *m_pTip; }
    // Selects the card in a cell (none when the cell holds none) and scrolls it into view.
    void SelectCard(size_t row, int column);
    const std::optional<std::pair<size_t, int>>& SelectedCard() const { return m_selected; }

protected:
    size_t AppendCardRow() override;
    void PutCard(size_t row, int column, const std::string& text) override;
    void RelayoutGrid() override;
    void RemoveAllRows() override;

private:
    void OnPaint(wxPaintEvent&);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);
    // Tells screen readers which card is selected.
    void ExposeSelected();
    void DrawCard(wxDC& dc, const wxRect& cell, const std::string& text, bool selected);

    std::vector<std::array<std::optional<std::string>, kCardsPerRow>> m_rows;
    std::optional<std::pair<size_t, int>> m_selected;
    wxBitmap m_card, m_cardSelected;
    CTitleTip* m_pTip = nullptr;
};

} // namespace app
