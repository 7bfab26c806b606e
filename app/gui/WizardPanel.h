// The file-selection wizard laid over the main window: the store path with a Browse button
// (step 1), the scan mode (step 2) and Next.
#pragma once
#include <functional>
#include <string>

#include <wx/bitmap.h>
#include <wx/panel.h>

class wxButton;
class wxRadioButton;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

namespace app {

class CWizardPanel : public wxPanel {
public:
    // check: validates a path and keeps it as selected (true when it passed).
    // passed: a path passed; the main window's step machine goes on.
    CWizardPanel(wxWindow* parent, std::function<bool(const std::string&, std::string&)> check,
                 std::function<void()> passed);

    // The Next button, and the main window's request to check the path again.
    void OnNext();
    void OnBrowse();
    // Gives the path the keyboard focus, its caret at the end.
    void FocusPath();

    void SetPathText(const std::string& path);
    std::string PathText() const;
    void SetAdvanced(bool advanced);
    bool IsAdvanced() const;
    const std::string& SelectedPath() const { return m_strSelectedPath; }
    wxButton* NextButton() const { return m_pNext; }
    wxButton* BrowseButton() const { return m_pBrowse; }
    wxRadioButton* StandardRadio() const { return m_pStandard; }
    wxRadioButton* AdvancedRadio() const { return m_pAdvanced; }
    wxTextCtrl* PathEdit() const { return m_pPath; }
    // The outlines of the two panels, group boxes that stay hidden (the panels are painted).
    enum : int { ID_STEP1_GROUP = 1133, ID_STEP2_GROUP = 1057 };
    wxStaticBox* StepGroup(int step) const { return step == 1 ? m_pStep1Group : m_pStep2Group; }

private:
    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent& event);

    std::function<bool(const std::string&, std::string&)> m_check;
    std::function<void()> m_passed;
    std::string m_strSelectedPath;
    wxTextCtrl* m_pPath = nullptr;
    wxStaticBox *m_pStep1Group = nullptr, *m_pStep2Group = nullptr;
    wxButton* m_pBrowse = nullptr;
    wxButton* m_pNext = nullptr;
    wxRadioButton* m_pStandard = nullptr;
    wxRadioButton* m_pAdvanced = nullptr;
    wxStaticText *m_pFileLabel = nullptr, *m_pModeLabel = nullptr, *m_pStandardHint = nullptr,
                 *m_pAdvancedHint = nullptr, *m_pStep1 = nullptr, *m_pStep2 = nullptr;
    int m_nPanelBottom = 0;   // the panels reach down to their lowest control
    wxBitmap m_topScaled, m_bottomScaled;
    wxBitmap m_top, m_bottom, m_topLeft, m_topRight, m_bottomLeft, m_bottomRight;
};

} // namespace app
