// The customisation sheet of the main window's bars: its Commands page lists the commands of
// each menu, its Toolbars page the bars, where the banner bar can be hidden and shown again.
// It is modeless and goes away when closed. No menu or key opens it.
#pragma once
#include <string>
#include <vector>

#include <wx/dialog.h>

class wxCheckListBox;
class wxListBox;
class wxMenuBar;
class wxNotebook;

namespace app {

class CCustomizeSheet : public wxDialog {
public:
    // A bar the sheet can show and hide; the menu bar is listed but stays.
    struct ST_BAR {
        std::string name;
        wxWindow* window = nullptr;   // null: the bar cannot be hidden
    };
    CCustomizeSheet(wxWindow* parent, wxMenuBar* menus, std::vector<ST_BAR> bars);

    wxNotebook* Pages() const { return m_pPages; }
    wxListBox* Categories() const { return m_pCategories; }
    wxListBox* Commands() const { return m_pCommands; }
    wxCheckListBox* Bars() const { return m_pBars; }
    // Lists the commands of the category at index (the last category holds them all).
    void ShowCategory(int index);
    // Shows or hides bar index, as its check box in the Toolbars page does.
    void SetBarShown(unsigned index, bool shown);

private:
    struct ST_CATEGORY {
        std::string name;
        std::vector<std::string> commands;
    };
    std::vector<ST_CATEGORY> m_categories;
    std::vector<ST_BAR> m_bars;
    wxNotebook* m_pPages = nullptr;
    wxListBox* m_pCategories = nullptr;
    wxListBox* m_pCommands = nullptr;
    wxCheckListBox* m_pBars = nullptr;
};

} // namespace app
