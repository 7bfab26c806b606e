/*
 * Shows the progress of a scan: text lines for the item, the folder and the step, a gauge, and a
 * Stop button. The activity indicator and the black strip are made hidden, and the item line is
 * hidden too. Both the Stop button and a vetoable close defer to OnStop. OnStop asks the prompt
 * first and calls the stop callback only on a yes. ShowScanning records whether the scan wants the
 * dialog, and a one-second timer enforces that. CDlgLogoTop is a panel that shows only the about
 * picture.
 */
#include "app/gui/ProgressDialog.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/core/Texts.h"
#include "app/gui/Images.h"

namespace app {

// The label is set only when its text changes, so repeated updates with the same text cost
// nothing; a null label is ignored.
void CProgressDialog::CLine::SetText(const std::string& text) {
    const wxString value = wxString::FromUTF8(text);
    if (label != nullptr && label->GetLabel() != value) label->SetLabel(value);
}

void CProgressDialog::CBar::SetPos(int position) {
    // Clamped to the gauge's range: with a range of 100, 130 becomes 100 and -5 becomes 0.
    if (gauge != nullptr) gauge->SetValue(std::clamp(position, 0, gauge->GetRange()));
}

void CProgressDialog::CBar::StepIt() {
    // Advances by 10 and wraps modulo range + 1: with a range of 100, 90 goes to 100, then 110 %
    // 101 gives 9.
    if (gauge != nullptr) gauge->SetValue((gauge->GetValue() + 10) % (gauge->GetRange() + 1));
}

CProgressDialog::CProgressDialog(wxWindow* owner, IPrompt& prompt, std::function<void()> onStop)
    : wxDialog(owner, wxID_ANY, wxString::FromUTF8(texts::kProgressCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_prompt(prompt), m_onStop(std::move(onStop)), m_timer(this, 1) {
    // Laid out in dialog units, as the dialog was designed.
    auto du = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto dsize = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    SetClientSize(dsize(451, 95));
    auto* wait = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(texts::kProgressWait), du(7, 7), dsize(386, 8));
    wait->SetFont(wait->GetFont().Bold());
    m_item.label = new wxStaticText(this, wxID_ANY, wxString(), du(7, 15), dsize(437, 8), wxST_NO_AUTORESIZE);
    m_item.label->Hide();
    m_folder.label = new wxStaticText(this, wxID_ANY, wxString(), du(7, 25), dsize(437, 8),
                                      wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    m_step.label = new wxStaticText(this, wxID_ANY, wxString(), du(7, 38), dsize(437, 8), wxST_NO_AUTORESIZE);
    m_bar.gauge = new wxGauge(this, wxID_ANY, 100, du(7, 55), dsize(437, 10));
    m_pAnimation = new wxActivityIndicator(this, wxID_ANY, du(171, 16), dsize(266, 7));
    m_pAnimation->Hide();
    m_pBlackRect = new wxWindow(this, wxID_ANY, du(229, 8), dsize(210, 7));
    m_pBlackRect->SetBackgroundColour(*wxBLACK);
    m_pBlackRect->Hide();
    m_pStop = new wxButton(this, wxID_CANCEL, "Stop", du(201, 75), dsize(50, 14));
    // The question is asked once the button's handler has returned (see OnStop).
    m_pStop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CallAfter([this] { OnStop(); }); });
    // Only a close that cannot be vetoed goes through (Skip). Any other close is refused, and it
    // asks the same question as Stop.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (!event.CanVeto()) {
            event.Skip();
            return;
        }
        event.Veto();
        CallAfter([this] { OnStop(); });
    });
    // Esc must not close the dialog either.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_TIMER, &CProgressDialog::OnTimer, this);
    // Ticks every 1000 ms, so a dialog shown by something else disappears within a second.
    m_timer.Start(1000);
    CentreOnParent();
}

// Stopping the timer here keeps any further tick from reaching OnTimer during destruction.
CProgressDialog::~CProgressDialog() { m_timer.Stop(); }

void CProgressDialog::OnStop() {
    // On a no nothing happens, and the dialog stays as it was.
    if (m_prompt.Confirm(texts::kConfirmStop)) m_onStop();
}

void CProgressDialog::OnTimer(wxTimerEvent&) {
    // Shown by anything but the scan, the dialog goes away within a second.
    if (!m_bVisible && IsShown()) Hide();
}

void CProgressDialog::ClearLines() {
    m_folder.SetText(std::string());
    m_step.SetText(std::string());
    m_item.SetText(std::string());
    m_bar.SetPos(0);
}

void CProgressDialog::ShowScanning(bool show) {
    // Recorded before Show so that the next timer tick keeps the dialog visible.
    m_bVisible = show;
    if (show) {
        Show();
        SetTitle(wxString::FromUTF8(texts::kScanningCaption));
    } else {
        Hide();
    }
}

// These read the controls made in the constructor, which they expect to exist.
std::string CProgressDialog::FolderText() const { return m_folder.label->GetLabel().utf8_string(); }
std::string CProgressDialog::StepText() const { return m_step.label->GetLabel().utf8_string(); }
int CProgressDialog::BarPosition() const { return m_bar.gauge->GetValue(); }

CDlgLogoTop::CDlgLogoTop(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Erasing is ignored and the paint handler only creates the required paint DC, so the panel
    // draws nothing itself. The child bitmap shows the picture.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
    SetSize(ConvertDialogToPixels(wxSize(186, 90)));
    // A picture only: Tab passes it by.
    m_container.DisableSelfFocus();
    m_pPicture = new wxStaticBitmap(this, wxID_ANY, LoadResBitmap("about.png"), wxPoint(0, 0),
                                    ConvertDialogToPixels(wxSize(107, 31)));
}

} // namespace app
