#include "app/core/PreviewPage.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>


namespace app {

namespace {

// A part larger than this is not shown whole (an image of this size is no inline picture).
constexpr size_t kMaxPartBytes = size_t(64) << 20;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c < 0x80 ? std::tolower(c) : c); });
    return text;
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == tail;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The last segment of an URL or a path, without query or fragment.
std::string LastSegment(std::string text) {
    text = text.substr(0, std::min(text.find('?'), text.find('#')));
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A charset name is only written into the page when it is a plain token.
bool IsCharsetToken(const std::string& name) {
    return !name.empty() && name.size() < 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

std::string TypeWithoutParameters(const std::string& type) {
    std::string bare = type.substr(0, type.find(';'));
    while (!bare.empty() && bare.back() == ' ') bare.pop_back();
    return bare.empty() ? "application/octet-stream" : Lower(bare);
}

} // namespace

std::string UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string CPreviewPage::ContentPolicy() {
    // Our parts only: no script, no frame, no form target, nothing from the network.
    return "default-src 'none'; img-src ovpage: cid: data:; style-src 'unsafe-inline' ovpage: cid:; "
           "font-src ovpage: cid: data:; form-action 'none'; base-uri 'none'";
}

void CPreviewPage::Load(const std::string& path) {
    ++m_nLoads;
    m_strPrefix = std::string(kPageScheme) + "://page/" + std::to_string(m_nLoads) + "/";
    m_strRootUrl = m_strPrefix + "index.html";
    m_nRootServed = 0;
    m_parts.clear();
    std::string charset, body;
    if (EndsWithNoCase(path, ".html") || EndsWithNoCase(path, ".htm")) {
        body = ReadWholeFile(path);
    } else if (!path.empty()) {
        ov::CMimeEmail email;
        if (email.LoadEml(path)) {
            const ov::ST_MIME_CONTENT& content = email.Content();
            if (content.bHasHtml) {
                body = content.strHtmlBody;
                charset = content.strHtmlCharset;
            } else if (content.bHasPlain) {
                body = "<pre style=\"white-space: pre-wrap; font-family: sans-serif\">" +
                       EscapeHtml(content.strPlainBody) + "</pre>";
                charset = "utf-8";
            }
            for (const auto* list : {&content.related, &content.attachments}) {
                for (const ov::ST_MIME_PART& part : *list) {
                    ST_PART kept{part.strContentId, std::string(), part.strFileName,
                                 TypeWithoutParameters(part.strContentType), part};
                    for (const auto& [name, value] : part.extraHeaders)
                        if (Lower(name) == "content-location") kept.location = LastSegment(value);
                    m_parts.push_back(std::move(kept));
                }
            }
        }
    }
    std::string head = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + ContentPolicy() + "\">";
    if (IsCharsetToken(charset)) head += "<meta charset=\"" + charset + "\">";
    m_strHtml = head + body;
}

ST_PAGE_RESOURCE CPreviewPage::Resource(const std::string& url) const {
    ST_PAGE_RESOURCE resource;
    if (url == m_strRootUrl) {
        ++m_nRootServed;
        resource.found = true;
        resource.mimeType = "text/html";
        resource.data = m_strHtml;
        return resource;
    }
    const ST_PART* match = nullptr;
    const std::string cidPrefix = std::string(kCidScheme) + ":";
    if (url.compare(0, cidPrefix.size(), cidPrefix) == 0) {
        std::string id = UrlDecode(url.substr(cidPrefix.size()));
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
        for (const ST_PART& part : m_parts)
            if (!part.contentId.empty() && part.contentId == id) match = &part;
    } else if (url.compare(0, m_strPrefix.size(), m_strPrefix) == 0) {
        const std::string name = Lower(UrlDecode(LastSegment(url)));
        for (const ST_PART& part : m_parts)
            if (match == nullptr && !name.empty() && Lower(part.location) == name) match = &part;
        for (const ST_PART& part : m_parts)
            if (match == nullptr && !name.empty() && Lower(part.fileName) == name) match = &part;
    }
    if (match != nullptr) {
        ++m_nPartsServed;
        resource.found = true;
        resource.mimeType = match->mimeType;
        resource.data = ov::CMimeEmail::ReadPartData(match->part, kMaxPartBytes);
    }
    return resource;
}

} // namespace app
