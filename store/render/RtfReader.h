// The RTF reader: an RTF document (an item's RTF body, once decompressed) as runs of UTF-8
// text with their character and paragraph formats, for a rich text control to show, and
// as plain text for everything else. A document that encapsulates HTML (\fromhtml1) also
// gives back the original HTML.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// Deepest group nesting kept; deeper groups are still counted so that braces pair up, but
// their formats are not saved and restored.
enum : size_t { kRtfMaxGroupDepth = 256 };
// Font sizes in half-points: the default, and the range a size is clamped to.
enum : int { kRtfDefaultFontSize = 24, kRtfMinFontSize = 2, kRtfMaxFontSize = 3276 };

// The line break of \line inside a run (U+2028 LINE SEPARATOR); "\n" ends a paragraph.
inline constexpr std::string_view kRtfLineBreak = "\xE2\x80\xA8";

enum class ERtfAlignment : uint8_t { Left, Centre, Right, Justify };

struct ST_RTF_CHAR_FORMAT {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int fontSize = kRtfDefaultFontSize;   // half-points
    bool hasColour = false;               // false: the control's default text colour
    uint32_t colour = 0;                  // 0xRRGGBB
    bool hasBackground = false;           // \highlight or \cb
    uint32_t background = 0;              // 0xRRGGBB

    bool operator==(const ST_RTF_CHAR_FORMAT&) const = default;
};

struct ST_RTF_PARA_FORMAT {
    ERtfAlignment alignment = ERtfAlignment::Left;
    int leftIndent = 0;    // twips
    int rightIndent = 0;   // twips
    int firstIndent = 0;   // twips, relative to the left indent (negative: a hanging indent)
    bool inTable = false;  // a paragraph of a table row (\intbl); "\t" ends each of its cells
    bool endsRow = false;  // the paragraph ends its table row (\row)

    bool operator==(const ST_RTF_PARA_FORMAT&) const = default;
};

// Text in one character format. Every run of a paragraph carries that paragraph's format
// (the one in effect at its end, as RTF wants); "\n" ends a paragraph, "\t" is a tab and
// kRtfLineBreak a line break inside the paragraph.
struct ST_RTF_RUN {
    std::string text;
    ST_RTF_CHAR_FORMAT chars;
    ST_RTF_PARA_FORMAT para;
};

// What a reading found besides the text.
struct ST_RTF_STATUS {
    bool isRtf = false;      // the bytes start with "{\rtf"
    bool complete = false;   // the outermost group was closed
    bool fromHtml = false;   // the document encapsulates HTML (\fromhtml1 in its header)
    std::string damage;      // why the document could not be read whole; empty when it could
};

// Where a reading hands what it finds, in document order.
class IRtfSink {
public:
    virtual ~IRtfSink() = default;
    // Visible text in one character format, never empty: "\n" ends a paragraph (EndParagraph
    // follows), "\t" is a tab or the end of a table cell, kRtfLineBreak a line break.
    virtual void Text(std::string_view utf8, const ST_RTF_CHAR_FORMAT& chars) = 0;
    // The paragraph of the text since the last paragraph end is over; it has this format.
    // Also at the end of a document whose last paragraph has text but no end.
    virtual void EndParagraph(const ST_RTF_PARA_FORMAT& para) = 0;
    // A piece of the original HTML of a document that encapsulates it, as UTF-8.
    virtual void Html(std::string_view /*utf8*/) {}
};

// Reads RTF bytes into sink. Never fails: damaged input (unbalanced braces, cut-off control
// words, absurd numbers, binary garbage, groups nested thousands deep) yields what can be
// read of it up to the damage, and the status says why it stopped short. Reads stay inside
// the bytes, the visible text is never more than three bytes per input byte, and the memory
// used besides the sink's is bounded by the nesting the reader keeps (kRtfMaxGroupDepth).
ST_RTF_STATUS ReadRtf(std::string_view rtf, IRtfSink& sink);

struct ST_RTF_DOCUMENT {
    std::vector<ST_RTF_RUN> runs;   // never an empty run; neighbours differ in format
    bool isRtf = false;             // the bytes start with "{\rtf"
    bool complete = false;          // the outermost group was closed

    // The text of every run; line breaks become "\n".
    std::string PlainText() const;
};

// Reads RTF bytes into runs (ReadRtf with a sink that keeps them).
ST_RTF_DOCUMENT ReadRtf(std::string_view rtf);

// Reads an RTF file; false (and doc untouched) when the file cannot be read.
bool ReadRtfFile(const std::string& path, ST_RTF_DOCUMENT& doc);

// The plain text of RTF bytes: ReadRtf(rtf).PlainText().
std::string RtfToPlainText(std::string_view rtf);

// The Windows code page of an RTF \fcharset value; 0 when the charset names none (default,
// symbol and unknown charsets: the document's code page applies).
unsigned RtfCharsetCodePage(int charset);

}  // namespace ov
