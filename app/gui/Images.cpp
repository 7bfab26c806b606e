#include "app/gui/Images.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "platform/DesktopPaths.h"

namespace app {

std::string ResourceFolder() { return platform::ExecutableFolder() + "res/"; }

wxBitmap LoadResBitmap(const std::string& name) {
    const wxString path = wxString::FromUTF8(ResourceFolder() + name);
    if (!wxFileExists(path)) return wxBitmap();
    wxImage image;
    if (!image.LoadFile(path, wxBITMAP_TYPE_PNG)) return wxBitmap();
    return wxBitmap(image);
}

namespace {
wxBitmap Fit(const wxBitmap& bitmap, int size) {
    if (!bitmap.IsOk() || (bitmap.GetWidth() == size && bitmap.GetHeight() == size)) return bitmap;
    return wxBitmap(bitmap.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
}

wxBitmap PlainSquare(int size) {
    wxImage image(size, size);
    image.SetRGB(wxRect(0, 0, size, size), 128, 128, 128);
    return wxBitmap(image);
}
} // namespace

wxBitmap ThemeOrOwnIcon(const char* themeName, const std::string& fallbackPng, int size) {
    wxBitmap bitmap;
    if (themeName != nullptr) bitmap = wxArtProvider::GetBitmap(wxString::FromUTF8(themeName), wxART_OTHER, wxSize(size, size));
    if (!bitmap.IsOk() && !fallbackPng.empty()) bitmap = LoadResBitmap(fallbackPng);
    if (!bitmap.IsOk()) bitmap = PlainSquare(size);
    return Fit(bitmap, size);
}

void FixPaintAttributes(wxWindow& window) {
    // Looked up once for the program.
    static const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    static const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    static const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!window.UseBackgroundColour()) window.SetOwnBackgroundColour(background);
    if (!window.UseForegroundColour()) window.SetOwnForegroundColour(text);
    window.SetOwnFont(font);
}

wxImageList* CreateFolderImages() {
    auto* images = new wxImageList(16, 16, true, 13);
    const wxBitmap mail = ThemeOrOwnIcon("folder", "folder-mail.png");
    for (int i = 0; i < 13; ++i) {
        switch (i) {
        case 1: images->Add(ThemeOrOwnIcon("x-office-calendar", "folder-calendar.png")); break;
        case 4: images->Add(ThemeOrOwnIcon("accessories-text-editor", "folder-journal.png")); break;
        case 5: images->Add(ThemeOrOwnIcon("text-x-generic", "folder-notes.png")); break;
        case 8: images->Add(ThemeOrOwnIcon("checkbox-checked-symbolic", "folder-tasks.png")); break;
        case 9: images->Add(ThemeOrOwnIcon("drive-harddisk", "store.png")); break;
        case 11: images->Add(ThemeOrOwnIcon("x-office-address-book", "folder-contacts.png")); break;
        default: images->Add(mail); break;
        }
    }
    return images;
}

wxImageList* CreateCheckImages() {
    auto* images = new wxImageList(16, 16, true, 3);
    for (int state = 0; state < 3; ++state) {
        wxBitmap bitmap(16, 16);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            if (state > 0) {
                dc.SetPen(wxPen(wxColour(60, 60, 60)));
                dc.SetBrush(*wxWHITE_BRUSH);
                dc.DrawRectangle(2, 2, 12, 12);
            }
            if (state == 2) {
                dc.SetPen(wxPen(wxColour(20, 20, 20), 2));
                dc.DrawLine(4, 8, 7, 11);
                dc.DrawLine(7, 11, 12, 4);
            }
        }
        images->Add(bitmap);
    }
    return images;
}

wxImageList* CreateRowImages() {
    auto* images = new wxImageList(16, 16, true, 12);
    images->Add(ThemeOrOwnIcon(nullptr, "row-unread.png"));
    images->Add(ThemeOrOwnIcon(nullptr, "row-read.png"));
    images->Add(ThemeOrOwnIcon(nullptr, "row-high.png"));
    images->Add(ThemeOrOwnIcon(nullptr, "row-low.png"));
    images->Add(ThemeOrOwnIcon(nullptr, "row-flag.png"));
    images->Add(ThemeOrOwnIcon("mail-attachment", "row-attachment.png"));
    images->Add(ThemeOrOwnIcon("accessories-text-editor", "folder-journal.png"));
    images->Add(ThemeOrOwnIcon("checkbox-checked-symbolic", "folder-tasks.png"));
    images->Add(ThemeOrOwnIcon("x-office-calendar", "folder-calendar.png"));
    images->Add(ThemeOrOwnIcon("x-office-address-book", "folder-contacts.png"));
    images->Add(ThemeOrOwnIcon("text-x-generic", "folder-notes.png"));
    images->Add(ThemeOrOwnIcon("x-office-address-book", "folder-contacts.png"));
    return images;
}

} // namespace app
