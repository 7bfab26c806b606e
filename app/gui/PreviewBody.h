// The body of the preview: a web view for pages and a read-only native text view for RTF
// (with the RTF reader's styles), plain text and status texts, on top of each other with one
// of them shown; screen readers read both. It keeps users
// from navigating: no context menu, no history, Enter, Escape and Backspace swallowed, double
// clicks swallowed, and the web view may go nowhere but to the page it was given.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/panel.h>

#include "app/core/PreviewPage.h"

class wxTextCtrl;
class wxWebView;
class wxWebViewEvent;

namespace ov {
struct ST_RTF_DOCUMENT;
}

namespace app {

class CCaptionBar;

class CPreviewBody : public wxPanel {
public:
    enum : int { ID_NOTICE = 3033 };

    explicit CPreviewBody(wxWindow* parent);
    ~CPreviewBody() override;

    // Shows the page of a MIME or HTML file in the web view.
    void Navigate(const std::string& path);
    // Reads an RTF file into the rich text control; false (the control shown with its
    // previous content) when the file cannot be read.
    bool LoadRtfFile(const std::string& path);
    // Shows text in the rich text control.
    void ShowText(const std::string& text);
    // The same, after hiding and showing the control again, and repainted.
    void ShowTextRefresh(const std::string& text);

    // False when the body could not start: its notice caption could not be made.
    bool Started() const { return m_bStarted; }
    // A caption with the notice and the contacts picture, laid out at no size: never seen.
    CCaptionBar& NoticeCaption() const { return *m_pNotice; }

    bool ShowsPage() const;
    std::string Text() const;
    wxWebView* WebView() const { return m_pWeb; }
    wxTextCtrl* RichText() const { return m_pRich; }
    const CPreviewPage& Page() const { return *m_pPage; }
    // Counts of pages loaded by the web view and of texts put into the text view: each shown
    // body adds one (tests and the benchmark wait on them). A page is loaded once: whatever
    // would load it again (a refresh it asks for, its own address) is refused, and the page
    // counts how often its root was served (Page().RootServed()).
    unsigned PagesLoaded() const { return m_nPagesLoaded; }
    unsigned TextsShown() const { return m_nTextsShown; }
    // Navigations refused since the start (anything but our current page).
    unsigned NavigationsRefused() const { return m_nRefused; }

private:
    void ShowWeb(bool web);
    // Replaces the web view's page by an empty one (the web view hidden).
    void UnloadPage();
    void FillRich(const ov::ST_RTF_DOCUMENT& doc);
    void Shown();
    void OnNavigating(wxWebViewEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);

    wxWebView* m_pWeb = nullptr;
    wxTextCtrl* m_pRich = nullptr;
    CCaptionBar* m_pNotice = nullptr;
    bool m_bStarted = false;
    // Shared with the scheme servers, which may be asked after this panel's members are gone.
    std::shared_ptr<CPreviewPage> m_pPage;
    std::vector<std::pair<std::string, unsigned>> m_schemeTokens;
    unsigned m_nPagesLoaded = 0;
    unsigned m_nTextsShown = 0;
    unsigned m_nRefused = 0;
    std::string m_strEmptyUrl;   // the empty page that stands in for a hidden one
    bool m_bLoadAsked = false;   // the current page is to be loaded, and has not been yet
};

} // namespace app
