// Item details of a message: header texts, summary values, the HTML body kept in memory and
// the body files written into the work folder on demand (plain text, decompressed RTF), and
// the UTF-16 text file reader.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "testkit/PstBuilder.h"
#include "platform/CodePage.h"
#include "tests/render/rtf_examples.h"
#include "store/render/CompressedRtf.h"
#include "store/OrbitexPstParser.h"
#include "testkit/TestSupport.h"

using namespace ov;

namespace {

using Bytes = std::vector<uint8_t>;

// Converts UTF-8 test text to the UTF-16LE bytes a PT_UNICODE value holds; an empty input gives an
// empty value, which the sender cases use for absent addresses and header blocks.
Bytes Utf16(const std::string& utf8) {
    const std::string b = platform::Utf8ToUtf16LeBytes(utf8);
    return {b.begin(), b.end()};
}
// Copies the characters byte for byte, the form of PT_STRING8 and binary values.
Bytes Ansi(const std::string& s) { return {s.begin(), s.end()}; }

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty string, since the
// stream iterators then meet the end at once.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Counts only the direct entries of dir whose extension equals the given one exactly, so ".Rtf"
// and ".rtf" are counted apart.
size_t CountFiles(const std::string& dir, const std::string& extension) {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == extension) ++n;
    return n;
}

// A reader with a fresh work folder of its own.
class ItemDetailsTest : public ::testing::Test {
protected:
    // The atomic counter gives every fixture object a folder of its own (details-0/, details-1/
    // and so on), so no test sees the files of another; the trailing slash lets paths be built by
    // appending a file name.
    static std::string NewWorkFolder() {
        static std::atomic<int> next{0};
        return testsupport::ScratchDir() + "/details-" + std::to_string(next++) + "/";
    }
    // The byte count comes from the vector, so an empty vector adds a value of zero bytes rather
    // than no value at all.
    void Add(uint16_t id, uint16_t type, const Bytes& value) {
        m_props.AddValue(id, type, uint32_t(value.size()), value.data());
    }
    // The details and the text body file.
    ST_ITEM_DETAILS Fill() {
        // FillItemDetails writes no file of its own; the text body reaches the work folder only
        // through the WriteTextBodyFile call after it, which takes the same property list and the
        // details just filled.
        ST_ITEM_DETAILS details;
        m_reader.FillItemDetails(m_props, details);
        m_reader.WriteTextBodyFile(m_props, details);
        return details;
    }

    // m_reader is declared before m_work, so it is built first and GetWorkFolder is called on a
    // constructed reader; swapping the two declarations would break that.
    COrbitexPstParser m_reader{NewWorkFolder()};
    std::string m_work = m_reader.GetWorkFolder();   // made here, on its first use
    ST_PROPERTY_LIST m_props;
};

} // namespace

TEST_F(ItemDetailsTest, LargestTextCandidateWinsAndLaterOnesWinTies) {
    // Byte counts of 0x6619, 0x0002 and 0x1000 (-1: absent) with their types.
    struct Case { int sizes[3]; uint16_t types[3]; int winner; uint8_t unicode; };
    const uint16_t A = PT_STRING8, U = PT_UNICODE;
    // Each row gives sizes, types, the expected winner index and the Unicode flag. Zero-byte
    // values count as absent: in {0, 5, 5} the empty 0x6619 is passed over and the two 5-byte
    // values tie, so the later 0x1000 wins (index 2); in {10, 10, 0} the tie goes to 0x0002 (index
    // 1) and the empty 0x1000 cannot take it.
    const Case cases[] = {
        {{10, 10, 0}, {A, A, A}, 1, 0},
        {{0, 5, 5}, {A, A, A}, 2, 0},
        {{-1, -1, -1}, {A, A, A}, -1, 0},
        {{0, 0, 0}, {A, A, U}, -1, 0},
        {{20, -1, 10}, {A, A, U}, 0, 0},     // a longer 8-bit value beats a Unicode body
        {{-1, -1, 6}, {A, A, U}, 2, 1},
        {{-1, 4, 2}, {A, PT_BOOLEAN, U}, 2, 1},   // a value that is not text is no body
    };
    // The order of these ids is the order of the sizes and types in each row, and a later id wins
    // a tie.
    const uint16_t ids[3] = {0x6619, 0x0002, 0x1000};
    for (const Case& c : cases) {
        ST_PROPERTY_LIST props;
        for (int i = 0; i < 3; ++i)
            if (c.sizes[i] >= 0) {
                // Each candidate is filled with its own letter, 'a', 'b' or 'c', so the written
                // file shows which one was chosen.
                const Bytes value(size_t(c.sizes[i]), uint8_t('a' + i));
                props.AddValue(ids[i], c.types[i], uint32_t(value.size()), value.data());
            }
        ST_ITEM_DETAILS details;
        // The work folder is shared by all cases and files pile up in it, so each case counts from
        // what is already there.
        const size_t filesBefore = CountFiles(m_work, ".txt");
        m_reader.FillItemDetails(props, details);
        EXPECT_EQ(CountFiles(m_work, ".txt"), filesBefore);   // nothing written until it is asked for
        // True exactly when some candidate has text bytes.
        EXPECT_EQ(m_reader.WriteTextBodyFile(props, details), c.winner >= 0);
        const std::string label = std::to_string(c.sizes[0]) + "," + std::to_string(c.sizes[1]) + "," +
                                  std::to_string(c.sizes[2]);
        // Only the winner is written.
        EXPECT_EQ(CountFiles(m_work, ".txt"), filesBefore + (c.winner < 0 ? 0 : 1)) << label;
        if (c.winner < 0) {
            EXPECT_TRUE(details.textBodyPath.empty()) << label;
            continue;
        }
        ASSERT_FALSE(details.textBodyPath.empty()) << label;
        EXPECT_EQ(ReadFile(details.textBodyPath), std::string(size_t(c.sizes[c.winner]), char('a' + c.winner)))
            << label;
        EXPECT_EQ(details.textBodyUnicode, c.unicode) << label;
        EXPECT_EQ(details.textBodyId, ids[c.winner]) << label;
        // rfind with position 0 can only match at the start, so this checks that the body file
        // lies inside the work folder.
        EXPECT_EQ(details.textBodyPath.rfind(m_work, 0), 0u) << label;
        EXPECT_EQ(std::filesystem::path(details.textBodyPath).extension(), ".txt") << label;
        // Kept in memory and written as well (the preview): the same winner, its bytes in both.
        ST_ITEM_DETAILS both;
        std::string held;
        // With a string to hold the body and the last flag set, the same candidate is chosen
        // again; this call adds one more .txt file, which the next case's count already includes.
        ASSERT_TRUE(m_reader.WriteTextBodyFile(props, both, &held, true)) << label;
        EXPECT_EQ(held, std::string(size_t(c.sizes[c.winner]), char('a' + c.winner))) << label;
        EXPECT_EQ(ReadFile(both.textBodyPath), held) << label;
        EXPECT_EQ(both.textBodyUnicode, c.unicode) << label;
        EXPECT_EQ(both.textBodyId, ids[c.winner]) << label;
    }
}

TEST_F(ItemDetailsTest, SpilledBodyIsUsedInPlaceHtmlStaysInMemoryAndRtfIsLeftAside) {
    // The body mixes non-ASCII characters with a CRLF, so the stored bytes are UTF-16LE text of
    // more than one line.
    const Bytes body = Utf16("Hello \xc3\xa9t\xc3\xa9\r\nbye");
    const std::string spill = testsupport::WriteScratchFile("spilled-body.Bin", body);
    // AddFile registers a value kept in a file rather than in memory; the expected path shows the
    // reader uses that file as the text body without copying it.
    m_props.AddFile(0x1000, PT_UNICODE, spill);
    const Bytes html = Ansi("<html><body>hi</body></html>");
    Add(0x1013, PT_BINARY, html);
    Add(0x1009, PT_BINARY, rtfexamples::kSimpleStream);   // the HTML body wins: no RTF file

    const ST_ITEM_DETAILS details = Fill();
    EXPECT_EQ(details.textBodyPath, spill);
    EXPECT_EQ(details.textBodyUnicode, 1);
    // The HTML body reaches the details as a string, byte for byte as stored.
    EXPECT_EQ(details.htmlBody, std::string(html.begin(), html.end()));
    EXPECT_TRUE(details.rtfBodyPath.empty());
    // Neither the spilled text body nor the HTML nor the RTF adds anything to the work folder.
    EXPECT_TRUE(std::filesystem::is_empty(m_work)) << "no body file was written";
}

TEST_F(ItemDetailsTest, RtfBodyIsDecompressedOnlyFromAGoodBinaryStream) {
    const Bytes& stream = rtfexamples::kSimpleStream;
    Bytes zeroType = stream;
    // Bytes 8 to 11 are the third little-endian header field, the one MelaStream below fills with
    // the compression type; zeroing it leaves a type the decoder does not accept.
    zeroType[8] = zeroType[9] = zeroType[10] = zeroType[11] = 0;
    struct Case { const char* name; uint16_t type; Bytes value; bool decoded; };
    // Only a binary value with a full header and a known type decodes; the 15-byte value is
    // shorter than the 16-byte header MelaStream writes.
    const Case cases[] = {
        {"simple example", PT_BINARY, stream, true},
        {"text type", PT_STRING8, stream, false},
        {"15 bytes", PT_BINARY, Bytes(stream.begin(), stream.begin() + 15), false},
        {"COMPTYPE 0", PT_BINARY, zeroType, false},
    };
    for (const Case& c : cases) {
        ST_PROPERTY_LIST props;
        // Each case gets a fresh property list but the same reader and work folder, so decoded
        // files accumulate across cases.
        props.AddValue(0x1009, c.type, uint32_t(c.value.size()), c.value.data());
        ST_ITEM_DETAILS details;
        EXPECT_EQ(m_reader.WriteRtfBodyFile(props, details), c.decoded) << c.name;
        if (c.decoded) {
            ASSERT_FALSE(details.rtfBodyPath.empty()) << c.name;
            // The extension is ".Rtf" with a capital R, and the compare here and in CountFiles is
            // case-sensitive.
            EXPECT_EQ(std::filesystem::path(details.rtfBodyPath).extension(), ".Rtf");
            EXPECT_EQ(ReadFile(details.rtfBodyPath), rtfexamples::kSimpleText) << c.name;
        } else {
            EXPECT_TRUE(details.rtfBodyPath.empty()) << c.name;
        }
    }
    // Of the four cases only the first decodes, so exactly one .Rtf file is expected.
    EXPECT_EQ(CountFiles(m_work, ".Rtf"), 1u);   // failures leave no file behind
}

TEST_F(ItemDetailsTest, SpilledRtfValueIsReadFromItsFile) {
    const std::string spill = testsupport::WriteScratchFile("spilled-rtf.Bin", rtfexamples::kCrossingStream);
    // The RTF stream lives in a file registered through AddFile, so ExtractRtfBody must read it
    // from there rather than from memory.
    m_props.AddFile(0x1009, PT_BINARY, spill);
    const std::string path = m_work + "direct.Rtf";
    // ExtractRtfBody writes the decoded text to the path it is given, not to a name of its own in
    // the work folder.
    ASSERT_TRUE(m_reader.ExtractRtfBody(m_props, 0x1009, path));
    EXPECT_EQ(ReadFile(path), rtfexamples::kCrossingText);
    // 0x1013 was never added, so there is nothing to decode and no file is written.
    EXPECT_FALSE(m_reader.ExtractRtfBody(m_props, 0x1013, m_work + "absent.Rtf"));
}

TEST_F(ItemDetailsTest, HeaderTextsAndSummaryValues) {
    const uint64_t delivery = 0x01D5A1B2C3D4E5F6ull;   // a date in 2019
    Bytes time(8);
    // Serialises the FILETIME low byte first, the byte order of a PT_SYSTIME value.
    for (int i = 0; i < 8; ++i) time[size_t(i)] = uint8_t(delivery >> (8 * i));
    // The two control characters ahead of the text are dropped: subject and summary subject both
    // come out as "Re: budget".
    Add(0x0037, PT_UNICODE, Utf16("\x01\x05Re: budget"));
    Add(0x0E06, PT_SYSTIME, time);
    Add(0x0E04, PT_UNICODE, Utf16("Ann; Bob"));
    Add(0x0E03, PT_STRING8, Ansi("Carl"));
    Add(0x0E02, PT_UNICODE, Utf16("Dora"));
    Add(0x007D, PT_UNICODE, Utf16("Received: x\r\n"));
    Add(0x001A, PT_STRING8, Ansi("IPM.Note"));
    // 0x11 read as a little-endian 32-bit value.
    Add(0x0E07, PT_LONG, {0x11, 0, 0, 0});
    // Bytes 03 01 read little-endian give 0x03 + 0x01 * 256 = 0x103.
    Add(0x1080, PT_LONG, {0x03, 0x01, 0, 0});
    Add(0x0017, PT_I2, {2, 0});   // not 4 bytes long: reads as 0

    const ST_ITEM_DETAILS d = Fill();
    EXPECT_EQ(d.subject, "Re: budget");
    // The date text must be exactly what FormatFileTime gives for the delivery time with the flag
    // false, so the check follows that formatter rather than a fixed string.
    EXPECT_EQ(d.dateText, FormatFileTime(delivery, false));
    EXPECT_FALSE(d.dateText.empty());
    EXPECT_EQ(d.displayTo, "Ann; Bob");
    EXPECT_EQ(d.displayCc, "Carl");
    EXPECT_EQ(d.displayBcc, "Dora");
    EXPECT_EQ(d.transportHeaders, "Received: x\r\n");
    EXPECT_EQ(d.summary.deliveryTime, delivery);
    EXPECT_EQ(d.summary.messageClass, "IPM.Note");
    EXPECT_EQ(d.summary.messageFlags, 0x11u);
    EXPECT_EQ(d.summary.iconIndex, 0x103u);
    EXPECT_EQ(d.summary.importance, 0u);
    EXPECT_EQ(d.summary.subject, "Re: budget");
    // An IPM.Note class gives the EMAIL kind text.
    EXPECT_EQ(d.summary.kindText, "EMAIL");
    // No body property was added, so no body of any kind is set.
    EXPECT_TRUE(d.textBodyPath.empty() && d.htmlBody.empty() && d.rtfBodyPath.empty());
}

TEST_F(ItemDetailsTest, SenderTextAndItsRepairOfDirectoryAddresses) {
    const std::string directory = "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ANN";
    // The From text of a header block is as the e-mail object renders it: only its address is pinned.
    struct Case { const char* name; std::string address, headers, smtpCopy, expected; bool exact = true; };
    // A directory address starting with "/O=" is replaced by the address of a From header field,
    // else by the 0x8235 copy; a copy starting with "@", or headers without From, leave the
    // display name alone, and an SMTP address is kept as Name<address> with no space.
    const Case cases[] = {
        {"smtp address", "ann@example.com", "", "", "Ann Smith<ann@example.com>"},
        {"no address", "", "", "", "Ann Smith"},
        {"repaired from the headers",
         directory, "From: \"Ann S.\" <ann.s@example.com>\r\nSubject: x\r\n\r\n", "", "ann.s@example.com", false},
        {"repaired from 0x8235", directory, "", "ann@example.com", "ann@example.com"},
        {"0x8235 with a leading @", directory, "", "@example.com", "Ann Smith"},
        {"headers without From keep the name", directory, "Subject: x\r\n\r\n", "", "Ann Smith"},
    };
    for (const Case& c : cases) {
        ST_PROPERTY_LIST props;
        // All four values are added in every case, an empty text becoming a zero-byte value.
        const Bytes name = Utf16("Ann Smith"), address = Utf16(c.address), headers = Utf16(c.headers),
                    smtpCopy = Utf16(c.smtpCopy);
        props.AddValue(0x0C1A, PT_UNICODE, uint32_t(name.size()), name.data());
        props.AddValue(0x0C1F, PT_UNICODE, uint32_t(address.size()), address.data());
        props.AddValue(0x007D, PT_UNICODE, uint32_t(headers.size()), headers.data());
        props.AddValue(0x8235, PT_UNICODE, uint32_t(smtpCopy.size()), smtpCopy.data());
        const std::string sender = m_reader.GetSenderText(props);
        // No quote from the From header's display name and no part of the directory address
        // (checked below through '/') may reach the sender text.
        EXPECT_EQ(sender.find('"'), std::string::npos) << c.name;
        if (c.exact) EXPECT_EQ(sender, c.expected) << c.name;
        else EXPECT_NE(sender.find(c.expected), std::string::npos) << c.name << ": " << sender;
        EXPECT_EQ(sender.find('/'), std::string::npos) << c.name;
    }
    Add(0x0C1A, PT_UNICODE, Utf16("Ann Smith"));
    Add(0x0C1F, PT_UNICODE, Utf16("ann@example.com"));
    // Filled through the details, the sender has the same Name<address> form that GetSenderText
    // gives.
    EXPECT_EQ(Fill().sender, "Ann Smith<ann@example.com>");
}

namespace {

// A message of a store written by the test builder, read back through the store reader.
class StoredBodiesTest : public ::testing::TestWithParam<pstbuild::EVariant> {
protected:
    void SetUp() override {
        // Builds the store in memory in the parameter's variant, with folder 0x8022 under the root
        // holding the four messages, and writes it under a name per variant so the three variants
        // never share a file.
        pstbuild::CPstBuilder b({GetParam()});
        b.AddMessageStore("Store");
        b.AddRootFolder();
        b.AddFolder(0x8022, pstbuild::NID_ROOT_FOLDER, "Inbox", "IPF.Note", 4);
        for (auto& [nid, props] : m_messages) b.AddMessage(nid, 0x8022, props);
        m_path = testsupport::WriteScratchFile("bodies-" + std::to_string(int(GetParam())) + ".pst", b.Build());
        ASSERT_TRUE(m_reader.OpenSourceFile(m_path));
    }
    ST_ITEM_DETAILS Details(uint32_t nid) {
        uint64_t bidData = 0, bidSub = 0;
        // EXPECT rather than ASSERT: a node that is not found leaves both block ids at zero and
        // the loading below still runs.
        EXPECT_TRUE(m_reader.FindNode(nid, bidData, bidSub));
        ST_SUBNODE_LIST subnodes;
        m_reader.ReadSubnodeList(bidSub, subnodes);
        // The list stays loaded: a body kept in a subnode is used from its spill file, which
        // goes away with the list.
        ST_PROPERTY_LIST& props = *m_loaded.emplace_back(std::make_unique<ST_PROPERTY_LIST>());
        ST_BLOCK_MAP map;
        // The block map is filled but not looked at here.
        m_reader.LoadNodeProperties(bidData, props, subnodes, &map);
        ST_ITEM_DETAILS details;
        m_reader.FillItemDetails(props, details);
        m_reader.WriteTextBodyFile(props, details);
        // RTF is written only when there is no HTML body, matching the rule that the HTML body
        // wins; so the second message gets no RTF file.
        if (details.htmlBody.empty()) m_reader.WriteRtfBodyFile(props, details);
        return details;
    }

    // Builds an uncompressed RTF stream: four little-endian 32-bit fields, then the text as is.
    // The first field counts the 12 header bytes after it plus the text, the second the text, the
    // third is the uncompressed type, the fourth 0. For m_longRtf (7 + 6000 + 1 = 6008 characters)
    // the first two fields are 6020 and 6008.
    static Bytes MelaStream(const std::string& rtf) {
        Bytes stream(16, 0);
        const uint32_t fields[4] = {uint32_t(rtf.size() + 12), uint32_t(rtf.size()), RTF_COMPTYPE_MELA, 0};
        for (int f = 0; f < 4; ++f)
            for (int i = 0; i < 4; ++i) stream[size_t(4 * f + i)] = uint8_t(fields[f] >> (8 * i));
        stream.insert(stream.end(), rtf.begin(), rtf.end());
        return stream;
    }

    // 3009 characters, so 6018 bytes as UTF-16LE; this value and the 6008-character RTF are large
    // enough to be kept in subnodes, which the last check of the test needs.
    const std::string m_longText = std::string(3000, 'x') + " long \xc3\xa9nd";
    const std::string m_longRtf = "{\\rtf1 " + std::string(6000, 'r') + "}";
    std::vector<std::pair<uint32_t, std::vector<pstbuild::ST_PROP>>> m_messages = {
        {0x200024, {pstbuild::String8Prop(0x1000, "Plain body")}},
        {0x200044, {pstbuild::UnicodeProp(0x1000, "Gr\xc3\xbc\xc3\x9f e"),
                    pstbuild::BinaryProp(0x1013, Ansi("<html><body>hi</body></html>"))}},
        {0x200064, {pstbuild::BinaryProp(0x1009, rtfexamples::kSimpleStream)}},
        {0x200084, {pstbuild::UnicodeProp(0x1000, m_longText), pstbuild::BinaryProp(0x1009, MelaStream(m_longRtf))}},
    };
    std::string m_path;
    std::vector<std::unique_ptr<ST_PROPERTY_LIST>> m_loaded;
    // The reader's work folder is named by variant too, so the three runs write their bodies
    // apart.
    COrbitexPstParser m_reader{testsupport::ScratchDir() + "/stored-bodies-" + std::to_string(int(GetParam())) + "/"};
};

// Indexes by the enum's value, so the names must stay in the order Ansi, Unicode, FourK.
std::string VariantName(const ::testing::TestParamInfo<pstbuild::EVariant>& param) {
    const char* names[] = {"Ansi", "Unicode", "FourK"};
    return names[int(param.param)];
}

} // namespace

TEST_P(StoredBodiesTest, BodiesOfStoredMessagesReachTheirFiles) {
    const ST_ITEM_DETAILS plain = Details(0x200024);
    // An 8-bit body is written as its bytes and flagged as not Unicode.
    EXPECT_EQ(ReadFile(plain.textBodyPath), "Plain body");
    EXPECT_EQ(plain.textBodyUnicode, 0);

    const ST_ITEM_DETAILS unicode = Details(0x200044);
    const Bytes utf16 = Utf16("Gr\xc3\xbc\xc3\x9f e");
    // A Unicode body is written as the stored UTF-16LE bytes, unconverted.
    EXPECT_EQ(ReadFile(unicode.textBodyPath), std::string(utf16.begin(), utf16.end()));
    EXPECT_EQ(unicode.textBodyUnicode, 1);
    // ReadTextFile turns the UTF-16LE file into UTF-8 and ends its last line with CRLF.
    EXPECT_EQ(ReadTextFile(unicode.textBodyPath), "Gr\xc3\xbc\xc3\x9f e\r\n");
    EXPECT_EQ(unicode.htmlBody, "<html><body>hi</body></html>");
    EXPECT_TRUE(unicode.rtfBodyPath.empty());

    const ST_ITEM_DETAILS rtf = Details(0x200064);
    EXPECT_EQ(ReadFile(rtf.rtfBodyPath), rtfexamples::kSimpleText);
    // An item with only an RTF body gets no text body file.
    EXPECT_TRUE(rtf.textBodyPath.empty());

    // Values too large for the heap live in subnodes.
    const ST_ITEM_DETAILS large = Details(0x200084);
    const Bytes longUtf16 = Utf16(m_longText);
    const std::string longBody = ReadFile(large.textBodyPath), longRtf = ReadFile(large.rtfBodyPath);
    // Comparing with == inside EXPECT_TRUE prints only the byte count on failure instead of two
    // strings of several kilobytes.
    EXPECT_TRUE(longBody == std::string(longUtf16.begin(), longUtf16.end())) << longBody.size() << " bytes";
    EXPECT_EQ(large.textBodyUnicode, 1);
    EXPECT_TRUE(longRtf == m_longRtf) << longRtf.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Variants, StoredBodiesTest,
                         ::testing::Values(pstbuild::EVariant::Ansi, pstbuild::EVariant::Unicode,
                                           pstbuild::EVariant::FourK),
                         VariantName);

// Every RTF body of the sample stores decodes to exactly its declared size, with its end
// marker and a matching CRC, and the item details of every message can be filled.
TEST(StoredRtfBodies, EveryRtfBodyOfTheSampleStoresDecodesCompletely) {
    OV_REQUIRE_CORPUS();
    size_t rtfBodies = 0;
    for (const char* name : {"tika_testPST_variousBodyTypes.pst", "enron.pst", "pst2john_97_outlook_pass12345.pst",
                             "pstextractortest@outlook.com.ost", "rubymsg_nonUnicodeCP932.pst"}) {
        SCOPED_TRACE(name);
        COrbitexPstParser reader(testsupport::ScratchDir() + "/corpus-rtf/");
        ASSERT_TRUE(reader.OpenSourceFile(testsupport::CorpusFile(name)));
        std::vector<std::pair<uint64_t, uint64_t>> messages;
        // The callback only gathers block ids; the properties are loaded after the walk.
        reader.ForEachNbtEntry([&](uint64_t nid, uint64_t bidData, uint64_t bidSub, uint64_t) {
            if (NidType(nid) == NID_TYPE_NORMAL_MESSAGE) messages.emplace_back(bidData, bidSub);
        });
        for (const auto& [bidData, bidSub] : messages) {
            ST_SUBNODE_LIST subnodes;
            reader.ReadSubnodeList(bidSub, subnodes);
            ST_PROPERTY_LIST props;
            ST_BLOCK_MAP map;
            reader.LoadNodeProperties(bidData, props, subnodes, &map);
            ST_ITEM_DETAILS details;
            reader.FillItemDetails(props, details);
            reader.WriteRtfBodyFile(props, details);
            const std::vector<uint8_t> stream = props.GetValueBytes(0x1009);
            // Values shorter than the header plus two bytes are not counted as RTF bodies.
            if (stream.size() < 2 + kRtfHeaderSize) continue;
            ++rtfBodies;
            CMemorySink sink;
            // The decode is given all but the last two bytes of the value.
            const ST_RTF_DECODE_RESULT r = DecodeRtfStream(stream.data(), stream.size() - 2, sink);
            EXPECT_TRUE(r.ok && r.complete && r.crcMatches) << "message block " << bidData;
            // The decoded size must equal the second header field, bytes 4 to 7 read
            // little-endian.
            EXPECT_EQ(sink.data.size(), uint64_t(stream[4] | stream[5] << 8 | stream[6] << 16 | stream[7] << 24));
            EXPECT_EQ(std::string(sink.data.begin(), sink.data.begin() + 5), "{\\rtf");
            // Every message with such a stream must also have had its RTF file written by
            // WriteRtfBodyFile.
            EXPECT_FALSE(details.rtfBodyPath.empty());
        }
    }
    // At least one RTF body must be found across the stores, so the loop cannot pass by seeing
    // none.
    EXPECT_GT(rtfBodies, 0u);
}

TEST(ReadTextFile, EveryLineEndsInOneCrLf) {
    struct Case { std::string content, expected; };
    // Each content is written as UTF-16LE and read back as UTF-8: a lone LF becomes CRLF, a last
    // line without an end gets CRLF, a CR followed by text stays, and an empty file stays empty.
    const Case cases[] = {
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"a\n\nb", "a\r\n\r\nb\r\n"},
        {"a\r\nb\nc\r", "a\r\nb\r\nc\r\n"},   // mixed ends; a last line ending in CR alone
        {"a\rb\n", "a\rb\r\n"},                 // a CR inside a line is text
        {"\r\n", "\r\n"},
        {"\xc3\xa9t\xc3\xa9\n", "\xc3\xa9t\xc3\xa9\r\n"},
        {"", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = testsupport::WriteScratchFile("text-" + std::to_string(n++) + ".txt", Utf16(c.content));
        EXPECT_EQ(ReadTextFile(path), c.expected);
    }
    // A missing file reads as an empty string rather than failing.
    EXPECT_EQ(ReadTextFile(testsupport::ScratchDir() + "/no-such-file.txt"), "");
}
