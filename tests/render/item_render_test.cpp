// Item rendering: attachment files, the message builder's MIME file (parsed back with GMime
// on its own, not through our e-mail object) and the preview operations.
#include <fcntl.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/export/StoreExport.h"
#include "testkit/PstBuilder.h"
#include "tests/export/parsed_mail.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/TempFolder.h"
#include "store/render/AttachmentFiles.h"
#include "store/ports/ItemGrid.h"
#include "store/render/MimeReaders.h"
#include "store/OrbitexPstParser.h"
#include "store/render/QuillMimeHandler.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"
#include "store/render/AttachmentArrays.h"
#include "store/ports/PreviewView.h"

using namespace ov;

namespace fs = std::filesystem;

namespace {

// ---- a MIME file as GMime reads it ------------------------------------------------------

struct ST_PARSED_ATTACHMENT {
    // name is the part's file name, contentType its type/subtype, contentId its Content-ID and
    // bytes its content as GMime gives it; message parts leave contentType, contentId and bytes
    // empty.
    std::string name, contentType, contentId, bytes;
    bool isMessage = false;       // a message/rfc822 part
    std::string messageSubject;   // its Subject
};

struct ST_PARSED_MAIL {
    // True only once GMime has built a message from the file; every other field stays empty when
    // false.
    bool ok = false;
    std::string from, to, cc, subject;
    int64_t date = 0;             // Unix time, 0 without a Date field
    std::string plain, html;      // UTF-8 (html: decoded from its declared charset)
    std::string htmlCharset;
    std::vector<ST_PARSED_ATTACHMENT> attachments;
    std::string raw;              // the file itself
};

// Whole-file binary read; an unopenable path gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Truncates any existing file, so a rewrite leaves no old tail behind.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// A null list, as GMime gives for an absent field, yields an empty string.
std::string AddressList(InternetAddressList* list) {
    return list ? parsedmail::Take(internet_address_list_to_string(list, nullptr, FALSE)) : std::string();
}

// g_mime_init runs once for the process however many files are parsed. Callers release the
// returned message with g_object_unref; null means the file could not be opened or GMime built no
// message from it.
GMimeMessage* ParseMessageFile(const std::string& path) {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    GMimeStream* stream = g_mime_stream_fs_open(path.c_str(), O_RDONLY, 0, nullptr);
    if (stream == nullptr) return nullptr;
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

void CollectPart(GMimeObject* part, ST_PARSED_MAIL& mail) {
    // A multipart is walked child by child in order, so attachments come out in the file's order
    // at any depth.
    if (GMIME_IS_MULTIPART(part)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(part);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            CollectPart(g_mime_multipart_get_part(multipart, i), mail);
        return;
    }
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    const bool attachment = disposition && g_mime_content_disposition_is_attachment(disposition);
    // A message/rfc822 part is recorded as one attachment with its file name and the embedded
    // Subject and is not descended into, so the embedded message's own parts never join the list
    // and its bytes stay empty.
    if (GMIME_IS_MESSAGE_PART(part)) {
        ST_PARSED_ATTACHMENT a;
        a.isMessage = true;
        const char* name = g_mime_object_get_content_disposition_parameter(part, "filename");
        a.name = name ? name : "";
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        const char* subject = inner ? g_mime_message_get_subject(inner) : nullptr;
        a.messageSubject = subject ? subject : "";
        mail.attachments.push_back(a);
        return;
    }
    // Anything that is neither multipart, message part nor leaf part is ignored.
    if (!GMIME_IS_PART(part)) return;
    GMimeContentType* type = g_mime_object_get_content_type(part);
    // Only a text part not marked as attachment counts as a body; a later plain or HTML body
    // overwrites an earlier one.
    if (!attachment && GMIME_IS_TEXT_PART(part) && g_mime_content_type_is_type(type, "text", "plain")) {
        mail.plain = parsedmail::Take(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
        return;
    }
    if (!attachment && GMIME_IS_TEXT_PART(part) && g_mime_content_type_is_type(type, "text", "html")) {
        mail.html = parsedmail::Take(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
        const char* charset = g_mime_content_type_get_parameter(type, "charset");
        mail.htmlCharset = charset ? charset : "";
        return;
    }
    // Every other leaf, text marked as attachment included, becomes an attachment.
    ST_PARSED_ATTACHMENT a;
    const char* name = g_mime_part_get_filename(GMIME_PART(part));
    a.name = name ? name : "";
    a.contentType = parsedmail::Take(g_mime_content_type_get_mime_type(type));
    const char* id = g_mime_object_get_content_id(part);
    a.contentId = id ? id : "";
    a.bytes = parsedmail::Content(g_mime_part_get_content(GMIME_PART(part)));
    mail.attachments.push_back(a);
}

ST_PARSED_MAIL ParseMail(const std::string& path) {
    ST_PARSED_MAIL mail;
    GMimeMessage* message = ParseMessageFile(path);
    // An unreadable or unparsable file leaves ok false and every field empty.
    if (message == nullptr) return mail;
    mail.ok = true;
    mail.raw = ReadFile(path);
    mail.from = AddressList(g_mime_message_get_from(message));
    // The address list holds only what GMime parsed as addresses, so a From holding a bare name is
    // taken from the raw header instead.
    if (mail.from.empty()) {
        // A sender without an Internet address stands as a bare phrase.
        const char* raw = g_mime_object_get_header(GMIME_OBJECT(message), "From");
        mail.from = raw ? raw : "";
    }
    mail.to = AddressList(g_mime_message_get_to(message));
    mail.cc = AddressList(g_mime_message_get_cc(message));
    const char* subject = g_mime_message_get_subject(message);
    mail.subject = subject ? subject : "";
    // Seconds since 1970; without a Date field the value stays 0.
    if (GDateTime* date = g_mime_message_get_date(message)) mail.date = g_date_time_to_unix(date);
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) CollectPart(body, mail);
    g_object_unref(message);
    return mail;
}

// The header lines of a raw MIME file's top-level header section.
std::vector<std::string> TopHeaderLines(const std::string& raw) {
    // Collects lines up to the empty line that ends the header section; a line without CRLF also
    // ends the scan, and folded continuation lines come out as lines of their own. For "A: 1\r\nB:
    // 2\r\n\r\nbody" the result is "A: 1" and "B: 2"; a file using bare LF gives nothing.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < raw.size()) {
        const size_t end = raw.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        lines.push_back(raw.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

std::string Trimmed(const std::string& text) {
    // Strips blanks only, not tabs: "  x y " gives "x y", and an all-blank text gives an empty
    // string.
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// ---- the message builder on files of its own ---------------------------------------------

class MessageBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test and emptied and recreated, so each test
        // starts with no files and no two tests share one.
        m_folder = testsupport::ScratchDir() + "/builder-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    std::string File(const std::string& name, const std::string& bytes) {
        WriteFile(m_folder + name, bytes);
        return m_folder + name;
    }
    ST_MAIL_BUILD_INPUT Input(const std::string& bodyPath) {
        // Every test starts from the same sender and subject; the work folder is where the builder
        // writes its file.
        ST_MAIL_BUILD_INPUT input;
        input.workFolder = m_folder;
        input.bodyPath = bodyPath;
        input.sender = "Sender Name <sender@example.com>";
        input.subject = "The subject";
        return input;
    }
    std::string m_folder;
};

// 2021-03-04 05:06:07 UTC as a FILETIME.
constexpr uint64_t kMarch2021 = (1614834367ull + 11644473600ull) * 10000000ull;

TEST_F(MessageBuilderTest, NoHeaderBlockTakesSenderSubjectAndTheDateFromTheFileTime) {
    ST_MAIL_BUILD_INPUT input = Input(File("body.html", "<html><body>Hello</body></html>"));
    input.bodyCharset = "utf-8";
    input.deliveryTime = kMarch2021;
    // No attachments are passed; the builder returns the path of the file it wrote.
    const std::string path = CQuillMimeHandler().BuildMailMimeFile(input, {});
    ASSERT_EQ(fs::path(path).extension(), ".mht");
    const ST_PARSED_MAIL mail = ParseMail(path);
    ASSERT_TRUE(mail.ok);
    EXPECT_NE(mail.from.find("sender@example.com"), std::string::npos) << mail.from;
    EXPECT_EQ(mail.subject, "The subject");
    // The FILETIME converts back to 1614834367, the Unix seconds it was made from.
    EXPECT_EQ(mail.date, 1614834367);
    EXPECT_NE(mail.html.find("Hello"), std::string::npos);
    // Holds only when the first line end in the file is CR LF: a bare LF would be found before the
    // first CRLF.
    EXPECT_EQ(mail.raw.find("\n"), mail.raw.find("\r\n") + 1) << "CRLF line ends";
    // No header block, no ".eml" file.
    for (const auto& entry : fs::directory_iterator(m_folder)) EXPECT_NE(entry.path().extension(), ".eml");
}

TEST_F(MessageBuilderTest, HeaderBlockKeepsItsFieldsButNoneOfItsContentFields) {
    // The header block describes the original transfer: base64, multipart. None of that may
    // describe the new body, and a From that is no Internet address gives way to the sender.
    const std::string headers =
        "From: /O=ORG/OU=SITE/CN=RECIPIENTS/CN=JDOE\r\n"
        "To: Alice <alice@example.com>\r\n"
        "Cc: bob@example.com\r\n"
        "Subject: Header subject\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"xyz\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "--xyz\r\nnot a header\r\n";
    ST_MAIL_BUILD_INPUT input = Input(File("body.html", "<p>Plain words</p>"));
    input.bodyCharset = "utf-8";
    input.headerText = headers;
    const ST_PARSED_MAIL mail = ParseMail(CQuillMimeHandler().BuildMailMimeFile(input, {}));
    ASSERT_TRUE(mail.ok);
    // The directory-style From of the header block gives way to the input's sender.
    EXPECT_NE(mail.from.find("sender@example.com"), std::string::npos) << mail.from;
    // To and Cc are taken over from the header block.
    EXPECT_NE(mail.to.find("alice@example.com"), std::string::npos);
    EXPECT_NE(mail.cc.find("bob@example.com"), std::string::npos);
    EXPECT_EQ(mail.subject, "The subject") << "an HTML body re-sets the subject";
    EXPECT_NE(mail.html.find("Plain words"), std::string::npos);
    // No top-level header line may carry the old transfer encoding or the old boundary, which
    // would describe a body that is no longer there.
    for (const std::string& line : TopHeaderLines(mail.raw)) {
        EXPECT_EQ(line.find("base64"), std::string::npos) << line;
        EXPECT_EQ(line.find("xyz"), std::string::npos) << line;
    }
}

TEST_F(MessageBuilderTest, EightBitTextBodyKeepsTheHeaderSubjectAndReadsTheHeaderCharset) {
    // The body bytes are ISO-8859-1: 0xE9 and 0xE8 are é and è there, and become two UTF-8 bytes
    // each when GMime reads the part.
    ST_MAIL_BUILD_INPUT input = Input(File("body.txt", "caf\xE9 cr\xE8me"));
    input.textMode = true;
    input.headerText = "Subject: Header subject\r\nContent-Type: text/plain; charset=iso-8859-1\r\n";
    const ST_PARSED_MAIL mail = ParseMail(CQuillMimeHandler().BuildMailMimeFile(input, {}));
    ASSERT_TRUE(mail.ok);
    // In text mode with an 8-bit body the header block's subject is kept over the input's.
    EXPECT_EQ(mail.subject, "Header subject");
    EXPECT_EQ(mail.plain.substr(0, 13), "caf\xC3\xA9 cr\xC3\xA8me");
}

TEST_F(MessageBuilderTest, UnicodeTextBodyAndNonAsciiSubject) {
    ST_MAIL_BUILD_INPUT input = Input(File("body.txt", platform::Utf8ToUtf16LeBytes("\xE6\x97\xA5\xE6\x9C\xAC line")));
    input.textMode = true;
    // unicode marks the body file as UTF-16LE; GMime reads the part back as UTF-8.
    input.unicode = true;
    input.subject = "\xE4\xBB\xB6\xE5\x90\x8D";
    const ST_PARSED_MAIL mail = ParseMail(CQuillMimeHandler().BuildMailMimeFile(input, {}));
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.subject, input.subject);
    EXPECT_EQ(mail.plain.substr(0, 11), "\xE6\x97\xA5\xE6\x9C\xAC line");
    // Every byte of every top-level header line must be below 0x80, so the non-ASCII subject can
    // only be there in encoded form, which GMime decodes back to the input subject.
    for (const std::string& line : TopHeaderLines(mail.raw))
        for (unsigned char c : line) ASSERT_LT(c, 0x80) << "header fields are 7-bit: " << line;
}

TEST_F(MessageBuilderTest, HtmlBodyIsDeclaredInTheCharsetItIsStoredIn) {
    // 0x93 and 0x94 are curly quotes in windows-1252 and invalid as lone UTF-8 bytes, so the
    // expected UTF-8 below appears only if the part is declared in that charset.
    ST_MAIL_BUILD_INPUT input = Input(File("body.html", "<p>\x93quoted\x94 caf\xE9</p>"));
    input.bodyCharset = "windows-1252";
    const ST_PARSED_MAIL mail = ParseMail(CQuillMimeHandler().BuildMailMimeFile(input, {}));
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.htmlCharset, "windows-1252");
    EXPECT_NE(mail.html.find("\xE2\x80\x9Cquoted\xE2\x80\x9D caf\xC3\xA9"), std::string::npos) << mail.html;
}

TEST(HtmlBodyCharset, InternetCodePageThenMetaTagThenSystemCodePage) {
    // The file holds an HTML meta tag declaring KOI8-R, written character by character.
    const std::string meta = testsupport::WriteScratchFile(
        "meta.html", {'<', 'M', 'E', 'T', 'A', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', '=', '"', 't', 'e', 'x', 't',
                      '/', 'h', 't', 'm', 'l', ';', ' ', 'c', 'h', 'a', 'r', 's', 'e', 't', '=', 'K', 'O', 'I',
                      '8', '-', 'R', '"', '>'});
    const std::string plain = testsupport::WriteScratchFile("plain.html", {'<', 'p', '>'});
    // A non-zero internet code page wins over the meta tag: 1252 and 65001 name their own charsets
    // although the file declares another.
    EXPECT_EQ(HtmlBodyCharset(1252, meta), "windows-1252");
    EXPECT_EQ(HtmlBodyCharset(65001, meta), "utf-8");
    EXPECT_EQ(HtmlBodyCharset(932, plain), "shift_jis");
    // With code page 0 the meta tag decides, its charset given in lower case.
    EXPECT_EQ(HtmlBodyCharset(0, meta), "koi8-r");
    // With neither, the system ANSI code page decides; it is set back to 0 afterwards so later
    // tests are not affected.
    platform::SetAnsiCodePage(1251);
    EXPECT_EQ(HtmlBodyCharset(0, plain), "windows-1251");
    platform::SetAnsiCodePage(0);
}

TEST_F(MessageBuilderTest, AttachmentsKeepNamesBytesAndTheirOwnHeaderFields) {
    ST_ATTACHMENT_ARRAYS attachments;
    attachments.Add("image/png", "picture.png", File("a.bin", std::string("\x89PNG\r\n\x1A\n\0\x01", 10)), "pic@1");
    // A file that cannot be read adds no part; the fields of the next one still go to it.
    attachments.Add("text/plain", "gone.txt", m_folder + "missing.bin", "gone@1");
    // The name has non-ASCII letters, a blank and a semicolon, which the writer must quote or
    // encode and GMime must read back whole.
    attachments.Add("application/pdf", "r\xC3\xA9sum\xC3\xA9 final; v2.pdf", File("b.bin", "%PDF-1.4"), "");
    // Values from a damaged store try to start header fields of their own.
    attachments.Add("text/plain\r\nX-Injected: 1", "evil\r\nX-Injected: 2.txt", File("c.bin", "data"),
                    "id\r\nX-Injected: 3");
    ST_MAIL_BUILD_INPUT input = Input(File("body.html", "<p>x</p>"));
    const ST_PARSED_MAIL mail = ParseMail(CQuillMimeHandler().BuildMailMimeFile(input, attachments));
    ASSERT_TRUE(mail.ok);
    // Three parts: the missing file adds none and the others keep their order.
    ASSERT_EQ(mail.attachments.size(), 3u);
    EXPECT_EQ(mail.attachments[0].name, "picture.png");
    EXPECT_EQ(mail.attachments[0].contentType, "image/png");
    EXPECT_EQ(mail.attachments[0].contentId, "pic@1");
    EXPECT_EQ(mail.attachments[0].bytes, std::string("\x89PNG\r\n\x1A\n\0\x01", 10));
    EXPECT_EQ(mail.attachments[1].name, "r\xC3\xA9sum\xC3\xA9 final; v2.pdf");
    EXPECT_EQ(mail.attachments[1].contentType, "application/pdf");
    EXPECT_EQ(mail.attachments[1].contentId, "r\xC3\xA9sum\xC3\xA9 final; v2.pdf") << "the name stands in for the id";
    EXPECT_EQ(mail.attachments[1].bytes, "%PDF-1.4");
    EXPECT_EQ(mail.attachments[2].bytes, "data");
    // No line of the file may start with the injected field name, so the CR LF inside the values
    // never opened a header field.
    EXPECT_EQ(mail.raw.find("\nX-Injected"), std::string::npos);
}

TEST_F(MessageBuilderTest, UnreadableBodyStillGivesAMessage) {
    // The body file does not exist; the builder still writes a message carrying the input subject.
    const ST_PARSED_MAIL mail = ParseMail(CQuillMimeHandler().BuildMailMimeFile(Input(m_folder + "none.html"), {}));
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.subject, "The subject");
}

TEST(PortableFileName, RefusesWhatWouldNotBeAFileNameOfItsOwn) {
    // Names close to reserved ones pass: CONSOLE, COM0 and LPT10 are no device names, and ".."
    // inside a name is allowed.
    for (const char* good : {"report.pdf", "a b.txt", "CONSOLE.txt", "com0", "LPT10", "\xE6\x97\xA5.doc", "x..y"})
        EXPECT_TRUE(IsPortableFileName(good)) << good;
    // Refused: empty, "." and "..", path separators of either kind, the characters : ? * < > | ",
    // a trailing dot or blank, control characters such as tab, and device names in any case with
    // or without an extension, as "con.txt" and "AUX.tar.gz" show.
    for (const char* bad : {"", ".", "..", "a:b", "a?b", "a*b", "a<b", "a>b", "a|b", "a\"b", "dir/x", "..\\x",
                            "x\\y", "trailing.", "trailing ", "tab\tname", "CON", "con.txt", "Nul", "COM1",
                            "lpt9.log", "AUX.tar.gz"})
        EXPECT_FALSE(IsPortableFileName(bad)) << bad;
    // 256 characters is past the length allowed.
    EXPECT_FALSE(IsPortableFileName(std::string(256, 'a')));
}

} // namespace

// ---- rendering the items of the sample stores ---------------------------------------------

namespace {

// Records each call's name and argument in order, so tests compare the whole sequence;
// SetAttachmentList records an empty argument and keeps the names apart.
class CRecordingPreview : public IPreviewView {
public:
    void ShowPage(const std::string& path) override { Record("ShowPage", path); }
    void ShowPreviewDocument(const std::string& rtfPath) override { Record("ShowPreviewDocument", rtfPath); }
    void ShowPreviewText(const std::string& text) override { Record("ShowPreviewText", text); }
    void SetAttachmentList(const std::vector<std::string>& names) override {
        Record("SetAttachmentList", "");
        attachmentNames = names;
    }
    void SetToText(const std::string& text) override { Record("SetToText", text); }
    void SetChildText(const std::string& text) override { Record("SetChildText", text); }

    // Assigning a fresh object empties the calls, arguments and names in one step.
    void Clear() { *this = CRecordingPreview(); }
    // The argument of the first call of that name; an empty string when there was none.
    std::string Argument(const std::string& call) const {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == call) return arguments[i];
        return {};
    }

    std::vector<std::string> calls, arguments;
    std::vector<std::string> attachmentNames;

private:
    void Record(const char* call, const std::string& argument) {
        calls.push_back(call);
        arguments.push_back(argument);
    }
};

// Only its presence matters here: with an item grid the rendering is the preview's.
class CAttachedItemGrid : public IItemGrid {
public:
    size_t GetRowCount() const override { return 0; }
    void AddRow(const ST_GRID_ROW&, bool) override {}
    void RemoveAll() override {}
    void Invalidate() override {}
};

// Counts the calls and keeps the last date and redraw flag, so a test can tell whether the planner
// moved once and to which date.
class CRecordingPlanner : public IPlannerView {
public:
    void GoToDate(const platform::LocalDateTime& when, bool redraw) override {
        ++calls;
        date = when;
        redrawn = redraw;
    }
    int calls = 0;
    platform::LocalDateTime date;
    bool redrawn = false;
};

// Walks every node of the store and keeps the normal messages with the block ids rendering needs.
std::vector<ST_ITEM_LOCATOR> MessageNodes(COrbitexPstParser& reader) {
    std::vector<ST_ITEM_LOCATOR> items;
    reader.ForEachNbtEntry([&](uint64_t nid, uint64_t bidData, uint64_t bidSub, uint64_t) {
        if (NidType(nid) == NID_TYPE_NORMAL_MESSAGE) items.push_back(ST_ITEM_LOCATOR{nid, bidData, bidSub});
    });
    return items;
}

// Every file of a folder (not its sub-folders) by name.
std::vector<std::string> FolderFiles(const std::string& folder) {
    std::vector<std::string> names;
    // Directories inside are listed by name as well; sorting makes the order independent of the
    // file system.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FileContents(const std::string& folder) {
    // Regular files only, in directory order; used as a bag of contents to look bytes up in.
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) contents.push_back(ReadFile(entry.path().string()));
    return contents;
}

// Upper-cases the class and takes the first table entry found anywhere in it, so order matters:
// "IPM.Schedule.Meeting.Request" contains "IPM.SCHEDULE" and gives 8, "IPM.DistList" reaches
// "IPM.DIST" and gives 11, and a class matching nothing gives 0 like mail.
int ExpectedKind(std::string messageClass) {
    std::transform(messageClass.begin(), messageClass.end(), messageClass.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    const std::pair<const char*, int> table[] = {{"IPM.CONTACT", 9}, {"IPM.TASK", 7}, {"IPM.NOTE", 0},
                                                 {"IPM.POST", 0}, {"IPM.APPO", 8}, {"IPM.SCHEDULE", 8},
                                                 {"MEETING", 8}, {"IPM.ACTIVITY", 6}, {"IPM.STICK", 10},
                                                 {"IPM.DIST", 11}};
    for (const auto& [text, kind] : table)
        if (messageClass.find(text) != std::string::npos) return kind;
    return 0;
}

const char* ExpectedKindText(int kind) {
    // The texts the reader's summary must carry; 9 and 11 share CONTACT, and 0, 10 and anything
    // else fall to EMAIL.
    switch (kind) {
    case 6: return "JOURNAL";
    case 7: return "TASK";
    case 8: return "CALENDER";
    case 9: case 11: return "CONTACT";
    default: return "EMAIL";
    }
}

bool HasValue(const ST_PROPERTY_LIST& props, uint16_t id) {
    // A value counts only when it has bytes in memory or lives in a spill file; a zero-byte value
    // is treated as absent.
    const ST_PROPERTY_NODE* node = props.FindNode(id);
    return node != nullptr && (node->byteCount != 0 || node->IsSpilled());
}

// The plain text body is the largest of three candidates, the later one on a tie.
bool LargestTextBodyIsUnicode(const ST_PROPERTY_LIST& props) {
    // Derives the expected preview call: non-text types and empty values are passed over, and
    // since only a smaller size is skipped, an equal one takes over. With 0x0002 as 10 bytes of
    // 8-bit text and 0x1000 as 10 bytes of Unicode the result is true; with no text candidate it
    // is false.
    uint64_t largest = 0;
    bool unicode = false;
    for (uint16_t id : {0x6619, 0x0002, 0x1000}) {
        const ST_PROPERTY_NODE* node = props.FindNode(id);
        if (node == nullptr || (node->type != PT_UNICODE && node->type != PT_STRING8)) continue;
        // A spilled value's size is that of its file, not the in-memory byte count.
        const uint64_t size = node->IsSpilled() ? node->SpilledSize() : node->byteCount;
        if (size == 0 || size < largest) continue;
        largest = size;
        unicode = node->type == PT_UNICODE;
    }
    return unicode;
}

// A reader on one sample store with a recording preview, planner and item grid attached.
class CRenderFixture {
public:
    // Each fixture gets a numbered folder of its own. work is declared before reader, so it is set
    // when passed to the reader; the reader is declared after the three views, so it is destroyed
    // before the views whose addresses it was given.
    explicit CRenderFixture(const std::string& storePath)
        : work(testsupport::ScratchDir() + "/render-" + std::to_string(++s_count) + "/"), reader(work) {
        opened = reader.OpenSourceFile(storePath);
        // When the store cannot be opened nothing is attached, and opened stays false for the test
        // to check.
        if (!opened) return;
        reader.LoadNamedPropMap();
        reader.SetPreviewView(&preview);
        reader.SetPlannerView(&planner);
        reader.SetItemGrid(&grid);
    }
    // Renders one item; the path of its MIME file.
    std::string Render(const ST_ITEM_LOCATOR& item, int kind = 0) {
        // Both recorders are reset so they show the calls of this item only.
        preview.Clear();
        planner = CRecordingPlanner();
        std::string path;
        // The reader fills path with the MIME file it wrote; kind is passed through unchanged.
        reader.RenderItem(path, kind, &item);
        return path;
    }
    // Loads the item's properties apart from the rendering, so checks compare against the stored
    // values.
    void LoadProperties(const ST_ITEM_LOCATOR& item, ST_PROPERTY_LIST& props) {
        ST_SUBNODE_LIST subnodes;
        reader.ReadSubnodeList(item.bidSub, subnodes);
        reader.LoadNodeProperties(item.bidData, props, subnodes, nullptr);
    }

    static inline int s_count = 0;
    std::string work;
    CRecordingPreview preview;
    CRecordingPlanner planner;
    CAttachedItemGrid grid;
    COrbitexPstParser reader;
    bool opened = false;
};

const char* const kSampleStores[] = {
    "enron.pst", "pstextractortest@outlook.com.ost", "hughbe_hughbe_Outlook.pst", "dist-list.pst",
    "asposenet_PersonalStorageFile1_72contacts.pst", "pst2john_97_outlook_pass12345.pst", "pstsdk_test_ansi.pst",
    "rubymsg_nonUnicodeCP932.pst", "pst2john_2003_high-encryption_quickquick.pst",
    "pst2john_2003_no-encryption_quickquick.pst", "rubymsg_msgInMsgInMsg.pst", "tika_testPST_variousBodyTypes.pst",
};

// What the preview must show of one item, checked against the item's own properties and
// against the MIME file as GMime reads it.
void CheckRenderedItem(CRenderFixture& f, const ST_ITEM_LOCATOR& item, const std::string& path) {
    ST_PROPERTY_LIST props;
    f.LoadProperties(item, props);
    ASSERT_TRUE(platform::FileExists(path)) << path;
    EXPECT_EQ(fs::path(path).extension(), ".mht");
    const ST_PARSED_MAIL mail = ParseMail(path);
    ASSERT_TRUE(mail.ok);

    // The preview operations, in order, with the body the item calls for.
    const int kind = ExpectedKind(props.GetString(0x001A));
    // The kinds whose kind text is not EMAIL get labelled text through SetChildText; 10 shares
    // EMAIL and is not among them.
    const bool labelled = kind == 6 || kind == 7 || kind == 8 || kind == 9 || kind == 11;
    std::vector<std::string> expectedCalls{"", "SetAttachmentList", "SetToText"};
    // The body call follows the body order: HTML shows the page; else RTF shows the document; else
    // a Unicode largest text shows the text; an 8-bit largest text or no body falls back to the
    // page.
    if (HasValue(props, 0x1013)) expectedCalls[0] = "ShowPage";
    else if (HasValue(props, 0x1009)) expectedCalls[0] = "ShowPreviewDocument";
    else if (LargestTextBodyIsUnicode(props)) expectedCalls[0] = "ShowPreviewText";
    else expectedCalls[0] = "ShowPage";
    if (labelled) expectedCalls.push_back("SetChildText");
    EXPECT_EQ(f.preview.calls, expectedCalls);
    if (expectedCalls[0] == "ShowPage") {
        // The page shown is the MIME file itself.
        EXPECT_EQ(f.preview.Argument("ShowPage"), path);
    } else if (expectedCalls[0] == "ShowPreviewDocument") {
        // The document shown is the decoded RTF file.
        EXPECT_EQ(fs::path(f.preview.Argument("ShowPreviewDocument")).extension(), ".Rtf");
    }
    if (labelled) {
        EXPECT_FALSE(f.preview.Argument("SetChildText").empty());
    }
    // The summary is read after rendering and must name the same kind.
    EXPECT_EQ(f.reader.GetSummary().kindText, ExpectedKindText(kind));
    // The planner moves exactly once for calendar items and never for others.
    EXPECT_EQ(f.planner.calls, kind == 8 ? 1 : 0);

    // Header fields.
    const std::string subject = props.GetString(0x0037, true);
    // Without a header block, subject and sender come from the properties and can be checked
    // exactly; with one, only a non-empty subject is required, since the block may supply its own.
    if (!HasValue(props, 0x007D)) {
        // Compared without leading and trailing blanks.
        EXPECT_EQ(mail.subject, Trimmed(subject));
        const std::string senderName = props.GetString(0x0C1A);
        if (!senderName.empty()) {
            EXPECT_NE(mail.from.find(senderName), std::string::npos) << mail.from << " / " << senderName;
        }
    } else if (!subject.empty()) {
        EXPECT_FALSE(mail.subject.empty());
    }
    const uint64_t delivered = props.GetInt64(0x0E06);
    platform::LocalDateTime local;
    // Only a delivery time that converts to a local date after 1900 is expected in the Date field,
    // as the same Unix seconds.
    if (props.FindNode(0x0E06) && platform::FileTimeToLocal(delivered, local) && local.year > 1900) {
        EXPECT_EQ(mail.date, platform::FileTimeToUnix(delivered));
    }

    // Every attachment the preview lists is in the MIME file under that name, and the bytes
    // of every attachment part are those of a file the rendering wrote.
    std::vector<std::string> partNames;
    for (const ST_PARSED_ATTACHMENT& a : mail.attachments) partNames.push_back(a.name);
    // The names listed in the preview are the MIME parts' names in the same order, embedded
    // messages included.
    EXPECT_EQ(f.preview.attachmentNames, partNames);
    const std::vector<std::string> files = FileContents(f.work);
    for (const ST_PARSED_ATTACHMENT& a : mail.attachments) {
        // Message parts carry no bytes here, since CollectPart does not read them.
        if (a.isMessage) continue;
        EXPECT_NE(std::find(files.begin(), files.end(), a.bytes), files.end()) << a.name;
    }
}

} // namespace

TEST(RenderItem, EveryItemOfEverySampleStore) {
    OV_REQUIRE_CORPUS();
    for (const char* store : kSampleStores) {
        SCOPED_TRACE(store);
        CRenderFixture f(testsupport::CorpusFile(store));
        ASSERT_TRUE(f.opened);
        for (const ST_ITEM_LOCATOR& item : MessageNodes(f.reader)) {
            SCOPED_TRACE("node " + std::to_string(item.nid));
            // A stray file before every render: the reader must clear the work folder before
            // writing the next item.
            WriteFile(f.work + "left-over.txt", "from an earlier preview");
            const std::string path = f.Render(item);
            EXPECT_FALSE(platform::FileExists(f.work + "left-over.txt")) << "the work folder is emptied first";
            CheckRenderedItem(f, item, path);
        }
    }
}

TEST(RenderItem, KindComesFromTheMessageClassAndAttachmentsAreAllThere) {
    OV_REQUIRE_CORPUS();
    CRenderFixture f(testsupport::CorpusFile("enron.pst"));
    ASSERT_TRUE(f.opened);
    size_t attachments = 0;
    for (const ST_ITEM_LOCATOR& item : MessageNodes(f.reader)) {
        f.Render(item, 1);   // the shell passes 1 for a read mail
        // Every item of this store is mail, whatever kind the caller passes.
        EXPECT_EQ(f.reader.GetSummary().kindText, "EMAIL");
        attachments += f.preview.attachmentNames.size();
    }
    // The total number of attachment names listed over all items of this store.
    EXPECT_EQ(attachments, 70u);
}

TEST(RenderItem, NestedMessagesBecomeEmlAttachmentsInsideOut) {
    OV_REQUIRE_CORPUS();
    CRenderFixture f(testsupport::CorpusFile("rubymsg_msgInMsgInMsg.pst"));
    ASSERT_TRUE(f.opened);
    const std::vector<ST_ITEM_LOCATOR> items = MessageNodes(f.reader);
    ASSERT_EQ(items.size(), 1u);
    // Each pass parses one level, writes its one ".eml" attachment to a new file and parses that
    // next; the loop ends at a message without one.
    std::string path = f.Render(items[0]);
    // Outer message -> one ".eml" attachment -> one ".eml" attachment -> a message without one.
    int depth = 0;
    for (;;) {
        const ST_PARSED_MAIL mail = ParseMail(path);
        ASSERT_TRUE(mail.ok) << "depth " << depth;
        std::vector<const ST_PARSED_ATTACHMENT*> messages;
        for (const ST_PARSED_ATTACHMENT& a : mail.attachments)
            if (a.name.size() > 4 && a.name.substr(a.name.size() - 4) == ".eml") messages.push_back(&a);
        if (messages.empty()) break;
        ASSERT_EQ(messages.size(), 1u);
        ASSERT_FALSE(messages[0]->isMessage) << "attached as the rendered file";
        path = testsupport::ScratchDir() + "/nested-" + std::to_string(++depth) + ".mht";
        WriteFile(path, messages[0]->bytes);
    }
    // Two nested levels below the outer message: three messages in all.
    EXPECT_EQ(depth, 2);
}

TEST(RenderItem, JapaneseAnsiStoreInItsCodePage) {
    OV_REQUIRE_CORPUS();
    // The code page is set before the store is opened so its 8-bit strings convert from 932; the
    // inner scope ends the fixture before the setting is cleared.
    platform::SetAnsiCodePage(932);
    {
        CRenderFixture f(testsupport::CorpusFile("rubymsg_nonUnicodeCP932.pst"));
        ASSERT_TRUE(f.opened);
        const std::vector<ST_ITEM_LOCATOR> items = MessageNodes(f.reader);
        ASSERT_EQ(items.size(), 1u);
        const ST_PARSED_MAIL mail = ParseMail(f.Render(items[0]));
        ASSERT_TRUE(mail.ok);
        ST_PROPERTY_LIST props;
        f.LoadProperties(items[0], props);
        const std::string subject = props.GetString(0x0037, true);
        EXPECT_EQ(subject.find("\xEF\xBF\xBD"), std::string::npos) << "subject converts from code page 932";
        EXPECT_EQ(mail.subject, Trimmed(subject));
        // UTF-8 lead bytes from 0xE3 up begin three-byte characters from U+3000, where Japanese
        // kana and kanji lie, so at least one such byte shows Japanese text came through.
        EXPECT_TRUE(std::any_of(subject.begin(), subject.end(), [](char c) { return (unsigned char)c >= 0xE3; }))
            << "Japanese text: " << subject;
    }
    platform::SetAnsiCodePage(0);
}

TEST(RenderItem, WorkFolderHoldsOneItemAndIsEmptiedWithTheReader) {
    OV_REQUIRE_CORPUS();
    std::string work;
    {
        CRenderFixture f(testsupport::CorpusFile("tika_testPST_variousBodyTypes.pst"));
        ASSERT_TRUE(f.opened);
        work = f.work;
        const std::vector<ST_ITEM_LOCATOR> items = MessageNodes(f.reader);
        ASSERT_GE(items.size(), 2u);
        const std::string first = f.Render(items[0]);
        // The names present after the first render.
        const std::vector<std::string> firstFiles = FolderFiles(work);
        f.Render(items[1]);
        // Rendering the second item removes the first one's MIME file, and no file name of the
        // first render is left over or used again.
        EXPECT_FALSE(platform::FileExists(first));
        for (const std::string& name : FolderFiles(work))
            EXPECT_EQ(std::find(firstFiles.begin(), firstFiles.end(), name), firstFiles.end()) << name;
    }
    // After the reader is gone the folder itself stays, but empty.
    EXPECT_TRUE(fs::is_directory(work));
    EXPECT_TRUE(FolderFiles(work).empty());
}

TEST_F(MessageBuilderTest, PartsTheHtmlBodyLinksToStandBesideItAndTheItemsOrderStays) {
    ST_ATTACHMENT_ARRAYS attachments;
    attachments.Add("text/plain", "notes.txt", File("n.bin", "notes"), "");
    attachments.Add("image/png", "logo.png", File("l.bin", "PNGDATA"), "logo@example");
    attachments.Add("text/plain", "tail.txt", File("t.bin", "tail"), "");
    ST_MAIL_BUILD_INPUT input = Input(File("body.html", "<img src=\"cid:logo@example\">"));
    input.bodyCharset = "utf-8";
    const std::string path = CQuillMimeHandler().BuildMailMimeFile(input, attachments);
    GMimeMessage* message = ParseMessageFile(path);
    ASSERT_NE(message, nullptr);
    // multipart/mixed [ multipart/related [ text/html, notes.txt, logo.png ], tail.txt ]
    GMimeObject* top = g_mime_message_get_mime_part(message);
    ASSERT_TRUE(GMIME_IS_MULTIPART(top));
    // The first part of the mixed container is the related one holding the HTML body.
    GMimeObject* related = g_mime_multipart_get_part(GMIME_MULTIPART(top), 0);
    ASSERT_TRUE(GMIME_IS_MULTIPART(related));
    EXPECT_TRUE(g_mime_content_type_is_type(g_mime_object_get_content_type(related), "multipart", "related"));
    // notes.txt is not linked yet stands inside the related part ahead of logo.png, and tail.txt
    // follows in the mixed part, so reading the two containers in order keeps the item's order.
    ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(related)), 3);
    // logo.png is the third part of the related one, with the Content-ID the body links to.
    EXPECT_STREQ(g_mime_object_get_content_id(g_mime_multipart_get_part(GMIME_MULTIPART(related), 2)), "logo@example");
    ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(top)), 2);
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(g_mime_multipart_get_part(GMIME_MULTIPART(top), 1))),
                 "tail.txt");
    g_object_unref(message);
    // All are still listed as the item's attachments, in the item's order.
    std::vector<std::string> names;
    // The names are read back from the built file.
    GetEmlAttachmentNames(path, names);
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "logo.png", "tail.txt"}));
}

TEST_F(MessageBuilderTest, AttachmentsKeepTheItemsOrderWhateverTheBodyLinksTo) {
    // Whichever attachments the body links to, or none, the names read back stay in the item's
    // order.
    const struct {
        const char* html;
        std::vector<std::string> names;
    } cases[] = {
        {"<p>no links</p>", {"a.txt", "b.png", "c.png"}},
        {"<img src=\"cid:b\"><img src=\"cid:c\">", {"a.txt", "b.png", "c.png"}},
        {"<img src=\"cid:c\">", {"a.txt", "b.png", "c.png"}},
        {"<img src=\"cid:b\">", {"a.txt", "b.png", "c.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        ST_ATTACHMENT_ARRAYS attachments;
        attachments.Add("text/plain", "a.txt", File("a.bin", "a"), "");
        attachments.Add("image/png", "b.png", File("b.bin", "B"), "b");
        attachments.Add("image/png", "c.png", File("c.bin", "C"), "c");
        ST_MAIL_BUILD_INPUT input = Input(File("body.html", c.html));
        input.bodyCharset = "utf-8";
        std::vector<std::string> names;
        GetEmlAttachmentNames(CQuillMimeHandler().BuildMailMimeFile(input, attachments), names);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(MessageBuilderTest, AttachmentNamesKnownWhileBuildingAreTheNamesAReaderFinds) {
    // Names that the writer must encode, quote, fold or continue; linked parts stand beside the
    // HTML body but are attachments to a reader all the same.
    const std::vector<std::string> names = {
        "plain.txt", "R\xC3\xA9sum\xC3\xA9 (final).docx", "a \"quoted\" name; with=signs.pdf",
        "back\\slash.txt", std::string(150, 'n') + ".bin", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.xls",
        "=?utf-8?q?encoded?=.txt", "trailing blanks   .txt", "linked.png", "Forwarded.eml"};
    ST_ATTACHMENT_ARRAYS attachments;
    for (size_t i = 0; i < names.size(); ++i) {
        // linked.png is the part the body links to through cid:img1; Forwarded.eml goes in as
        // message/rfc822 with a minimal message as its data; the rest have no content type.
        const bool linked = names[i] == "linked.png";
        const bool message = names[i] == "Forwarded.eml";
        attachments.Add(linked ? "image/png" : message ? "message/rfc822" : "",  names[i],
                        File("part" + std::to_string(i) + ".bin",
                             message ? "Subject: inner\r\n\r\nbody\r\n" : "bytes " + std::to_string(i)),
                        linked ? "img1" : "");
    }
    ST_MAIL_BUILD_INPUT input = Input(File("body.html", "<img src=\"cid:img1\">"));
    input.bodyCharset = "utf-8";
    std::vector<std::string> known;
    // known is filled with the names while the file is built.
    const std::string path = CQuillMimeHandler().BuildMailMimeFile(input, attachments, &known);
    ASSERT_EQ(fs::path(path).extension(), ".mht");
    std::vector<std::string> read;
    GetEmlAttachmentNames(path, read);
    // The names known during the build must match what a reader of the file finds, one for each
    // attachment.
    EXPECT_EQ(known, read);
    EXPECT_EQ(known.size(), names.size());

    // No file written, no names.
    input.workFolder = (fs::path(m_folder) / "missing" / "").string();
    CQuillMimeHandler().BuildMailMimeFile(input, attachments, &known);
    EXPECT_TRUE(known.empty());
}

// ---- small stores written by the test builder ---------------------------------------------

namespace {

using pstbuild::ST_PROP;
using pstbuild::ST_SUBNODE;

constexpr uint32_t kFolderNid = 0x8022;
constexpr uint32_t kMessageNid = 0x200024;
// The MAPI object type; attachment data of this type refers to a subnode instead of holding the
// bytes.
constexpr uint16_t PT_OBJECT_TYPE = 0x000D;

// A Unicode store with one message; damage may change the bytes before they are written.
std::string BuildStore(const std::string& name, std::vector<ST_PROP> props, std::vector<ST_SUBNODE> subnodes,
                       const std::function<void(std::vector<uint8_t>&, const pstbuild::ST_LAYOUT&)>& damage = {},
                       const std::vector<pstbuild::ST_NAMEID_ENTRY>& names = {}) {
    // A Unicode store built with ECrypt::Permute, so every test here reads its data through that
    // setting.
    pstbuild::CPstBuilder builder({pstbuild::EVariant::Unicode, pstbuild::ECrypt::Permute});
    builder.AddMessageStore("Store");
    builder.AddRootFolder();
    // The name-to-id map is added only when names are given.
    if (!names.empty()) builder.AddNameToIdMap(names);
    builder.AddFolder(kFolderNid, pstbuild::NID_ROOT_FOLDER, "Inbox", "IPF.Note", 1);
    builder.AddMessage(kMessageNid, kFolderNid, std::move(props), std::move(subnodes));
    std::vector<uint8_t> bytes = builder.Build();
    // damage sees the finished bytes and the builder's layout and changes them before they reach
    // the file.
    if (damage) damage(bytes, builder.Layout());
    const std::string path = testsupport::ScratchDir() + "/" + name + ".pst";
    pstbuild::WriteBytes(path, bytes);
    return path;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// An attachment subnode (node type 5) holding data inline, a display name and a MIME tag.
ST_SUBNODE Attachment(uint32_t index, const std::string& name, ST_PROP data, std::vector<ST_SUBNODE> own = {}) {
    std::vector<ST_PROP> props{std::move(data), pstbuild::UnicodeProp(0x370E, "application/octet-stream")};
    if (!name.empty()) props.push_back(pstbuild::UnicodeProp(0x3001, name));
    return ST_SUBNODE{(index << 5) | 0x05, pstbuild::PcData(std::move(props), std::move(own))};
}

// An attachment whose data is a message of its own (an object reference to a subnode).
ST_SUBNODE MessageAttachment(uint32_t index, const std::string& name, std::vector<ST_PROP> messageProps,
                             std::vector<ST_SUBNODE> messageSubnodes = {}) {
    // Index 1 gives 0x3F.
    const uint32_t dataNid = (index << 5) | 0x1F;
    // The reference is the data node id in four little-endian bytes followed by four fixed bytes;
    // for index 1 it starts 3F 00 00 00.
    std::vector<uint8_t> reference{uint8_t(dataNid), uint8_t(dataNid >> 8), uint8_t(dataNid >> 16),
                                   uint8_t(dataNid >> 24), 0, 1, 0, 0};
    ST_PROP data{0x3701, PT_OBJECT_TYPE, reference};
    return Attachment(index, name, data,
                      {ST_SUBNODE{dataNid, pstbuild::PcData(std::move(messageProps), std::move(messageSubnodes))}});
}

std::vector<ST_PROP> MailProps(const std::string& subject) {
    // An IPM.Note with subject, sender name and address, and a Unicode text body "<subject> body".
    return {pstbuild::UnicodeProp(0x001A, "IPM.Note"), pstbuild::UnicodeProp(0x0037, subject),
            pstbuild::UnicodeProp(0x0C1A, "Sender"), pstbuild::UnicodeProp(0x0C1F, "sender@example.com"),
            pstbuild::UnicodeProp(0x1000, subject + " body")};
}

class BuiltStoreRender : public ::testing::Test {
protected:
    // Renders the store's one message; its MIME file as GMime reads it.
    ST_PARSED_MAIL Render(const std::string& storePath) {
        // Every call makes a new fixture with a new work folder and drops the previous one; the
        // fixture is kept so a test can look at its preview, work folder and reader afterwards.
        m_fixture = std::make_unique<CRenderFixture>(storePath);
        EXPECT_TRUE(m_fixture->opened);
        uint64_t bidData = 0, bidSub = 0;
        EXPECT_TRUE(m_fixture->reader.FindNode(kMessageNid, bidData, bidSub));
        m_path = m_fixture->Render(ST_ITEM_LOCATOR{kMessageNid, bidData, bidSub});
        return ParseMail(m_path);
    }
    std::unique_ptr<CRenderFixture> m_fixture;
    std::string m_path;
};

} // namespace

TEST_F(BuiltStoreRender, AttachmentDataOfFourOrEightBytesIsDataNotASubnodeId) {
    // Values whose sizes are those of node ids must still come through as the bytes stored.
    const std::vector<uint8_t> four{0x25, 0x80, 0, 0}, eight{0x45, 0x80, 0, 0, 1, 0, 0, 0};
    const std::string store = BuildStore("inline-data", MailProps("Inline"),
                                         {Attachment(1, "four.bin", pstbuild::BinaryProp(0x3701, four)),
                                          Attachment(2, "eight.bin", pstbuild::BinaryProp(0x3701, eight)),
                                          Attachment(3, "big.bin", pstbuild::InSubnode(pstbuild::BinaryProp(
                                                                         0x3701, Bytes("kept in a subnode"))))});
    const ST_PARSED_MAIL mail = Render(store);
    ASSERT_TRUE(mail.ok);
    ASSERT_EQ(mail.attachments.size(), 3u);
    EXPECT_EQ(mail.attachments[0].bytes, std::string(four.begin(), four.end()));
    EXPECT_EQ(mail.attachments[1].bytes, std::string(eight.begin(), eight.end()));
    EXPECT_EQ(mail.attachments[2].bytes, "kept in a subnode");
    // The file written for an attachment with a portable name carries that name in the work
    // folder.
    EXPECT_EQ(ReadFile(m_fixture->work + "four.bin"), std::string(four.begin(), four.end()));
}

TEST_F(BuiltStoreRender, AttachmentFilesStayInsideTheWorkFolderUnderSafeNames) {
    // A duplicate, path traversal, reserved device names, a backslash, a trailing dot and a
    // non-ASCII name.
    const char* const names[] = {"report.txt", "report.txt", "a:b?.txt", "../escape.txt", "..", "CON",
                                 "dir\\x.txt", "trailing.", "\xE6\x97\xA5\xE6\x9C\xAC.txt"};
    std::vector<ST_SUBNODE> attachments;
    uint32_t index = 1;
    for (const char* name : names) {
        attachments.push_back(Attachment(index, name, pstbuild::BinaryProp(0x3701, Bytes("data " + std::to_string(index)))));
        ++index;
    }
    // Index 10 has no name and must be dropped, so nine parts are expected.
    attachments.push_back(Attachment(index, "", pstbuild::BinaryProp(0x3701, Bytes("no name"))));
    const ST_PARSED_MAIL mail = Render(BuildStore("names", MailProps("Names"), attachments));
    ASSERT_TRUE(mail.ok);

    // Every attachment with a name is in the message under that name, with its own bytes.
    ASSERT_EQ(mail.attachments.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(mail.attachments[i].name, names[i]);
        EXPECT_EQ(mail.attachments[i].bytes, "data " + std::to_string(i + 1));
    }
    // The work folder holds the safe names as they are and GUID names for the rest; nothing
    // was written beside it.
    const std::vector<std::string> files = FolderFiles(m_fixture->work);
    auto has = [&files](const std::string& name) { return std::find(files.begin(), files.end(), name) != files.end(); };
    EXPECT_TRUE(has("report.txt"));
    EXPECT_TRUE(has("\xE6\x97\xA5\xE6\x9C\xAC.txt"));
    for (const std::string& file : files) {
        // No file name in the work folder carries a colon or is the device name CON.
        EXPECT_EQ(file.find(':'), std::string::npos) << file;
        EXPECT_NE(file, "CON");
    }
    // For a work folder "<scratch>/render-N/" the first parent_path drops the trailing slash and
    // the second gives the scratch folder, so this checks that "../escape.txt" was not written
    // just above the work folder.
    EXPECT_FALSE(fs::exists(fs::path(m_fixture->work).parent_path().parent_path() / "escape.txt"));
    // Only one file name contains "report": the second report.txt was written under another name.
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.find("report") != std::string::npos; }),
              1);
}

TEST_F(BuiltStoreRender, EmbeddedMessageIsRenderedAndAttachedAsEml) {
    std::vector<ST_PROP> inner = MailProps("Inner");
    // The inner message has an uncompressed RTF body and no HTML.
    inner.push_back(pstbuild::BinaryProp(0x1009, pstbuild::UncompressedRtfValue("{\\rtf1 inner rtf}")));
    const ST_PARSED_MAIL mail =
        Render(BuildStore("embedded", MailProps("Outer"), {MessageAttachment(1, "Forwarded", inner)}));
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.subject, "Outer");
    ASSERT_EQ(mail.attachments.size(), 1u);
    // An embedded message is named after its display name with ".eml" appended.
    EXPECT_EQ(mail.attachments[0].name, "Forwarded.eml");
    EXPECT_EQ(m_fixture->preview.attachmentNames, std::vector<std::string>{"Forwarded.eml"});
    const std::string innerPath = testsupport::ScratchDir() + "/embedded-inner.mht";
    // The attachment's bytes are a message file of their own, parsed the same way.
    WriteFile(innerPath, mail.attachments[0].bytes);
    const ST_PARSED_MAIL innerMail = ParseMail(innerPath);
    ASSERT_TRUE(innerMail.ok);
    EXPECT_EQ(innerMail.subject, "Inner");
    // Like the item, an embedded message without HTML takes its RTF body, as HTML with its text beside it.
    EXPECT_NE(innerMail.html.find("<p>inner rtf</p>"), std::string::npos) << innerMail.html;
    EXPECT_EQ(innerMail.plain, "inner rtf");
    // The outer item is what the preview describes.
    EXPECT_EQ(m_fixture->reader.GetSummary().subject, "Outer");
}

TEST_F(BuiltStoreRender, EmbeddedMessageThatLeadsBackToItsParentEnds) {
    // The embedded message's subnode list is made the outer message's own, so its attachment is
    // the embedded message again, without end.
    const uint32_t dataNid = (1u << 5) | 0x1F;
    const std::string store = BuildStore(
        "loop", MailProps("Loop"), {MessageAttachment(1, "Again", MailProps("Inner"), {})},
        [dataNid](std::vector<uint8_t>& bytes, const pstbuild::ST_LAYOUT& layout) {
            // The outer message's subnode list block id, which the damaged entry will point to.
            const uint64_t parentSub = layout.Node(kMessageNid)->bidSub;
            for (const pstbuild::ST_BLOCK_INFO& block : layout.blocks) {
                if (!block.internal) continue;
                uint8_t* b = bytes.data() + block.offset;
                if (b[0] != 0x02 || b[1] != 0) continue;   // SLBLOCK
                // The entry count is bytes 2 and 3, little-endian.
                const unsigned count = b[2] | b[3] << 8;
                for (unsigned i = 0; i < count; ++i) {
                    // Entries start 8 bytes in and take 24 bytes each: node id, data block id and
                    // subnode list block id, 8 bytes apiece.
                    uint8_t* entry = b + 8 + 24 * i;
                    // Matches on the low two bytes of the node id.
                    if (entry[0] != uint8_t(dataNid) || entry[1] != uint8_t(dataNid >> 8)) continue;
                    // Overwrites the subnode list block id with the parent's, so opening the
                    // embedded message leads back to the outer one.
                    for (int k = 0; k < 8; ++k) entry[16 + k] = uint8_t(parentSub >> (8 * k));
                }
            }
        });
    const ST_PARSED_MAIL mail = Render(store);
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.subject, "Loop");
    ASSERT_EQ(mail.attachments.size(), 1u) << "the looping message is attached as it is stored";
    // The name stays "Again", with no ".eml" added.
    EXPECT_EQ(mail.attachments[0].name, "Again");
}

// An item with more attachments than one preview takes, as a damaged or crafted store may hold:
// the page holds the first ones, counted with those of the messages embedded in them, the work
// folder one file each, and the window lists every attachment by name, in the item's order. An
// export of the same item takes them all.
TEST_F(BuiltStoreRender, APreviewTakesItsShareOfAttachmentsAndListsTheRestByName) {
    // Forty attachments more than one preview's share of parts.
    const uint32_t count = uint32_t(kPreviewAttachmentParts) + 40;
    const auto data = [](const std::string& text) { return pstbuild::BinaryProp(0x3701, Bytes(text)); };
    // The first is a message with two attachments of its own: three of the preview's share.
    std::vector<ST_SUBNODE> subnodes{MessageAttachment(
        1, "Forwarded", MailProps("Inner"), {Attachment(1, "inner1.txt", data("1")), Attachment(2, "inner2.txt", data("2"))})};
    std::vector<std::string> names{"Forwarded.eml"};
    // file2.txt onwards, each with its own name as data, so a part's bytes show which attachment
    // it is.
    for (uint32_t i = 2; i <= count; ++i) {
        names.push_back("file" + std::to_string(i) + ".txt");
        subnodes.push_back(Attachment(i, names.back(), data(names.back())));
    }
    // Past the share, a message is still told by its data; attachments without a name or
    // without data are dropped, as always.
    subnodes.push_back(MessageAttachment(count + 1, "Late", MailProps("Late")));
    names.push_back("Late.eml");
    subnodes.push_back(Attachment(count + 2, "", data("nameless")));
    // Its only property is 0x3704, so it has no data.
    subnodes.push_back(Attachment(count + 3, "nodata.txt", pstbuild::UnicodeProp(0x3704, "nodata.txt")));
    const std::string store = BuildStore("many-attachments", MailProps("Many"), std::move(subnodes));

    const ST_PARSED_MAIL mail = Render(store);
    ASSERT_TRUE(mail.ok);
    // The preview lists every named attachment with data, the late message included, in the item's
    // order.
    EXPECT_EQ(m_fixture->preview.attachmentNames, names);
    // Forwarded.eml is one part but three of the share, so the page holds two parts fewer than the
    // share. For a share of 10: Forwarded.eml takes 3 and file2.txt to file8.txt take 7, giving 8
    // parts ending at file8.txt.
    ASSERT_EQ(mail.attachments.size(), kPreviewAttachmentParts - 2);
    EXPECT_EQ(mail.attachments.back().name, "file" + std::to_string(kPreviewAttachmentParts - 2) + ".txt");
    EXPECT_EQ(mail.attachments.back().bytes, mail.attachments.back().name);
    // At most eight files beyond the share, so the attachments past it were not written.
    EXPECT_LE(FolderFiles(m_fixture->work).size(), kPreviewAttachmentParts + 8);
    m_fixture.reset();   // the store is open to one reader at a time

    const std::string dir = testsupport::ScratchDir() + "/many-attachments-export/";
    platform::RemoveTree(dir, false);
    // A reader of its own, with a work folder inside the export folder.
    COrbitexPstParser exporter(dir + "work/");
    ASSERT_TRUE(exporter.OpenSourceFile(store));
    recorders::ST_VIEWS views;
    // Scan fills the recording views from the store, giving the tree and root the export walks.
    views.Scan(exporter, store);
    // One item exported as an .eml file under its folder's name.
    EXPECT_EQ(ExportStore(exporter, views.tree, views.root, EExportTarget::Eml, dir + "out/").exported, 1);
    const ST_PARSED_MAIL exported = ParseMail(dir + "out/Inbox/1.eml");
    // The export holds every attachment, none held back by the preview's share.
    ASSERT_EQ(exported.attachments.size(), names.size());
    EXPECT_EQ(exported.attachments.back().name, "Late.eml");
}

// A damaged subnode list that names one attachment twice means the first entry both times, as
// a look-up by its node id finds it, wherever the entries stand.
TEST_F(BuiltStoreRender, AnAttachmentIdNamedTwiceMeansItsFirstEntry) {
    // Attachment index 3: 3 << 5 | 5 = 0x65.
    const uint32_t twice = (3u << 5) | 0x05;
    const std::string store = BuildStore(
        "attachment-id-twice", MailProps("Twice"),
        {Attachment(3, "first.txt", pstbuild::BinaryProp(0x3701, Bytes("first"))),
         Attachment(1, "other.txt", pstbuild::BinaryProp(0x3701, Bytes("other"))),
         Attachment(2, "second.txt", pstbuild::BinaryProp(0x3701, Bytes("second")))},
        [twice](std::vector<uint8_t>& bytes, const pstbuild::ST_LAYOUT& layout) {
            const pstbuild::ST_BLOCK_INFO* list = layout.Block(layout.Node(kMessageNid)->bidSub);
            ASSERT_NE(list, nullptr);
            uint8_t* entries = bytes.data() + list->offset + 8;   // sorted by node id: 1, 2, 3
            for (int k = 0; k < 4; ++k) entries[24 + k] = uint8_t(twice >> (8 * k));   // 1, 3, 3
        });
    const ST_PARSED_MAIL mail = Render(store);
    ASSERT_TRUE(mail.ok);
    // The look-up for 0x65 finds the first entry with that id, the one that held attachment 2's
    // data, so "second.txt" appears twice and "first.txt" not at all; "other.txt" keeps its place.
    EXPECT_EQ(m_fixture->preview.attachmentNames, (std::vector<std::string>{"other.txt", "second.txt", "second.txt"}));
}

TEST_F(BuiltStoreRender, BodyChoiceAndPreviewOperations) {
    struct Case {
        const char* name;
        std::vector<ST_PROP> bodies;
        const char* bodyCall;
        std::vector<std::string> files;   // the extensions of the work folder's files, sorted
    };
    // Only the body that a reader opens as a file is written: the HTML body and the
    // placeholder reach the message in memory.
    const std::vector<Case> cases = {
        {"html-rtf-text",
         {pstbuild::BinaryProp(0x1013, Bytes("<p>html</p>")), pstbuild::BinaryProp(0x1009, pstbuild::UncompressedRtfValue("{\\rtf1 x}")),
          pstbuild::UnicodeProp(0x1000, "text")},
         "ShowPage", {".mht"}},
        {"rtf-text", {pstbuild::BinaryProp(0x1009, pstbuild::UncompressedRtfValue("{\\rtf1 x}")), pstbuild::UnicodeProp(0x1000, "text")},
         "ShowPreviewDocument", {".Rtf", ".mht"}},
        {"unicode-text", {pstbuild::UnicodeProp(0x1000, "line one")}, "ShowPreviewText", {".mht", ".txt"}},
        {"ansi-text", {pstbuild::String8Prop(0x1000, "line one")}, "ShowPage", {".mht", ".txt"}},
        {"no-body", {}, "ShowPage", {".mht"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the class, the subject (the case name) and the case's bodies; no sender.
        std::vector<ST_PROP> props{pstbuild::UnicodeProp(0x001A, "IPM.Note"), pstbuild::UnicodeProp(0x0037, c.name)};
        props.insert(props.end(), c.bodies.begin(), c.bodies.end());
        const ST_PARSED_MAIL mail = Render(BuildStore(c.name, props, {}));
        ASSERT_TRUE(mail.ok);
        const std::vector<std::string> expected{c.bodyCall, "SetAttachmentList", "SetToText"};
        EXPECT_EQ(m_fixture->preview.calls, expected);
        EXPECT_EQ(mail.subject, c.name);
        if (std::string(c.bodyCall) == "ShowPreviewText") {
            // The text view receives the body in UTF-8 with CRLF line ends.
            EXPECT_EQ(m_fixture->preview.Argument("ShowPreviewText"), "line one\r\n");
        }
        if (std::string(c.name) == "no-body") {
            // Stored as UTF-16LE, written as UTF-8 text (whose last line a reader gets with its line end).
            EXPECT_EQ(mail.html.substr(0, 7), "\t\t\t\t   ") << "the placeholder body";
            EXPECT_EQ(mail.htmlCharset, "utf-8");
            // Nothing in the file names UTF-16.
            EXPECT_EQ(mail.raw.find("utf-16"), std::string::npos) << mail.raw;
        }
        // The rich text view shows the RTF; the message file holds it as HTML, never as raw RTF.
        if (std::string(c.name) == "rtf-text") {
            EXPECT_EQ(mail.html.find("\\rtf"), std::string::npos) << mail.html;
            EXPECT_NE(mail.html.find("<p>x</p>"), std::string::npos) << mail.html;
            EXPECT_EQ(mail.plain, "x");
        }
        std::vector<std::string> extensions;
        // extension() gives a path, stored here as its string.
        for (const std::string& file : FolderFiles(m_fixture->work)) extensions.push_back(fs::path(file).extension());
        std::sort(extensions.begin(), extensions.end());
        EXPECT_EQ(extensions, c.files);
    }
}

TEST_F(BuiltStoreRender, HtmlBodyInItsInternetCodePage) {
    std::vector<ST_PROP> props = MailProps("Quotes");
    props.push_back(pstbuild::BinaryProp(0x1013, Bytes("<p>\x93quoted\x94</p>")));
    // 0x3FDE holds the internet code page 1252, which names the HTML part's charset.
    props.push_back(pstbuild::Int32Prop(0x3FDE, 1252));
    const ST_PARSED_MAIL mail = Render(BuildStore("cpid", props, {}));
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.htmlCharset, "windows-1252");
    // The windows-1252 quotes reach GMime's UTF-8 as U+201C and U+201D.
    EXPECT_NE(mail.html.find("\xE2\x80\x9Cquoted\xE2\x80\x9D"), std::string::npos) << mail.html;
}

TEST_F(BuiltStoreRender, RecipientTableGivesTheToLineWhenItSaysMore) {
    // A raw recipient table in subnode 0x692: three rows, each a display name and an address type
    // with its address, the second row carrying Alice's address in other case.
    std::string table = "row:";
    table += std::string("\x01\x10", 2) + "Alice Example" + std::string(1, '\0');
    table += std::string("\0SMTP\0", 6) + "Alice@Example.COM" + std::string(1, '\0');
    table += std::string("\x01\x10", 2) + "Other Name" + std::string(1, '\0');
    table += std::string("\0SMTP\0", 6) + "alice@example.com" + std::string(1, '\0');
    table += std::string("\x01\x10", 2) + "Bob" + std::string(1, '\0');
    table += std::string("\0EX\0", 4) + "/O=ORG/CN=BOB" + std::string(1, '\0');
    std::vector<ST_PROP> props = MailProps("Recipients");
    // The To display text holds just "Alice", less than the table gives.
    props.push_back(pstbuild::UnicodeProp(0x0E04, "Alice"));
    const ST_PARSED_MAIL mail = Render(BuildStore("recipients", props, {ST_SUBNODE{0x692, pstbuild::RawData(Bytes(table))}}));
    ASSERT_TRUE(mail.ok);
    // Names are joined with ';' and no blank, each followed at once by its address lower-cased in
    // angle brackets; Other Name, whose address differs from Alice's only in case, is not listed.
    EXPECT_EQ(m_fixture->preview.Argument("SetToText"), "Alice Example<alice@example.com>;Bob</o=org/cn=bob>");
    EXPECT_TRUE(mail.attachments.empty()) << "the recipient table is no attachment";
}

TEST_F(BuiltStoreRender, SubnodesToFilesSkipsAnEmptySubnode) {
    const std::string store =
        BuildStore("subnodes", MailProps("Subnodes"),
                   {ST_SUBNODE{0x2BF, pstbuild::RawData(Bytes("first"))}, ST_SUBNODE{0x2DF, pstbuild::RawData({})},
                    ST_SUBNODE{0x2FF, pstbuild::RawData(Bytes("third"))}});
    CRenderFixture f(store);
    ASSERT_TRUE(f.opened);
    uint64_t bidData = 0, bidSub = 0;
    ASSERT_TRUE(f.reader.FindNode(kMessageNid, bidData, bidSub));
    ST_SUBNODE_LIST subnodes;
    f.reader.ReadSubnodeList(bidSub, subnodes);
    std::vector<std::string> paths;
    // One file per subnode with data, in list order; the empty subnode gives none.
    f.reader.ExtractSubnodesToFiles(subnodes, paths);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(ReadFile(paths[0]), "first");
    EXPECT_EQ(ReadFile(paths[1]), "third");
}

TEST_F(BuiltStoreRender, NonMailItemsGetTheirLabelledTextAndThePlannerMoves) {
    // The same FILETIME as kMarch2021.
    constexpr uint64_t kStart = (1614834367ull + 11644473600ull) * 10000000ull;
    // The store keeps the appointment's start (LID 0x820D) under its own id 0x800D.
    std::vector<ST_PROP> props{pstbuild::UnicodeProp(0x001A, "IPM.Appointment"), pstbuild::UnicodeProp(0x0037, "Meeting"),
                               pstbuild::TimeProp(0x800D, kStart)};
    Render(BuildStore("appointment", props, {}, {},
                      {{0x820D, pstbuild::ParseGuid("{00062002-0000-0000-C000-000000000046}"), 0x000D}}));
    // A calendar item adds SetChildText after the usual three calls.
    const std::vector<std::string> expected{"ShowPage", "SetAttachmentList", "SetToText", "SetChildText"};
    EXPECT_EQ(m_fixture->preview.calls, expected);
    EXPECT_EQ(m_fixture->reader.GetSummary().kindText, "CALENDER");
    // The labelled text is the summary's item text.
    EXPECT_EQ(m_fixture->reader.GetSummary().itemText, m_fixture->preview.Argument("SetChildText"));
    ASSERT_EQ(m_fixture->planner.calls, 1);
    platform::LocalDateTime start;
    ASSERT_TRUE(platform::FileTimeToLocal(kStart, start));
    // Year and day are compared in local time.
    EXPECT_EQ(m_fixture->planner.date.year, start.year);
    EXPECT_EQ(m_fixture->planner.date.day, start.day);
    // The planner is asked to redraw.
    EXPECT_TRUE(m_fixture->planner.redrawn);
}

TEST_F(BuiltStoreRender, NoAttachmentIsListedWithoutItsFile) {
    const std::string store = BuildStore("no-folder", MailProps("No folder"),
                                         {Attachment(1, "a.txt", pstbuild::BinaryProp(0x3701, Bytes("data")))});
    CRenderFixture f(store);
    ASSERT_TRUE(f.opened);
    uint64_t bidData = 0, bidSub = 0;
    ASSERT_TRUE(f.reader.FindNode(kMessageNid, bidData, bidSub));
    ST_SUBNODE_LIST subnodes;
    f.reader.ReadSubnodeList(bidSub, subnodes);
    // A file where the work folder should be: nothing can be created in it.
    fs::remove_all(f.work);
    // The path without its trailing slash names the folder itself.
    WriteFile(f.work.substr(0, f.work.size() - 1), "not a folder");
    ST_ATTACHMENT_ARRAYS arrays;
    f.reader.CollectAttachments(subnodes, arrays);
    // No attachment is listed when its file cannot be written.
    EXPECT_EQ(arrays.Count(), 0u);
    // Removes the blocking file again so the scratch folder holds no such file afterwards.
    fs::remove(f.work.substr(0, f.work.size() - 1));
}
