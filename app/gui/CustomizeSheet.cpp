#include "app/gui/CustomizeSheet.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace app {

namespace {
constexpr const char* kAllCommands = "All Commands";

wxString Text(const std::string& text) { return wxString::FromUTF8(text); }
} // namespace

CCustomizeSheet::CCustomizeSheet(wxWindow* parent, wxMenuBar* menus, std::vector<ST_BAR> bars)
    : wxDialog(parent, wxID_ANY, "Customize", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_bars(std::move(bars)) {
    // The menus' commands by menu, labels without their mnemonics and keys, separators left out.
    ST_CATEGORY all{kAllCommands, {}};
    if (menus != nullptr) {
        for (size_t i = 0; i < menus->GetMenuCount(); ++i) {
            ST_CATEGORY category{wxMenuItem::GetLabelText(menus->GetMenuLabel(i)).utf8_string(), {}};
            for (const wxMenuItem* item : menus->GetMenu(i)->GetMenuItems()) {
                if (item->IsSeparator() || item->IsSubMenu()) continue;
                category.commands.push_back(item->GetItemLabelText().utf8_string());
                all.commands.push_back(category.commands.back());
            }
            m_categories.push_back(std::move(category));
        }
    }
    m_categories.push_back(std::move(all));

    m_pPages = new wxNotebook(this, wxID_ANY);
    auto* commandsPage = new wxPanel(m_pPages);
    const wxSize listSize = FromDIP(wxSize(150, 180));
    m_pCategories = new wxListBox(commandsPage, wxID_ANY, wxDefaultPosition, listSize);
    for (const ST_CATEGORY& category : m_categories) m_pCategories->Append(Text(category.name));
    m_pCommands = new wxListBox(commandsPage, wxID_ANY, wxDefaultPosition, listSize);
    auto* lists = new wxFlexGridSizer(2, 2, 4, 12);
    lists->AddGrowableCol(0, 1);
    lists->AddGrowableCol(1, 2);
    lists->AddGrowableRow(1, 1);
    lists->Add(new wxStaticText(commandsPage, wxID_ANY, "Categories:"));
    lists->Add(new wxStaticText(commandsPage, wxID_ANY, "Commands:"));
    lists->Add(m_pCategories, 1, wxEXPAND);
    lists->Add(m_pCommands, 1, wxEXPAND);
    auto* commandsSizer = new wxBoxSizer(wxVERTICAL);
    commandsSizer->Add(lists, 1, wxEXPAND | wxALL, 10);
    commandsPage->SetSizer(commandsSizer);
    m_pPages->AddPage(commandsPage, "Commands");

    auto* barsPage = new wxPanel(m_pPages);
    m_pBars = new wxCheckListBox(barsPage, wxID_ANY, wxDefaultPosition, listSize);
    for (unsigned i = 0; i < m_bars.size(); ++i) {
        m_pBars->Append(Text(m_bars[i].name));
        m_pBars->Check(i, m_bars[i].window == nullptr || m_bars[i].window->IsShown());
    }
    auto* barsSizer = new wxBoxSizer(wxVERTICAL);
    barsSizer->Add(new wxStaticText(barsPage, wxID_ANY, "Toolbars:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    barsSizer->Add(m_pBars, 1, wxEXPAND | wxALL, 10);
    barsPage->SetSizer(barsSizer);
    m_pPages->AddPage(barsPage, "Toolbars");

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pPages, 1, wxEXPAND | wxALL, 8);
    auto* close = new wxButton(this, wxID_CLOSE, "Close");
    sizer->Add(close, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(sizer);
    SetEscapeId(wxID_CLOSE);

    m_pCategories->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) { ShowCategory(event.GetSelection()); });
    m_pBars->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& event) {
        const unsigned index = unsigned(event.GetInt());
        SetBarShown(index, m_pBars->IsChecked(index));
    });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    m_pCategories->SetSelection(0);
    ShowCategory(0);
    CentreOnParent();
}

void CCustomizeSheet::ShowCategory(int index) {
    m_pCommands->Clear();
    if (index < 0 || size_t(index) >= m_categories.size()) return;
    for (const std::string& command : m_categories[size_t(index)].commands) m_pCommands->Append(Text(command));
}

void CCustomizeSheet::SetBarShown(unsigned index, bool shown) {
    if (index >= m_bars.size()) return;
    wxWindow* bar = m_bars[index].window;
    if (bar == nullptr) {
        m_pBars->Check(index, true);
        return;
    }
    m_pBars->Check(index, shown);
    bar->Show(shown);
    if (wxWindow* parent = bar->GetParent()) parent->Layout();
}

} // namespace app
