// The item grid: the toolkit's native list view, virtual over the rows the engine appends, so
// that tens of thousands of rows cost no more than the ones on screen and screen readers read
// every row's cells.
#pragma once
#include <chrono>
#include <functional>
#include <optional>

#include <wx/dataview.h>

#include "app/core/ItemRows.h"

namespace app {

class CItemGridCtrl : public wxDataViewCtrl, public ov::IItemGrid {
public:
    // onFocus: the selected row changed (its index, or none).
    CItemGridCtrl(wxWindow* parent, std::function<void(std::optional<size_t>)> onFocus);

    // ov::IItemGrid
    size_t GetRowCount() const override { return m_rows.Count(); }
    void AddRow(const ov::ST_GRID_ROW& row, bool recalcLayout) override;
    void RemoveAll() override;
    void Invalidate() override;

    const CItemRows& Rows() const { return m_rows; }
    // Shows every appended row now.
    void SyncRows();
    // Shows appended rows while a listing runs: at once while the rows do not yet fill the
    // view, rarely once they do (rows below the view only move the scroll bar, and every
    // change of the view costs a repaint of it).
    void SyncRowsWhileListing();
    // The number of rows the view shows.
    long GetItemCount() const;
    // Selects a row (and makes it current), as a click on it does; -1 selects none.
    void SelectRow(long row);
    long SelectedRow() const;
    void EnsureRowVisible(long row);

    // The rows whose accessible objects are held (screen readers' reads of rows not shown).
    size_t HeldReadRows() const { return m_readRows.Count(); }

private:
    class CModel;
    void OnSelectionChanged(wxDataViewEvent& event);
    // A row's values were asked for: a row outside the view was read by a screen reader.
    void OnRowAsked(unsigned row);
    // Lets go of the accessible objects of the rows read longest ago: each such row is taken
    // out and put back, which the toolkit answers by dropping that row's objects.
    void ReleaseReadRows();

    CItemRows m_rows;
    CReadRows m_readRows{64};
    bool m_bReleasePending = false;
    // The row the list asked for last: it asks for a row once for each of its cells.
    long m_nLastAskedRow = -1;
    CModel* m_pModel = nullptr;   // owned by the control
    std::function<void(std::optional<size_t>)> m_onFocus;
    std::chrono::steady_clock::time_point m_lastSync{};
};

} // namespace app
