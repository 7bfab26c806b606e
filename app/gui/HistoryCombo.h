// A combo box that keeps a most-recent-first history of texts, completes typed text from it
// and stores it in a stream. The program has no window that uses one yet; it can be made by its
// class name (then without sorting).
#pragma once
#include <iosfwd>
#include <string>

#include <wx/combobox.h>

#include "app/core/HistoryList.h"

namespace app {

class CHistoryCombo : public wxComboBox {
public:
    // allowSort: whether wxCB_SORT may stay in style; without it the list keeps history order.
    CHistoryCombo(wxWindow* parent, wxWindowID id, bool allowSort = false, long style = wxCB_DROPDOWN);
    // For creation by class name: no sorting; the window comes with Create.
    CHistoryCombo() = default;
    bool Create(wxWindow* parent, wxWindowID id, long style = wxCB_DROPDOWN);

    // Adds text at the top (see CHistoryList::Add), selects it and returns its index (0).
    int AddToHistory(const std::string& text);
    // Adds the edit text; with onlyWhenNotEmpty an empty text is not added.
    void AddCurrentText(bool onlyWhenNotEmpty);
    // Adds the edit text when it is not empty, then writes the history and the edit text.
    bool StoreHistory(std::ostream& out);
    // Replaces the list by a stored history; false (and an empty list) when it cannot be read.
    bool LoadHistory(std::istream& in);

    void SetAutoComplete(bool enable) { m_bAutoComplete = enable; }
    const CHistoryList& History() const { return m_history; }

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnEditUpdate(wxCommandEvent& event);
    void Complete();
    void ShowEntries();

    CHistoryList m_history;
    bool m_bAllowSort = false;
    bool m_bAutoComplete = true;
    bool m_bCompleteNow = true;
    bool m_bChanging = false;
    unsigned m_nEditSerial = 0;   // counts the user's edits; only the newest is completed
    wxDECLARE_DYNAMIC_CLASS(CHistoryCombo);
};

} // namespace app
