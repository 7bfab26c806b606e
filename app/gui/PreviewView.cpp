#include "app/gui/PreviewView.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <wx/activityindicator.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/listctrl.h>
#include <wx/mimetype.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "app/core/PreviewLayout.h"
#include "app/core/ViewRules.h"
#include "app/gui/Controls.h"
#include "app/gui/Images.h"
#include "app/gui/PreviewBody.h"

namespace app {

namespace {
const wxColour kBand(191, 219, 255);
const wxColour kLabelGrey(130, 130, 130);
const wxColour kSeparatorGrey(192, 192, 192);
const char* const kAttachmentsLabel = "Attachments:";

// A collapsed part (no width or no height) is parked outside the pane at a size that holds
// its scroll bars: the toolkit's widgets do not take being sized below their minimum, and
// hiding and showing them again for every item lays the whole window out again.
// A part with scroll bars that would be smaller than they are is parked as well.
constexpr int kParked = -10000;
constexpr int kParkedSize = 200;
constexpr int kScrolledMinimum = 48;
void Place(wxWindow* window, const ST_PANE_RECT& rect, int minimum = 1) {
    if (rect.width >= minimum && rect.height >= minimum) window->SetSize(rect.x, rect.y, rect.width, rect.height);
    else window->SetSize(kParked, kParked, kParkedSize, kParkedSize);
}

// A list or text parked for want of room is hidden too, so that Tab passes it by and a screen
// reader does not find it; it is shown again only once it has room, not for every item.
void PlaceOrHide(wxWindow* window, const ST_PANE_RECT& rect, int minimum = 1) {
    const bool room = rect.width >= minimum && rect.height >= minimum;
    Place(window, rect, minimum);
    if (window->IsShown() != room) window->Show(room);
}

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(c < 0x80 ? std::tolower(c) : c); });
    return ext;
}

// The desktop's icon for files of an extension: its MIME type from the desktop's database,
// then the theme's icon of that type ("image/png" -> "image-png"), of its generic kind
// ("image-x-generic"), else a plain document. Only the name is looked at.
wxBitmap FileTypeIcon(const std::string& ext) {
    wxString mime;
    if (!ext.empty() && ext.size() < 32) {
        std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(wxString::FromUTF8(ext)));
        if (type) type->GetMimeType(&mime);
    }
    wxBitmap bitmap;
    if (!mime.empty()) {
        wxString themed = mime;
        themed.Replace("/", "-");
        bitmap = wxArtProvider::GetBitmap(themed, wxART_OTHER, wxSize(16, 16));
        if (!bitmap.IsOk())
            bitmap = wxArtProvider::GetBitmap(mime.BeforeFirst('/') + "-x-generic", wxART_OTHER, wxSize(16, 16));
    }
    if (!bitmap.IsOk()) return ThemeOrOwnIcon("text-x-generic", "row-attachment.png");
    if (bitmap.GetWidth() != 16 || bitmap.GetHeight() != 16)
        bitmap = wxBitmap(bitmap.ConvertToImage().Rescale(16, 16, wxIMAGE_QUALITY_HIGH));
    return bitmap;
}
} // namespace

CPreviewView::CPreviewView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    FixPaintAttributes(*this);
    m_pBody = new CPreviewBody(this);
    m_pNotice = new CCaptionBar(this, kBand, *wxBLACK);
    m_pNotice->SetCaption(kNoticeText, ThemeOrOwnIcon("x-office-address-book", "folder-contacts.png"));
    m_pAttachments = new wxListCtrl(this, wxID_ANY, wxPoint(10, 10), wxSize(400, 200),
                                    wxLC_LIST | wxLC_ALIGN_LEFT | wxLC_AUTOARRANGE);
    m_pAttachments->AssignImageList(new wxImageList(16, 16, true, 8), wxIMAGE_LIST_SMALL);
    // Attachments are not opened or saved from the list.
    m_pAttachments->Bind(wxEVT_LIST_ITEM_ACTIVATED, [](wxListEvent&) {});
    m_pAttachments->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [](wxListEvent&) {});
    m_pChildText = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(10, 10), wxSize(100, 100),
                                  wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
    // Save and Back, hidden for good.
    m_pSave = new wxButton(this, ID_PREVIEW_SAVE, "Save", wxPoint(0, 0), wxSize(100, 50));
    m_pSave->SetBitmap(ThemeOrOwnIcon(nullptr, "button-save.png", 21));
    m_pBack = new wxButton(this, ID_PREVIEW_BACK, "Back", wxPoint(0, 0), wxSize(100, 50));
    m_pBack->SetBitmap(ThemeOrOwnIcon(nullptr, "button-back.png", 21));
    m_pBack->SetToolTip("Go to previous step");
    m_pBusy = new wxActivityIndicator(this, wxID_ANY);
    m_pBusy->Hide();
    m_pCaption = new CCaptionBar(this, kBand, *wxBLACK);
    m_pSave->Hide();
    m_pBack->Hide();
    Bind(wxEVT_PAINT, &CPreviewView::OnPaint, this);
    Bind(wxEVT_SIZE, &CPreviewView::OnSize, this);
    m_pBody->Navigate(ResourceFolder() + "SelFolder.mht");
    Relayout();
}

void CPreviewView::OnSize(wxSizeEvent& event) {
    Relayout();
    const ST_PREVIEW_LAYOUT layout = LayOutPreview(m_bPageMode, m_nItemKind, m_bHasAttachments, m_bBusyShown,
                                                   GetClientSize().x, GetClientSize().y);
    m_pSave->SetSize(layout.save.x, layout.save.y, layout.save.width, layout.save.height);
    m_pBack->SetSize(layout.back.x, layout.back.y, layout.back.width, layout.back.height);
    Refresh(false);
    event.Skip();
}

void CPreviewView::Relayout() {
    const wxSize size = GetClientSize();
    const ST_PREVIEW_LAYOUT layout =
        LayOutPreview(m_bPageMode, m_nItemKind, m_bHasAttachments, m_bBusyShown, size.x, size.y, AttachmentsLabelRight());
    Place(m_pBody, layout.body, kScrolledMinimum);
    PlaceOrHide(m_pAttachments, layout.attachments);
    PlaceOrHide(m_pChildText, layout.childText, kScrolledMinimum);
    Place(m_pCaption, layout.caption);
    Place(m_pBusy, layout.busy);
    Place(m_pNotice, layout.notice);
}

int CPreviewView::AttachmentsLabelRight() {
    if (m_nLabelRight == 0) {
        wxClientDC dc(this);
        dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
        m_nLabelRight = 3 * kPreviewMargin + dc.GetTextExtent(kAttachmentsLabel).x;
    }
    return m_nLabelRight;
}

void CPreviewView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int m = kPreviewMargin, R = size.x, B = size.y;
    const ST_PREVIEW_LAYOUT layout =
        LayOutPreview(m_bPageMode, m_nItemKind, m_bHasAttachments, m_bBusyShown, R, B, AttachmentsLabelRight());
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kBand));
    dc.DrawRectangle(0, 0, R, B);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(m, m, std::max(0, R - 2 * m), std::max(0, B - kPreviewBand - 2 * m));
    if (!layout.showHeader) return;
    dc.SetPen(wxPen(kSeparatorGrey));
    dc.DrawLine(2 * m, layout.separatorY, R - 2 * m, layout.separatorY);

    const wxFont regular = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxFont bold = regular.Bold();
    dc.SetTextBackground(*wxWHITE);
    auto draw = [&](const std::string& text, int x, int y, int right) {
        const int width = std::max(0, right - x);
        if (y >= B - kPreviewBand) return;
        dc.DrawText(wxControl::Ellipsize(wxString::FromUTF8(text), dc, wxELLIPSIZE_END, width), x, y);
    };
    dc.SetFont(regular);
    dc.SetTextForeground(*wxBLACK);
    draw(m_strSubject, 3 * m, 3 * m, R - 3 * m);
    dc.SetFont(bold);
    dc.SetTextForeground(kLabelGrey);
    if (layout.attachmentsShown) draw(kAttachmentsLabel, 3 * m, 3 * m + 55, R - 3 * m);
    draw("To:", 3 * m, 3 * m + 39, R - 3 * m);
    dc.SetFont(regular);
    dc.SetTextForeground(*wxBLACK);
    draw(m_strTo, 3 * m + 30, 3 * m + 39, R - 3 * m);
    draw(m_strFrom, 3 * m, 3 * m + 20, R - 3 * m - 200);
    draw(m_strDate, R - 3 * m - 200, 3 * m + 20, R - 3 * m);
}

void CPreviewView::ShowPage(const std::string& path) {
    // Page mode is chosen by the name in any letter case; the file is opened by the path as
    // given, since letter case matters to this file system.
    m_bPageMode = IsStatusPagePath(path);
    m_strPagePath = path;
    Relayout();
    m_pBody->Navigate(path);
    Refresh(false);
}

void CPreviewView::ShowPreviewDocument(const std::string& rtfPath) {
    m_bPageMode = false;
    Relayout();
    // A file that cannot be read leaves the previous text in place.
    m_pBody->LoadRtfFile(rtfPath);
}

void CPreviewView::ShowPreviewText(const std::string& text) {
    // Laid out again like the other body operations: coming from a status page, the body
    // would otherwise keep covering the header that is now painted.
    m_bPageMode = false;
    Relayout();
    m_pBody->ShowTextRefresh(text);
    Refresh(false);
}

void CPreviewView::ShowBodyText(const std::string& text) { m_pBody->ShowText(text); }

int CPreviewView::AttachmentImage(const std::string& name) {
    const std::string ext = LowerExtension(name);
    const auto found = m_iconImages.find(ext);
    if (found != m_iconImages.end()) return found->second;
    const int image = m_pAttachments->GetImageList(wxIMAGE_LIST_SMALL)->Add(FileTypeIcon(ext));
    m_iconImages.emplace(ext, image);
    return image;
}

void CPreviewView::SetAttachmentList(const std::vector<std::string>& names) {
    m_pAttachments->DeleteAllItems();
    const std::vector<std::string> shown = AttachmentListNames(names);
    for (size_t i = 0; i < shown.size(); ++i)
        m_pAttachments->InsertItem(long(i), wxString::FromUTF8(shown[i]), AttachmentImage(shown[i]));
    m_bHasAttachments = !names.empty();
    Relayout();
    Refresh(false);
}

void CPreviewView::SetToText(const std::string& text) {
    m_strTo = text;
    Refresh(false);
}

void CPreviewView::SetChildText(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (char c : text)
        if (c != '\r') lines += c;
    m_pChildText->ChangeValue(wxString::FromUTF8(lines));
}

void CPreviewView::SetHeader(const std::string& from, const std::string& subject, int kind) {
    m_strFrom = from;
    m_strSubject = subject;
    m_nItemKind = kind;
    m_bHasAttachments = false;
    Relayout();
    Refresh(false);
}

void CPreviewView::SetDateText(const std::string& text) {
    m_strDate = text;
    Refresh(false);
}

void CPreviewView::SetCaptionText(const std::string& text) { m_pCaption->SetCaption(text, wxBitmap()); }

std::string CPreviewView::CaptionText() const { return m_pCaption->CaptionText(); }

void CPreviewView::ShowProgressAnimation(bool show) {
    m_bBusyShown = show;
    Relayout();
    if (show) {
        m_pBusy->Show();
        m_pBusy->Start();
    } else {
        m_pBusy->Stop();
        m_pBusy->Hide();
    }
}

void CPreviewView::EnableBody(bool enable) { m_pBody->Enable(enable); }

bool CPreviewView::ShowsPart(const wxWindow& part) const {
    return part.IsShown() && part.GetRect().Intersects(wxRect(GetClientSize()));
}

std::string CPreviewView::BodyText() const { return m_pBody->Text(); }
bool CPreviewView::BodyShowsText() const { return !m_pBody->ShowsPage(); }

} // namespace app
