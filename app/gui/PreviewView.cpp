#include "app/gui/PreviewView.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <wx/activityindicator.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/mimetype.h>
#include <wx/nativewin.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/PreviewLayout.h"
#include "app/core/ViewRules.h"
#include "app/gui/Controls.h"
#include "app/gui/Images.h"
#include "app/gui/PreviewBody.h"
#include "platform/FlowList.h"

namespace app {

namespace {
const wxColour kBand(191, 219, 255);
const wxColour kLabelGrey(130, 130, 130);
const wxColour kSeparatorGrey(192, 192, 192);
const char* const kAttachmentsLabel = "Attachments:";
const char* const kAttachmentsName = "Attachments";

// A collapsed part (no width or no height) is parked outside the pane (ParkWindow): hiding
// and showing it again for every item lays the whole window out again. A part with scroll
// bars that would be smaller than they are is parked as well.
constexpr int kScrolledMinimum = 48;
void Place(wxWindow* window, const ST_PANE_RECT& rect, int minimum = 1, int minimumHeight = 0) {
    if (minimumHeight == 0) minimumHeight = minimum;
    if (rect.width >= minimum && rect.height >= minimumHeight) window->SetSize(rect.x, rect.y, rect.width, rect.height);
    else ParkWindow(window);
}

// A list or text parked for want of room is hidden too, so that Tab passes it by and a screen
// reader does not find it; it is shown again only once it has room, not for every item.
void PlaceOrHide(wxWindow* window, const ST_PANE_RECT& rect, int minimum = 1, int minimumHeight = 0) {
    if (minimumHeight == 0) minimumHeight = minimum;
    const bool room = rect.width >= minimum && rect.height >= minimumHeight;
    Place(window, rect, minimum, minimumHeight);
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
    // The header's texts, first so that screen readers meet them before the body: each on one
    // line with an ellipsis when it is too long, grey bold labels and black values as before;
    // the pane paints only the white area and the line.
    const wxFont regular = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    for (int i = 0; i < HEADER_LABEL_COUNT; ++i) {
        const bool label = i == HEADER_TO_LABEL || i == HEADER_ATTACHMENTS;
        auto* text = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                      wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
        text->SetFont(label ? regular.Bold() : regular);
        text->SetForegroundColour(label ? kLabelGrey : *wxBLACK);
        text->Hide();
        m_headerLabels[i] = text;
    }
    m_headerLabels[HEADER_TO_LABEL]->SetLabelText("To:");
    m_headerLabels[HEADER_ATTACHMENTS]->SetLabelText(kAttachmentsLabel);
    m_headerLabels[HEADER_FROM]->SetLabelText(wxString::FromUTF8(m_strFrom));
    m_headerLabels[HEADER_DATE]->SetLabelText(wxString::FromUTF8(m_strDate));
    m_headerLabels[HEADER_TO]->SetLabelText(wxString::FromUTF8(m_strTo));
    m_pBody = new CPreviewBody(this);
    m_pNotice = NewNoticeCaption(this);
    // The attachment names: a native list whose names flow side by side, each after its icon,
    // so that screen readers read its items and follow the moves in it. Attachments are not
    // opened or saved from it.
    m_pAttachmentFlow = platform::CreateFlowList(kAttachmentsName);
#ifdef __WXGTK__
    if (m_pAttachmentFlow != nullptr)
        m_pAttachments = new wxNativeWindow(this, wxID_ANY, static_cast<wxNativeWindowHandle>(m_pAttachmentFlow));
#endif
    if (m_pAttachments == nullptr) {
        m_pAttachmentFlow = nullptr;
        m_pAttachments = new wxWindow(this, wxID_ANY);
    }
    m_pAttachments->SetSize(10, 10, 400, 200);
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
    const ST_PREVIEW_LAYOUT layout = CurrentLayout();
    m_pSave->SetSize(layout.save.x, layout.save.y, layout.save.width, layout.save.height);
    m_pBack->SetSize(layout.back.x, layout.back.y, layout.back.width, layout.back.height);
    Refresh(false);
    event.Skip();
}

ST_PREVIEW_LAYOUT CPreviewView::CurrentLayout() {
    const wxSize size = GetClientSize();
    if (m_nLineHeight == 0) m_nLineHeight = std::max(m_headerLabels[HEADER_SUBJECT]->GetBestSize().y,
                                                     m_headerLabels[HEADER_TO_LABEL]->GetBestSize().y);
    return LayOutPreview(m_bPageMode, m_nItemKind, m_bHasAttachments, m_bBusyShown, size.x, size.y,
                         AttachmentsLabelRight(), m_nLineHeight);
}

void CPreviewView::PlaceHeader(const ST_PREVIEW_LAYOUT& layout) {
    const ST_PANE_RECT* const rects[HEADER_LABEL_COUNT] = {&layout.subject, &layout.from,    &layout.date,
                                                           &layout.toLabel, &layout.to,      &layout.attachmentsLabel};
    for (int i = 0; i < HEADER_LABEL_COUNT; ++i) {
        wxStaticText* text = m_headerLabels[i];
        ST_PANE_RECT rect = *rects[i];
        // The two grey labels are as wide as their text, so that the values beside them show.
        if (i == HEADER_TO_LABEL || i == HEADER_ATTACHMENTS) rect.width = std::min(rect.width, text->GetBestSize().x);
        const bool shown = rect.width > 0 && rect.height > 0;
        // Hidden when they do not fit, so that nothing reads a text that does not show.
        if (shown) text->SetSize(rect.x, rect.y, rect.width, rect.height);
        text->Show(shown);
    }
}

void CPreviewView::Relayout() {
    const ST_PREVIEW_LAYOUT layout = CurrentLayout();
    PlaceHeader(layout);
    Place(m_pBody, layout.body, kScrolledMinimum);
    // The list's one line of names is lower than a scrolled part's minimum; only its width is held to it.
    PlaceOrHide(m_pAttachments, layout.attachments, kScrolledMinimum, 1);
    if (layout.attachments.height > 0) platform::SetFlowListLineHeight(m_pAttachmentFlow, layout.attachments.height);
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
    const ST_PREVIEW_LAYOUT layout = CurrentLayout();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kBand));
    dc.DrawRectangle(0, 0, R, B);
    // The white area, when there is room for it above the band.
    if (B - kPreviewBand - 2 * m > 0) {
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRectangle(m, m, std::max(0, R - 2 * m), B - kPreviewBand - 2 * m);
    }
    // The header's texts are labels of their own, on this white area.
    if (!layout.separatorShown) return;
    dc.SetPen(wxPen(kSeparatorGrey));
    dc.DrawLine(2 * m, layout.separatorY, R - 2 * m, layout.separatorY);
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

const wxBitmap& CPreviewView::AttachmentImage(const std::string& name) {
    const std::string ext = LowerExtension(name);
    auto found = m_iconImages.find(ext);
    if (found == m_iconImages.end()) found = m_iconImages.emplace(ext, FileTypeIcon(ext)).first;
    return found->second;
}

void CPreviewView::SetAttachmentList(const std::vector<std::string>& names) {
    m_attachmentNames = AttachmentListNames(names);
    platform::SetFlowListItems(m_pAttachmentFlow, m_attachmentNames, [this](size_t i) -> void* {
#ifdef __WXGTK__
        return AttachmentImage(m_attachmentNames[i]).GetPixbuf();
#else
        (void)i;
        return nullptr;
#endif
    });
    m_bHasAttachments = !names.empty();
    Relayout();
    Refresh(false);
}

void CPreviewView::SetToText(const std::string& text) {
    m_strTo = text;
    m_headerLabels[HEADER_TO]->SetLabelText(wxString::FromUTF8(text));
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
    m_headerLabels[HEADER_FROM]->SetLabelText(wxString::FromUTF8(from));
    m_headerLabels[HEADER_SUBJECT]->SetLabelText(wxString::FromUTF8(subject));
    Relayout();
    Refresh(false);
}

void CPreviewView::SetDateText(const std::string& text) {
    m_strDate = text;
    m_headerLabels[HEADER_DATE]->SetLabelText(wxString::FromUTF8(text));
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

std::vector<std::string> CPreviewView::ListedAttachmentNames() const {
    return platform::FlowListNames(m_pAttachmentFlow);
}

long CPreviewView::ChosenAttachment() const { return platform::FlowListSelected(m_pAttachmentFlow); }

bool CPreviewView::ShowsAttachmentNames() const { return platform::FlowListShowsItems(m_pAttachmentFlow); }

void* CPreviewView::AttachmentItemsWidget() const { return platform::FlowListItemsWidget(m_pAttachmentFlow); }

std::string CPreviewView::BodyText() const { return m_pBody->Text(); }
bool CPreviewView::BodyShowsText() const { return !m_pBody->ShowsPage(); }

} // namespace app
