// Small windows shared by the views: a caption band, a title tip that shows the whole text of
// a cell, and a text box wrapped in a window of its own.
#pragma once
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/popupwin.h>
#include <wx/window.h>

#include "app/core/TitleTipInput.h"

class wxTextCtrl;

namespace app {

// A band filled with one colour that paints its caption text (not its window label) in bold.
// With an icon, the icon stands in a strip of 20 pixels at the left and the text after it.
class CCaptionBar : public wxWindow {
public:
    static constexpr int kIconStrip = 20;
    CCaptionBar(wxWindow* parent, const wxColour& fill, const wxColour& text);
    void SetCaptionText(const std::string& text);
    // The text and the icon (an invalid bitmap for none), repainted.
    void SetCaption(const std::string& text, const wxBitmap& icon);
    const std::string& CaptionText() const { return m_strCaption; }
    bool HasIcon() const { return m_icon.IsOk(); }
    // Where the text starts.
    int TextLeft() const { return m_icon.IsOk() ? kIconStrip : 0; }

private:
    void OnPaint(wxPaintEvent&);
    std::string m_strCaption;
    wxBitmap m_icon;
    wxColour m_clrFill, m_clrText;
};

// The preview's notice band: "Webpage content ...", with its icon, in the caption band's colour.
// Its text is not set when its window could not be made.
CCaptionBar* NewNoticeCaption(wxWindow* parent);

// A window kept at no size is parked out of sight at a size its widgets take: the toolkit
// cannot show a window of no size, nor size its widgets below their minimum.
void ParkWindow(wxWindow* window);

// A pop-up that shows a text over a rectangle of its owner; ';' in the text breaks lines.
// While shown it holds the mouse: a move that leaves the hover area hides it, and it hides
// and hands every press and every key on, a press to the window beneath (a second left
// press within the double-click time as a double click), a key to its owner.
class CTitleTip : public wxPopupWindow {
public:
    explicit CTitleTip(wxWindow* owner);
    ~CTitleTip() override;
    // rect and hover: in the owner's client coordinates; without hover, rect is the hover
    // area. Shown only while the program has the keyboard focus, and only when the text is
    // wider than the rectangle less xOffset or has several lines. font: the text's font (none:
    // the owner's); textColour and backColour: the text's colour and the fill behind it (an
    // invalid colour: the desktop's tip colours).
    void ShowTip(const wxRect& rect, const std::string& text, int xOffset, const wxRect* hover = nullptr,
                 const wxFont* font = nullptr, const wxColour& textColour = wxNullColour,
                 const wxColour& backColour = wxNullColour);
    void HideTip();
    const wxString& TipText() const { return m_text; }
    // The area, in screen coordinates, in which mouse moves keep the tip shown.
    const wxRect& HoverArea() const { return m_rcHover; }

private:
    class CKeyFilter;
    void OnPaint(wxPaintEvent&);
    void OnMotion(wxMouseEvent& event);
    void OnPress(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent&);
    // Stops taking the program's keys.
    void ReleaseKeys();
    // The window under a screen point with the tip out of the way: the owner in the tip's place.
    wxWindow* WindowBeneath(const wxPoint& screen);
    // Queues a mouse event of type for the window under the screen point, at that point.
    void Forward(const wxMouseEvent& event, wxEventType type, const wxPoint& screen);
    void ForwardKey(const wxKeyEvent& event);

    wxWindow* m_pOwner;
    wxString m_text;
    wxFont m_font;                    // the text's font (invalid: the owner's)
    wxColour m_clrText, m_clrBack;    // invalid: the desktop's tip colours
    wxRect m_rcHover;
    CTipPressClock m_presses;
    std::unique_ptr<CKeyFilter> m_pKeys;
};

// A text box (a single-line edit) in a window of its own, made by its class name at run time.
class CMdcText : public wxPanel {
public:
    // The class id of the text box it stands for.
    static constexpr const char* kClassId = "{8BD21D10-EC42-11CE-9E0D-00AA006002F3}";

    CMdcText() = default;
    CMdcText(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    void SetText(const std::string& text);
    std::string GetText() const;
    wxTextCtrl* TextBox() const { return m_pText; }

private:
    wxTextCtrl* m_pText = nullptr;
    wxDECLARE_DYNAMIC_CLASS(CMdcText);
};

} // namespace app
