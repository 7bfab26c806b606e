#include "app/gui/PreviewBody.h"

#include <algorithm>

#include <wx/textctrl.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "platform/Accessible.h"
#include "app/gui/Controls.h"
#include "platform/WebEngine.h"
#include "store/render/RtfReader.h"

namespace app {

namespace {
constexpr const char* kBodyName = "Preview";

// RTF measures (twips) as the text view's (tenths of a millimetre).
int TwipsToTenthMm(int twips) { return int(long(twips) * 254 / 1440); }

wxColour Rgb(uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

wxTextAttr RunStyle(const ov::ST_RTF_RUN& run, const wxString& face) {
    wxTextAttr attr;
    const ov::ST_RTF_CHAR_FORMAT& chars = run.chars;
    attr.SetFontFaceName(face);
    attr.SetFontPointSize(std::clamp(chars.fontSize / 2, 1, 400));
    attr.SetFontWeight(chars.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    attr.SetFontStyle(chars.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    attr.SetFontUnderlined(chars.underline);
    attr.SetFontStrikethrough(chars.strike);
    attr.SetTextColour(chars.hasColour ? Rgb(chars.colour) : *wxBLACK);
    if (chars.hasBackground) attr.SetBackgroundColour(Rgb(chars.background));
    const ov::ST_RTF_PARA_FORMAT& para = run.para;
    switch (para.alignment) {
    case ov::ERtfAlignment::Left: attr.SetAlignment(wxTEXT_ALIGNMENT_LEFT); break;
    case ov::ERtfAlignment::Centre: attr.SetAlignment(wxTEXT_ALIGNMENT_CENTRE); break;
    case ov::ERtfAlignment::Right: attr.SetAlignment(wxTEXT_ALIGNMENT_RIGHT); break;
    case ov::ERtfAlignment::Justify: attr.SetAlignment(wxTEXT_ALIGNMENT_JUSTIFIED); break;
    }
    // The view's first-line indent is absolute and the others relative to it.
    const int first = std::max(0, para.leftIndent + para.firstIndent);
    if (first != 0 || para.leftIndent != 0)
        attr.SetLeftIndent(TwipsToTenthMm(first), TwipsToTenthMm(std::max(0, para.leftIndent) - first));
    if (para.rightIndent > 0) attr.SetRightIndent(TwipsToTenthMm(para.rightIndent));
    return attr;
}

// Text as the view takes it: one '\n' per line end and per line break, and no NUL (the view
// takes none).
wxString ControlText(const std::string& utf8) {
    std::string text;
    text.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\0') continue;
        if (utf8[i] == '\r') {
            text += '\n';
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
        } else if (utf8.compare(i, ov::kRtfLineBreak.size(), ov::kRtfLineBreak) == 0) {
            // A line break starts a paragraph of the same format.
            text += '\n';
            i += ov::kRtfLineBreak.size() - 1;
        } else {
            text += utf8[i];
        }
    }
    return wxString::FromUTF8(text);
}

} // namespace

CPreviewBody::CPreviewBody(wxWindow* parent)
    : wxPanel(parent, wxID_ANY), m_pPage(std::make_shared<CPreviewPage>()) {
    m_pWeb = wxWebView::New(this, wxID_ANY);
    m_pWeb->EnableContextMenu(false);
    m_pWeb->EnableHistory(false);
    platform::DisableWebScripts(m_pWeb->GetNativeBackend());
    // Our schemes serve the current page's root HTML and parts; anything else is not found.
    for (const char* scheme : {kPageScheme, kCidScheme}) {
        const std::weak_ptr<CPreviewPage> page = m_pPage;
        m_schemeTokens.emplace_back(
            scheme, platform::ServeWebScheme(m_pWeb->GetNativeBackend(), scheme,
                                             [page](const std::string& url, std::string& mimeType, std::string& data) {
                                                 const std::shared_ptr<CPreviewPage> shown = page.lock();
                                                 if (!shown) return false;
                                                 ST_PAGE_RESOURCE resource = shown->Resource(url);
                                                 mimeType = std::move(resource.mimeType);
                                                 data = std::move(resource.data);
                                                 return resource.found;
                                             }));
    }
    m_pWeb->Bind(wxEVT_WEBVIEW_NAVIGATING, &CPreviewBody::OnNavigating, this);
    m_pWeb->Bind(wxEVT_WEBVIEW_NEWWINDOW, [this](wxWebViewEvent& event) {
        ++m_nRefused;
        event.Veto();
    });
    m_pWeb->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& event) {
        const std::string url = event.GetURL().utf8_string();
        if (m_pPage->IsRootUrl(url) && url != m_strEmptyUrl) ++m_nPagesLoaded;
    });

    m_pRich = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxTE_WORDWRAP | wxTE_NOHIDESEL);
    m_pRich->Hide();
    // A screen reader names both views of the body alike.
    platform::SetAccessibleText(m_pWeb->GetHandle(), kBodyName, std::string());
    platform::SetAccessibleText(m_pRich->GetConnectWidget(), kBodyName, std::string());
    // The text view's own menu and double-click selection stay out of reach.
    for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK})
        m_pRich->Bind(type, [](wxMouseEvent&) {});
    m_pRich->Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    m_pWeb->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
    m_pNotice = NewNoticeCaption(this);
    m_bStarted = m_pNotice->GetHandle() != nullptr;
    if (m_bStarted) m_pNotice->SetId(ID_NOTICE);
    Bind(wxEVT_CHAR_HOOK, &CPreviewBody::OnCharHook, this);
    Bind(wxEVT_SIZE, &CPreviewBody::OnSize, this);
}

CPreviewBody::~CPreviewBody() {
    for (const auto& [scheme, token] : m_schemeTokens) platform::ClearWebScheme(scheme, token);
}

void CPreviewBody::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    m_pWeb->SetSize(0, 0, size.x, size.y);
    m_pRich->SetSize(0, 0, size.x, size.y);
    // No size at all: the toolkit cannot show a window of no size, so it waits out of sight.
    ParkWindow(m_pNotice);
    event.Skip();
}

void CPreviewBody::OnNavigating(wxWebViewEvent& event) {
    // Only the page we were given, and only the one time we asked for it: no link, form,
    // refresh or frame takes the view elsewhere or loads the page again.
    if (!m_pPage->IsRootUrl(event.GetURL().utf8_string()) || !m_bLoadAsked) {
        ++m_nRefused;
        event.Veto();
        return;
    }
    m_bLoadAsked = false;
}

void CPreviewBody::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE:
    case WXK_BACK:
        return;   // swallowed
    default:
        event.Skip();
    }
}

void CPreviewBody::ShowWeb(bool web) {
    if (web == m_pWeb->IsShown() && web != m_pRich->IsShown()) return;
    const bool hidesPage = !web && m_pWeb->IsShown();
    m_pWeb->Show(web);
    m_pRich->Show(!web);
    if (hidesPage) UnloadPage();
}

void CPreviewBody::UnloadPage() {
    // The web view's own process tells a screen reader what its page shows, hidden or not:
    // a page that the text view covers gives way to an empty one, which is not counted.
    m_pPage->Load(std::string());
    m_strEmptyUrl = m_pPage->RootUrl();
    m_bLoadAsked = true;
    m_pWeb->LoadURL(wxString::FromUTF8(m_strEmptyUrl));
}

void CPreviewBody::Navigate(const std::string& path) {
    ShowWeb(true);
    m_pPage->Load(path);
    m_bLoadAsked = true;
    m_pWeb->LoadURL(wxString::FromUTF8(m_pPage->RootUrl()));
}

bool CPreviewBody::LoadRtfFile(const std::string& path) {
    ShowWeb(false);
    ov::ST_RTF_DOCUMENT doc;
    if (!ov::ReadRtfFile(path, doc)) return false;
    FillRich(doc);
    return true;
}

void CPreviewBody::FillRich(const ov::ST_RTF_DOCUMENT& doc) {
    // The whole text goes in at once, then each run's style over its range.
    wxString text;
    std::vector<std::pair<long, long>> ranges;
    ranges.reserve(doc.runs.size());
    for (const ov::ST_RTF_RUN& run : doc.runs) {
        const long start = long(text.length());
        text += ControlText(run.text);
        ranges.emplace_back(start, long(text.length()));
    }
    const wxString face = m_pRich->GetFont().GetFaceName();
    m_pRich->Freeze();
    m_pRich->ChangeValue(text);
    for (size_t i = 0; i < doc.runs.size(); ++i)
        if (ranges[i].second > ranges[i].first) m_pRich->SetStyle(ranges[i].first, ranges[i].second, RunStyle(doc.runs[i], face));
    Shown();
}

void CPreviewBody::ShowText(const std::string& text) {
    ShowWeb(false);
    m_pRich->Freeze();
    m_pRich->ChangeValue(ControlText(text));
    Shown();
}

// The text view starts at the top, laid out once.
void CPreviewBody::Shown() {
    m_pRich->SetInsertionPoint(0);
    m_pRich->ShowPosition(0);
    m_pRich->Thaw();
    ++m_nTextsShown;
}

void CPreviewBody::ShowTextRefresh(const std::string& text) {
    if (m_pWeb->IsShown()) {
        m_pWeb->Hide();
        UnloadPage();
    }
    m_pRich->Hide();
    m_pRich->Show();
    ShowText(text);
    Refresh();
}

bool CPreviewBody::ShowsPage() const { return m_pWeb->IsShown(); }

std::string CPreviewBody::Text() const { return m_pRich->GetValue().utf8_string(); }

} // namespace app
