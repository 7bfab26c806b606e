#include "app/gui/HistoryCombo.h"

#include <istream>

namespace app {

wxIMPLEMENT_DYNAMIC_CLASS(CHistoryCombo, wxComboBox);

CHistoryCombo::CHistoryCombo(wxWindow* parent, wxWindowID id, bool allowSort, long style) : m_bAllowSort(allowSort) {
    Create(parent, id, style);
}

bool CHistoryCombo::Create(wxWindow* parent, wxWindowID id, long style) {
    if (!wxComboBox::Create(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                            m_bAllowSort ? style : (style & ~long(wxCB_SORT))))
        return false;
    Bind(wxEVT_KEY_DOWN, &CHistoryCombo::OnKeyDown, this);
    Bind(wxEVT_TEXT, &CHistoryCombo::OnEditUpdate, this);
    return true;
}

void CHistoryCombo::ShowEntries() {
    m_bChanging = true;
    Clear();
    for (const std::string& entry : m_history.Entries()) Append(wxString::FromUTF8(entry));
    m_bChanging = false;
}

int CHistoryCombo::AddToHistory(const std::string& text) {
    const size_t index = m_history.Add(text);
    ShowEntries();
    m_bChanging = true;
    SetSelection(int(index));
    m_bChanging = false;
    return int(index);
}

void CHistoryCombo::AddCurrentText(bool onlyWhenNotEmpty) {
    const std::string text = GetValue().utf8_string();
    if (!onlyWhenNotEmpty || !text.empty()) AddToHistory(text);
}

bool CHistoryCombo::StoreHistory(std::ostream& out) {
    AddCurrentText(true);
    return WriteHistory(out, m_history.Entries(), GetValue().utf8_string());
}

bool CHistoryCombo::LoadHistory(std::istream& in) {
    m_history.Clear();
    const std::optional<ST_STORED_HISTORY> stored = ReadHistory(in);
    if (stored)
        for (const std::string& entry : stored->entries) m_history.Append(entry);
    ShowEntries();
    if (!stored) return false;
    m_bChanging = true;
    const std::optional<size_t> found = m_history.FindExact(stored->editText);
    if (found) SetSelection(int(*found));
    else if (!HasFlag(wxCB_READONLY)) ChangeValue(wxString::FromUTF8(stored->editText));
    m_bChanging = false;
    return true;
}

void CHistoryCombo::OnKeyDown(wxKeyEvent& event) {
    if (m_bAutoComplete) {
        const int key = event.GetKeyCode();
        m_bCompleteNow = !(key == WXK_DELETE || key == WXK_BACK || key == WXK_NUMPAD_DELETE);
    }
    event.Skip();
}

void CHistoryCombo::OnEditUpdate(wxCommandEvent& event) {
    event.Skip();
    if (m_bChanging || !m_bAutoComplete || !m_bCompleteNow) return;
    // The edit places its caret after the typed character once this notice has returned;
    // the completion comes after that, for the newest edit only and while its text stands.
    const unsigned serial = ++m_nEditSerial;
    const wxString typed = GetValue();
    CallAfter([this, serial, typed] {
        if (serial == m_nEditSerial && GetValue() == typed) Complete();
    });
}

void CHistoryCombo::Complete() {
    const std::string typed = GetValue().utf8_string();
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const ST_EDIT_STATE state = CompleteTyped(m_history, typed, std::pair<long, long>(from, to));
    m_bChanging = true;
    // The matching entry becomes the list's choice and fills the edit.
    const std::optional<size_t> match = m_history.FindPrefix(typed);
    if (match) SetSelection(int(*match));
    if (GetValue().utf8_string() != state.text) ChangeValue(wxString::FromUTF8(state.text));
    SetSelection(state.from, state.to);
    m_bChanging = false;
}

} // namespace app
