// The page the preview shows for an item or a status page, served to the web view piece by
// piece under our own URL scheme: the root HTML and, by Content-ID or Content-Location, the
// parts it links to. Nothing here knows the web view; the widget asks for URLs.
//
// A page is untrusted: the root HTML is served behind a content policy that lets no script
// run and loads nothing but our own parts, so a remote image in a mail stays unloaded.
#pragma once
#include <string>
#include <vector>

#include "store/render/MimeEmail.h"

namespace app {

// Our URL schemes: pages and their parts, and "cid:" links of an HTML body.
inline constexpr const char* kPageScheme = "ovpage";
inline constexpr const char* kCidScheme = "cid";

struct ST_PAGE_RESOURCE {
    bool found = false;
    std::string mimeType;   // what the web view is told, "text/html" for the root
    std::string data;
};

class CPreviewPage {
public:
    // Reads the file at path: a MIME file (an item's page, "SelFolder.mht") through the
    // e-mail object, a plain HTML file (the other status pages) as it is. A file that cannot
    // be read, or an empty path, gives an empty page. Each load gets a new URL, so nothing
    // stale is shown.
    void Load(const std::string& path);
    // The URL of the root HTML of the last load.
    const std::string& RootUrl() const { return m_strRootUrl; }
    // The root HTML, or a part by "cid:<id>" or by an URL of this load whose last path
    // segment names a part's Content-Location (or file name). Anything else is not found.
    ST_PAGE_RESOURCE Resource(const std::string& url) const;
    // True for the URL of the current root: the only address the web view may go to.
    bool IsRootUrl(const std::string& url) const { return url == m_strRootUrl; }
    // How many parts, and how many times the current root, were served (tests wait on them).
    unsigned PartsServed() const { return m_nPartsServed; }
    unsigned RootServed() const { return m_nRootServed; }
    // The content policy put in front of every root HTML.
    static std::string ContentPolicy();

private:
    struct ST_PART {
        std::string contentId, location, fileName, mimeType;
        ov::ST_MIME_PART part;   // its bytes are read when the web view asks for them
    };
    std::string m_strRootUrl;
    std::string m_strPrefix;   // "ovpage://page/<n>/"
    std::string m_strHtml;
    std::vector<ST_PART> m_parts;
    unsigned m_nLoads = 0;
    mutable unsigned m_nPartsServed = 0;
    mutable unsigned m_nRootServed = 0;
};

// Percent-decodes an URL piece (%41 -> 'A'); malformed escapes stay as they are.
std::string UrlDecode(const std::string& text);

} // namespace app
