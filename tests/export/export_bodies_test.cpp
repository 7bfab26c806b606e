// What an exported message holds: the whole body of a message whose body is RTF, as HTML and
// as text, embedded messages alike; senders whose names hold specials with their addresses;
// and recipient lists completed only with recipients that exist and are not there yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "store/OrbitexPstParser.h"
#include "store/export/StoreExport.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"
#include "tests/export/export_stores.h"
#include "tests/export/parsed_mail.h"

using namespace ov;
using namespace pstbuild;
using namespace exportstores;
namespace fs = std::filesystem;

namespace {

// Node id of the inbox folder; BuildStore creates it under 0x8022 and adds every message to it.
constexpr uint32_t kInbox = 0x8042;
// Property type given to the attachment data value in EmbeddedMessage, whose eight bytes refer to
// a subnode rather than hold the data.
constexpr uint16_t kObjectType = 0x000D;

// A paragraph of text longer than the 255-character preview that such messages carry.
const std::string kLongText = [] {
    // Appends numbered sentences until at least 600 characters exist, then "THE END", so the
    // closing marker always lies past the 255-character preview and only a whole body can contain
    // it.
    std::string text;
    for (int i = 0; text.size() < 600; ++i) text += "sentence " + std::to_string(i) + " of the whole body. ";
    return text + "THE END";
}();

// RTF that encapsulates HTML, in the shape the mail client writes it.
std::string EncapsulatedHtmlRtf() {
    // The \htmltag groups carry the HTML markup and the \htmlrtf ... \htmlrtf0 spans are RTF-only.
    // ExpectEncapsulatedHtmlBody looks for the tags and text in order, with caf\'e9 (code page
    // 1252) arriving as UTF-8 "caf\xC3\xA9".
    return "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
           "{\\*\\htmltag19 <html>}{\\*\\htmltag50 <body>}\\htmlrtf \\lang1033 \\htmlrtf0 \r\n"
           "{\\*\\htmltag64 <p class=\"intro\">}\\htmlrtf {\\htmlrtf0 " + kLongText +
           " {\\*\\htmltag84 <b>}\\htmlrtf {\\b \\htmlrtf0 caf\\'e9{\\*\\htmltag92 </b>}\\htmlrtf }\\htmlrtf0 "
           "{\\*\\htmltag244 </p>}\\htmlrtf }\\htmlrtf0 \\htmlrtf \\par \\htmlrtf0 \r\n"
           "{\\*\\htmltag58 </body>}{\\*\\htmltag27 </html>}}\r\n";
}

// Rich text with formats and a table.
std::string RichTextRtf() {
    // Colour table entry 1 is red 200, green 0, blue 0, which ExpectRichTextBody expects as
    // #c80000 (200 = 0xC8). Each \cell ends a table cell and each \row ends a table row.
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red200\\green0\\blue0;}\r\n"
           "\\pard Dear team, " + kLongText + "\\par\r\n"
           "\\pard {\\b Totals} for {\\i March}:\\par\r\n"
           "\\trowd\\cellx2000\\cellx4000\\pard\\intbl Region\\cell Amount\\cell\\row\r\n"
           "\\trowd\\cellx2000\\cellx4000\\pard\\intbl North\\cell {\\cf1 1200}\\cell\\row\r\n"
           "\\pard Regards\\line Ann\\par}";
}

// A message whose only full body is its RTF body; its text body is the 255-character preview.
std::vector<ST_PROP> RtfOnlyMessage(const std::string& subject, const std::string& rtf) {
    // The 0x1000 value is only the first 255 characters of kLongText, so any check that finds the
    // whole text or "THE END" proves the body came from the 0x1009 RTF value.
    return {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, subject), UnicodeProp(0x0C1A, "Ann"),
            UnicodeProp(0x0C1F, "ann@example.org"), UnicodeProp(0x1000, kLongText.substr(0, 255)),
            BinaryProp(0x1009, UncompressedRtfValue(rtf))};
}

// An attachment whose data is a message of its own.
ST_SUBNODE EmbeddedMessage(uint32_t index, const std::string& name, std::vector<ST_PROP> props) {
    // Example: index 1 gives data node 0x3F and attachment node 0x25, so each index yields its own
    // distinct pair of subnode ids.
    const uint32_t dataNid = (index << 5) | 0x1F;
    // The first four bytes are dataNid, low byte first, and tie the attachment data to the nested
    // subnode built below.
    ST_PROP data{0x3701, kObjectType, {uint8_t(dataNid), uint8_t(dataNid >> 8), uint8_t(dataNid >> 16),
                                      uint8_t(dataNid >> 24), 0, 1, 0, 0}};
    // The embedded message's properties become a subnode of the attachment's own subnode, under
    // the same dataNid the data value names.
    return ST_SUBNODE{(index << 5) | 0x05,
                      PcData({std::move(data), UnicodeProp(0x3001, name)}, {ST_SUBNODE{dataNid, PcData(std::move(props))}})};
}

// Each test passes its own name, because the store file and ExportInbox's folder are both named
// after it under the scratch directory.
std::string BuildStore(const std::string& name, const std::vector<std::pair<std::vector<ST_PROP>, std::vector<ST_SUBNODE>>>& messages) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    // The folder's item count is set to the number of messages that the loop below adds.
    b.AddFolder(kInbox, 0x8022, "Inbox", "IPF.Note", uint32_t(messages.size()));
    // Message nodes are numbered 0x200024, 0x200044, 0x200064 and so on, one step of 0x20 per
    // message, in list order.
    uint32_t nid = 0x200024;
    for (const auto& [props, subnodes] : messages) {
        b.AddMessage(nid, kInbox, props, subnodes);
        nid += 0x20;
    }
    const std::string path = testsupport::ScratchDir() + "/" + name + ".pst";
    // A failed write is only recorded; the path is still returned, so later reads fail in their
    // own checks.
    EXPECT_TRUE(b.WriteFile(path));
    return path;
}

// The messages of the inbox exported as ".eml" files (in number order) and into an MBOX file.
struct ST_EXPORTED {
    // files holds the parsed ".eml" output in number order and boxed holds the entries split from
    // the MBOX file, in file order.
    std::vector<parsedmail::ST_MAIL> files, boxed;
    // Counted on the one reader that runs both exports, so a damaged body counts once per export.
    uint64_t rtfDamage = 0;
};

// Text with its CR LF line ends as LF.
std::string Lines(std::string text) {
    // Dropping every CR turns CR LF into LF, and it also drops any lone CR.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

ST_EXPORTED ExportInbox(const std::string& store, const std::string& name) {
    ST_EXPORTED exported;
    const std::string dir = testsupport::ScratchDir() + "/" + name + "/";
    // Clears earlier output so that the numbered files read below come only from this run.
    fs::remove_all(dir);
    COrbitexPstParser reader(dir + "work/");
    EXPECT_TRUE(reader.OpenSourceFile(store));
    recorders::ST_VIEWS views;
    views.Scan(reader, store);
    const ST_STORE_EXPORT eml = ExportStore(reader, views.tree, views.root, EExportTarget::Eml, dir + "eml/");
    // The same reader and scan serve both targets; each export writes under its own subfolder.
    const ST_STORE_EXPORT mbox = ExportStore(reader, views.tree, views.root, EExportTarget::Mbox, dir + "mbox/");
    EXPECT_EQ(eml.failed + mbox.failed, 0);
    const std::string inbox = dir + "eml/Top of Personal Folders/Inbox/";
    // Reads files 1 to exported from the inbox folder, which relies on the inbox being the only
    // folder that holds messages.
    for (int n = 1; n <= eml.exported; ++n) {
        const std::vector<parsedmail::ST_MAIL> one = parsedmail::ReadMessages(inbox + std::to_string(n) + ".eml", false);
        EXPECT_EQ(one.size(), 1u) << n;
        if (!one.empty()) exported.files.push_back(one[0]);
    }
    exported.boxed = parsedmail::ReadMessages(dir + "mbox/Top of Personal Folders/Inbox.mbox", true);
    // Both targets must yield the same number of messages; the tests then index the two lists
    // alike.
    EXPECT_EQ(exported.boxed.size(), exported.files.size());
    exported.rtfDamage = reader.Damage().Count(EDamage::RtfBodyDamaged);
    return exported;
}

parsedmail::ST_MAIL AttachedMessage(const parsedmail::ST_ATTACHMENT& attachment) {
    // Every call writes to the same file, so each returned message must be used before the next
    // call.
    const std::string path = testsupport::ScratchDir() + "/attached.eml";
    EXPECT_TRUE(platform::WriteWholeFile(path, attachment.bytes));
    const std::vector<parsedmail::ST_MAIL> mails = parsedmail::ReadMessages(path, false);
    // An empty ST_MAIL on a parse failure lets the body checks fail instead of reading past an
    // empty vector.
    return mails.empty() ? parsedmail::ST_MAIL() : mails[0];
}

void ExpectEncapsulatedHtmlBody(const parsedmail::ST_MAIL& mail) {
    EXPECT_NE(mail.html.find("<p class=\"intro\">" + kLongText + " <b>caf\xC3\xA9</b></p>"), std::string::npos)
        << mail.html;
    EXPECT_NE(mail.plain.find(kLongText + " caf\xC3\xA9"), std::string::npos) << mail.plain;
}

void ExpectRichTextBody(const parsedmail::ST_MAIL& mail) {
    // Each piece is searched on its own, so the checks hold regardless of any other markup the
    // HTML body contains.
    for (const char* piece : {"THE END</p>", "<b>Totals</b> for <i>March</i>:", "<table",
                              "<tr><td>Region</td><td>Amount</td></tr>",
                              "<td>North</td><td><span style=\"color:#c80000\">1200</span></td>", "Regards<br>Ann"})
        EXPECT_NE(mail.html.find(piece), std::string::npos) << piece << "\n" << mail.html;
    // Cells end with a tab, including the last cell of a row, and rows end with LF. Lines makes
    // the check indifferent to CR LF.
    EXPECT_NE(Lines(mail.plain).find("Dear team, " + kLongText + "\nTotals for March:\nRegion\tAmount\t\nNorth\t1200\t\n"
                              "Regards\nAnn\n"),
              std::string::npos)
        << mail.plain;
}

// The unfolded value of the first field of that name in each header section of an exported
// file (a tab of a fold read as a blank), in file order.
std::vector<std::string> FieldValues(const std::string& file, const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(file, bytes)) << file;
    // The leading LF lets a field on the very first line match the same "\nName: " search as every
    // other field.
    bytes = "\n" + Lines(bytes);
    std::vector<std::string> values;
    // Matches every line that starts with the name, a colon and a blank, wherever it is in the
    // file, and collects one value per match.
    for (size_t at = bytes.find("\n" + name + ": "); at != std::string::npos; at = bytes.find("\n" + name + ": ", at + 1)) {
        std::string value;
        // Skips the LF, the name, the colon and the blank.
        size_t line = at + 1 + name.size() + 2;
        for (;;) {
            const size_t end = bytes.find('\n', line);
            value += bytes.substr(line, end - line);
            // A next line that begins with a blank or a tab continues the field. At the last
            // character, end + 1 reads the string's terminating null, which ends the loop.
            if (end == std::string::npos || (bytes[end + 1] != ' ' && bytes[end + 1] != '\t')) break;
            line = end + 1;
        }
        // Example: "From: a" folded onto a line "\tb" yields "a\tb", which becomes "a b".
        std::replace(value.begin(), value.end(), '\t', ' ');
        values.push_back(value);
    }
    return values;
}

// A long return path and senders whose address is a directory (Exchange) address, from the
// transport header or from the sender's properties alone, are exported as the store holds
// them: no encoded words, no address lost; so are the message ids after a comma.
TEST(ExportAddresses, ReturnPathAndExchangeSendersAreExportedAsTheStoreHoldsThem) {
    const std::string returnPath = "IMCEANOTES-+22Jim+20Lokay+22+20+3Cjimbomania+40hotmail+2Ecom+3E+40ENRON@ENRON.com";
    const std::string admin = "/O=ENRON/OU=NA/CN=RECIPIENTS/CN=NOTESADDR/CN=ENRON";
    const std::string kim = "/O=ENRON/OU=NA/CN=RECIPIENTS/CN=KWATSON";
    const std::string headers = "Return-Path: " + returnPath + "\r\nFrom: \"Enron Messaging Administration\" <" + admin +
                                ">\r\nSubject: admin\r\nMessage-ID: <m1@x>\r\nReferences: <a@x>,<b@y>,<c@z>\r\n";
    const std::string store = BuildStore(
        "exchange-senders",
        {{{UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "admin"), UnicodeProp(0x0C1A, "Enron Messaging Administration"),
           UnicodeProp(0x0C1F, admin), UnicodeProp(0x007D, headers), UnicodeProp(0x1000, "text")},
          {}},
         {{UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "no header"), UnicodeProp(0x0C1A, "Kim Watson"),
           UnicodeProp(0x0C1F, kim), UnicodeProp(0x1000, "text")},
          {}}});
    const ST_EXPORTED exported = ExportInbox(store, "exchange-senders");
    ASSERT_EQ(exported.files.size(), 2u);
    const std::string dir = testsupport::ScratchDir() + "/exchange-senders/";
    const std::string inbox = dir + "eml/Top of Personal Folders/Inbox";
    const std::string mbox = dir + "mbox/Top of Personal Folders/Inbox.mbox";
    // The expected names carry no quotes and the directory addresses stay whole inside the angle
    // brackets.
    const std::vector<std::string> expectedFrom{"Enron Messaging Administration <" + admin + ">", "Kim Watson <" + kim + ">"};
    std::vector<std::string> emlFrom = FieldValues(inbox + "/1.eml", "From");
    const std::vector<std::string> secondFrom = FieldValues(inbox + "/2.eml", "From");
    // Joins the values of both files so that the list can be compared with the MBOX file, which
    // holds both messages.
    emlFrom.insert(emlFrom.end(), secondFrom.begin(), secondFrom.end());
    EXPECT_EQ(emlFrom, expectedFrom);
    EXPECT_EQ(FieldValues(mbox, "From"), expectedFrom);
    // Only message 1 has transport headers, so the MBOX file must hold exactly one Return-Path and
    // one References field.
    for (const std::string& file : {inbox + "/1.eml", mbox}) {
        EXPECT_EQ(FieldValues(file, "Return-Path"), std::vector<std::string>{returnPath}) << file;
        // The comma-separated ids are expected back separated by blanks.
        EXPECT_EQ(FieldValues(file, "References"), std::vector<std::string>{"<a@x> <b@y> <c@z>"}) << file;
    }
}

} // namespace

TEST(ExportBodies, RtfOnlyMessagesAndTheirEmbeddedCopiesExportWithTheirWholeBody) {
    const std::string store =
        BuildStore("rtf-bodies", {{RtfOnlyMessage("encapsulated", EncapsulatedHtmlRtf()), {}},
                                  {RtfOnlyMessage("rich", RichTextRtf()), {}},
                                  {{UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "forwards"),
                                    UnicodeProp(0x1000, "two attached")},
                                   {EmbeddedMessage(1, "first", RtfOnlyMessage("encapsulated", EncapsulatedHtmlRtf())),
                                    EmbeddedMessage(2, "second", RtfOnlyMessage("rich", RichTextRtf()))}}});
    const ST_EXPORTED exported = ExportInbox(store, "rtf-bodies");
    ASSERT_EQ(exported.files.size(), 3u);
    EXPECT_EQ(exported.rtfDamage, 0u);
    // The same checks run on the files and on the MBOX entries, so both export paths must render
    // RTF bodies alike.
    for (const std::vector<parsedmail::ST_MAIL>* mails : {&exported.files, &exported.boxed}) {
        ASSERT_EQ(mails->size(), 3u);
        ExpectEncapsulatedHtmlBody((*mails)[0]);
        ExpectRichTextBody((*mails)[1]);
        const parsedmail::ST_MAIL& forwards = (*mails)[2];
        ASSERT_EQ(forwards.attachments.size(), 2u);
        // The attachment name "first" is expected back with ".eml" added.
        EXPECT_EQ(forwards.attachments[0].name, "first.eml");
        ExpectEncapsulatedHtmlBody(AttachedMessage(forwards.attachments[0]));
        ExpectRichTextBody(AttachedMessage(forwards.attachments[1]));
    }
}

// A task too large to be built in memory goes through its message file, where its rewrite
// reads the RTF body: it keeps that body all the same.
TEST(ExportBodies, ATaskBuiltThroughItsFileKeepsItsRtfBody) {
    // A 9 MiB attachment (9 << 20 bytes) is what the comment above calls too large to build in
    // memory.
    const std::string big(9u << 20, 'x');
    const std::string store = BuildStore(
        "large-task", {{{UnicodeProp(0x001A, "IPM.Task"), UnicodeProp(0x0037, "Big task"),
                         BinaryProp(0x1009, UncompressedRtfValue("{\\rtf1 Do {\\b this} now}"))},
                        {Attachment(1, "big.bin", Bytes(big))}}});
    const ST_EXPORTED exported = ExportInbox(store, "large-task");
    for (const std::vector<parsedmail::ST_MAIL>* mails : {&exported.files, &exported.boxed}) {
        ASSERT_EQ(mails->size(), 1u);
        const parsedmail::ST_MAIL& task = (*mails)[0];
        // A task's subject gets the prefix "TASK:".
        EXPECT_EQ(task.subject, "TASK:Big task");
        EXPECT_NE(task.html.find("Do <b>this</b> now"), std::string::npos) << task.html.substr(0, 300);
        EXPECT_EQ(Lines(task.plain), "Do this now");
        ASSERT_EQ(task.attachments.size(), 1u);
        EXPECT_EQ(task.attachments[0].bytes.size(), big.size());
    }
}

TEST(ExportBodies, DamagedRtfGivesTheTextUpToTheDamage) {
    // Cuts the RTF just after "Totals" (6 characters), leaving the table and its groups unclosed.
    const std::string cut = RichTextRtf().substr(0, RichTextRtf().find("Totals") + 6);
    // 5000 nested groups around one word, with text before and after them.
    const std::string deep = "{\\rtf1 before " + std::string(5000, '{') + "deep" + std::string(5000, '}') + " after}";
    const std::string store = BuildStore("rtf-damaged", {{RtfOnlyMessage("cut", cut), {}},
                                                         {RtfOnlyMessage("deep", deep), {}},
                                                         {RtfOnlyMessage("bin", "{\\rtf1 kept\\bin999999 lost}"), {}}});
    const ST_EXPORTED exported = ExportInbox(store, "rtf-damaged");
    ASSERT_EQ(exported.files.size(), 3u);
    EXPECT_EQ(exported.rtfDamage, 6u);   // each message, in both exports
    EXPECT_NE(Lines(exported.files[0].plain).find("Dear team, " + kLongText + "\nTotals"), std::string::npos);
    // Despite the depth, the text inside and after the nested groups is kept.
    EXPECT_EQ(exported.files[1].plain, "before deep after");
    // The text before \bin is kept; the word after it is not.
    EXPECT_EQ(exported.files[2].plain, "kept");
}

TEST(ExportAddresses, SendersKeepTheirAddressesAndNoRecipientIsMadeUpOrRepeated) {
    const std::string headers = "From: Michelle Lokay <Michelle.Lokay@ENRON.com>\r\n"
                                "To: \"Lokay, Michelle\" <Michelle.Lokay@ENRON.com>\r\nSubject: weekly\r\n";
    std::vector<ST_PROP> withHeaders{UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "weekly"),
                                     UnicodeProp(0x007D, headers), UnicodeProp(0x0E04, "Lokay, Michelle; Kim Watson"),
                                     UnicodeProp(0x0E03, "Nobody Known"), UnicodeProp(0x1000, "text")};
    std::vector<ST_PROP> specials{UnicodeProp(0x001A, "IPM.Note"),  UnicodeProp(0x0037, "specials"),
                                  UnicodeProp(0x0C1A, "Smith; Anna"), UnicodeProp(0x0C1F, "anna@example.com"),
                                  UnicodeProp(0x0E04, "Doe, \"J\" <x>"), UnicodeProp(0x1000, "text")};
    const std::string store = BuildStore(
        "addresses",
        {{withHeaders,
          {RecipientTable({{"Lokay, Michelle", "", "/O=ENRON/OU=NA/CN=RECIPIENTS/CN=MLOKAY", "EX", 1},
                           {"Kim Watson", "kim.watson@enron.com", "/O=ENRON/CN=KWATSON", "EX", 1},
                           {"Nobody Known", "", "", "", 2}})}},
         {specials, {RecipientTable({{"Doe, \"J\" <x>", "doe@example.com", "", "", 1}})}}});
    const ST_EXPORTED exported = ExportInbox(store, "addresses");
    ASSERT_EQ(exported.files.size(), 2u);
    for (const std::vector<parsedmail::ST_MAIL>* mails : {&exported.files, &exported.boxed}) {
        const parsedmail::ST_MAIL& weekly = (*mails)[0];
        // The header's recipient stays once; the one it lacks comes with its SMTP address; a
        // recipient without an address, and the words of names, give nothing.
        EXPECT_EQ(weekly.to, "\"Lokay, Michelle\" <Michelle.Lokay@ENRON.com>, Kim Watson <kim.watson@enron.com>");
        // The header's From field is kept as written.
        EXPECT_EQ(weekly.from, "Michelle Lokay <Michelle.Lokay@ENRON.com>");
        const parsedmail::ST_MAIL& mail = (*mails)[1];
        // The semicolon in the name makes the exporter put the name in quotes.
        EXPECT_EQ(mail.from, "\"Smith; Anna\" <anna@example.com>");
        // The expected name is quoted, with its inner quotes escaped by backslashes.
        EXPECT_EQ(mail.to, "\"Doe,\\\"J\\\" <x>\" <doe@example.com>");
    }
}
