// RTF bodies as HTML bodies: the HTML that RTF encapsulates given back, other RTF converted
// with its formats and tables, and damaged RTF read up to the damage with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/render/RtfHtml.h"

using namespace ov;

namespace {

// The body of a converted document: what lies between <body> and </body>.
std::string BodyOf(const std::string& html) {
    const size_t start = html.find("<body>");
    const size_t end = html.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    std::string body = html.substr(start + 6, end - start - 6);
    std::string out;
    for (char c : body)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

} // namespace

TEST(RtfHtml, EncapsulatedHtmlComesBackAsItWasWithItsTextInUtf8) {
    // The shape the mail client writes: tags in {\*\htmltag}, the RTF's own rendering marked
    // \htmlrtf, the text between them in the code page of its font.
    const std::string rtf = R"({\rtf1\ansi\ansicpg1252\fromhtml1 \deff0{\fonttbl{\f0\fswiss Arial;}{\f1\fswiss\fcharset204 Arial Cyr;}}
\uc1\pard\plain\deftab360 \f0\fs24 
{\*\htmltag19 <html>}
{\*\htmltag34 <head>}{\*\htmltag1 <meta http-equiv="Content-Type" content="text/html; charset=windows-1252">}{\*\htmltag241 <style>p \{margin:0\}\par</style>}{\*\htmltag41 </head>}
{\*\htmltag50 <body>}\htmlrtf \lang1033 \htmlrtf0 
{\*\htmltag64 <p>}\htmlrtf {\htmlrtf0 Caf\'e9 
{\*\htmltag84 <b>}\htmlrtf {\b \htmlrtf0 bold
{\*\htmltag92 </b>}\htmlrtf }\htmlrtf0 
{\*\htmltag84 &nbsp;}\htmlrtf \'a0\htmlrtf0 {\f1 \'cf\'f0\'e8\'e2\'e5\'f2} \u8364\'80 {\*\htmltag84 &lt;tag&gt;}\htmlrtf <tag>\htmlrtf0 
{\*\htmltag244 </p>}\htmlrtf }\htmlrtf0 \htmlrtf \par \htmlrtf0 
{\*\htmltag58 </body>}{\*\htmltag27 </html>}})";
    const ST_RTF_BODY body = ConvertRtfBody(rtf);
    EXPECT_TRUE(body.fromHtml);
    EXPECT_EQ(body.damage, "");
    // The line ends of the RTF file itself are no text; \par in a tag is the HTML's own line end.
    EXPECT_EQ(body.html,
              "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
              "<style>p {margin:0}\r\n</style></head><body><p>Caf\xC3\xA9 <b>bold</b>&nbsp;"
              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC &lt;tag&gt;</p></body></html>");
    // The plain-text alternative is the text as the RTF shows it.
    EXPECT_EQ(body.plainText,
              "Caf\xC3\xA9 bold\xC2\xA0\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC <tag>\n");
}

TEST(RtfHtml, RichTextKeepsItsFormatsParagraphsAndBreaks) {
    const std::string rtf = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}
\pard Plain {\b bold} {\i italic} {\ul under} {\strike gone}\par
\pard\qc {\fs40 big} {\cf1 red} {\highlight2 marked}\line next line\par
\pard\li720\fi-360 indented & <escaped>\par
\pard\par
a\tab b})";
    const ST_RTF_BODY body = ConvertRtfBody(rtf);
    EXPECT_FALSE(body.fromHtml);
    EXPECT_EQ(body.damage, "");
    EXPECT_EQ(BodyOf(body.html),
              "<p>Plain <b>bold</b> <i>italic</i> <u>under</u> <s>gone</s></p>"
              "<p style=\"text-align:center\"><span style=\"font-size:20pt\">big</span> "
              "<span style=\"color:#ff0000\">red</span> <span style=\"background-color:#0000ff\">marked</span>"
              "<br>next line</p>"
              "<p style=\"margin-left:36pt;text-indent:-18pt\">indented &amp; &lt;escaped&gt;</p>"
              "<p><br></p>"
              "<p>a\tb</p>");
    EXPECT_NE(body.html.find("charset=utf-8"), std::string::npos);
    EXPECT_EQ(body.plainText, "Plain bold italic under gone\nbig red marked\nnext line\nindented & <escaped>\n\na\tb");
}

TEST(RtfHtml, TableRowsBecomeAnHtmlTable) {
    const std::string rtf = R"({\rtf1\ansi
\pard Before\par
\trowd\cellx1000\cellx2000\cellx3000
\pard\intbl Name\cell {\b Qty}\cell Note\cell\row
\trowd\cellx1000\cellx2000\cellx3000
\pard\intbl Apples\cell 3\cell \cell\row
\trowd\cellx1000\cellx2000
\pard\intbl two\par lines\cell x\cell\row
\pard After\par})";
    const ST_RTF_BODY body = ConvertRtfBody(rtf);
    const std::string html = BodyOf(body.html);
    const size_t table = html.find("<table");
    ASSERT_NE(table, std::string::npos) << html;
    EXPECT_EQ(html.substr(0, table), "<p>Before</p>");
    EXPECT_EQ(html.substr(html.find('>', table) + 1),
              "<tr><td>Name</td><td><b>Qty</b></td><td>Note</td></tr>"
              "<tr><td>Apples</td><td>3</td><td></td></tr>"
              "<tr><td>two<br>lines</td><td>x</td></tr>"
              "</table><p>After</p>");
    EXPECT_EQ(body.plainText, "Before\nName\tQty\tNote\t\nApples\t3\t\t\ntwo\nlines\tx\t\nAfter\n");
}

TEST(RtfHtml, DamagedRtfGivesItsTextUpToTheDamageAndWhy) {
    struct Case {
        const char* name;
        std::string rtf;
        std::string text;     // the plain text recovered
        const char* damage;   // the start of the reason; empty: none
    };
    std::string deep = "{\\rtf1 top ";
    for (int i = 0; i < 5000; ++i) deep += "{\\b ";
    deep += "deep";
    deep += std::string(5000, '}');
    deep += " end}";
    const Case cases[] = {
        {"whole", R"({\rtf1 fine\par})", "fine\n", ""},
        {"truncated", R"({\rtf1 {\b cut off)", "cut off", "the document ends inside 2 open groups"},
        {"bad control words", R"({\rtf1 a\zzzz9999999999 b\'zz\-c\})", "abzzc}", "the document ends inside 1"},
        {"thousands deep", deep, "top deep end", "groups nested deeper than 256 levels"},
        {"bin past the end", R"({\rtf1 before\bin99999 xyz})", "before", "binary data (\\bin) runs past the end"},
        {"not rtf", "just text", "just text", "the body is not an RTF document"},
    };
    for (const Case& c : cases) {
        const ST_RTF_BODY body = ConvertRtfBody(c.rtf);
        EXPECT_EQ(body.plainText, c.text) << c.name;
        EXPECT_EQ(body.damage.rfind(c.damage, 0), 0u) << c.name << ": " << body.damage;
        EXPECT_EQ(body.damage.empty(), std::string(c.damage).empty()) << c.name;
        EXPECT_NE(body.html.find("</html>"), std::string::npos) << c.name;
    }
}

TEST(RtfHtml, FormatsThatChangeAtEveryCharacterStayWithinABoundedSize) {
    // Each character in a format of its own.
    std::string rtf = "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}";
    for (int i = 0; i < 300000; ++i) rtf += i % 2 ? "{\\b\\i\\ul\\strike\\cf1\\fs30 x}" : "y";
    rtf += "}";
    const ST_RTF_BODY body = ConvertRtfBody(rtf);
    EXPECT_EQ(body.damage, "");
    EXPECT_EQ(body.plainText.size(), 300000u);
    EXPECT_LE(body.html.size(), 8 * rtf.size() + (2u << 20));
}

