#include "app/gui/BannerPanel.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "app/gui/Images.h"

namespace app {

namespace {
const wxColour kBannerFill(221, 241, 249);
constexpr int kLogoWidth = 160, kLogoHeight = 51;
} // namespace

CBannerPanel::CBannerPanel(wxWindow* parent, std::function<void()> onLogo)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, kHeight)), m_onLogo(std::move(onLogo)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(-1, kHeight));
    // Nothing in the band takes keys: Tab passes it by.
    m_container.DisableSelfFocus();
    m_logo = LoadResBitmap("logo.png");
    m_background = LoadResBitmap("banner.png");
    Bind(wxEVT_PAINT, &CBannerPanel::OnPaint, this);
    Bind(wxEVT_MOTION, &CBannerPanel::OnMouse, this);
    Bind(wxEVT_LEFT_DOWN, &CBannerPanel::OnMouse, this);
}

wxRect CBannerPanel::LogoRect() const {
    const wxSize size = GetClientSize();
    const int width = m_logo.IsOk() ? m_logo.GetWidth() : kLogoWidth;
    const int height = m_logo.IsOk() ? m_logo.GetHeight() : kLogoHeight;
    return wxRect(size.x - width, size.y - height + 1, width, height);
}

void CBannerPanel::OnMouse(wxMouseEvent& event) {
    const bool onLogo = LogoRect().Contains(event.GetPosition());
    SetCursor(onLogo ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
    if (onLogo && event.LeftDown()) m_onLogo();
    event.Skip();
}

void CBannerPanel::SetPaintsImages(bool paints) {
    if (paints == m_bImages) return;
    m_bImages = paints;
    Refresh();
}

void CBannerPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(m_bImages ? kBannerFill : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    if (!m_bImages || !m_logo.IsOk() || !m_background.IsOk()) return;
    const int w1 = m_logo.GetWidth(), h1 = m_logo.GetHeight(), w2 = m_background.GetWidth();
    wxMemoryDC strip;
    strip.SelectObjectAsSource(m_background);
    // The background strip left of the logo, then its left part nearly at its own width.
    dc.StretchBlit(0, size.y - h1, std::max(0, size.x - w1), h1, &strip, 0, 0, w2, h1);
    dc.StretchBlit(0, size.y - h1, size.x >= w1 ? 217 : size.x, h1, &strip, 0, 0, w2, h1);
    dc.DrawBitmap(m_logo, size.x - w1, size.y - h1 + 1, true);
}

} // namespace app
