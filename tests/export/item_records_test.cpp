// The export's text pieces: "<ITEM>" records, dates, recipient lists, the summary text and
// the property dump.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "store/export/ExportRewrite.h"
#include "store/export/ItemRecords.h"
#include "store/ltp/NamedPropMap.h"
#include "store/ltp/PropertyList.h"
#include "store/render/ItemDetails.h"
#include "testkit/TestSupport.h"

using namespace ov;

namespace {

const std::string kTwoLines = "<ITEM>SUBJECT : Lunch</ITEM>\r\n<ITEM>LOCATION : a : b</ITEM>\r\n";

TEST(ItemRecords, CountAndPickRecords) {
    EXPECT_EQ(CountItemRecords(""), 0);
    EXPECT_EQ(CountItemRecords("no marks"), 0);
    EXPECT_EQ(CountItemRecords(kTwoLines), 2);
    EXPECT_EQ(GetItemRecord(kTwoLines, 0), "SUBJECT : Lunch");
    EXPECT_EQ(GetItemRecord(kTwoLines, 1), "LOCATION : a : b");
    EXPECT_EQ(GetItemRecord(kTwoLines, 2), "");
    EXPECT_EQ(GetItemRecord(kTwoLines, -1), "");
    EXPECT_EQ(GetItemRecord("text without records", 0), "");
    EXPECT_EQ(GetFirstItemRecord("<ITEM>A : 1"), "A : 1");   // cut short: no closing mark
}

TEST(ItemRecords, SplitAtTheFirstSeparator) {
    const struct {
        const char* record;
        const char* label;
        const char* value;
    } cases[] = {
        {"LOCATION : a : b", "LOCATION", "a : b"},
        {"EMPTY : ", "EMPTY", ""},
        {"no separator", "", ""},
        {"A:B", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string label = "old", value = "old";
        SplitItemRecord(c.record, label, value);
        EXPECT_EQ(label, c.label) << c.record;
        EXPECT_EQ(value, c.value) << c.record;
    }
}

TEST(ItemRecords, TimesAtOrBefore1900GiveTheCurrentTime) {
    const int thisYear = FileTimeToOleDate(0).year;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(thisYear, local.tm_year + 1900);
    EXPECT_EQ(FileTimeToOleDate(platform::UnixToFileTime(-2208988800LL - 86400)).year, thisYear);   // 1899
    EXPECT_EQ(FileTimeToOleDate(~0ull).year, thisYear);
    EXPECT_EQ(FileTimeToOleDate(platform::UnixToFileTime(1000000000)).year, 2001);
}

TEST(ItemPropertyList, DatesBecomeTextsAndRecordsAreRebuilt) {
    const std::string list = "junk before <ITEM>START DATE : 0</ITEM>\r\n<ITEM>DUE DATE : " +
                             std::to_string(platform::UnixToFileTime(1000000000)) +
                             "</ITEM>\r\n<ITEM>no separator</ITEM>\r\n<ITEM>start date : 5</ITEM>\r\n";
    platform::LocalDateTime due;
    platform::FileTimeToLocal(platform::UnixToFileTime(1000000000), due);
    EXPECT_EQ(FormatItemPropertyList(list), "<ITEM>START DATE : </ITEM>\r\n<ITEM>DUE DATE : " +
                                                platform::FormatLocal(due, "%a %m/%d/%Y %H:%M %p") +
                                                "</ITEM>\r\n<ITEM> : </ITEM>\r\n<ITEM>start date : 5</ITEM>\r\n");
    EXPECT_EQ(FileTimeTextToDate("abc"), "");
    EXPECT_EQ(FileTimeTextToDate("-5"), "");
}

TEST(ItemPropertyList, BlankBodies) {
    const struct {
        const char* text;
        bool blank;
    } cases[] = {
        {"", true}, {" . \r\n\t&#;0\x01", true}, {"000", true}, {"a", false}, {"...x", false}, {"1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(EmptyIfBlank(c.text).empty(), c.blank) << c.text;
}

TEST(RecipientList, DisplayTextsTakeTheirAddressesFromTheRecipientTable) {
    const std::vector<ST_RECIPIENT> table = {
        {"John Smith", "john@x.org", 1}, {"Smith, John", "sj@x.org", 1}, {"Smith; Anna", "anna@x.org", 1},
        {"Bob", "/o=org/cn=bob", 2},     {"say \"hi\"", "hi@x.org", 1}, {"  lokay   MICHELLE ", "ml@x.org", 1},
        {"Ann Scanned", "ANN@X.ORG", 1},
    };
    const struct {
        const char* text;
        const char* list;
    } cases[] = {
        {"", ""},
        {"John Smith", "\"John Smith\"<john@x.org>"},
        // No recipient of that name: nothing is made up from the name.
        {"Nobody Known", ""},
        {"ann@example.org", ""},
        {"Smith, John", "\"Smith,John\"<sj@x.org>"},
        // A name that holds ";" is found across the entries it was cut into.
        {"Smith; Anna; Bob", "\"Smith; Anna\"<anna@x.org>,\"Bob\"</o=org/cn=bob>"},
        // An empty entry is skipped: nothing after it is lost.
        {"x;;John Smith", "\"John Smith\"<john@x.org>"},
        {";Bob", "\"Bob\"</o=org/cn=bob>"},
        {" ; ;", ""},
        {"Lokay Michelle", "\"Lokay Michelle\"<ml@x.org>"},
        // A recipient is listed once.
        {"John Smith; john smith", "\"John Smith\"<john@x.org>"},
        // An entry of the recipient scan keeps its address when the table holds it.
        {"Ann<ann@x.org>; Eve <eve@x.org>;", "\"Ann\"<ann@x.org>"},
        {"say \"hi\"", "\"say \\\"hi\\\"\"<hi@x.org>"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormaliseRecipientList(c.text, table), c.list) << c.text;
    // Without a table only what is an address at all.
    EXPECT_EQ(NormaliseRecipientList("John Smith;Ann<ann@x.org>;Doe <x>;Bob</o=org/cn=bob>", {}),
              "\"Ann\"<ann@x.org>,\"Bob\"</o=org/cn=bob>");
}

TEST(RecipientList, SenderMailboxesQuoteNamesWithSpecials) {
    const struct {
        const char* sender;
        const char* mailbox;
    } cases[] = {
        {"Anna Smith<anna@example.com>", "Anna Smith <anna@example.com>"},
        {"Smith; Anna<anna@example.com>", "\"Smith; Anna\" <anna@example.com>"},
        {"Smith, Anna <anna@example.com>", "\"Smith, Anna\" <anna@example.com>"},
        {"a<b>c<anna@example.com>", "\"a<b>c\" <anna@example.com>"},
        {"\"Quoted \\\"x\\\"\"<q@example.com>", "\"Quoted \\\"x\\\"\" <q@example.com>"},
        {"<only@example.com>", "<only@example.com>"},
        {"No Address", "No Address"},
        {"Empty<>", "Empty<>"},
    };
    for (const auto& c : cases) EXPECT_EQ(SenderMailbox(c.sender), c.mailbox) << c.sender;
}

TEST(ItemSummary, TextLinesAndDefaults) {
    ST_ITEM_SUMMARY summary;
    EXPECT_EQ(summary.Format(), "EMAIL\r\nNO\r\n0\r\nIPM.Note\r\n0\r\n0\r\n0\r\n");
    summary.kindText = "TASK";
    summary.rtfPath = "/w/body.rtf";
    summary.deliveryTime = 0x8000000000000000ull;
    summary.messageClass = "IPM.Task";
    summary.messageFlags = 0xFFFFFFFFu;
    summary.iconIndex = 1280;
    summary.importance = 2;
    summary.subject = "not written";
    summary.sender = "not written";
    summary.itemText = "<ITEM>SUBJECT : x</ITEM>\r\n";
    EXPECT_EQ(summary.Format(), "TASK\r\n/w/body.rtf\r\n-9223372036854775808\r\nIPM.Task\r\n-1\r\n1280\r\n2\r\n"
                                "<ITEM>SUBJECT : x</ITEM>\r\n");
}

TEST(PropertyDump, RecordsInListOrderWithoutDeliveryTimeOrEmptyValues) {
    const std::string dir = testsupport::ScratchDir();
    ST_NAMED_PROP_MAP map;
    map.Add(0x8233, 5, "00062008-0000-0000-c000-000000000046");   // local id 0x8005
    const std::string spill = dir + "/spill.bin", emptySpill = dir + "/empty.bin";
    ASSERT_TRUE(platform::WriteWholeFile(spill, "xyz"));
    ASSERT_TRUE(platform::WriteWholeFile(emptySpill, ""));
    ST_PROPERTY_LIST props;
    const uint8_t subject[] = {'H', 0, 'i', 0};
    const uint8_t time[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t flag[4] = {1, 0, 0, 0};
    props.AddValue(0x0037, 0x001F, 4, subject);
    props.AddValue(0x0E06, 0x0040, 8, time);
    props.AddValue(0x8005, 0x0003, 4, flag);
    props.AddValue(0x0E1F, 0x000B, 0, nullptr);
    props.AddFile(0x1000, 0x001F, spill);
    props.AddFile(0x1013, 0x0102, emptySpill);
    const std::string path = dir + "/dump.tProp";
    ASSERT_TRUE(props.WriteToFile(path, map));
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    const std::string expected = std::string("\x37\x00\x1F\x00\x04\x00" "FAKE" "\x04\x00\x00\x00" "H\0i\0", 18) +
                                 std::string("\x33\x82\x03\x00\x24\x00", 6) + "00062008-0000-0000-c000-000000000046" +
                                 std::string("\x04\x00\x00\x00\x01\x00\x00\x00", 8) +
                                 std::string("\x00\x10\x1F\x00\x04\x00" "FAKE" "\x03\x00\x00\x00" "xyz", 17);
    EXPECT_EQ(bytes, expected);
}

}  // namespace
