#include "store/render/RtfHtml.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "store/render/RtfReader.h"

namespace ov {

namespace {

constexpr std::string_view kHead =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
    "<style>p{margin:0;white-space:pre-wrap}td{vertical-align:top;white-space:pre-wrap}</style>"
    "</head><body>\r\n";
constexpr std::string_view kTail = "</body></html>\r\n";
constexpr std::string_view kTableStart =
    "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" style=\"border-collapse:collapse\">\r\n";

// Points of a measure in half-points or twips, as CSS writes them ("10.5", "12").
std::string Points(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string Rgb(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", unsigned(colour & 0xFFFFFF));
    return text;
}

// Text as HTML text: markup characters as entities, line breaks as <br>.
void AppendEscaped(std::string& out, std::string_view text) {
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        size_t length = 1;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\xE2':
            if (text.compare(i, kRtfLineBreak.size(), kRtfLineBreak) == 0) {
                entity = "<br>";
                length = kRtfLineBreak.size();
            }
            break;
        default: break;
        }
        if (entity == nullptr) continue;
        out.append(text, plain, i - plain);
        out += entity;
        i += length - 1;
        plain = i + 1;
    }
    out.append(text, plain, std::string_view::npos);
}

// The HTML of the visible text, written as the reader hands it over. A paragraph is held
// until its end, which tells its format and whether it belongs to a table row.
class CHtmlWriter final : public IRtfSink {
public:
    explicit CHtmlWriter(size_t formatLimit) : m_formatLimit(formatLimit) { m_out = kHead; }

    void Text(std::string_view utf8, const ST_RTF_CHAR_FORMAT& chars) override {
        AppendPlain(utf8);
        if (m_fromHtml) return;
        if (!m_plainOnly && m_out.size() + m_paragraphBytes > m_formatLimit) {
            CloseFormat();
            m_plainOnly = true;
        }
        for (size_t start = 0; start < utf8.size();) {
            const size_t end = utf8.find_first_of("\t\n", start);
            const std::string_view piece = utf8.substr(start, end == std::string_view::npos ? end : end - start);
            if (!piece.empty()) {
                if (!m_formatOpen || !(m_format == chars)) OpenFormat(chars);
                const size_t before = Segment().size();
                AppendEscaped(Segment(), piece);
                m_paragraphBytes += Segment().size() - before;
            }
            if (end == std::string_view::npos) break;
            if (utf8[end] == '\t') NewSegment();   // a tab, or the end of a table cell
            start = end + 1;
        }
    }

    void EndParagraph(const ST_RTF_PARA_FORMAT& para) override {
        if (m_fromHtml) return;
        CloseFormat();
        size_t count = m_segmentCount;
        if (para.inTable) {
            if (!m_inTable) m_out += kTableStart;
            m_inTable = true;
            if (!m_rowOpen) m_out += "<tr><td>";
            m_rowOpen = true;
            // The end of the last cell is no cell of its own.
            if (para.endsRow && count > 1 && m_segments[count - 1].empty()) --count;
            for (size_t i = 0; i < count; ++i) {
                if (i > 0) m_out += "</td><td>";
                m_out += m_segments[i];
            }
            if (para.endsRow) {
                m_out += "</td></tr>\r\n";
                m_rowOpen = false;
            } else {
                m_out += "<br>";
            }
        } else {
            CloseTable();
            m_out += "<p";
            AppendParagraphStyle(para);
            m_out += '>';
            bool empty = true;
            for (size_t i = 0; i < count; ++i) {
                if (i > 0) m_out += '\t';
                m_out += m_segments[i];
                empty = empty && m_segments[i].empty();
            }
            if (empty && count == 1) m_out += "<br>";
            m_out += "</p>\r\n";
        }
        for (size_t i = 0; i < m_segmentCount; ++i) m_segments[i].clear();
        m_segmentCount = 1;
        m_paragraphBytes = 0;
    }

    void Html(std::string_view utf8) override {
        m_fromHtml = true;
        m_html.append(utf8);
    }

    // The document's HTML: the encapsulated HTML when there is some, else the text's.
    std::string TakeHtml(bool& fromHtml) {
        fromHtml = m_fromHtml && !m_html.empty();
        if (fromHtml) return std::move(m_html);
        CloseTable();
        m_out += kTail;
        return std::move(m_out);
    }
    std::string TakePlainText() { return std::move(m_plain); }

private:
    std::string& Segment() { return m_segments[m_segmentCount - 1]; }

    void NewSegment() {
        CloseFormat();
        if (m_segmentCount == m_segments.size()) m_segments.emplace_back();
        ++m_segmentCount;
    }

    void AppendPlain(std::string_view utf8) {
        for (size_t start = 0;;) {
            const size_t brk = utf8.find(kRtfLineBreak, start);
            m_plain.append(utf8, start, brk == std::string_view::npos ? brk : brk - start);
            if (brk == std::string_view::npos) break;
            m_plain += '\n';
            start = brk + kRtfLineBreak.size();
        }
    }

    void OpenFormat(const ST_RTF_CHAR_FORMAT& chars) {
        CloseFormat();
        m_format = chars;
        m_formatOpen = true;
        if (m_plainOnly) return;
        std::string& out = Segment();
        const size_t before = out.size();
        std::string style;
        if (chars.fontSize != kRtfDefaultFontSize) style += "font-size:" + Points(chars.fontSize / 2.0) + "pt;";
        if (chars.hasColour) style += "color:" + Rgb(chars.colour) + ";";
        if (chars.hasBackground) style += "background-color:" + Rgb(chars.background) + ";";
        m_span = !style.empty();
        if (m_span) {
            style.pop_back();
            out += "<span style=\"" + style + "\">";
        }
        if (chars.bold) out += "<b>";
        if (chars.italic) out += "<i>";
        if (chars.underline) out += "<u>";
        if (chars.strike) out += "<s>";
        m_paragraphBytes += out.size() - before;
    }

    void CloseFormat() {
        if (!m_formatOpen) return;
        m_formatOpen = false;
        if (m_plainOnly) return;
        std::string& out = Segment();
        const size_t before = out.size();
        if (m_format.strike) out += "</s>";
        if (m_format.underline) out += "</u>";
        if (m_format.italic) out += "</i>";
        if (m_format.bold) out += "</b>";
        if (m_span) out += "</span>";
        m_paragraphBytes += out.size() - before;
    }

    void AppendParagraphStyle(const ST_RTF_PARA_FORMAT& para) {
        if (m_plainOnly) return;
        std::string style;
        switch (para.alignment) {
        case ERtfAlignment::Centre: style += "text-align:center;"; break;
        case ERtfAlignment::Right: style += "text-align:right;"; break;
        case ERtfAlignment::Justify: style += "text-align:justify;"; break;
        case ERtfAlignment::Left: break;
        }
        if (para.leftIndent != 0) style += "margin-left:" + Points(para.leftIndent / 20.0) + "pt;";
        if (para.rightIndent != 0) style += "margin-right:" + Points(para.rightIndent / 20.0) + "pt;";
        if (para.firstIndent != 0) style += "text-indent:" + Points(para.firstIndent / 20.0) + "pt;";
        if (style.empty()) return;
        style.pop_back();
        m_out += " style=\"" + style + "\"";
    }

    void CloseTable() {
        if (m_rowOpen) m_out += "</td></tr>\r\n";
        if (m_inTable) m_out += "</table>\r\n";
        m_rowOpen = m_inTable = false;
    }

    const size_t m_formatLimit;   // beyond this many bytes of HTML, no more format tags
    bool m_plainOnly = false;
    std::string m_out;
    std::string m_plain;
    std::string m_html;
    bool m_fromHtml = false;
    // The open paragraph: its pieces between tabs (cells in a table row).
    std::vector<std::string> m_segments = std::vector<std::string>(1);
    size_t m_segmentCount = 1;
    size_t m_paragraphBytes = 0;
    ST_RTF_CHAR_FORMAT m_format;
    bool m_formatOpen = false;
    bool m_span = false;
    bool m_inTable = false;
    bool m_rowOpen = false;
};

bool IsCharsetChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Where text, compared without regard to ASCII letter case, has needle from `from`; npos if nowhere.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from, size_t end) {
    for (size_t at = from; at + needle.size() <= end; ++at) {
        size_t i = 0;
        while (i < needle.size() && LowerAscii(text[at + i]) == needle[i]) ++i;
        if (i == needle.size()) return at;
    }
    return std::string_view::npos;
}

// The charsets that meta tags near the start of the document declare become utf-8: the HTML
// is converted to UTF-8 whatever code pages its pieces were in.
void DeclareUtf8(std::string& html) {
    const size_t head = std::min<size_t>(html.size(), 65536);
    std::vector<std::pair<size_t, size_t>> values;
    for (size_t meta = FindNoCase(html, "<meta", 0, head); meta != std::string::npos;
         meta = FindNoCase(html, "<meta", meta + 5, head)) {
        const size_t close = std::min(html.find('>', meta), head);
        const size_t charset = FindNoCase(html, "charset", meta, close);
        if (charset == std::string::npos) continue;
        size_t at = charset + 7;
        while (at < close && (html[at] == ' ' || html[at] == '=' || html[at] == '"' || html[at] == '\'')) ++at;
        size_t end = at;
        while (end < close && IsCharsetChar(html[end])) ++end;
        if (end > at) values.emplace_back(at, end);
    }
    for (auto it = values.rbegin(); it != values.rend(); ++it) html.replace(it->first, it->second - it->first, "utf-8");
}

} // namespace

ST_RTF_BODY ConvertRtfBody(std::string_view rtf) {
    CHtmlWriter writer(8 * rtf.size() + (1u << 20));
    const ST_RTF_STATUS status = ReadRtf(rtf, writer);
    ST_RTF_BODY body;
    body.html = writer.TakeHtml(body.fromHtml);
    if (body.fromHtml) DeclareUtf8(body.html);
    body.plainText = writer.TakePlainText();
    body.damage = status.damage;
    return body;
}

}  // namespace ov
