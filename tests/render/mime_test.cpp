// The e-mail object and the MIME readers: files written with CMimeEmail are parsed back
// with GMime itself, so the checks are on the file, not on our own model.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Guid.h"
#include "platform/Module.h"
#include "store/render/MimeEmail.h"
#include "store/render/MimeModule.h"
#include "store/render/MimeReaders.h"
#include "store/render/RecipientLists.h"
#include "testkit/TestSupport.h"

using namespace ov;

namespace {

namespace fs = std::filesystem;

// Only builds the path under the scratch folder; it does not create or check the file.
std::string ScratchPath(const std::string& name) { return testsupport::ScratchDir() + "/" + name; }

// Copies the string's bytes unchanged, so non-ASCII and CR/LF bytes reach the file as written, and
// returns the path that WriteScratchFile gives back.
std::string WriteText(const std::string& name, const std::string& text) {
    return testsupport::WriteScratchFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Binary mode keeps every CR and LF as it is in the file, which the CRLF checks depend on; a file
// that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GMime getters return null for an absent header or parameter, so this turns absence into "" and
// lets it be compared with EXPECT_EQ.
std::string Str(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// For GMime calls that return a newly allocated string owned by the caller: the text is copied out
// and then released with g_free. Using it on a const getter's result would free memory GMime still
// owns.
std::string TakeStr(char* text) {
    std::string s = Str(text);
    g_free(text);
    return s;
}

// Deleter so a unique_ptr releases a GMime object through its reference count with g_object_unref
// rather than with delete.
struct GUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
using MessagePtr = std::unique_ptr<GMimeMessage, GUnref>;

// Parses a written file with GMime's own parser. The CMimeEmail is made before any g_mime_* call
// and is not used afterwards. An empty pointer comes back both when the file cannot be opened and
// when no message can be built from it.
MessagePtr ParseWithGMime(const std::string& path) {
    CMimeEmail initialisesGMime;
    GMimeStream* stream = g_mime_stream_fs_open(path.c_str(), O_RDONLY, 0, nullptr);
    if (stream == nullptr) return nullptr;
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // The parsed message holds its own references, so the parser and stream are unreferenced right
    // after; the MessagePtr owns the only reference the caller gets.
    MessagePtr message(g_mime_parser_construct_message(parser, nullptr));
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

// One leaf of a parsed message, with the content type of the multipart that holds it.
struct Leaf {
    // bytes holds the decoded content; it stays empty for a leaf that is not a GMimePart, such as
    // an attached message.
    std::string type, parentType, fileName, contentId, disposition, bytes;
    // Borrowed from the parsed message and valid only while that message's MessagePtr is alive.
    GMimeObject* object = nullptr;
};

// Gives "type/subtype" without parameters, e.g. "multipart/alternative" for a header that also
// carries a boundary.
std::string MimeTypeOf(GMimeObject* object) {
    return TakeStr(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object)));
}

// Depth first and in part order; a multipart never becomes a leaf itself, and each child gets the
// type of its direct parent. For mixed{alternative{plain, html}, pdf} the result is plain and html
// under "multipart/alternative", then pdf under "multipart/mixed".
void CollectLeaves(GMimeObject* object, const std::string& parentType, std::vector<Leaf>& leaves) {
    if (GMIME_IS_MULTIPART(object)) {
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
            CollectLeaves(g_mime_multipart_get_part(GMIME_MULTIPART(object), i), MimeTypeOf(object), leaves);
        return;
    }
    Leaf leaf;
    leaf.object = object;
    leaf.type = MimeTypeOf(object);
    leaf.parentType = parentType;
    leaf.fileName = Str(g_mime_object_get_content_disposition_parameter(object, "filename"));
    leaf.contentId = Str(g_mime_object_get_content_id(object));
    leaf.disposition = Str(g_mime_object_get_disposition(object));
    // Only a GMimePart has content to decode; a message/rfc822 part leaves bytes empty and is read
    // through leaf.object instead.
    if (GMIME_IS_PART(object)) {
        GMimeStream* out = g_mime_stream_mem_new();
        // Writing the data wrapper to a stream undoes the transfer encoding, so base64 or
        // quoted-printable content comes out as the original bytes.
        g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(object)), out);
        GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
        leaf.bytes.assign(reinterpret_cast<const char*>(array->data), array->len);
        g_object_unref(out);
    }
    leaves.push_back(leaf);
}

// The top-level part gets "" as its parent type, which is how a single-part message shows up in
// the tests.
std::vector<Leaf> Leaves(GMimeMessage* message) {
    std::vector<Leaf> leaves;
    CollectLeaves(g_mime_message_get_mime_part(message), "", leaves);
    return leaves;
}

std::string Addresses(InternetAddressList* list) { return TakeStr(internet_address_list_to_string(list, nullptr, FALSE)); }

// Every line ends in CRLF, and every byte is 7-bit: non-ASCII text went out encoded. Only a
// Content-Id keeps its characters (a "cid:" reference must match them), inside angle brackets.
void ExpectCrlfAndSevenBit(const std::string& file) {
    // Decided anew at each line start: a folded continuation line of a Content-Id begins with a
    // blank, so it is checked as 7-bit again.
    bool inContentId = false;
    for (size_t i = 0; i < file.size(); ++i) {
        // The match is case-sensitive on exactly 11 characters, so only a field written as
        // "Content-Id:" is exempt from the 7-bit check.
        if (i == 0 || file[i - 1] == '\n') inContentId = file.compare(i, 11, "Content-Id:") == 0;
        if (!inContentId) {
            // ASSERT inside this void helper ends only the helper, at the first bad byte, so a
            // file with many 8-bit bytes reports just one.
            ASSERT_LT(static_cast<unsigned char>(file[i]), 0x80u) << "raw 8-bit byte at " << i;
        }
        if (file[i] == '\n') {
            ASSERT_TRUE(i > 0 && file[i - 1] == '\r') << "bare LF at " << i;
        }
        // A CR as the very last byte of the file also fails here, because no LF can follow it.
        if (file[i] == '\r') {
            ASSERT_TRUE(i + 1 < file.size() && file[i + 1] == '\n') << "bare CR at " << i;
        }
    }
}

// Three rounds of every byte value 0 to 255 (768 bytes) plus "\r\n\n\r", 772 bytes in all: NUL,
// bare CR, bare LF and 8-bit bytes, which survive only if the attachment is encoded.
std::string AllByteValues() {
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) bytes += char(b);
    return bytes + "\r\n\n\r";
}

} // namespace

// ---- the e-mail object --------------------------------------------------------------------------

TEST(MimeEmail, RoundTripKeepsHeadersBodiesAndAttachmentBytes) {
    const std::string binary = AllByteValues();
    // A GUID-like name with .bin gives no useful type, so the guess is application/octet-stream
    // (checked below); the real filename comes from the Content-Disposition header added later.
    const std::string pdf = testsupport::WriteScratchFile("{GUID-1}.bin", std::vector<uint8_t>(binary.begin(), binary.end()));
    const std::string png = WriteText("{GUID-2}.bin", "PNG-ish");
    // Non-ASCII text and a cid: reference in the HTML body; the bytes must read back unchanged at
    // leaves[1].
    const std::string html = "<html><body>Grüße <img src=\"cid:img1@x\"></body></html>";

    CMimeEmail email;
    // The non-ASCII display name has to go out as encoded words to pass the 7-bit check and come
    // back as the same UTF-8.
    email.SetFrom("Jörg Müller <jm@example.com>");
    email.SetSubject("Grüße – 日本語 subject");
    // A quoted name with a comma must stay one mailbox: on reading back, "Smith,John" keeps its
    // quotes and "Ann Lee" loses them.
    EXPECT_TRUE(email.AddMultipleTo("\"Smith,John\"<smith@example.com>,\"Ann Lee\"<ann@example.com>"));
    EXPECT_TRUE(email.AddMultipleCC("\"Zoë\"<zoe@example.com>"));
    EXPECT_TRUE(email.AddMultipleBcc("\"Hidden\"<hidden@example.com>"));
    email.SetDateUnix(1700000000);
    // A time no calendar can hold is ignored, so the Date read back is still 1700000000.
    email.SetDateUnix(INT64_MAX);  // beyond any calendar: the Date stays as it was
    email.SetMbHtmlBody("utf-8", html);
    // The LF becomes CRLF on the wire while the lone CR stays a CR, as the text read back at
    // leaves[0] shows.
    email.AddPlainTextAlternativeBody("plain ü\nline 2\rend");
    std::string guessed;
    // AddFileAttachment returns the new attachment's index (0 here, 1 next, -1 for a missing file)
    // and fills in the guessed content type.
    ASSERT_EQ(email.AddFileAttachment(pdf, guessed), 0);
    EXPECT_EQ(guessed, "application/octet-stream");
    EXPECT_TRUE(email.AddAttachmentHeader(0, "content-type", "application/pdf"));
    // Header names are matched whatever their case. This Content-Id value keeps its non-ASCII
    // characters and semicolon, and is written inside angle brackets, which is why the 7-bit check
    // skips Content-Id lines.
    EXPECT_TRUE(email.AddAttachmentHeader(0, "content-iD", "Résumé; final v2.pdf"));
    // The filename is not quoted, yet everything after "filename=" (including "; final v2.pdf") is
    // kept as the name.
    EXPECT_TRUE(email.AddAttachmentHeader(0, "Content-Disposition", "attachment; filename=Résumé; final v2.pdf"));
    ASSERT_EQ(email.AddFileAttachment(png, guessed), 1);
    EXPECT_TRUE(email.AddAttachmentHeader(1, "content-type", "image/png"));
    EXPECT_TRUE(email.AddAttachmentHeader(1, "content-iD", "img1@x"));
    EXPECT_TRUE(email.AddAttachmentHeader(1, "Content-Disposition", "attachment; filename=logo.png"));
    // A file that does not exist adds nothing, so the count below stays at 2.
    EXPECT_EQ(email.AddFileAttachment(ScratchPath("missing.bin"), guessed), -1);
    EXPECT_EQ(email.GetNumAttachments(), 2);

    const std::string path = ScratchPath("roundtrip.mht");
    ASSERT_TRUE(email.SaveEml(path));
    ExpectCrlfAndSevenBit(ReadAll(path));

    MessagePtr parsed = ParseWithGMime(path);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Addresses(g_mime_message_get_from(parsed.get())), "Jörg Müller <jm@example.com>");
    EXPECT_EQ(Str(g_mime_message_get_subject(parsed.get())), "Grüße – 日本語 subject");
    EXPECT_EQ(Addresses(g_mime_message_get_to(parsed.get())), "\"Smith,John\" <smith@example.com>, Ann Lee <ann@example.com>");
    EXPECT_EQ(Addresses(g_mime_message_get_cc(parsed.get())), "Zoë <zoe@example.com>");
    EXPECT_EQ(Addresses(g_mime_message_get_bcc(parsed.get())), "Hidden <hidden@example.com>");
    GDateTime* date = g_mime_message_get_date(parsed.get());
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(g_date_time_to_unix(date), 1700000000);

    const std::vector<Leaf> leaves = Leaves(parsed.get());
    // Two bodies under multipart/alternative (plain before HTML) and then the two attachments
    // under multipart/mixed, in the order they were added.
    ASSERT_EQ(leaves.size(), 4u);
    EXPECT_EQ(leaves[0].type, "text/plain");
    EXPECT_EQ(leaves[0].parentType, "multipart/alternative");
    // g_mime_text_part_get_text returns decoded, newly allocated text, hence TakeStr.
    EXPECT_EQ(TakeStr(g_mime_text_part_get_text(GMIME_TEXT_PART(leaves[0].object))), "plain ü\r\nline 2\rend");  // CRLF on the wire
    EXPECT_EQ(leaves[1].type, "text/html");
    EXPECT_EQ(leaves[1].parentType, "multipart/alternative");
    EXPECT_EQ(Str(g_mime_object_get_content_type_parameter(leaves[1].object, "charset")), "utf-8");
    EXPECT_EQ(leaves[1].bytes, html);
    EXPECT_EQ(leaves[2].type, "application/pdf");
    EXPECT_EQ(leaves[2].parentType, "multipart/mixed");
    EXPECT_EQ(leaves[2].fileName, "Résumé; final v2.pdf");
    // The raw header keeps the angle brackets, while g_mime_object_get_content_id strips them, as
    // leaves[3].contentId shows.
    EXPECT_EQ(Str(g_mime_object_get_header(leaves[2].object, "Content-Id")), "<Résumé; final v2.pdf>");
    EXPECT_EQ(leaves[2].disposition, "attachment");
    EXPECT_EQ(leaves[2].bytes, binary);
    EXPECT_EQ(leaves[3].type, "image/png");
    EXPECT_EQ(leaves[3].contentId, "img1@x");
    EXPECT_EQ(leaves[3].fileName, "logo.png");
    EXPECT_EQ(leaves[3].bytes, "PNG-ish");

    // Our own reader sees the same message.
    CMimeEmail reloaded;
    ASSERT_TRUE(reloaded.LoadEml(path));
    EXPECT_EQ(reloaded.GetFrom(), "Jörg Müller <jm@example.com>");
    EXPECT_EQ(reloaded.GetSubject(), "Grüße – 日本語 subject");
    ASSERT_EQ(reloaded.GetNumAttachments(), 2);
    EXPECT_EQ(reloaded.GetAttachmentFilename(0), "Résumé; final v2.pdf");
    EXPECT_EQ(reloaded.GetAttachmentFilename(1), "logo.png");
    // An index past the last attachment gives "" rather than failing.
    EXPECT_EQ(reloaded.GetAttachmentFilename(2), "");
}

// GMime's random multipart boundaries ("=-" and 20 characters) made comparable.
std::string WithoutBoundaries(std::string text) {
    // Each "=-" plus the 20 characters after it becomes "=-" plus 20 'B's, and the search resumes
    // 22 bytes on, e.g. "=-" + 20 base64 characters becomes "=-BBBB...B". A "=-" less than 22
    // bytes from the end is left as it is.
    for (size_t at = text.find("=-"); at != std::string::npos && at + 22 <= text.size(); at = text.find("=-", at + 22))
        text.replace(at + 2, 20, 20, 'B');
    return text;
}

// A message is written to its file as it is written in memory, whatever its size: small ones
// go to the file in one piece, large ones in blocks, their parts' files read whole or streamed.
TEST(MimeEmail, FileHoldsWhatTheMessageWritesInMemoryAtAnySize) {
    std::string pattern;
    // 4099 bytes, so the repeating content of each part has a period that does not line up with
    // power-of-two block sizes.
    for (int i = 0; i < 4099; ++i) pattern += char((i * 131 + i / 7) & 0xFF);
    // Writes a scratch file of exactly size bytes by cycling the pattern; size 0 gives an empty
    // file.
    const auto fileOf = [&](const std::string& name, size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(pattern[i % pattern.size()]);
        return testsupport::WriteScratchFile(name, bytes);
    };
    struct Case { const char* name; std::vector<size_t> parts; };
    const std::vector<Case> cases = {
        {"small", {0, 1000}},
        {"blocks", {300000, 700001}},                     // past the in-memory size, in several blocks
        {"streamed", {(4u << 20) + 3, 1, 256u << 10}},    // one part too large to read whole
    };
    for (const Case& c : cases) {
        CMimeEmail email;
        email.SetSubject(c.name);
        email.AddPlainTextAlternativeBody("body");
        std::vector<std::string> files;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            // Names such as "small0.bin", so each case and part has a file of its own.
            files.push_back(fileOf(std::string(c.name) + std::to_string(i) + ".bin", c.parts[i]));
            std::string type;
            ASSERT_EQ(email.AddFileAttachment(files.back(), type), int(i)) << c.name;
        }
        const std::string path = ScratchPath(std::string(c.name) + ".eml");
        ASSERT_TRUE(email.SaveEml(path)) << c.name;
        const std::string written = ReadAll(path);
        // Boundaries are random for each write, so the file and the in-memory text can be compared
        // only once both are masked.
        EXPECT_EQ(WithoutBoundaries(written), WithoutBoundaries(email.SaveEmlText())) << c.name;

        CMimeEmail reloaded;
        ASSERT_TRUE(reloaded.LoadEml(path)) << c.name;
        ASSERT_EQ(reloaded.GetNumAttachments(), int(c.parts.size())) << c.name;
        // SIZE_MAX as the limit reads each part whole, which is then compared with the file it was
        // built from.
        for (size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(CMimeEmail::ReadPartData(reloaded.Content().attachments[i], SIZE_MAX), ReadAll(files[i]))
                << c.name << " part " << i;
    }
}

// The header fields are written as GMime writes the same values set on a message of its own:
// address lists with their domains in IDN form only where they need it, folded lines, encoded
// words, and the structured fields.
TEST(MimeEmail, HeaderFieldsAreWrittenAsGMimeWritesThem) {
    std::string longList;
    // Twelve mailboxes on one line, far beyond 78 characters, so GMime has to fold the Cc field;
    // the check at the end looks for that fold.
    for (int i = 0; i < 12; ++i) longList += (i > 0 ? ", " : "") + std::string("Person Number ") + std::to_string(i) + " <p" + std::to_string(i) + "@host" + std::to_string(i) + ".example>";
    // A header block only (it ends in a blank line and has no body): raw UTF-8 domains, an IDN
    // domain, a group, an empty group, unusual domains, encoded words, and repeated Received and
    // X-Note fields.
    const std::string block =
        "Received: from mx.example.net (mx.example.net [192.0.2.1])\r\n\tby mail.example.com with ESMTP id 1; Mon, 13 Nov 2023 09:00:00 +0000\r\n"
        "From: =?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@b\xC3\xBC" "cher.example>\r\n"
        "To: a@Example.COM, \"Smith, John\" <smith@xn--bcher-kva.example>, team: x@y.example, z@\xC3\xBC.example;\r\n"
        "Cc: " + longList + "\r\n"
        "Bcc: undisclosed-recipients:;\r\n"
        "Reply-To: r@UPPER.example, odd@-x-.example, lit@[192.0.2.7], u@under_score.example\r\n"
        "Sender: \"\xC3\x9Cnited Support\" <s@xn--zz.example>\r\n"
        "Subject: =?utf-8?B?R3LDvMOfZSDigJMg5pel5pys6Kqe?= and a subject long enough to be folded over more than one line of the header\r\n"
        "Date: Mon, 13 Nov 2023 09:00:00 +0100\r\n"
        "Message-ID: <0f12eebd4d8cbb5b@sales.example>\r\n"
        "References: <a1@example.com> <a2@example.com> <a3@example.com> <a4@example.com> <a5@example.com>\r\n"
        "X-Note: \xC3\xBC" "ber\r\n"
        "Received: from relay.example.org by mx.example.net; Mon, 13 Nov 2023 08:59:00 +0000\r\n"
        "X-Note: second note, plain\r\n"
        "\r\n";
    CMimeEmail email;
    ASSERT_TRUE(email.LoadEmlText(block));
    const std::string written = email.SaveEmlText();
    // Our header fields are those before MIME-Version; the rest is the body structure, which this
    // test does not compare.
    const std::string ours = written.substr(0, written.find("MIME-Version:"));
    // A second write gives the same text, so formatting a field that is already formatted changes
    // nothing.
    EXPECT_EQ(email.SaveEmlText(), written);  // the same again, with the fields formatted before

    GMimeMessage* message = g_mime_message_new(FALSE);
    // The expected text comes from handing the very same name/value pairs, in their order, to a
    // bare GMime message, so duplicate fields stay where they were.
    for (const auto& [name, value] : email.Content().headers)
        g_mime_object_append_header(GMIME_OBJECT(message), name.c_str(), value.c_str(), "utf-8");
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GMimeStream* stream = g_mime_stream_mem_new();
    // Only the header list is written, with DOS newlines, to match the CRLF lines of ours.
    g_mime_header_list_write_to_stream(g_mime_object_get_header_list(GMIME_OBJECT(message)), options, stream);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    const std::string theirs(reinterpret_cast<const char*>(array->data), array->len);
    g_object_unref(stream);
    g_mime_format_options_free(options);
    g_object_unref(message);

    EXPECT_EQ(ours, theirs);
    // The raw UTF-8 domain from the From field appears in IDN (xn--) form.
    EXPECT_NE(ours.find("jm@xn--bcher-kva.example"), std::string::npos) << ours;
    EXPECT_NE(ours.find("z@xn--tda.example"), std::string::npos) << ours;
    // An ASCII domain keeps its case; only domains that need it are converted.
    EXPECT_NE(ours.find("a@Example.COM"), std::string::npos) << ours;
    EXPECT_NE(ours.find("\r\n\tPerson Number"), std::string::npos) << ours;  // the long list is folded
}

// Fields that GMime's message object keeps for itself (Content-*, MIME-Version) are left to
// it: a message holding one is written as GMime writes it.
TEST(MimeEmail, FieldsGMimeKeepsForItselfAreLeftToIt) {
    CMimeEmail initialisesGMime;
    std::string error;
    // The module's entry point is looked up directly, so its writer can be called without going
    // through CMimeEmail.
    void* entry = platform::FindModuleSymbol(kMimeModuleFile, kMimeModuleEntry, error);
    ASSERT_NE(entry, nullptr) << error;
    // The host passes the module the platform's file reader and random byte source; it is static
    // so its address stays valid after this test returns.
    static const ST_MIME_HOST host{&platform::ReadWholeFileWithin, &platform::RandomBytes};
    // The entry point turns the host into the module's function table; writeText is then called
    // with content built by hand.
    const ST_MIME_FUNCTIONS* mime = reinterpret_cast<MimeModuleEntry>(entry)(&host);
    ASSERT_NE(mime, nullptr);
    ST_MIME_CONTENT content;
    // Content-Language and MIME-Version are fields that GMime's message object handles itself,
    // which sends the writer down that path.
    content.headers = {{"Subject", "Grüße"}, {"Content-Language", "de"}, {"MIME-Version", "1.0"},
                       {"To", "Ann <ann@b\xC3\xBC" "cher.example>"}};
    content.strPlainBody = "body";
    content.bHasPlain = true;
    const std::string ours = mime->writeText(content);

    GMimeMessage* message = g_mime_message_new(FALSE);
    for (const auto& [name, value] : content.headers)
        g_mime_object_append_header(GMIME_OBJECT(message), name.c_str(), value.c_str(), "utf-8");
    // The expected message gets the same plain UTF-8 body "body" with the default encoding, so the
    // whole output, body included, can be compared.
    GMimeTextPart* body = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_charset(body, "utf-8");
    GMimeStream* bytes = g_mime_stream_mem_new_with_buffer("body", 4);
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(bytes, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(GMIME_PART(body), wrapper);
    g_mime_message_set_mime_part(message, GMIME_OBJECT(body));
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GMimeStream* stream = g_mime_stream_mem_new();
    g_mime_object_write_to_stream(GMIME_OBJECT(message), options, stream);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    const std::string theirs(reinterpret_cast<const char*>(array->data), array->len);
    // Each object holds references to what it uses, so the local references can be dropped in any
    // order once writing is done.
    for (void* object : std::vector<void*>{stream, wrapper, bytes, body, message}) g_object_unref(object);
    g_mime_format_options_free(options);

    EXPECT_EQ(ours, theirs);
    // The Content-Language field must be in the output, not dropped while being left to GMime.
    EXPECT_NE(ours.find("Content-Language: de\r\n"), std::string::npos) << ours;
}

// A body is given the transfer encoding GMime itself picks for its bytes (quoted-printable
// too for a bare CR), whether the quick check for plain text decides or GMime's count does.
TEST(MimeEmail, BodyEncodingIsTheOneGMimePicks) {
    CMimeEmail initialisesGMime;
    const std::string line(80, 'a');
    std::string lines;
    for (int i = 0; i < 50; ++i) lines += line + "\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"plain", "Hello,\r\n\tplain text.\r\n" + lines},
        {"bare LF", "one\ntwo\n"},
        {"bare CR", "one\rtwo"},
        {"From at a line start", "Hi\r\nFrom here on\r\n"},
        {"From at the start", "From me"},
        {"From inside a line", "mail From you"},
        {"line of 900", std::string(900, 'x') + "\r\nend"},
        {"line of 901", std::string(901, 'x') + "\r\nend"},
        {"line of 999", std::string(999, 'x')},
        {"8-bit, few", lines + "Gr\xC3\xBC\xC3\x9F" "e"},
        {"8-bit, many", "\xC3\xBC\xC3\xBC\xC3\xBC abc"},
        {"NUL", std::string("a\0b", 3)},
        {"control", "bell\x07"},
        {"DEL", "del\x7F"},
        {"escape in a word", "0123456\x1B" "89abcdef"},
    };
    for (const auto& [name, bytes] : cases) {
        GMimePart* part = g_mime_part_new();
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
        GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
        g_mime_part_set_content(part, wrapper);
        // The expected encoding is the one GMime picks for these bytes when the result must be
        // 7-bit.
        GMimeContentEncoding expected = g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT);
        // GMime may accept a lone CR as 7-bit; the writer is expected to choose quoted-printable
        // then, but only when the text holds no CRLF at all. "one\rtwo" is the case that takes
        // this path.
        if (expected <= GMIME_CONTENT_ENCODING_7BIT && bytes.find('\r') != std::string::npos &&
            bytes.find("\r\n") == std::string::npos)
            expected = GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
        g_object_unref(wrapper);
        g_object_unref(stream);
        g_object_unref(part);

        CMimeEmail email;
        // A single HTML body and no attachments, so the message's top part is the body itself, as
        // the GMIME_IS_PART check below requires.
        email.SetMbHtmlBody("utf-8", bytes);
        const std::string path = WriteText(std::string("body-") + name + ".eml", email.SaveEmlText());
        MessagePtr parsed = ParseWithGMime(path);
        ASSERT_TRUE(parsed) << name;
        GMimeObject* body = g_mime_message_get_mime_part(parsed.get());
        ASSERT_TRUE(GMIME_IS_PART(body)) << name;
        EXPECT_EQ(g_mime_part_get_content_encoding(GMIME_PART(body)), expected) << name;
    }
}

// The Date field is written in the local time zone in force when it is set.
TEST(MimeEmail, DateFollowsTheTimeZoneInForce) {
    // TZ is saved so it can be restored at the end; a null result means it was unset, and it is
    // unset again then.
    const char* before = std::getenv("TZ");
    const std::string saved = before != nullptr ? before : "";
    // Each call sets TZ and then builds a new message, so the zone in force at SetDateUnix is the
    // one used.
    const auto dateIn = [](const char* tz) {
        ::setenv("TZ", tz, 1);
        CMimeEmail email;
        email.SetDateUnix(1700000000);
        // The first Date field's value is returned, or "" if SetDateUnix wrote none.
        for (const auto& [name, value] : email.Content().headers)
            if (name == "Date") return value;
        return std::string();
    };
    EXPECT_EQ(dateIn("UTC0"), "Tue, 14 Nov 2023 22:13:20 +0000");
    // The same instant written for a zone nine hours ahead: 22:13:20 plus nine hours is 07:13:20
    // on the next day, with +0900.
    EXPECT_EQ(dateIn("JST-9"), "Wed, 15 Nov 2023 07:13:20 +0900");
    // Back in UTC the first result returns, so no zone from the call before is kept.
    EXPECT_EQ(dateIn("UTC0"), "Tue, 14 Nov 2023 22:13:20 +0000");
    if (before != nullptr) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
}

TEST(MimeEmail, ReloadAndResaveKeepsRelatedItemsAttachmentsAndFields) {
    // Mixed holding a related part (windows-1252 HTML plus a base64 GIF with a Content-ID) and a
    // text attachment with a header field of its own.
    const std::string source = WriteText("related.eml",
        "From: a@example.com\r\nSubject: old\r\nX-Mailer: Test 1\r\nReceived: from x by y; Tue, 14 Nov 2023 10:00:00 +0000\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"OUT\"\r\n\r\n"
        "--OUT\r\nContent-Type: multipart/related; boundary=\"REL\"\r\n\r\n"
        "--REL\r\nContent-Type: text/html; charset=windows-1252\r\n\r\n<p>caf\xe9 <img src=\"cid:pic\"></p>\r\n"
        "--REL\r\nContent-Type: image/gif\r\nContent-ID: <pic>\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
        "--REL--\r\n"
        "--OUT\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n"
        "X-Part-Note: kept\r\n\r\nline one\r\nline two\r\n"
        "--OUT--\r\n");

    CMimeEmail email;
    ASSERT_TRUE(email.LoadEml(source));
    // The charset is taken from the HTML body inside the related part.
    EXPECT_EQ(email.GetCharset(), "windows-1252");
    email.SetSubject("new");
    // Named in lowercase, yet the "Received" field is removed, as the check below shows.
    email.RemoveHeaderField("received");
    const std::string path = ScratchPath("related-out.mht");
    ASSERT_TRUE(email.SaveEml(path));

    MessagePtr parsed = ParseWithGMime(path);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Str(g_mime_message_get_subject(parsed.get())), "new");
    EXPECT_EQ(Str(g_mime_object_get_header(GMIME_OBJECT(parsed.get()), "X-Mailer")), "Test 1");
    EXPECT_EQ(g_mime_object_get_header(GMIME_OBJECT(parsed.get()), "Received"), nullptr);
    const std::vector<Leaf> leaves = Leaves(parsed.get());
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0].type, "text/html");
    EXPECT_EQ(leaves[0].parentType, "multipart/related");
    // The windows-1252 byte \xe9 is kept as it was, not converted to UTF-8.
    EXPECT_EQ(leaves[0].bytes, "<p>caf\xe9 <img src=\"cid:pic\"></p>");
    EXPECT_EQ(leaves[1].parentType, "multipart/related");
    EXPECT_EQ(leaves[1].contentId, "pic");
    EXPECT_EQ(leaves[1].bytes, "GIF89a");
    EXPECT_EQ(leaves[2].parentType, "multipart/mixed");
    EXPECT_EQ(leaves[2].fileName, "notes.txt");
    // The CRLF before the closing boundary belongs to the boundary, so the part ends at "line
    // two".
    EXPECT_EQ(leaves[2].bytes, "line one\r\nline two");
    // A header field of an attachment that our model does not use survives the reload and resave.
    EXPECT_EQ(Str(g_mime_object_get_header(leaves[2].object, "X-Part-Note")), "kept");

    // Dropping them leaves the HTML body alone in the file, which may be the one loaded.
    CMimeEmail rewrite;
    // The file saved above is loaded and then overwritten at the same path, so loading must be
    // done with the file before saving.
    ASSERT_TRUE(rewrite.LoadEml(path));
    rewrite.DropRelatedItems();
    rewrite.DropAttachments();
    ASSERT_TRUE(rewrite.SaveEml(path));
    parsed = ParseWithGMime(path);
    ASSERT_TRUE(parsed);
    const std::vector<Leaf> bodyOnly = Leaves(parsed.get());
    ASSERT_EQ(bodyOnly.size(), 1u);
    EXPECT_EQ(bodyOnly[0].type, "text/html");
    // An empty parent type means the HTML body is now the message's top part, with no multipart
    // left around it.
    EXPECT_EQ(bodyOnly[0].parentType, "");
}

TEST(MimeEmail, ValuesWithLineBreaksCannotStartHeaderFields) {
    const std::string file = WriteText("{GUID-3}.bin", "data");
    CMimeEmail email;
    // A value with CRLF in it; the line break must become a blank instead of starting a Bcc field.
    email.SetFrom("Eve <eve@example.com>\r\nBcc: victim@example.com");
    email.SetSubject("Hello\r\nX-Injected: subject\n");
    std::string guessed;
    ASSERT_EQ(email.AddFileAttachment(file, guessed), 0);
    // Values with line breaks are still accepted (true), but the breaks are turned into blanks
    // when written.
    EXPECT_TRUE(email.AddAttachmentHeader(0, "content-type", "text/plain\r\nX-Injected: type"));
    EXPECT_TRUE(email.AddAttachmentHeader(0, "content-iD", "id\r\nX-Injected: id"));
    EXPECT_TRUE(email.AddAttachmentHeader(0, "Content-Disposition", "attachment; filename=a\r\nX-Injected: name.txt"));
    EXPECT_TRUE(email.AddAttachmentHeader(0, "X-Note", "one\r\n\r\nX-Injected: body"));
    // A colon or a blank in a header name is refused, as is an index outside the attachment list
    // (1 and -1 here).
    EXPECT_FALSE(email.AddAttachmentHeader(0, "X-Injected:", "bad name"));
    EXPECT_FALSE(email.AddAttachmentHeader(0, "X Bad", "bad name"));
    EXPECT_FALSE(email.AddAttachmentHeader(1, "X-Note", "no such attachment"));
    EXPECT_FALSE(email.AddAttachmentHeader(-1, "X-Note", "no such attachment"));
    const std::string path = ScratchPath("injection.mht");
    ASSERT_TRUE(email.SaveEml(path));

    const std::string text = ReadAll(path);
    ExpectCrlfAndSevenBit(text);
    // No line of the file starts with a field that was only written inside a value.
    EXPECT_EQ(text.find("\nX-Injected"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nBcc"), std::string::npos) << text;
    MessagePtr parsed = ParseWithGMime(path);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(internet_address_list_length(g_mime_message_get_bcc(parsed.get())), 0);
    // CRLF becomes one blank and the trailing LF is dropped: "Hello X-Injected: subject".
    EXPECT_EQ(Str(g_mime_message_get_subject(parsed.get())), "Hello X-Injected: subject");
    const std::vector<Leaf> leaves = Leaves(parsed.get());
    ASSERT_EQ(leaves.size(), 2u);
    // The break inside the filename is also a blank in the name read back.
    EXPECT_EQ(leaves[1].fileName, "a X-Injected: name.txt");
    EXPECT_EQ(g_mime_object_get_header(leaves[1].object, "X-Injected"), nullptr);
    EXPECT_EQ(Str(g_mime_object_get_header(leaves[1].object, "X-Note")), "one X-Injected: body");
}

TEST(MimeEmail, TransportHeaderBlockGivesFieldsCharsetAndNoParts) {
    // A transport header block with no blank line and no body; its encoded words use two charsets.
    const std::string header = WriteText("header.eml",
        "Received: from a by b; Mon, 13 Nov 2023 09:00:00 +0000\r\n"
        "From: =?utf-8?q?J=C3=B6rg?= <j@example.com>\r\n"
        "Subject: =?iso-8859-1?q?Gr=FC=DFe?=\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n");
    CMimeEmail email;
    ASSERT_TRUE(email.LoadEml(header));
    EXPECT_EQ(email.GetFrom(), "Jörg <j@example.com>");
    EXPECT_EQ(email.GetSubject(), "Grüße");
    EXPECT_EQ(email.GetCharset(), "iso-8859-1");
    // A header block alone gives no parts.
    EXPECT_EQ(email.GetNumAttachments(), 0);

    // A From that holds no address is written as text and read back as that text.
    email.SetFrom("Support Team Ünited");
    const std::string path = ScratchPath("header-out.mht");
    ASSERT_TRUE(email.SaveEml(path));
    ExpectCrlfAndSevenBit(ReadAll(path));
    CMimeEmail again;
    ASSERT_TRUE(again.LoadEml(path));
    EXPECT_EQ(again.GetFrom(), "Support Team Ünited");
    EXPECT_EQ(again.GetSubject(), "Grüße");
}

TEST(MimeEmail, PlainTextBodyUsesThePreferredCharsetOnlyWhenTheTextFits) {
    struct Case { std::string text, expectedCharset, expectedText; };
    // The preferred charset is used only when every character fits in it: "café" fits iso-8859-1,
    // "日本" does not, and utf-8 is used. In the third case the LF becomes CRLF and the lone CR is
    // kept.
    const std::vector<Case> cases = {
        {"café", "iso-8859-1", "café"},
        {"café 日本", "utf-8", "café 日本"},
        {"ascii\rwith a lone CR\n", "iso-8859-1", "ascii\rwith a lone CR\r\n"},
    };
    for (const Case& c : cases) {
        CMimeEmail email;
        email.SetPreferredCharset("iso-8859-1");
        email.SetTextBody(c.text, "text/plain");
        // The same path is used for every case, so each save overwrites the one before.
        const std::string path = ScratchPath("charset.eml");
        ASSERT_TRUE(email.SaveEml(path));
        ExpectCrlfAndSevenBit(ReadAll(path));
        MessagePtr parsed = ParseWithGMime(path);
        ASSERT_TRUE(parsed);
        const std::vector<Leaf> leaves = Leaves(parsed.get());
        ASSERT_EQ(leaves.size(), 1u);
        EXPECT_EQ(Str(g_mime_object_get_content_type_parameter(leaves[0].object, "charset")), c.expectedCharset);
        EXPECT_EQ(TakeStr(g_mime_text_part_get_text(GMIME_TEXT_PART(leaves[0].object))), c.expectedText);
    }
}

TEST(MimeEmail, AttachedMessageStaysAMessage) {
    const std::string inner = WriteText("{GUID-4}.bin", "From: x@example.com\r\nSubject: inner\r\n\r\nhello\r\n");
    CMimeEmail email;
    std::string guessed;
    ASSERT_EQ(email.AddFileAttachment(inner, guessed), 0);
    // Declaring message/rfc822 makes GMime read the part back as an attached message rather than
    // as bytes.
    email.AddAttachmentHeader(0, "content-type", "message/rfc822");
    email.AddAttachmentHeader(0, "Content-Disposition", "attachment; filename=Inner mail.eml");
    const std::string path = ScratchPath("embedded.mht");
    ASSERT_TRUE(email.SaveEml(path));

    MessagePtr parsed = ParseWithGMime(path);
    ASSERT_TRUE(parsed);
    const std::vector<Leaf> leaves = Leaves(parsed.get());
    ASSERT_EQ(leaves.size(), 2u);
    ASSERT_TRUE(GMIME_IS_MESSAGE_PART(leaves[1].object));
    // The attached message is parsed as a message of its own, with its own subject.
    GMimeMessage* attached = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaves[1].object));
    EXPECT_EQ(Str(g_mime_message_get_subject(attached)), "inner");
    EXPECT_EQ(leaves[1].fileName, "Inner mail.eml");
    CMimeEmail reloaded;
    ASSERT_TRUE(reloaded.LoadEml(path));
    EXPECT_EQ(reloaded.GetAttachmentFilename(0), "Inner mail.eml");
}

TEST(MimeEmail, DamagedOrMissingFilesLoadAsEmpty) {
    std::string deep;
    // 300 nested multiparts, each opening a part and none closed, then a single attachment at the
    // bottom: loading must neither crash nor find more than that one attachment.
    for (int i = 0; i < 300; ++i) deep += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) + "\r\n";
    deep += "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=deep.bin\r\n\r\nx\r\n";
    // A missing file, an empty file, a file cut off inside base64 data, the deep nesting, and a
    // directory.
    const std::vector<std::string> files = {
        ScratchPath("does-not-exist.eml"),
        WriteText("empty.eml", ""),
        WriteText("truncated.eml", "From: a@b\r\nContent-Type: multipart/mixed; boundary=\"X\"\r\n\r\n--X\r\nContent-Type: image/png\r\n"
                                   "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=cut.png\r\n\r\nAAE"),
        WriteText("deep.eml", deep),
        testsupport::ScratchDir(),
    };
    for (const std::string& file : files) {
        CMimeEmail email;
        // The result is not checked here: each load must leave an object that counts at most one
        // attachment and can still be saved.
        email.LoadEml(file);
        EXPECT_LE(email.GetNumAttachments(), 1) << file;
        EXPECT_TRUE(email.SaveEml(ScratchPath("resaved.eml"))) << file;
    }
    CMimeEmail email;
    // The subject set before a failed load is gone afterwards, so a failed load leaves an empty
    // message, not the old one.
    email.SetSubject("kept?");
    EXPECT_FALSE(email.LoadEml(ScratchPath("does-not-exist.eml")));
    EXPECT_EQ(email.GetSubject(), "");
    // Saving into a folder that does not exist reports failure.
    EXPECT_FALSE(email.SaveEml(ScratchPath("no-such-folder/x.eml")));
}

TEST(MimeEmail, LoadTextFileConvertsFromTheNamedCharset) {
    // With code page 1252 as ANSI, "ansi" and an unknown charset name both decode the byte 0x80 as
    // the euro sign, while iso-8859-1 maps it to U+0080 (\xc2\x80). The code page is reset to 0 at
    // the end.
    platform::SetAnsiCodePage(1252);
    const std::string latin1 = WriteText("latin1.txt", "caf\xe9 \x80");
    EXPECT_EQ(CMimeEmail::LoadTextFile(latin1, "iso-8859-1"), "café \xc2\x80");
    EXPECT_EQ(CMimeEmail::LoadTextFile(latin1, "ansi"), "café €");
    EXPECT_EQ(CMimeEmail::LoadTextFile(latin1, "no-such-charset"), "café €");
    EXPECT_EQ(CMimeEmail::LoadTextFile(WriteText("utf8.txt", "日本"), "utf-8"), "日本");
    EXPECT_EQ(CMimeEmail::LoadTextFile(ScratchPath("missing.txt"), "utf-8"), "");
    platform::SetAnsiCodePage(0);
}

// Recipient lists are added to a message built from a transport header block: the recipients
// the block names already (folded, with comments, quoted names, encoded words, in any of its
// recipient fields) are left out, the others are added after them, and the file reads back so.
TEST(MimeEmail, RecipientsAddedToAHeaderBlockLeaveOutThoseItNames) {
    CMimeEmail email;
    // The block has a folded Received, a comment after an address, a quoted name with a comma, an
    // empty group and an encoded word.
    ASSERT_TRUE(email.LoadEmlText("Received: from a by b;\r\n\tMon, 13 Nov 2023 09:00:00 +0000\r\n"
                                  "From: =?utf-8?q?J=C3=B6rg_M=C3=BCller?= <jm@example.com>\r\n"
                                  "To: ann@example.com (Ann),\r\n  \"Lee, Bo\" <bo@example.com>\r\n"
                                  "Cc: undisclosed-recipients:;, =?utf-8?q?Zo=C3=AB?= <zoe@example.com>\r\n"
                                  "Subject: weekly\r\n\r\n"));
    email.SetTextBody("body\n", "text/plain");
    EXPECT_TRUE(email.AddMultipleTo("Ann <ANN@example.com>, \"Smith; Anna\" <anna@example.com>"));
    EXPECT_TRUE(email.AddMultipleBcc("\"Lee, Bo\" <bo@example.com>, Hidden <hidden@example.com>"));
    EXPECT_TRUE(email.AddMultipleCC("Zoë <zoe@example.com>, Çelik <celik@example.com>"));

    const std::string path = ScratchPath("header-block-recipients.eml");
    ASSERT_TRUE(email.SaveEml(path));
    MessagePtr parsed = ParseWithGMime(path);
    ASSERT_TRUE(parsed);
    // GMime shows the comment "(Ann)" as the display name, the existing entries stay first, and
    // the added one follows.
    EXPECT_EQ(Addresses(g_mime_message_get_to(parsed.get())),
              "Ann <ann@example.com>, \"Lee, Bo\" <bo@example.com>, \"Smith; Anna\" <anna@example.com>");
    EXPECT_EQ(Addresses(g_mime_message_get_cc(parsed.get())),
              "undisclosed-recipients: ;, Zoë <zoe@example.com>, Çelik <celik@example.com>");
    EXPECT_EQ(Addresses(g_mime_message_get_bcc(parsed.get())), "Hidden <hidden@example.com>");
    EXPECT_EQ(Addresses(g_mime_message_get_from(parsed.get())), "Jörg Müller <jm@example.com>");
    EXPECT_NE(g_mime_object_get_header(GMIME_OBJECT(parsed.get()), "Received"), nullptr);
}

// The header section of a written message, its folded lines joined (a tab read as a blank),
// one "Name: value" a line.
std::vector<std::string> UnfoldedFields(const std::string& written) {
    std::vector<std::string> fields;
    // The header section up to and including the CRLF of its last field, so every line in it ends
    // in CRLF.
    const std::string head = written.substr(0, written.find("\r\n\r\n") + 2);
    for (size_t start = 0; start < head.size();) {
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        // A line starting with a blank or tab is a continuation and is appended with its blank,
        // e.g. "References: <a>\r\n <b>" becomes "References: <a> <b>".
        if (!fields.empty() && (line[0] == ' ' || line[0] == '\t')) fields.back() += line;
        else fields.push_back(line);
        // Tabs become blanks throughout the field, so a tab fold compares the same as a blank
        // fold.
        std::replace(fields.back().begin(), fields.back().end(), '\t', ' ');
        start = end + 2;
    }
    return fields;
}

// The first field whose name matches exactly and in case; it returns what follows the colon,
// leading blank included ("To: a@b" gives " a@b"), or "(none)" when the field is absent.
std::string FieldOf(const std::vector<std::string>& fields, const std::string& name) {
    for (const std::string& field : fields)
        if (field.rfind(name + ":", 0) == 0) return field.substr(name.size() + 1);
    return "(none)";
}

// Message ids are written as the store holds them: every id, in order, whatever separates them
// (commas, blanks, tabs, folds, comments); a value that is no list of ids stays as it stands;
// a field with nothing in it is not written. Lines are folded between ids only.
TEST(MimeEmail, MessageIdFieldsKeepEveryIdInOrderAndNoFieldIsWrittenEmpty) {
    std::string many, manyWritten;
    // Twelve ids separated by commas as the store holds them, and the same ids separated by blanks
    // as they must be written; the long line forces folding.
    for (int i = 0; i < 12; ++i) {
        many += (i > 0 ? "," : "") + std::string("<id") + std::to_string(i) + "@host.example.com>";
        manyWritten += (i > 0 ? " " : "") + std::string("<id") + std::to_string(i) + "@host.example.com>";
    }
    const struct {
        const char* name;
        std::string value;      // as the transport header block holds it
        std::string written;    // unfolded, after "References:" / "In-Reply-To:"; "(none)": no field
    } cases[] = {
        {"commas", "<a>,<b>", " <a> <b>"},
        {"comma and blank", "<a>, <b>", " <a> <b>"},
        {"tab", "<a>\t<b>", " <a> <b>"},
        {"folded", "<a@x.example>\r\n <b@y.example>\r\n\t<c@z.example>", " <a@x.example> <b@y.example> <c@z.example>"},
        {"comment", "<a@x> (the first), <b@y>", " <a@x> <b@y>"},
        {"no message id", "Your message of Mon, 1 Jan 2001", " Your message of Mon, 1 Jan 2001"},
        {"words and an id", "<a@x> as sent by Ann", " <a@x> as sent by Ann"},
        {"many", many, " " + manyWritten},
        {"words not in ASCII", "Ihre Nachricht vom M\xC3\xA4rz", " Ihre Nachricht vom =?UTF-8?B?TcOkcno=?="},
        {"empty", "", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* field : {"References", "In-Reply-To"}) {
            SCOPED_TRACE(field);
            CMimeEmail email;
            // Each value is loaded as a one-field header block, for both References and
            // In-Reply-To.
            ASSERT_TRUE(email.LoadEmlText("Subject: ids\r\n" + std::string(field) + ": " + c.value + "\r\n\r\n"));
            email.SetTextBody("body\n", "text/plain");
            const std::string written = email.SaveEmlText();
            EXPECT_EQ(FieldOf(UnfoldedFields(written), field), c.written) << written;
            // Every header line, up to the blank line, is at most 78 characters without its CRLF;
            // in the "many" case that is possible only by folding between ids.
            for (size_t line = 0, end; (end = written.find("\r\n", line)) < written.find("\r\n\r\n"); line = end + 2)
                EXPECT_LE(end - line, 78u) << written;   // folded, between ids
        }
    }
    // Fields of addresses and ids with nothing in them are left out; other fields keep what they hold.
    CMimeEmail email;
    // From, To, Message-ID and Return-Path are empty here, and SetFrom("") empties From again.
    ASSERT_TRUE(email.LoadEmlText("From: \r\nTo:\r\nMessage-ID: \r\nReturn-Path:\r\nX-Empty:\r\nSubject: s\r\n\r\n"));
    email.SetFrom("");
    email.SetTextBody("body\n", "text/plain");
    const std::vector<std::string> fields = UnfoldedFields(email.SaveEmlText());
    for (const char* name : {"From", "To", "Message-ID", "Return-Path"}) EXPECT_EQ(FieldOf(fields, name), "(none)") << name;
    // A field of another kind is written even when empty; its unfolded value is the single blank
    // after the colon.
    EXPECT_EQ(FieldOf(fields, "X-Empty"), " ");
}

// A message whose fields GMime's message object writes itself (it holds a Content-* field)
// keeps its message ids and return path the same way, and writes no empty address field.
TEST(MimeEmail, FieldsLeftToGMimeKeepIdsAndTheReturnPath) {
    CMimeEmail initialisesGMime;
    std::string error;
    void* entry = platform::FindModuleSymbol(kMimeModuleFile, kMimeModuleEntry, error);
    ASSERT_NE(entry, nullptr) << error;
    static const ST_MIME_HOST host{&platform::ReadWholeFileWithin, &platform::RandomBytes};
    const ST_MIME_FUNCTIONS* mime = reinterpret_cast<MimeModuleEntry>(entry)(&host);
    ASSERT_NE(mime, nullptr);
    const std::string returnPath = "IMCEANOTES-+22Jim+20Lokay+22+20+3Cjimbomania+40hotmail+2Ecom+3E+40ENRON@ENRON.com";
    ST_MIME_CONTENT content;
    // Content-Language sends writing through GMime's message object; the same rules must hold
    // there: the empty From is dropped, ids are blank-separated and the text In-Reply-To and the
    // return path are kept as they stand.
    content.headers = {{"Content-Language", "de"}, {"From", ""}, {"References", "<a@x>,<b@y>"},
                       {"In-Reply-To", "Your note"}, {"Return-Path", returnPath}};
    content.strPlainBody = "body";
    content.bHasPlain = true;
    const std::vector<std::string> fields = UnfoldedFields(mime->writeText(content));
    EXPECT_EQ(FieldOf(fields, "From"), "(none)");
    EXPECT_EQ(FieldOf(fields, "References"), " <a@x> <b@y>");
    EXPECT_EQ(FieldOf(fields, "In-Reply-To"), " Your note");
    EXPECT_EQ(FieldOf(fields, "Return-Path"), " " + returnPath);
    EXPECT_EQ(FieldOf(fields, "Content-Language"), " de");
}

// Addresses are kept as the header holds them, even where GMime's parser refuses the field:
// a directory address, a local part with blanks and slashes (quoted), a display name with "@"
// and "/" (quoted), and an address no longer than the store wrote it. The return path is
// written as it stands, folded only at blanks, never as encoded words.
TEST(MimeEmail, AddressesAndTheReturnPathKeepWhatTheHeaderHolds) {
    const std::string longPath = "IMCEANOTES-+22Jim+20Lokay+22+20+3Cjimbomania+40hotmail+2Ecom+3E+40ENRON@ENRON.com";
    const struct {
        const char* field;
        std::string value;
        std::string written;   // unfolded
    } cases[] = {
        {"From", "\"Enron Messaging Administration\" </O=ENRON/OU=NA/CN=RECIPIENTS/CN=NOTESADDR/CN=ENRO>",
         " Enron Messaging Administration </O=ENRON/OU=NA/CN=RECIPIENTS/CN=NOTESADDR/CN=ENRO>"},
        {"From", "\"Carl Carter\" <Carl Carter/NA/Enron@Enron>", " Carl Carter <\"Carl Carter/NA/Enron\"@Enron>"},
        {"From", "ETS General Announcement/ET&S/Enron@ENRON <IMCEANOTES-ETS+20General@ENRON.com>",
         " \"ETS General Announcement/ET&S/Enron@ENRON\" <IMCEANOTES-ETS+20General@ENRON.com>"},
        {"To", "\"TK Lohman\" <TK Lohman/ET&S/Enron@ENRON>, Lorraine Lindberg <Lorraine Lindberg/ET&S/Enron@ENRON>",
         " TK Lohman <\"TK Lohman/ET&S/Enron\"@ENRON>, Lorraine Lindberg <\"Lorraine Lindberg/ET&S/Enron\"@ENRON>"},
        {"Return-Path", longPath, " " + longPath},
        {"Return-Path", "<" + longPath + ">", " <" + longPath + ">"},
        {"Return-Path", "<a b@example.com> " + longPath, " <a b@example.com> " + longPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CMimeEmail email;
        ASSERT_TRUE(email.LoadEmlText("Subject: s\r\n" + std::string(c.field) + ": " + c.value + "\r\n\r\n"));
        email.SetTextBody("body\n", "text/plain");
        const std::string written = email.SaveEmlText();
        // No case may be written as encoded words, not even a long return path.
        EXPECT_EQ(written.find("=?"), std::string::npos) << written;
        std::string unfolded = FieldOf(UnfoldedFields(written), c.field);
        EXPECT_EQ(unfolded, c.written) << written;
    }
}

// Each mailbox of a parsed list as "name|address".
std::vector<std::string> MailboxesOf(InternetAddressList* list) {
    // Groups are skipped, and a bare address gives an empty name, e.g. "|Watson".
    std::vector<std::string> mailboxes;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
        mailboxes.push_back(Str(internet_address_get_name(address)) + "|" +
                            Str(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))));
    }
    return mailboxes;
}

// The recipient lists completed from the recipient table, as an export completes them: rows
// that are pieces of a "Last, First" name the header holds add nothing, an address the header
// holds (in any case, quoted or not) is not added again, and an added entry is an entry of its
// own, never words of a name before it, so no address moves to another name.
TEST(MimeEmail, RecipientCompletionAddsEachMissingRecipientOnceAndAsItsOwnEntry) {
    const std::string ex = "/O=ENRON/OU=NA/CN=RECIPIENTS/CN=";
    const struct {
        const char* name;
        // The header block's recipient fields, which are loaded before completion unless empty.
        std::string header;                    // the header block's recipient fields
        std::string displayTo, displayCc;      // the item's display texts
        std::vector<ST_RECIPIENT> rows;        // the recipient table
        std::vector<std::string> to, cc;       // what a reader finds
    } cases[] = {
        {"pieces of Last, First names",
         "To: Harris, Steven <" + ex + "Sharris1>, Watson, Kimberly\r\nCc: Lokay, Michelle <" + ex + "Mlokay>\r\n",
         "harris; Steven; watson; kimberly", "lokay; Michelle",
         {{"Harris", "Harris", 1}, {"Steven", ex + "Sharris1", 1}, {"Watson", "Watson", 1}, {"Kimberly", "Kimberly", 1},
          {"Lokay", "Lokay", 2}, {"Michelle", ex + "Mlokay", 2}},
         {"Harris, Steven|" + ex + "Sharris1", "|Watson", "|Kimberly"}, {"Lokay, Michelle|" + ex + "Mlokay"}},
        {"added after bare words",
         "To: Watson, Kimberly\r\n", "Watson; Kimberly; Zoe Hart", "",
         {{"Watson", "Watson", 1}, {"Kimberly", "Kimberly", 1}, {"Zoe Hart", "zoe@example.com", 1}},
         {"|Watson", "|Kimberly", "Zoe Hart|zoe@example.com"}, {}},
        {"added after a Last, First name with no address",
         "To: Harris, Steven, Ann <ann@example.com>\r\n", "Ann; Bob Stone", "",
         {{"Ann", "ann@example.com", 1}, {"Bob Stone", "bob@example.com", 1}},
         {"Harris, Steven, Ann|ann@example.com", "Bob Stone|bob@example.com"}, {}},
        {"a piece of a name with an address of its own",
         "To: \"Smith, John\" <js@example.com>\r\n", "Smith, John; John", "",
         {{"Smith, John", "js@example.com", 1}, {"John", "john@other.example", 1}},
         {"Smith, John|js@example.com", "John|john@other.example"}, {}},
        {"same address in another case or quoted",
         "To: \"Lee, Bo\" <Bo.Lee@Example.com>\r\n", "Bo Lee; Cy", "",
         {{"Bo Lee", "\"bo.lee\"@example.com", 1}, {"Cy", "cy@example.com", 1}},
         {"Lee, Bo|Bo.Lee@Example.com", "Cy|cy@example.com"}, {}},
        {"no header block",
         "", "Smith, John; Ann", "Harris, Steven",
         {{"Smith, John", "js@example.com", 1}, {"Ann", "ann@example.com", 1}, {"Harris, Steven", ex + "Sharris1", 2}},
         {"Smith,John|js@example.com", "Ann|ann@example.com"}, {"Harris,Steven|" + ex + "Sharris1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMimeEmail email;
        // The "no header block" case loads nothing, so the lists come from the display texts and
        // rows alone.
        if (!c.header.empty()) {
            ASSERT_TRUE(email.LoadEmlText("Subject: s\r\n" + c.header + "\r\n"));
        }
        email.SetTextBody("body\n", "text/plain");
        // NormaliseRecipientList builds each list from the display text and the recipient table;
        // an empty result is not added, so no empty field is asked for.
        const std::string to = NormaliseRecipientList(c.displayTo, c.rows);
        const std::string cc = NormaliseRecipientList(c.displayCc, c.rows);
        if (!to.empty()) email.AddMultipleTo(to);
        if (!cc.empty()) email.AddMultipleCC(cc);
        const std::string path = ScratchPath("completion.eml");
        ASSERT_TRUE(email.SaveEml(path));
        MessagePtr parsed = ParseWithGMime(path);
        ASSERT_TRUE(parsed);
        // The file is printed on failure, since the mailbox lists depend on how the lists were
        // written.
        EXPECT_EQ(MailboxesOf(g_mime_message_get_to(parsed.get())), c.to) << ReadAll(path);
        EXPECT_EQ(MailboxesOf(g_mime_message_get_cc(parsed.get())), c.cc) << ReadAll(path);
    }
}

// ---- the readers ----------------------------------------------------------------------------------

TEST(MimeReaders, AttachmentNamesSkipEmptyNamesAndAppend) {
    const std::string data = WriteText("{GUID-5}.bin", "x");
    CMimeEmail email;
    email.SetMbHtmlBody("utf-8", "<p>hi</p>");
    std::string guessed;
    for (const char* name : {"first.doc", "", "Ünïcode name.txt"}) {
        // The same data file for three attachments; only the filename in Content-Disposition
        // differs, and one of them is empty.
        const int index = email.AddFileAttachment(data, guessed);
        email.AddAttachmentHeader(index, "Content-Disposition", std::string("attachment; filename=") + name);
    }
    const std::string path = ScratchPath("names.mht");
    ASSERT_TRUE(email.SaveEml(path));

    std::vector<std::string> names = {"already there"};
    // Names are appended after what the vector holds, and the empty name is skipped.
    GetEmlAttachmentNames(path, names);
    EXPECT_EQ(names, (std::vector<std::string>{"already there", "first.doc", "Ünïcode name.txt"}));

    std::vector<std::string> none;
    // A message with no attachments and a file that does not exist both leave the vector as it
    // was.
    GetEmlAttachmentNames(WriteText("plain.eml", "Subject: x\r\n\r\nbody\r\n"), none);
    GetEmlAttachmentNames(ScratchPath("missing.mht"), none);
    EXPECT_TRUE(none.empty());
}

TEST(MimeReaders, FromOfHeaderText) {
    struct Case { std::string header, from; };
    // The value is given as the header holds it, quotes kept; lines before a blank line are
    // skipped in favour of the fields after it, and text without a From, or without any colon,
    // gives "".
    const std::vector<Case> cases = {
        {"From: \"Smith, John\" <john@example.com>\r\nSubject: s\r\n", "\"Smith, John\" <john@example.com>"},
        {"Received: x\r\nFrom: only@example.com\r\n", "only@example.com"},
        {"Subject: no sender\r\n", ""},
        {"Internet headers of this message\r\n\r\nReceived: x\r\nFrom: after@example.com\r\n", "after@example.com"},
        {"", ""},
        {"garbage without any colon", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFromOfMimeHeader(c.header), c.from) << c.header;
    }
}

// Every multipart written gets a boundary of its own, of the form GMime gives ("=-" and 20
// characters of base64), that opens and closes its parts; a message written again gets new ones.
TEST(MimeEmail, WrittenMultipartsHaveFreshBoundaries) {
    CMimeEmail email;
    email.SetTextBody("plain", "text/plain");
    email.SetTextBody("<p>html <img src=\"cid:pic\"></p>", "text/html");
    std::string type;
    // The path names no file on disk; the bytes come from the second argument.
    ASSERT_EQ(email.AddDataAttachment("/nowhere/pic.gif", "GIF89a", type), 0);
    email.AddAttachmentHeader(0, "Content-ID", "pic");
    // After the move to related, the next attachment again gets index 0, so the moved one no
    // longer counts in the attachment list.
    email.MoveAttachmentToRelated(0);
    ASSERT_EQ(email.AddDataAttachment("/nowhere/notes.txt", "notes", type), 0);

    // Base64 characters without '=', so a boundary with padding or any other character fails the
    // check.
    const auto isBase64 = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    // Kept over both rounds, so the second write must not use any boundary of the first.
    std::set<std::string> seen;
    for (int round = 0; round < 2; ++round) {
        const std::string text = email.SaveEmlText();
        std::vector<std::string> subtypes;
        static const std::string kType = "Content-Type: multipart/";
        // Each multipart's Content-Type; its subtype is read up to the first ';' after it, and its
        // boundary from the quoted parameter.
        for (size_t at = text.find(kType); at != std::string::npos; at = text.find(kType, at + 1)) {
            const size_t semicolon = text.find(';', at);
            const size_t open = text.find("boundary=\"", at);
            ASSERT_NE(open, std::string::npos);
            // 10 is the length of boundary=", where the value starts.
            const size_t close = text.find('"', open + 10);
            ASSERT_NE(close, std::string::npos);
            subtypes.push_back(text.substr(at + kType.size(), semicolon - at - kType.size()));
            const std::string boundary = text.substr(open + 10, close - open - 10);
            // 22 characters: "=-" and then 20 base64 characters.
            EXPECT_TRUE(boundary.size() == 22 && boundary.compare(0, 2, "=-") == 0 &&
                        std::all_of(boundary.begin() + 2, boundary.end(), isBase64))
                << boundary;
            EXPECT_TRUE(seen.insert(boundary).second) << "used twice: " << boundary;
            // The boundary must open a part (CRLF before and after) and also close the multipart
            // (followed by "--").
            EXPECT_NE(text.find("\r\n--" + boundary + "\r\n"), std::string::npos) << boundary;
            EXPECT_NE(text.find("\r\n--" + boundary + "--"), std::string::npos) << boundary;
        }
        // The multiparts appear in this order in the text: mixed outside, then alternative, then
        // related.
        EXPECT_EQ(subtypes, (std::vector<std::string>{"mixed", "alternative", "related"})) << text;
        // It reads back with both parts (the linked one is an attachment by its disposition).
        CMimeEmail reloaded;
        ASSERT_TRUE(reloaded.LoadEmlText(text));
        // Reading back finds both parts as attachments, the linked image counting by its
        // disposition, with their bytes in the order they were added.
        ASSERT_EQ(reloaded.GetNumAttachments(), 2);
        EXPECT_EQ(CMimeEmail::ReadPartData(reloaded.Content().attachments[0], 100), "GIF89a");
        EXPECT_EQ(CMimeEmail::ReadPartData(reloaded.Content().attachments[1], 100), "notes");
    }
}
