#include "app/gui/AboutDialog.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/core/Texts.h"
#include "app/gui/Controls.h"
#include "app/gui/Images.h"

namespace app {

CAboutDialog::CAboutDialog(wxWindow* parent, ILinkOpener& links)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(texts::kAboutCaption)) {
    SetBackgroundColour(*wxWHITE);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddStretchSpacer();
    const wxBitmap logo = LoadResBitmap("about.png");
    if (logo.IsOk()) sizer->Add(new wxStaticBitmap(this, wxID_ANY, logo), 0, wxALIGN_CENTRE | wxALL, 10);
    auto* text = new wxStaticText(this, wxID_ANY,
                                  wxString::FromUTF8(std::string(texts::kAppTitle) + "\nVersion 18.4\n"
                                                     "Copyright (C) Brightmarsh Software"),
                                  wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    text->SetBackgroundColour(*wxWHITE);
    sizer->Add(text, 0, wxALIGN_CENTRE | wxLEFT | wxRIGHT, 20);
    // The links open through the program, not by themselves.
    auto link = [&](const char* label, const char* url) {
        auto* control = new wxHyperlinkCtrl(this, wxID_ANY, wxString::FromUTF8(label), wxString::FromUTF8(url),
                                            wxDefaultPosition, wxDefaultSize, wxHL_ALIGN_CENTRE);
        const std::string target = url;
        control->Bind(wxEVT_HYPERLINK, [&links, target](wxHyperlinkEvent&) { links.OpenUrl(target); });
        sizer->Add(control, 0, wxALIGN_CENTRE | wxTOP, 6);
    };
    link("www.example.com", texts::kMakerSite);
    link("sales@example.com", texts::kSalesMail);
    link("support@example.com", texts::kSupportMail);
    sizer->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_CENTRE | wxALL, 12);
    sizer->AddStretchSpacer();
    // As large as the box of the layout, and wide enough for the whole caption in the window
    // manager's title bar (a bold title font and the bar's buttons beside it).
    wxClientDC dc(this);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold().Scaled(1.2f));
    const int titleWidth = dc.GetTextExtent(GetTitle()).x + FromDIP(160);
    const wxSize box = ConvertDialogToPixels(wxSize(234, 187));
    sizer->SetMinSize(wxSize(std::max(box.x, titleWidth), box.y));
    SetSizerAndFit(sizer);
    CentreOnParent();
}

CAppAboutDialog::CAppAboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("About " + std::string(texts::kAppTitle))) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const wxBitmap icon = LoadResBitmap("app.png");
    if (icon.IsOk()) row->Add(new wxStaticBitmap(this, wxID_ANY, icon), 0, wxALL, 10);
    auto* lines = new wxBoxSizer(wxVERTICAL);
    lines->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(std::string(texts::kAppTitle) + ", Version 18.4")),
               0, wxTOP, 10);
    lines->Add(new wxStaticText(this, wxID_ANY, "Copyright (C) Brightmarsh Software"), 0, wxTOP, 6);
    m_pText = dynamic_cast<CMdcText*>(wxCreateDynamicObject("CMdcText"));
    if (m_pText != nullptr && !m_pText->Create(this, wxID_ANY)) {
        delete m_pText;
        m_pText = nullptr;
    }
    if (m_pText != nullptr) lines->Add(m_pText, 0, wxEXPAND | wxTOP, 6);
    row->Add(lines, 1, wxRIGHT, 10);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    row->Add(ok, 0, wxALL, 10);
    sizer->Add(row, 1, wxEXPAND);
    SetSizerAndFit(sizer);
    CentreOnParent();
}

void ShowApplicationAbout(wxWindow* parent) {
    CAppAboutDialog dialog(parent);
    dialog.ShowModal();
}

} // namespace app
