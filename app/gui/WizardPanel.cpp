#include "app/gui/WizardPanel.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/Texts.h"
#include "app/gui/Images.h"
#include "platform/Accessible.h"

namespace app {

namespace {
constexpr int kMargin = 10;
// Narrower than this, a hint would stand a word to a line.
constexpr int kMinHintWidth = 120;
const wxColour kPanelPen(102, 153, 204);
// GTK's file filters are case-sensitive, so both spellings are listed.
constexpr const char* kPstFilter = "Pst File(*.PST)|*.PST;*.pst";
} // namespace

CWizardPanel::CWizardPanel(wxWindow* parent, std::function<bool(const std::string&, std::string&)> check,
                           std::function<void()> passed)
    : wxPanel(parent, wxID_ANY), m_check(std::move(check)), m_passed(std::move(passed)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    m_top = LoadResBitmap("wizard-top.png");
    m_bottom = LoadResBitmap("wizard-bottom.png");
    m_topLeft = LoadResBitmap("wizard-top-left.png");
    m_topRight = LoadResBitmap("wizard-top-right.png");
    m_bottomLeft = LoadResBitmap("wizard-bottom-left.png");
    m_bottomRight = LoadResBitmap("wizard-bottom-right.png");

    auto bold = [](wxWindow* window) { window->SetFont(window->GetFont().Bold()); };
    m_pStep1Group = new wxStaticBox(this, ID_STEP1_GROUP, "Step1");
    m_pStep2Group = new wxStaticBox(this, ID_STEP2_GROUP, "Step2");
    for (wxStaticBox* group : {m_pStep1Group, m_pStep2Group}) {
        bold(group);
        group->Hide();
    }
    m_pStep1 = new wxStaticText(this, wxID_ANY, "Step1", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    m_pFileLabel = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(texts::kWizardFileLabel));
    m_pStep2 = new wxStaticText(this, wxID_ANY, "Step2", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    m_pModeLabel = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(texts::kWizardModeLabel));
    for (wxWindow* window : {static_cast<wxWindow*>(m_pStep1), static_cast<wxWindow*>(m_pStep2),
                             static_cast<wxWindow*>(m_pFileLabel), static_cast<wxWindow*>(m_pModeLabel)})
        bold(window);
    // Created in the order the Tab key visits them: path, Browse, the two modes, Next.
    m_pPath = new wxTextCtrl(this, wxID_ANY);
    m_pBrowse = new wxButton(this, wxID_ANY, "Browse");
    m_pBrowse->SetBitmap(wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_BUTTON, wxSize(16, 16)));
    m_pBrowse->SetToolTip(wxString::FromUTF8(texts::kBrowseTip));
    m_pStandard = new wxRadioButton(this, wxID_ANY, "Standard :", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_pAdvanced = new wxRadioButton(this, wxID_ANY, "Advanced :");
    m_pStandard->SetValue(true);
    m_pStandard->SetToolTip(wxString::FromUTF8(texts::kStandardHint));
    m_pAdvanced->SetToolTip(wxString::FromUTF8(texts::kAdvancedHint));
    // A screen reader names the path by the step's label, and the modes by their own words
    // without the colon that follows them on screen.
    platform::SetAccessibleText(m_pPath->GetHandle(), texts::kWizardFileLabel, std::string());
    platform::SetAccessibleText(m_pStandard->GetHandle(), "Standard", texts::kStandardHint);
    platform::SetAccessibleText(m_pAdvanced->GetHandle(), "Advanced", texts::kAdvancedHint);
    m_pNext = new wxButton(this, wxID_ANY, "Next");
    m_pNext->SetBitmap(wxArtProvider::GetBitmap(wxART_GO_FORWARD, wxART_BUTTON, wxSize(21, 21)));
    m_pNext->SetToolTip(wxString::FromUTF8(texts::kNextTip));
    // The hints wrap to the room they have; they are laid out after the radio buttons.
    m_pStandardHint = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(texts::kStandardHint));
    m_pAdvancedHint = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(texts::kAdvancedHint));

    // A button's message boxes and file dialog open once its handler has returned, so that
    // whoever pressed it (a screen reader, for one) gets its answer first.
    m_pNext->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CallAfter([this] { OnNext(); }); });
    m_pBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CallAfter([this] { OnBrowse(); }); });
    Bind(wxEVT_PAINT, &CWizardPanel::OnPaint, this);
    Bind(wxEVT_SIZE, &CWizardPanel::OnSize, this);
}

void CWizardPanel::OnNext() {
    std::string selected;
    if (!m_check(PathText(), selected)) return;
    m_strSelectedPath = selected;
    m_passed();
}

void CWizardPanel::OnBrowse() {
    m_pPath->ChangeValue(wxString());
    wxFileDialog dialog(nullptr, "Open", wxString(), wxString(), kPstFilter, wxFD_OPEN);
    if (dialog.ShowModal() == wxID_OK) m_pPath->ChangeValue(dialog.GetPath());
    // Work goes on at the path, whatever the dialog's answer.
    FocusPath();
}

void CWizardPanel::FocusPath() {
    m_pPath->SetFocus();
    m_pPath->SetInsertionPointEnd();
}

void CWizardPanel::SetPathText(const std::string& path) { m_pPath->ChangeValue(wxString::FromUTF8(path)); }
std::string CWizardPanel::PathText() const { return m_pPath->GetValue().utf8_string(); }
void CWizardPanel::SetAdvanced(bool advanced) {
    m_pAdvanced->SetValue(advanced);
    m_pStandard->SetValue(!advanced);
}
bool CWizardPanel::IsAdvanced() const { return m_pAdvanced->GetValue(); }

void CWizardPanel::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    const int cx = size.x, cy = size.y, w2 = cx / 2, h2 = cy / 2, m = kMargin;
    // The rectangles are the layout's; a control that needs more room than its rectangle
    // (the desktop's font is larger than the one the layout was drawn for) gets its own
    // size, growing away from the edge it is anchored to.
    auto place = [](wxWindow* window, int left, int top, int right, int bottom) {
        const wxSize best = window->GetBestSize();
        window->SetSize(left, top, std::max(best.x, right - left), std::max(best.y, bottom - top));
    };
    auto placeFromRight = [](wxWindow* window, int left, int top, int right, int bottom) {
        const wxSize best = window->GetBestSize();
        const int width = std::max(best.x, right - left);
        window->SetSize(right - width, top, width, std::max(best.y, bottom - top));
    };
    auto outline = [](wxWindow* window, int left, int top, int right, int bottom) {
        window->SetSize(left, top, std::max(0, right - left), std::max(0, bottom - top));
    };
    outline(m_pStep1Group, 2 * m + 100, h2 - 82, w2 + 10 - 3 * m, h2 + 90 - 2 * m);
    outline(m_pStep2Group, w2 + 30 - 2 * m, h2 - 82, cx - 110 - 3 * m, h2 + 90 - 2 * m);
    place(m_pStep1, 2 * m + 110, h2 - 82, 2 * m + 151, h2 - 40 - 2 * m);
    place(m_pFileLabel, 2 * m + 120, h2 - 52, w2 - 50, h2 - 20 - 2 * m);
    placeFromRight(m_pBrowse, w2 - 115, h2 + 40 - 2 * m, w2 - 40, h2 + 12 + 3 * m);
    const int pathRight = std::min(w2 - 140, m_pBrowse->GetPosition().x - 25);
    // The path gives way to Browse.
    m_pPath->SetSize(2 * m + 120, h2 + 40 - 2 * m, std::max(40, pathRight - (2 * m + 120)),
                     std::max(m_pPath->GetBestSize().y, 5 * m - 28));
    place(m_pStep2, w2 + 40 - 2 * m, h2 - 82, w2 + 81 - 2 * m, h2 - 40 - 2 * m);
    place(m_pModeLabel, w2 + 50 - 2 * m, h2 - 52, w2 + 200, h2 - 22);
    const int radioLeft = w2 + 50 - 2 * m;
    const int radioRight =
        std::max(w2 + 115, radioLeft + std::max(m_pStandard->GetBestSize().x, m_pAdvanced->GetBestSize().x));
    place(m_pStandard, radioLeft, h2 - 22, radioRight, h2 + 8);
    place(m_pAdvanced, radioLeft, h2 + 18, radioRight, h2 + 48);
    // The hints wrap beside their buttons; where that leaves no useful room, the buttons'
    // tooltips still tell them.
    const int hintLeft = std::max(w2 + 120, radioRight + 5);
    m_nPanelBottom = h2 + 90 - 2 * m;
    int below = h2 - 14;
    for (auto [hint, right] : {std::pair{m_pStandardHint, cx - 120 - 3 * m}, std::pair{m_pAdvancedHint, cx - 150 - 3 * m}}) {
        const int width = right - hintLeft;
        hint->Show(width >= kMinHintWidth);
        if (width < kMinHintWidth) continue;
        hint->SetLabel(wxString::FromUTF8(hint == m_pStandardHint ? texts::kStandardHint : texts::kAdvancedHint));
        hint->Wrap(width);
        const int top = hint == m_pStandardHint ? below : std::max(h2 + 26, below + 6);
        hint->SetSize(hintLeft, top, width, hint->GetBestSize().y);
        below = top + hint->GetBestSize().y;
        m_nPanelBottom = std::max(m_nPanelBottom, below + m);
    }
    placeFromRight(m_pNext, cx - 180 - 3 * m, cy - 80 - 2 * m, cx - 110 - 3 * m, cy - 50 - 2 * m);
    // The bands are stretched once per size, not at every paint.
    m_topScaled = m_top.IsOk() ? wxBitmap(m_top.ConvertToImage().Scale(std::max(1, cx), m_top.GetHeight())) : wxBitmap();
    m_bottomScaled =
        m_bottom.IsOk() ? wxBitmap(m_bottom.ConvertToImage().Scale(std::max(1, cx), m_bottom.GetHeight())) : wxBitmap();
    Refresh(false);
    event.Skip();
}

void CWizardPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.x, h = size.y, w2 = w / 2, h2 = h / 2, m = kMargin;
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_topScaled.IsOk()) dc.DrawBitmap(m_topScaled, 0, 0);
    if (m_bottomScaled.IsOk()) dc.DrawBitmap(m_bottomScaled, 0, h - m_bottomScaled.GetHeight() - 1);
    if (m_topLeft.IsOk()) dc.DrawBitmap(m_topLeft, -1, 0);
    if (m_topRight.IsOk()) dc.DrawBitmap(m_topRight, w - m_topRight.GetWidth() + 5, 0);
    if (m_bottomLeft.IsOk()) dc.DrawBitmap(m_bottomLeft, 0, h - m_bottomLeft.GetHeight());
    if (m_bottomRight.IsOk()) dc.DrawBitmap(m_bottomRight, w - m_bottomRight.GetWidth() + 2, h - m_bottomRight.GetHeight());
    dc.SetPen(wxPen(kPanelPen));
    dc.DrawLine(37, 90, 37, h - 58);
    dc.DrawLine(w - 36, 90, w - 36, h - 59);
    dc.SetBrush(*wxWHITE_BRUSH);
    auto panel = [&dc](int left, int top, int right, int bottom) {
        if (right > left && bottom > top) dc.DrawRoundedRectangle(left, top, right - left, bottom - top, 12.5);
    };
    panel(2 * m + 100, h2 - 77, w2 + 10 - 3 * m, m_nPanelBottom);
    panel(w2 + 40 - 3 * m, h2 - 77, w - 110 - 3 * m, m_nPanelBottom);
}

} // namespace app
