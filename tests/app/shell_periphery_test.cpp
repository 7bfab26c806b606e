// The decisions behind the navigation pane, the HTML report, the history combo box and the
// settings dialog, without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/core/HistoryList.h"
#include "app/core/HtmlReport.h"
#include "app/core/NavigationFolders.h"
#include "app/core/SettingsFlags.h"
#include "platform/Desktop.h"
#include "shell_fakes.h"
#include "testkit/TestSupport.h"

using namespace app;

namespace {

std::vector<std::string> Paths(const std::vector<ST_NAV_ENTRY>& rows) {
    std::vector<std::string> paths;
    for (const ST_NAV_ENTRY& row : rows) paths.push_back(row.path);
    return paths;
}

ov::ST_GRID_ROW Row(int icon, int attachmentImage, const std::string& from, const std::string& subject,
                    const std::string& date, const std::string& lost, const std::string& attachmentText = "") {
    ov::ST_GRID_ROW row;
    row.cells[ov::GRID_COL_ICON].image = icon;
    row.cells[ov::GRID_COL_ATTACHMENT].image = attachmentImage;
    row.cells[ov::GRID_COL_ATTACHMENT].text = attachmentText;
    row.cells[ov::GRID_COL_FROM].text = from;
    row.cells[ov::GRID_COL_SUBJECT].text = subject;
    row.cells[ov::GRID_COL_DATE].text = date;
    row.cells[ov::GRID_COL_LOST].text = lost;
    return row;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CMapProfile : public IProfile {
public:
    int GetProfileInt(const std::string& section, const std::string& entry, int fallback) override {
        const auto at = values.find(section + "/" + entry);
        return at == values.end() ? fallback : at->second;
    }
    void WriteProfileInt(const std::string& section, const std::string& entry, int value) override {
        values[section + "/" + entry] = value;
    }
    std::map<std::string, int> values;
};

} // namespace

// ---- navigation pane ----------------------------------------------------------------------------

TEST(NavigationFolders, ListsAKindInReverseTreeOrderWithPathsAndBoldMarks) {
    CFolderTreeModel tree;
    const ov::HTREEITEM root = tree.InsertRootItem("/data/store.pst");
    const ov::HTREEITEM top = tree.InsertItem("Top", 10, root, false);
    const ov::HTREEITEM outer = tree.InsertItem("Cal A", 1, top, false);
    const ov::HTREEITEM inner = tree.InsertItem("Cal B", 1, outer, false);
    tree.InsertItem("Inbox", 10, top, false);
    const ov::HTREEITEM last = tree.InsertItem("Cal C", 1, top, false);
    tree.InsertItem("Contacts", 11, top, false);
    tree.SetBold(inner);

    const std::vector<ST_NAV_ENTRY> calendars = FoldersOfKind(tree, 1);
    EXPECT_EQ(Paths(calendars), (std::vector<std::string>{"Top\\Cal C\\", "Top\\Cal A\\Cal B\\", "Top\\Cal A\\"}));
    ASSERT_EQ(calendars.size(), 3u);
    EXPECT_EQ(calendars[0].item, last);
    EXPECT_EQ(calendars[1].item, inner);
    EXPECT_TRUE(calendars[1].bold);
    EXPECT_FALSE(calendars[2].bold);
    EXPECT_EQ(calendars[2].kind, 1);

    EXPECT_TRUE(FoldersOfKind(tree, 5).empty()) << "no notes folder";
    EXPECT_EQ(GetFolderPath(tree, root), "") << "the store file is not part of a path";
    EXPECT_TRUE(FoldersOfKind(CFolderTreeModel(), 1).empty());

    CUpDownState button;
    EXPECT_STREQ(button.Tooltip(), "Up");
    button.Toggle();
    EXPECT_STREQ(button.Tooltip(), "Down");
    button.Toggle();
    EXPECT_STREQ(button.Tooltip(), "Up");
}

// ---- HTML report --------------------------------------------------------------------------------

TEST(HtmlReport, NamesTheFileAfterTheReportsAlreadyInTheFolder) {
    std::set<std::string> taken;
    auto exists = [&](const std::string& path) { return taken.count(path) != 0; };
    EXPECT_EQ(ReportFilePath("/r/", exists), "/r/OrbitexVantorReport.html");
    taken = {"/r/OrbitexVantorReport.html"};
    EXPECT_EQ(ReportFilePath("/r/", exists), "/r/OrbitexVantorReport(0).html");
    taken.insert("/r/OrbitexVantorReport(0).html");
    EXPECT_EQ(ReportFilePath("/r/", exists), "/r/OrbitexVantorReport(1).html");
    taken.erase("/r/OrbitexVantorReport.html");
    EXPECT_EQ(ReportFilePath("/r/", exists), "/r/OrbitexVantorReport.html");
}

TEST(ItemRows, PictureCellsSayTheirStateAndEmptyCellsSayNothing) {
    struct Case {
        size_t column;
        int image;
        const char* words;
    };
    for (const Case& c : {Case{ov::GRID_COL_IMPORTANCE, ov::ROW_IMAGE_HIGH_IMPORTANCE, "High importance"},
                          Case{ov::GRID_COL_IMPORTANCE, ov::ROW_IMAGE_LOW_IMPORTANCE, "Low importance"},
                          Case{ov::GRID_COL_IMPORTANCE, ov::ROW_IMAGE_NONE, ""},
                          Case{ov::GRID_COL_ICON, ov::ROW_IMAGE_UNREAD, "Unread"},
                          Case{ov::GRID_COL_ICON, ov::ROW_IMAGE_READ, "Read"},
                          Case{ov::GRID_COL_ICON, ov::ITEM_KIND_APPOINTMENT, "Appointment"},
                          Case{ov::GRID_COL_ICON, ov::ITEM_KIND_DIST_LIST, "Distribution list"},
                          Case{ov::GRID_COL_ICON, 4, ""},
                          Case{ov::GRID_COL_ATTACHMENT, ov::ROW_IMAGE_ATTACHMENT, "Has attachments"},
                          Case{ov::GRID_COL_ATTACHMENT, ov::ROW_IMAGE_NONE, ""},
                          Case{ov::GRID_COL_FROM, ov::ROW_IMAGE_ATTACHMENT, ""}})
        EXPECT_EQ(PictureCellWords(c.column, c.image), c.words) << c.column << " " << c.image;
}

TEST(ItemRows, ReadRowsHandBackTheOldestBeyondTheKeptOnesAndSkipThoseThatStay) {
    CReadRows read(3);
    for (size_t row : {10, 11, 12, 13, 14}) EXPECT_FALSE(read.Note(row)) << row;
    EXPECT_FALSE(read.Note(10));   // read again: the most recent now, still five rows
    EXPECT_FALSE(read.Note(15));   // six rows: twice the kept ones
    EXPECT_TRUE(read.Note(16));    // seven: more than that
    EXPECT_EQ(read.Count(), 7u);
    // The oldest four go, 10 after 14 since it was read again; 12 is shown and stays.
    EXPECT_EQ(read.TakeOldest([](size_t row) { return row == 12; }), (std::vector<size_t>{11, 13, 14, 10}));
    EXPECT_EQ(read.Count(), 3u);
    EXPECT_TRUE(read.TakeOldest([](size_t) { return false; }).empty());   // no more than the kept ones
    // Rows that all stay are kept however many there are.
    for (size_t row = 20; row < 30; ++row) read.Note(row);
    EXPECT_TRUE(read.TakeOldest([](size_t) { return true; }).empty());
    EXPECT_EQ(read.Count(), 13u);
    EXPECT_EQ(read.TakeOldest([](size_t) { return false; }).size(), 10u);
    read.Clear();
    EXPECT_EQ(read.Count(), 0u);
    EXPECT_FALSE(read.Note(12));
}

TEST(HtmlReport, WritesTheHeadNumberedRowsEscapedValuesAndTheClosingLine) {
    CItemRows rows;
    rows.Append(Row(ov::ROW_IMAGE_READ, ov::ROW_IMAGE_ATTACHMENT, "Ann \"A\" Lee", "<script>alert('x')</script> & co",
                    "01/02/2024 10:00", ""));
    rows.Append(Row(ov::ITEM_KIND_STICKY_NOTE, ov::ROW_IMAGE_NONE, "", "Note", "", "Deleted"));
    const std::string expected =
        "<TABLE BORDER=1>\r\n<TR>\r\n<TH>S.No</TH>\r\n<TH>Item Type</TH>\r\n<TH>Attachment</TH>\r\n<TH>From</TH>\r\n"
        "<TH>Subject</TH>\r\n<TH>Date/Time</TH>\r\n<TH>Stat</TH>\r\n</TR>\r\n"
        "<TR><TD>1</TD>\r\n<TD>Email</TD>\r\n<TD>Yes</TD>\r\n<TD>Ann &quot;A&quot; Lee</TD>\r\n"
        "<TD>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; co</TD>\r\n<TD>01/02/2024 10:00</TD>\r\n"
        "<TD>&nbsp;</TD>\r\n</TR>\r\n"
        "<TR><TD>2</TD>\r\n<TD>Email</TD>\r\n<TD>&nbsp;</TD>\r\n<TD>&nbsp;</TD>\r\n<TD>Note</TD>\r\n"
        "<TD>&nbsp;</TD>\r\n<TD>Deleted</TD>\r\n</TR>\r\n"
        "</TABLE BORDER=1>\r\n";
    EXPECT_EQ(BuildHtmlReport(rows), expected);

    EXPECT_EQ(BuildHtmlReport(CItemRows()),
              "<TABLE BORDER=1>\r\n<TR>\r\n<TH>S.No</TH>\r\n<TH>Item Type</TH>\r\n<TH>Attachment</TH>\r\n"
              "<TH>From</TH>\r\n<TH>Subject</TH>\r\n<TH>Date/Time</TH>\r\n<TH>Stat</TH>\r\n</TR>\r\n"
              "</TABLE BORDER=1>\r\n");

    // Every image index has its word; an attachment cell without the clip shows its text.
    const std::vector<std::pair<int, const char*>> words = {
        {-1, "Email"}, {0, "Email"}, {1, "Email"}, {5, "Email"}, {6, "Journal"}, {7, "Task"}, {8, "Calendar"},
        {9, "Contact"}, {10, "Email"}, {11, "Contact"}, {12, "Email"}};
    for (const auto& [image, word] : words) EXPECT_STREQ(ReportItemType(image), word) << image;
    CItemRows text;
    text.Append(Row(ov::ITEM_KIND_DIST_LIST, ov::ROW_IMAGE_NONE, "x", "y", "z", "", "2"));
    EXPECT_NE(BuildHtmlReport(text).find("<TD>Contact</TD>\r\n<TD>2</TD>\r\n"), std::string::npos);
}

TEST(HtmlReport, TheFileIsUtf8WithAMarkAndAFailureIsToldNotOpened) {
    const std::string dir = testsupport::ScratchDir() + "/report/";
    std::filesystem::create_directories(dir);
    CItemRows rows;
    rows.Append(Row(ov::ITEM_KIND_TASK, ov::ROW_IMAGE_NONE, "Zoë", "Ünïcode ✓", "", ""));
    const std::string path = ReportFilePath(dir, [](const std::string& p) { return std::filesystem::exists(p); });
    ASSERT_TRUE(WriteHtmlReport(path, rows));
    const std::string bytes = ReadAll(path);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(bytes.substr(3), BuildHtmlReport(rows));
    EXPECT_NE(bytes.find("<TD>Ünïcode ✓</TD>"), std::string::npos);

    EXPECT_FALSE(WriteHtmlReport(dir + "no-such-folder/OrbitexVantorReport.html", rows));
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(WriteHtmlReport("/dev/full", rows)) << "disk full";
    }

    // The folder choice: cancel, an optical disc (told), a folder that takes the report.
    shelltest::CScriptedPrompt prompt;
    EXPECT_EQ(ReportFolderChoice("", [](const std::string&) { return false; }, prompt), "");
    EXPECT_EQ(ReportFolderChoice("/media/cdrom", [](const std::string&) { return true; }, prompt), "");
    EXPECT_EQ(prompt.texts, std::vector<std::string>{"Please appropriate path for saving HTNL file"});
    EXPECT_EQ(ReportFolderChoice("/home/ann", [](const std::string&) { return false; }, prompt), "/home/ann/");
    EXPECT_EQ(prompt.texts.size(), 1u);

    EXPECT_TRUE(platform::IsOpticalFileSystemType(0x9660));
    EXPECT_TRUE(platform::IsOpticalFileSystemType(0x15013346));
    EXPECT_FALSE(platform::IsOpticalFileSystemType(0xEF53)) << "ext4";
    EXPECT_FALSE(platform::IsOnOpticalFileSystem(dir));
    EXPECT_FALSE(platform::IsOnOpticalFileSystem(dir + "missing/"));
}

// A name planted in the chosen folder is never written through: a dangling link at the
// report's name makes nothing outside the folder, a file there keeps its bytes, and the
// numbering passes over both to a new private file.
TEST(HtmlReport, APlantedNameIsPassedOverNeverWrittenThrough) {
    const std::string dir = testsupport::ScratchDir() + "/report-planted/";
    const std::string outside = testsupport::ScratchDir() + "/report-outside/";
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(outside);
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(outside);
    std::filesystem::create_symlink(outside + "made.html", dir + "OrbitexVantorReport.html");
    std::ofstream(dir + "OrbitexVantorReport(0).html") << "keep";
    CItemRows rows;
    rows.Append(Row(ov::ITEM_KIND_MAIL, ov::ROW_IMAGE_NONE, "Ann", "Hello", "", ""));

    EXPECT_FALSE(WriteHtmlReport(dir + "OrbitexVantorReport.html", rows));
    EXPECT_FALSE(WriteHtmlReport(dir + "OrbitexVantorReport(0).html", rows));
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_EQ(ReadAll(dir + "OrbitexVantorReport(0).html"), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "OrbitexVantorReport.html"));

    const std::string path = ReportFilePath(dir, &ReportNameInUse);
    EXPECT_EQ(path, dir + "OrbitexVantorReport(1).html");
    ASSERT_TRUE(WriteHtmlReport(path, rows));
    EXPECT_EQ(ReadAll(path).substr(3), BuildHtmlReport(rows));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

// ---- history combo box --------------------------------------------------------------------------

TEST(HistoryList, KeepsTenEntriesMostRecentFirstWithoutCaseDuplicates) {
    CHistoryList history;
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(history.Add("entry " + std::to_string(i)), 0u);
    ASSERT_EQ(history.Count(), CHistoryList::kMaxEntries);
    EXPECT_EQ(history.Entries().front(), "entry 12");
    EXPECT_EQ(history.Entries().back(), "entry 3") << "the two oldest fell off";

    history.Add("  ENTRY 7 ");
    EXPECT_EQ(history.Entries().front(), "ENTRY 7") << "blanks off, moved to the top in its new spelling";
    EXPECT_EQ(history.Count(), 10u);
    EXPECT_EQ(std::count_if(history.Entries().begin(), history.Entries().end(),
                            [](const std::string& e) { return EqualsIgnoringCase(e, "entry 7"); }),
              1);
    EXPECT_EQ(history.Entries()[1], "entry 12");
    EXPECT_TRUE(EqualsIgnoringCase("ÄRGER Ωmega Жук", "ärger ωmega жук"));
    EXPECT_FALSE(EqualsIgnoringCase("abc", "abd"));
}

TEST(HistoryList, CompletesTypedTextAndSelectsTheCompletedPart) {
    CHistoryList history;
    history.Add("report march");
    history.Add("Reports");
    history.Add("zürich");
    struct ST_CASE {
        std::string typed;
        std::optional<std::pair<long, long>> selection;
        std::string text;
        long from, to;
    };
    const std::vector<ST_CASE> cases = {
        {"rep", std::pair<long, long>{3, 3}, "Reports", 3, 7},        // the newest match, its own spelling
        {"report ", std::pair<long, long>{7, 7}, "report march", 7, 12},
        {"zü", std::nullopt, "zürich", 2, 6},                           // selection unknown: characters, not bytes
        {"rep", std::pair<long, long>{1, 1}, "Reports", 1, 1},        // caret inside the text: kept
        {"xyz", std::pair<long, long>{3, 3}, "xyz", 3, 3},            // no match: the typed text stays
    };
    for (const ST_CASE& c : cases) {
        const ST_EDIT_STATE state = CompleteTyped(history, c.typed, c.selection);
        EXPECT_EQ(state.text, c.text) << c.typed;
        EXPECT_EQ(state.from, c.from) << c.typed;
        EXPECT_EQ(state.to, c.to) << c.typed;
    }
}

TEST(HistoryList, StoredHistoryReadsBackAndACutStreamLoadsNothing) {
    const std::vector<std::string> entries = {"één", "two", ""};
    std::ostringstream out;
    ASSERT_TRUE(WriteHistory(out, entries, "typed text"));
    out << "next";   // what the stream holds after the history is not read
    const std::string bytes = out.str();
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x03\x00\x05\x00\x00\x00", 6));
    std::istringstream in(bytes);
    const std::optional<ST_STORED_HISTORY> loaded = ReadHistory(in);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->entries, entries);
    EXPECT_EQ(loaded->editText, "typed text");
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "next");
    for (size_t cut = 0; cut < bytes.size() - 4; ++cut) {
        std::istringstream part(bytes.substr(0, cut));
        EXPECT_FALSE(ReadHistory(part)) << cut;
    }
    std::istringstream huge(std::string("\x01\x00\xFF\xFF\xFF\xFF", 6) + "short");
    EXPECT_FALSE(ReadHistory(huge)) << "a length beyond the end";
}

// ---- settings -----------------------------------------------------------------------------------

TEST(SettingsFlags, WritesOneOrZeroUnderTheFiveSectionsAndReadsThemBack) {
    CMapProfile profile;
    EXPECT_EQ(ReadSettingsFlags(profile).check, (std::array<bool, 5>{})) << "nothing stored: all clear";
    ST_SETTINGS_FLAGS flags;
    flags.check = {true, false, false, false, true};
    WriteSettingsFlags(profile, flags);
    EXPECT_EQ(profile.values, (std::map<std::string, int>{{"COrbitexAdvanceSettingDlg1/Check1", 1},
                                                          {"COrbitexAdvanceSettingDlg2/Check2", 0},
                                                          {"COrbitexAdvanceSettingDlg3/Check3", 0},
                                                          {"COrbitexAdvanceSettingDlg4/Check4", 0},
                                                          {"COrbitexAdvanceSettingDlg5/Check5", 1}}));
    profile.values["COrbitexAdvanceSettingDlg3/Check3"] = 7;
    EXPECT_EQ(ReadSettingsFlags(profile).check, (std::array<bool, 5>{true, false, true, false, true}));
}
