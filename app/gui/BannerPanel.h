// The banner across the top of the main window: a light blue band with a background strip
// and the logo in its bottom-right corner, or a plain bar under a look that is not the
// program's own. A click on the logo opens the product page.
#pragma once
#include <functional>

#include <wx/bitmap.h>
#include <wx/panel.h>

namespace app {

class CBannerPanel : public wxPanel {
public:
    static constexpr int kHeight = 56;
    CBannerPanel(wxWindow* parent, std::function<void()> onLogo);
    // The logo's rectangle in the banner's client coordinates.
    wxRect LogoRect() const;
    // Whether the band, the strip and the logo are painted (the program's own look).
    void SetPaintsImages(bool paints);
    bool PaintsImages() const { return m_bImages; }

private:
    void OnPaint(wxPaintEvent&);
    void OnMouse(wxMouseEvent& event);

    std::function<void()> m_onLogo;
    wxBitmap m_logo, m_background;
    bool m_bImages = true;
};

} // namespace app
