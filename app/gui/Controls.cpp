#include "app/gui/Controls.h"

#include <algorithm>
#include <chrono>

#include <wx/dcclient.h>
#include <wx/eventfilter.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/core/Texts.h"
#include "app/core/ViewRules.h"
#include "app/gui/Images.h"
#include "platform/Accessible.h"

namespace app {

namespace {
uint32_t TickMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t DoubleClickMs() {
    const int ms = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    return ms > 0 ? uint32_t(ms) : 500;
}
} // namespace

// ---- caption band --------------------------------------------------------------------------------

CCaptionBar::CCaptionBar(wxWindow* parent, const wxColour& fill, const wxColour& text)
    : wxWindow(parent, wxID_ANY), m_clrFill(fill), m_clrText(text) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    FixPaintAttributes(*this);
    // A painted label: neither Tab nor a click stops at it.
    SetCanFocus(false);
    Bind(wxEVT_PAINT, &CCaptionBar::OnPaint, this);
}

void CCaptionBar::SetCaptionText(const std::string& text) {
    m_strCaption = text;
    Refresh();
}

void CCaptionBar::SetCaption(const std::string& text, const wxBitmap& icon) {
    m_strCaption = text;
    m_icon = icon;
    Refresh();
}

void CCaptionBar::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(m_clrFill));
    dc.Clear();
    wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    bold.MakeBold();
    dc.SetFont(bold);
    dc.SetTextForeground(m_clrText);
    dc.DrawText(wxString::FromUTF8(m_strCaption), TextLeft(), 0);
    if (m_icon.IsOk()) {
        const int height = GetClientSize().y;
        dc.DrawBitmap(m_icon, std::max(0, (kIconStrip - m_icon.GetWidth()) / 2),
                      std::max(0, (height - m_icon.GetHeight()) / 2), true);
    }
}

// ---- title tip ------------------------------------------------------------------------------------

// While the tip is shown, a key pressed anywhere in the program is the tip's: it hides the tip
// and goes to the tip's owner instead.
class CTitleTip::CKeyFilter : public wxEventFilter {
public:
    explicit CKeyFilter(CTitleTip& tip) : m_tip(tip) {}
    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if ((type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_DOWN) || !m_tip.IsShown()) return Event_Skip;
        m_tip.ForwardKey(static_cast<wxKeyEvent&>(event));
        return Event_Processed;
    }
    bool installed = false;

private:
    CTitleTip& m_tip;
};

CTitleTip::CTitleTip(wxWindow* owner)
    : wxPopupWindow(owner, wxBORDER_SIMPLE), m_pOwner(owner), m_presses(DoubleClickMs()),
      m_pKeys(std::make_unique<CKeyFilter>(*this)) {
    SetName("ZTitleTip");
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
    Bind(wxEVT_PAINT, &CTitleTip::OnPaint, this);
    Bind(wxEVT_MOTION, &CTitleTip::OnMotion, this);
    for (const wxEventTypeTag<wxMouseEvent>& press : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN,
                                                      wxEVT_RIGHT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_DCLICK})
        Bind(press, &CTitleTip::OnPress, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CTitleTip::OnCaptureLost, this);
}

CTitleTip::~CTitleTip() {
    ReleaseKeys();
    if (HasCapture()) ReleaseMouse();
}

void CTitleTip::ShowTip(const wxRect& rect, const std::string& text, int xOffset, const wxRect* hover,
                        const wxFont* font, const wxColour& textColour, const wxColour& backColour) {
    if (rect.IsEmpty() || IsShown()) return;
    // The hover area, one pixel wider and higher, kept on the screen where the tip's own
    // position does not matter.
    const wxRect area = hover != nullptr ? *hover : rect;
    m_rcHover = wxRect(m_pOwner->ClientToScreen(area.GetTopLeft()), wxSize(area.width + 1, area.height + 1));
    if (wxWindow::FindFocus() == nullptr) return;

    const ST_TIP_TEXT tip = MakeTipText(text);
    m_text = wxString::FromUTF8(tip.text);
    m_text.Replace("\r\n", "\n");
    // A screen reader reads the tip by its text, without the blanks that pad it.
    platform::SetAccessibleText(GetHandle(), wxString(m_text).Trim(true).Trim(false).utf8_string(), std::string());
    m_font = font != nullptr ? *font : wxNullFont;
    m_clrText = textColour;
    m_clrBack = backColour;
    wxClientDC dc(this);
    dc.SetFont(m_font.IsOk() ? m_font : m_pOwner->GetFont());
    const wxSize extent = dc.GetMultiLineTextExtent(m_text);
    wxSize size = extent;
    if (tip.longest != 0) size = wxSize(int(tip.longest) * 5, int(tip.lines) * 15);
    const wxPoint at = m_pOwner->ClientToScreen(rect.GetTopLeft());
    const int width = size.GetWidth() + xOffset;
    if (at.x + 20 + width <= at.x + rect.GetWidth() - xOffset && tip.longest == 0) return;
    // Never narrower or lower than the text it shows, whatever the font's measure.
    const wxSize border = GetWindowBorderSize();
    const int height = std::max(size.GetHeight(), dc.GetCharHeight() * int(tip.lines + 1));
    SetSize(at.x + 20, at.y + 20, std::max(width, extent.GetWidth() + border.GetWidth()),
            std::max(height, extent.GetHeight() + border.GetHeight()));
    Show();
    Refresh();
    Update();
    if (!HasCapture()) CaptureMouse();
    if (!m_pKeys->installed) {
        wxEvtHandler::AddFilter(m_pKeys.get());
        m_pKeys->installed = true;
    }
}

void CTitleTip::ReleaseKeys() {
    if (!m_pKeys->installed) return;
    wxEvtHandler::RemoveFilter(m_pKeys.get());
    m_pKeys->installed = false;
}

void CTitleTip::HideTip() {
    ReleaseKeys();
    if (HasCapture()) ReleaseMouse();
    if (IsShown()) Hide();
}

void CTitleTip::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // Another window took the mouse: the tip goes, without a capture to let go of.
    ReleaseKeys();
    Hide();
}

void CTitleTip::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (m_clrBack.IsOk()) {
        dc.SetBackground(wxBrush(m_clrBack));
        dc.Clear();
    }
    dc.SetFont(m_font.IsOk() ? m_font : m_pOwner->GetFont());
    dc.SetTextForeground(m_clrText.IsOk() ? m_clrText : wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(m_text, 0, 0);
}

void CTitleTip::OnMotion(wxMouseEvent& event) {
    // The program lost the keyboard focus: the tip goes and the move with it.
    if (wxWindow::FindFocus() == nullptr) {
        HideTip();
        return;
    }
    const wxPoint screen = ClientToScreen(event.GetPosition());
    if (m_rcHover.Contains(screen)) return;
    HideTip();
    Forward(event, wxEVT_MOTION, screen);
}

void CTitleTip::OnPress(wxMouseEvent& event) {
    const int button = event.GetButton();
    const ETipPress press = button == wxMOUSE_BTN_RIGHT    ? ETipPress::Right
                            : button == wxMOUSE_BTN_MIDDLE ? ETipPress::Middle
                                                           : ETipPress::Left;
    wxEventType type = wxEVT_LEFT_DOWN;
    switch (m_presses.Press(press, TickMs())) {
    case ETipForward::LeftDown: type = wxEVT_LEFT_DOWN; break;
    case ETipForward::LeftDoubleClick: type = wxEVT_LEFT_DCLICK; break;
    case ETipForward::RightDown: type = wxEVT_RIGHT_DOWN; break;
    case ETipForward::MiddleDown: type = wxEVT_MIDDLE_DOWN; break;
    }
    const wxPoint screen = ClientToScreen(event.GetPosition());
    HideTip();
    Forward(event, type, screen);
}

wxWindow* CTitleTip::WindowBeneath(const wxPoint& screen) {
    wxWindow* window = wxFindWindowAtPoint(screen);
    return window == nullptr || window == this ? m_pOwner : window;
}

void CTitleTip::Forward(const wxMouseEvent& event, wxEventType type, const wxPoint& screen) {
    wxWindow* target = WindowBeneath(screen);
    const wxPoint client = target->ScreenToClient(screen);
    // Borders and scroll bars are the toolkit's own: a press there is not handed on.
    if (!wxRect(target->GetClientSize()).Contains(client)) return;
    auto* copy = static_cast<wxMouseEvent*>(event.Clone());
    copy->SetEventType(type);
    copy->SetPosition(client);
    copy->m_clickCount = type == wxEVT_LEFT_DCLICK ? 2 : 1;
    copy->SetEventObject(target);
    copy->SetId(target->GetId());
    target->GetEventHandler()->QueueEvent(copy);
}

void CTitleTip::ForwardKey(const wxKeyEvent& event) {
    HideTip();
    auto* copy = new wxKeyEvent(event);
    copy->SetEventType(wxEVT_KEY_DOWN);
    copy->SetEventObject(m_pOwner);
    copy->SetId(m_pOwner->GetId());
    m_pOwner->GetEventHandler()->QueueEvent(copy);
}

CCaptionBar* NewNoticeCaption(wxWindow* parent) {
    auto* notice = new CCaptionBar(parent, wxColour(191, 219, 255), *wxBLACK);
    if (notice->GetHandle() != nullptr)
        notice->SetCaption(texts::kWebContentNotice, ThemeOrOwnIcon("x-office-address-book", "folder-contacts.png"));
    return notice;
}

void ParkWindow(wxWindow* window) {
    constexpr int kParked = -10000, kParkedSize = 200;
    window->SetSize(kParked, kParked, kParkedSize, kParkedSize);
}

// ---- text box -------------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(CMdcText, wxPanel);

CMdcText::CMdcText(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    Create(parent, id, pos, size);
}

bool CMdcText::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    if (!wxPanel::Create(parent, id, pos, size, wxTAB_TRAVERSAL | wxBORDER_NONE)) return false;
    m_pText = new wxTextCtrl(this, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pText, 1, wxEXPAND);
    SetSizer(sizer);
    return true;
}

void CMdcText::SetText(const std::string& text) {
    if (m_pText != nullptr) m_pText->ChangeValue(wxString::FromUTF8(text));
}

std::string CMdcText::GetText() const { return m_pText != nullptr ? m_pText->GetValue().utf8_string() : std::string(); }

} // namespace app
