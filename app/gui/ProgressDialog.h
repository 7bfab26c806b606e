// The modeless progress dialog of a scan: a bold wait text, two status lines, a bar and a
// Stop button. A third status line and the animation are kept hidden. Also the logo band, a
// child of the main window that the window keeps at no size.
#pragma once
#include <functional>
#include <string>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "app/core/ShellViews.h"

class wxActivityIndicator;
class wxButton;
class wxGauge;
class wxStaticText;

namespace app {

class CProgressDialog : public wxDialog, public IProgressPane {
public:
    // onStop: the user confirmed the Stop.
    CProgressDialog(wxWindow* owner, IPrompt& prompt, std::function<void()> onStop);
    ~CProgressDialog() override;

    // IProgressPane
    ov::IStatusLine& FolderLine() override { return m_folder; }
    ov::IStatusLine& StepLine() override { return m_step; }
    ov::IStatusLine& ItemLine() override { return m_item; }
    ov::IProgressBar& Bar() override { return m_bar; }
    void ClearLines() override;
    void ShowScanning(bool show) override;

    bool IsMeantVisible() const { return m_bVisible; }
    std::string FolderText() const;
    std::string StepText() const;
    int BarPosition() const;
    wxButton* StopButton() const { return m_pStop; }
    // A black rectangle over the animation's place that nothing shows.
    wxWindow* BlackRectangle() const { return m_pBlackRect; }
    // The Stop button and the close box: asks, and on Yes reports the stop.
    void OnStop();

private:
    class CLine final : public ov::IStatusLine {
    public:
        void SetText(const std::string& text) override;
        wxStaticText* label = nullptr;
    };
    class CBar final : public ov::IProgressBar {
    public:
        void SetPos(int position) override;
        void StepIt() override;
        wxGauge* gauge = nullptr;
    };

    void OnTimer(wxTimerEvent&);

    IPrompt& m_prompt;
    std::function<void()> m_onStop;
    CLine m_folder, m_step, m_item;
    CBar m_bar;
    wxButton* m_pStop = nullptr;
    wxActivityIndicator* m_pAnimation = nullptr;
    wxWindow* m_pBlackRect = nullptr;
    wxTimer m_timer;
    bool m_bVisible = false;
};

// A band with the program's picture in its top-left corner. The main window makes it first
// of all its children and lays it out at an empty rectangle at every resize, so it is never
// seen; it does not erase its background.
class CDlgLogoTop : public wxPanel {
public:
    explicit CDlgLogoTop(wxWindow* parent);
    wxWindow* Picture() const { return m_pPicture; }

private:
    wxWindow* m_pPicture = nullptr;
};

} // namespace app
