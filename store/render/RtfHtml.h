// An RTF body as an HTML body: the original HTML of RTF that encapsulates it, else the RTF's
// text as HTML with its paragraphs, line breaks, tables, and bold, italic, underline, strike,
// font sizes and colours.
#pragma once
#include <string>
#include <string_view>

namespace ov {

struct ST_RTF_BODY {
    std::string html;         // a whole HTML document in UTF-8 (its meta charset says so)
    std::string plainText;    // the RTF's visible text, for a plain-text alternative
    bool fromHtml = false;    // html is the HTML that the RTF encapsulates
    std::string damage;       // why the RTF could not be read whole; empty when it could
};

// Converts RTF bytes (a decompressed RTF body). Damaged RTF gives what was read up to the
// damage. The HTML stays within a fixed multiple of the RTF's size: beyond it, formats are
// dropped and only the text follows.
ST_RTF_BODY ConvertRtfBody(std::string_view rtf);

}  // namespace ov
