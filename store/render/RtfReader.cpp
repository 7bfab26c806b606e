#include "store/render/RtfReader.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/CodePage.h"
#include "platform/FileIO.h"

namespace ov {

namespace {

// ---- control words ------------------------------------------------------------------------

enum class EWord : uint8_t {
    // document
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff,
    // tables and skipped destinations
    FontTable, ColourTable, Skip,
    // encapsulated HTML
    FromHtml, HtmlRtf, HtmlTag,
    // table entries
    Charset, Cpg, Red, Green, Blue,
    // character formats
    Font, Bold, Italic, Underline, UnderlineNone, Strike, FontSize, Colour, Background, Plain, Hidden,
    UnicodeCount, Unicode,
    // paragraph formats
    Pard, AlignLeft, AlignCentre, AlignRight, AlignJustify, LeftIndent, RightIndent, FirstIndent, InTable,
    // text
    Par, Row, Line, Tab, Cell, Char, Bin,
};

struct ST_WORD {
    EWord word;
    char32_t ch = 0;   // EWord::Char: the character it stands for
};

const std::unordered_map<std::string_view, ST_WORD>& Words() {
    static const std::unordered_map<std::string_view, ST_WORD> words = [] {
        std::unordered_map<std::string_view, ST_WORD> w = {
            {"ansi", {EWord::Ansi}}, {"mac", {EWord::Mac}}, {"pc", {EWord::Pc}}, {"pca", {EWord::Pca}},
            {"ansicpg", {EWord::AnsiCpg}}, {"deff", {EWord::Deff}},
            {"fonttbl", {EWord::FontTable}}, {"colortbl", {EWord::ColourTable}},
            {"fromhtml", {EWord::FromHtml}}, {"htmlrtf", {EWord::HtmlRtf}}, {"htmltag", {EWord::HtmlTag}},
            {"fcharset", {EWord::Charset}}, {"cpg", {EWord::Cpg}},
            {"red", {EWord::Red}}, {"green", {EWord::Green}}, {"blue", {EWord::Blue}},
            {"f", {EWord::Font}}, {"b", {EWord::Bold}}, {"i", {EWord::Italic}},
            {"ulnone", {EWord::UnderlineNone}}, {"strike", {EWord::Strike}}, {"striked", {EWord::Strike}},
            {"fs", {EWord::FontSize}}, {"cf", {EWord::Colour}}, {"cb", {EWord::Background}},
            {"highlight", {EWord::Background}}, {"plain", {EWord::Plain}}, {"v", {EWord::Hidden}},
            {"uc", {EWord::UnicodeCount}}, {"u", {EWord::Unicode}},
            {"pard", {EWord::Pard}}, {"ql", {EWord::AlignLeft}}, {"qc", {EWord::AlignCentre}},
            {"qr", {EWord::AlignRight}}, {"qj", {EWord::AlignJustify}}, {"qd", {EWord::AlignJustify}},
            {"li", {EWord::LeftIndent}}, {"lin", {EWord::LeftIndent}}, {"ri", {EWord::RightIndent}},
            {"rin", {EWord::RightIndent}}, {"fi", {EWord::FirstIndent}}, {"intbl", {EWord::InTable}},
            {"par", {EWord::Par}}, {"sect", {EWord::Par}}, {"page", {EWord::Par}}, {"row", {EWord::Row}},
            {"nestrow", {EWord::Par}}, {"line", {EWord::Line}}, {"tab", {EWord::Tab}},
            {"cell", {EWord::Cell}}, {"nestcell", {EWord::Cell}}, {"bin", {EWord::Bin}},
            {"emdash", {EWord::Char, 0x2014}}, {"endash", {EWord::Char, 0x2013}},
            {"emspace", {EWord::Char, 0x2003}}, {"enspace", {EWord::Char, 0x2002}},
            {"qmspace", {EWord::Char, 0x2005}}, {"bullet", {EWord::Char, 0x2022}},
            {"lquote", {EWord::Char, 0x2018}}, {"rquote", {EWord::Char, 0x2019}},
            {"ldblquote", {EWord::Char, 0x201C}}, {"rdblquote", {EWord::Char, 0x201D}},
            {"zwj", {EWord::Char, 0x200D}}, {"zwnj", {EWord::Char, 0x200C}},
            {"ltrmark", {EWord::Char, 0x200E}}, {"rtlmark", {EWord::Char, 0x200F}},
        };
        // Every underline style is an underline.
        for (std::string_view ul : {"ul", "uld", "uldb", "uldash", "uldashd", "uldashdd", "ulhwave", "ulldash",
                                    "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash",
                                    "ululdbwave", "ulw", "ulwave"})
            w.emplace(ul, ST_WORD{EWord::Underline});
        // Destinations whose text is not part of the document's visible text.
        for (std::string_view dest :
             {"stylesheet", "info", "pict", "object", "objdata", "header", "headerl", "headerr", "headerf",
              "footer", "footerl", "footerr", "footerf", "listtable", "listoverridetable", "revtbl", "rsidtbl",
              "filetbl", "fldinst", "footnote", "annotation", "xe", "tc", "txe", "rxe", "pn", "do",
              "nonesttables", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn", "template",
              "themedata", "colorschememapping", "datastore", "latentstyles", "xmlnstbl", "pgdsctbl",
              "generator", "userprops", "docvar", "bkmkstart", "bkmkend", "atnid", "atnauthor"})
            w.emplace(dest, ST_WORD{EWord::Skip});
        return w;
    }();
    return words;
}

// ---- code pages -----------------------------------------------------------------------------

// Code pages whose bytes stand for characters one or two at a time, ASCII included.
bool IsByteCodePage(long long codePage) {
    if (codePage < 4 || codePage > 65535) return false;
    switch (codePage) {
    case 1200: case 1201: case 12000: case 12001:    // UTF-16 and UTF-32
    case 65000: case 50220: case 50221: case 50222:  // UTF-7 and ISO-2022-JP
        return false;
    default:
        return true;
    }
}

// A raw byte that starts a double-byte character (its trail byte follows raw).
bool IsLeadByte(unsigned codePage, uint8_t b) {
    switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: case 949: case 950: return b >= 0x81 && b <= 0xFE;
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
    }
}

constexpr char32_t kReplacement = 0xFFFD;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- the reader -----------------------------------------------------------------------------

// What a group saves on entry and restores on exit.
struct ST_GROUP_STATE {
    ST_RTF_CHAR_FORMAT chars;
    ST_RTF_PARA_FORMAT para;
    long long font = -1;    // \f; -1 the default font (\deff)
    int unicodeSkip = 1;    // \uc
    bool hidden = false;    // \v
    bool htmlRtf = false;   // \htmlrtf: text that the encapsulated HTML does not hold
};

enum class ETable : uint8_t { None, Fonts, Colours };

// A font table entry being read.
struct ST_FONT_ENTRY {
    std::optional<long long> number;
    unsigned codePage = 0;
    bool cpgGiven = false;
};

// A colour table entry being read; "auto" until a component is given.
struct ST_COLOUR_ENTRY {
    uint32_t r = 0, g = 0, b = 0;
    bool given = false;
};

class CRtfReader {
public:
    CRtfReader(std::string_view in, IRtfSink& sink) : m_in(in), m_sink(sink) {}

    ST_RTF_STATUS Read() {
        size_t start = 0;
        while (start < m_in.size() && (m_in[start] == ' ' || m_in[start] == '\r' || m_in[start] == '\n' ||
                                       m_in[start] == '\t'))
            ++start;
        m_status.isRtf = m_in.substr(start, 5) == "{\\rtf";
        if (!m_status.isRtf) Damage("the body is not an RTF document");
        while (m_pos < m_in.size() && !m_status.complete) {
            const char c = m_in[m_pos++];
            m_afterStar = m_starJustSeen;
            m_starJustSeen = false;
            switch (c) {
            case '{': OpenGroup(); break;
            case '}': CloseGroup(); break;
            case '\\': ControlSequence(); break;
            case '\r': case '\n': break;
            default: RawByte(uint8_t(c)); break;
            }
        }
        FlushPending();
        FlushSurrogate();
        if (m_paraHasText) m_sink.EndParagraph(m_lastTextPara);
        if (m_depth > 0)
            Damage("the document ends inside " + std::to_string(m_depth) + " open group" + (m_depth > 1 ? "s" : ""));
        return std::move(m_status);
    }

private:
    // The first reason the document cannot be read whole is the one reported.
    void Damage(std::string reason) {
        if (m_status.damage.empty()) m_status.damage = std::move(reason);
    }

    // ---- groups ---------------------------------------------------------------------------

    void OpenGroup() {
        FlushPending();
        m_fallbackLeft = 0;
        if (m_saved.size() < kRtfMaxGroupDepth) {
            m_saved.push_back(m_state);
        } else {
            if (m_overflow == 0 && m_saved.size() == kRtfMaxGroupDepth)
                Damage("groups nested deeper than " + std::to_string(size_t(kRtfMaxGroupDepth)) + " levels");
            ++m_overflow;
        }
        ++m_depth;
    }

    void CloseGroup() {
        FlushPending();
        m_fallbackLeft = 0;
        if (m_depth == 0) return;
        if (m_table != ETable::None && !m_skipping) CommitTableEntry();   // an entry without its ";"
        if (m_overflow > 0) {
            --m_overflow;
        } else {
            m_state = m_saved.back();
            m_saved.pop_back();
        }
        --m_depth;
        if (m_skipping && m_depth < m_skipFrom) m_skipping = false;
        if (m_table != ETable::None && m_depth < m_tableFrom) m_table = ETable::None;
        if (m_htmlTagFrom != 0 && m_depth < m_htmlTagFrom) m_htmlTagFrom = 0;
        if (m_depth == 0) m_status.complete = true;   // the outermost group is closed: the document ends
    }

    // The rest of the current group is not text.
    void SkipGroup() {
        FlushPending();
        if (m_skipping) return;
        m_skipping = true;
        m_skipFrom = m_depth;
    }

    // The rest of the current group ({\*\htmltag ...}) is a piece of the encapsulated HTML.
    void StartHtmlTag() {
        FlushPending();
        m_skipping = false;
        m_htmlTagFrom = m_depth;
    }

    bool InHtmlTag() const { return m_htmlTagFrom != 0; }

    void StartTable(ETable table) {
        FlushPending();
        if (m_skipping || m_table != ETable::None) return;
        m_table = table;
        m_tableFrom = m_depth;
        m_fontEntry = {};
        m_colourEntry = {};
    }

    void CommitTableEntry() {
        if (m_table == ETable::Fonts && m_fontEntry.number) m_fontCodePages[*m_fontEntry.number] = m_fontEntry.codePage;
        m_fontEntry = {};
    }

    // ---- control words and symbols --------------------------------------------------------

    void ControlSequence() {
        if (m_pos >= m_in.size()) return;
        const char c = m_in[m_pos];
        if (!IsLetter(c)) {
            ++m_pos;
            ControlSymbol(c);
            return;
        }
        const size_t nameStart = m_pos;
        while (m_pos < m_in.size() && IsLetter(m_in[m_pos])) ++m_pos;
        const std::string_view name = m_in.substr(nameStart, m_pos - nameStart);
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        if (m_pos + 1 < m_in.size() && m_in[m_pos] == '-' && IsDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_in.size() && IsDigit(m_in[m_pos])) {
            hasParam = true;
            param = std::min<long long>(param * 10 + (m_in[m_pos] - '0'), INT_MAX);   // absurd numbers saturate
            ++m_pos;
        }
        if (negative) param = -param;
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;   // the delimiting space
        ControlWord(name, hasParam, param);
    }

    void ControlSymbol(char c) {
        switch (c) {
        case '\'': {
            const int hi = m_pos < m_in.size() ? HexValue(m_in[m_pos]) : -1;
            const int lo = m_pos + 1 < m_in.size() ? HexValue(m_in[m_pos + 1]) : -1;
            if (hi < 0 || lo < 0) return;   // a cut-off escape stands for nothing
            m_pos += 2;
            TextByte(uint8_t(hi * 16 + lo));
            return;
        }
        case '\\': case '{': case '}':
            TextByte(uint8_t(c));
            return;
        case '*':
            SkipGroup();
            m_starJustSeen = true;
            return;
        default:
            break;
        }
        FlushPending();
        if (ConsumeFallback()) return;
        if (m_skipping || m_table != ETable::None) return;
        switch (c) {
        case '~': Emit(0x00A0); break;        // non-breaking space
        case '_': Emit(0x2011); break;        // non-breaking hyphen
        case '\r': case '\n': EndParagraphText(false); break;   // a backslash before a line end is \par
        case '\t': Emit('\t'); break;
        default: break;                       // \- optional hyphen, \: \| and unknown symbols
        }
    }

    void ControlWord(std::string_view name, bool hasParam, long long param) {
        FlushPending();
        const auto it = Words().find(name);
        if (it == Words().end()) {
            (void)ConsumeFallback();
            return;
        }
        const ST_WORD& w = it->second;
        if (w.word == EWord::Bin) {
            // Binary data: never text, and its bytes are not RTF either.
            const size_t count = hasParam && param > 0 ? size_t(param) : 0;
            if (count > m_in.size() - m_pos) Damage("binary data (\\bin) runs past the end of the document");
            m_pos += std::min(count, m_in.size() - m_pos);
            (void)ConsumeFallback();
            return;
        }
        // {\*\htmltag...}: the one ignorable destination a document that encapsulates HTML keeps.
        if (w.word == EWord::HtmlTag && m_afterStar && m_skipping && m_skipFrom == m_depth && m_status.fromHtml &&
            !InHtmlTag()) {
            StartHtmlTag();
            return;
        }
        if (ConsumeFallback() || m_skipping) return;
        if (m_table != ETable::None) {
            TableWord(w.word, hasParam, param);
            return;
        }
        const bool on = !hasParam || param != 0;
        ST_RTF_CHAR_FORMAT& chars = m_state.chars;
        ST_RTF_PARA_FORMAT& para = m_state.para;
        switch (w.word) {
        case EWord::Ansi: m_docCodePage = 1252; break;
        case EWord::Mac: m_docCodePage = 10000; break;
        case EWord::Pc: m_docCodePage = 437; break;
        case EWord::Pca: m_docCodePage = 850; break;
        case EWord::AnsiCpg: if (IsByteCodePage(param)) m_docCodePage = unsigned(param); break;
        case EWord::Deff: m_defaultFont = hasParam ? param : 0; break;
        case EWord::FontTable: StartTable(ETable::Fonts); break;
        case EWord::ColourTable: StartTable(ETable::Colours); break;
        case EWord::Skip: SkipGroup(); break;
        case EWord::FromHtml:
            // Only in the header: before any text, in the outermost group.
            if (on && m_depth == 1 && !m_sawText) m_status.fromHtml = true;
            break;
        case EWord::HtmlRtf: m_state.htmlRtf = on; break;
        case EWord::Font: m_state.font = hasParam ? param : 0; break;
        case EWord::Bold: chars.bold = on; break;
        case EWord::Italic: chars.italic = on; break;
        case EWord::Underline: chars.underline = on; break;
        case EWord::UnderlineNone: chars.underline = false; break;
        case EWord::Strike: chars.strike = on; break;
        case EWord::FontSize:
            chars.fontSize = hasParam && param > 0 ? int(std::clamp<long long>(param, kRtfMinFontSize, kRtfMaxFontSize))
                                                   : kRtfDefaultFontSize;
            break;
        case EWord::Colour: SetColour(param, chars.hasColour, chars.colour); break;
        case EWord::Background: SetColour(param, chars.hasBackground, chars.background); break;
        case EWord::Plain:
            chars = ST_RTF_CHAR_FORMAT{};
            m_state.font = -1;
            m_state.hidden = false;
            break;
        case EWord::Hidden: m_state.hidden = on; break;
        case EWord::UnicodeCount: m_state.unicodeSkip = int(std::clamp<long long>(param, 0, kMaxFallback)); break;
        case EWord::Unicode:
            if (!hasParam) break;
            UnicodeUnit(char16_t(param & 0xFFFF));   // a negative value wraps to its unsigned 16 bits
            m_fallbackLeft = size_t(m_state.unicodeSkip);
            break;
        case EWord::Pard: para = ST_RTF_PARA_FORMAT{}; break;
        case EWord::AlignLeft: para.alignment = ERtfAlignment::Left; break;
        case EWord::AlignCentre: para.alignment = ERtfAlignment::Centre; break;
        case EWord::AlignRight: para.alignment = ERtfAlignment::Right; break;
        case EWord::AlignJustify: para.alignment = ERtfAlignment::Justify; break;
        case EWord::LeftIndent: para.leftIndent = Twips(param); break;
        case EWord::RightIndent: para.rightIndent = Twips(param); break;
        case EWord::FirstIndent: para.firstIndent = Twips(param); break;
        case EWord::InTable: para.inTable = true; break;
        case EWord::Par: EndParagraphText(false); break;
        case EWord::Row: EndParagraphText(true); break;
        case EWord::Line: EmitText(kRtfLineBreak); break;
        case EWord::Tab: case EWord::Cell: Emit('\t'); break;
        case EWord::Char: Emit(w.ch); break;
        default: break;   // table words outside a table
        }
    }

    void TableWord(EWord word, bool hasParam, long long param) {
        if (word == EWord::Skip) {
            SkipGroup();
            return;
        }
        if (m_table == ETable::Fonts) {
            switch (word) {
            case EWord::Font:
                CommitTableEntry();
                m_fontEntry.number = hasParam ? param : 0;
                break;
            case EWord::Charset:
                if (!m_fontEntry.cpgGiven) m_fontEntry.codePage = RtfCharsetCodePage(int(param));
                break;
            case EWord::Cpg:
                if (IsByteCodePage(param)) {
                    m_fontEntry.codePage = unsigned(param);
                    m_fontEntry.cpgGiven = true;
                }
                break;
            default: break;
            }
            return;
        }
        const uint32_t component = uint32_t(std::clamp<long long>(param, 0, 255));
        switch (word) {
        case EWord::Red: m_colourEntry.r = component; m_colourEntry.given = true; break;
        case EWord::Green: m_colourEntry.g = component; m_colourEntry.given = true; break;
        case EWord::Blue: m_colourEntry.b = component; m_colourEntry.given = true; break;
        default: break;
        }
    }

    // ";" in a table ends an entry.
    void TableText(uint8_t b) {
        if (b != ';') return;
        if (m_table == ETable::Fonts) {
            CommitTableEntry();
        } else {
            m_colours.push_back(m_colourEntry.given ? std::optional<uint32_t>(m_colourEntry.r << 16 |
                                                                              m_colourEntry.g << 8 | m_colourEntry.b)
                                                    : std::nullopt);
            m_colourEntry = {};
        }
    }

    void SetColour(long long index, bool& has, uint32_t& colour) const {
        has = false;
        if (index < 0 || size_t(index) >= m_colours.size() || !m_colours[size_t(index)]) return;
        has = true;
        colour = *m_colours[size_t(index)];
    }

    static int Twips(long long value) { return int(std::clamp<long long>(value, -32767, 32767)); }

    // While the fallback of a \u is being skipped, every character, \'hh and control word
    // counts as one and is dropped.
    bool ConsumeFallback() {
        if (m_fallbackLeft == 0) return false;
        --m_fallbackLeft;
        return true;
    }

    // ---- text -----------------------------------------------------------------------------

    // A byte of text as it stands in the input.
    void RawByte(uint8_t b) {
        if (m_skipping || m_table != ETable::None || m_fallbackLeft > 0 || m_state.hidden || b == '\t' || b < 0x20) {
            TextByte(b);
            return;
        }
        // Literal text runs up to the next special character: taken in one go.
        const unsigned codePage = CurrentCodePage();
        size_t end = m_pos;
        if (IsLeadByte(codePage, b) && end < m_in.size()) ++end;   // a raw trail byte, whatever it is
        while (end < m_in.size()) {
            const auto next = uint8_t(m_in[end]);
            if (next == '{' || next == '}' || next == '\\' || next < 0x20) break;
            if (IsLeadByte(codePage, next) && end + 1 < m_in.size()) ++end;
            ++end;
        }
        AppendBytes(codePage, m_in.substr(m_pos - 1, end - (m_pos - 1)));
        m_pos = end;
    }

    // A byte of text, raw or escaped.
    void TextByte(uint8_t b) {
        if (m_skipping) return;
        if (m_table != ETable::None) {
            TableText(b);
            return;
        }
        if (ConsumeFallback() || m_state.hidden) return;
        if (b == '\t') {
            Emit('\t');
            return;
        }
        if (b < 0x20) return;   // NUL and other control bytes are not text
        const char c = char(b);
        AppendBytes(CurrentCodePage(), std::string_view(&c, 1));
    }

    // The code page of text bytes: the current font's, else the document's. The pieces of
    // encapsulated HTML are in the document's.
    unsigned CurrentCodePage() const {
        if (InHtmlTag()) return m_docCodePage;
        const long long font = m_state.font >= 0 ? m_state.font : m_defaultFont;
        const auto it = m_fontCodePages.find(font);
        return it != m_fontCodePages.end() && it->second != 0 ? it->second : m_docCodePage;
    }

    // Bytes in a code page wait until something else comes, so that the two bytes of a
    // double-byte character convert together.
    void AppendBytes(unsigned codePage, std::string_view bytes) {
        if (!m_pending.empty() && codePage != m_pendingCodePage) FlushPending();
        m_pendingCodePage = codePage;
        m_pending.append(bytes);
    }

    void FlushPending() {
        if (m_pending.empty()) return;
        const bool ascii = std::all_of(m_pending.begin(), m_pending.end(), [](char c) { return uint8_t(c) < 0x80; });
        std::string text = ascii ? std::move(m_pending)
                                 : platform::CodePageToUtf8(m_pending.data(), m_pending.size(), m_pendingCodePage);
        m_pending.clear();
        EmitText(text);
    }

    // One UTF-16 unit of a \u; a surrogate pair comes as two.
    void UnicodeUnit(char16_t unit) {
        if (m_skipping || m_table != ETable::None || m_state.hidden) return;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            FlushSurrogate();
            m_highSurrogate = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (m_highSurrogate == 0) {
                Emit(kReplacement);
                return;
            }
            const char32_t c = 0x10000 + ((char32_t(m_highSurrogate) - 0xD800) << 10) + (unit - 0xDC00);
            m_highSurrogate = 0;
            Emit(c);
            return;
        }
        if (unit == '\t') Emit('\t');
        else if (unit >= 0x20) Emit(unit);
    }

    void FlushSurrogate() {
        if (m_highSurrogate == 0) return;
        m_highSurrogate = 0;
        Emit(kReplacement);
    }

    void Emit(char32_t c) {
        if (m_state.hidden) return;
        FlushPending();
        std::string utf8;
        platform::AppendUtf8(utf8, c);
        EmitText(utf8);
    }

    // Text goes to the sink: inside {\*\htmltag} as HTML only; elsewhere as visible text and,
    // in a document that encapsulates HTML, as HTML too where \htmlrtf does not mark it as the
    // RTF's own.
    void EmitText(std::string_view text) {
        if (text.empty() || m_state.hidden) return;
        if (m_highSurrogate != 0) FlushSurrogate();   // a high surrogate followed by no low one
        if (InHtmlTag()) {
            HtmlText(text);
            return;
        }
        if (m_status.fromHtml && !m_state.htmlRtf) HtmlText(text);
        m_sawText = true;
        m_paraHasText = true;
        m_lastTextPara = m_state.para;
        m_sink.Text(text, m_state.chars);
    }

    // Paragraph ends and line breaks are CR LF in HTML.
    void HtmlText(std::string_view text) {
        if (text == "\n" || text == kRtfLineBreak) text = "\r\n";
        m_sink.Html(text);
    }

    void EndParagraphText(bool endsRow) {
        if (m_state.hidden) return;
        EmitText("\n");
        if (InHtmlTag()) return;
        ST_RTF_PARA_FORMAT para = m_state.para;
        para.endsRow = endsRow && para.inTable;
        m_paraHasText = false;
        m_sink.EndParagraph(para);
    }

    static constexpr long long kMaxFallback = 255;   // a longer \uc fallback is damage

    std::string_view m_in;
    IRtfSink& m_sink;
    size_t m_pos = 0;
    ST_RTF_STATUS m_status;

    // groups
    ST_GROUP_STATE m_state;
    std::vector<ST_GROUP_STATE> m_saved;   // the states of the enclosing groups
    size_t m_depth = 0;                    // every open group, saved or not
    size_t m_overflow = 0;                 // open groups too deep to save
    bool m_skipping = false;
    size_t m_skipFrom = 0;                 // depth of the group being skipped
    bool m_starJustSeen = false;           // the token just read was \*
    bool m_afterStar = false;              // the token being read follows \*
    size_t m_htmlTagFrom = 0;              // depth of the {\*\htmltag} group being read, 0 outside one
    ETable m_table = ETable::None;
    size_t m_tableFrom = 0;                // depth of the table's group
    size_t m_fallbackLeft = 0;             // \u fallback characters still to drop

    // document
    unsigned m_docCodePage = 1252;
    long long m_defaultFont = 0;
    std::map<long long, unsigned> m_fontCodePages;
    std::vector<std::optional<uint32_t>> m_colours;
    ST_FONT_ENTRY m_fontEntry;
    ST_COLOUR_ENTRY m_colourEntry;

    // output
    bool m_sawText = false;                // visible text came already
    bool m_paraHasText = false;            // the open paragraph has text
    ST_RTF_PARA_FORMAT m_lastTextPara;     // the format in effect at the open paragraph's last text
    std::string m_pending;
    unsigned m_pendingCodePage = 0;
    char16_t m_highSurrogate = 0;
};

// The sink of ReadRtf: runs, neighbours in one format merged.
class CRunCollector final : public IRtfSink {
public:
    explicit CRunCollector(ST_RTF_DOCUMENT& doc) : m_doc(doc) {}

    void Text(std::string_view utf8, const ST_RTF_CHAR_FORMAT& chars) override {
        std::vector<ST_RTF_RUN>& runs = m_doc.runs;
        if (runs.size() > m_paraStart && runs.back().chars == chars) {
            runs.back().text.append(utf8);
            return;
        }
        runs.push_back(ST_RTF_RUN{std::string(utf8), chars, ST_RTF_PARA_FORMAT{}});
    }
    // Every run of the paragraph takes the format in effect at its end.
    void EndParagraph(const ST_RTF_PARA_FORMAT& para) override {
        for (size_t i = m_paraStart; i < m_doc.runs.size(); ++i) m_doc.runs[i].para = para;
        m_paraStart = m_doc.runs.size();
    }
    void MergeRuns() {
        std::vector<ST_RTF_RUN>& runs = m_doc.runs;
        size_t kept = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            if (kept > 0 && runs[kept - 1].chars == runs[i].chars && runs[kept - 1].para == runs[i].para) {
                runs[kept - 1].text += runs[i].text;
            } else {
                if (kept != i) runs[kept] = std::move(runs[i]);
                ++kept;
            }
        }
        runs.resize(kept);
    }

private:
    ST_RTF_DOCUMENT& m_doc;
    size_t m_paraStart = 0;   // first run of the open paragraph
};

} // namespace

unsigned RtfCharsetCodePage(int charset) {
    switch (charset) {
    case 0: return 1252;     // ANSI
    case 2: return 1252;     // Symbol: the bytes as they are
    case 77: return 10000;   // Mac Roman
    case 128: return 932;    // Shift JIS
    case 129: return 949;    // Hangul
    case 130: return 1361;   // Johab
    case 134: return 936;    // GB2312
    case 136: return 950;    // Big5
    case 161: return 1253;   // Greek
    case 162: return 1254;   // Turkish
    case 163: return 1258;   // Vietnamese
    case 177: return 1255;   // Hebrew
    case 178: return 1256;   // Arabic
    case 186: return 1257;   // Baltic
    case 204: return 1251;   // Cyrillic
    case 222: return 874;    // Thai
    case 238: return 1250;   // Eastern European
    case 254: return 437;    // PC 437
    case 255: return 850;    // OEM
    default: return 0;       // 1 (default) and unknown charsets
    }
}

std::string ST_RTF_DOCUMENT::PlainText() const {
    std::string text;
    for (const ST_RTF_RUN& run : runs) {
        for (size_t pos = 0;;) {
            const size_t brk = run.text.find(kRtfLineBreak, pos);
            text.append(run.text, pos, brk == std::string::npos ? std::string::npos : brk - pos);
            if (brk == std::string::npos) break;
            text += '\n';
            pos = brk + kRtfLineBreak.size();
        }
    }
    return text;
}

ST_RTF_STATUS ReadRtf(std::string_view rtf, IRtfSink& sink) { return CRtfReader(rtf, sink).Read(); }

ST_RTF_DOCUMENT ReadRtf(std::string_view rtf) {
    ST_RTF_DOCUMENT doc;
    CRunCollector runs(doc);
    const ST_RTF_STATUS status = ReadRtf(rtf, runs);
    runs.MergeRuns();
    doc.isRtf = status.isRtf;
    doc.complete = status.complete;
    return doc;
}

bool ReadRtfFile(const std::string& path, ST_RTF_DOCUMENT& doc) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) return false;
    doc = ReadRtf(bytes);
    return true;
}

std::string RtfToPlainText(std::string_view rtf) { return ReadRtf(rtf).PlainText(); }

}  // namespace ov
