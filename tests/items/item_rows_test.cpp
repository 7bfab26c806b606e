// Item kinds, the rows, planner entries and contact cards of a folder listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testkit/PstBuilder.h"
#include "store/OrbitexPstParser.h"
#include "store/ltp/PropertyList.h"
#include "testkit/StoreKinds.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"
#include "store/items/ItemKinds.h"
#include "store/ports/ItemGrid.h"

using namespace ov;

namespace {

using namespace pstbuild;
using recorders::ST_PUMP;
using recorders::ST_VIEWS;

// Tests how the store reader turns messages into folder-listing rows, planner entries and contact
// cards. A store with known properties is built and written to a scratch file once per suite. Each
// test then opens it with a fresh reader, scans the folder tree into recorder views and lists a
// folder, or calls ProcessItem and AddItemRow directly, and checks the recorded cells, images,
// colours and locators. Further tests repeat these checks over sample stores when the corpus is
// present, over every store variant and encoding, and for a message whose oversized headers spill
// into the reader's work folder.
std::string WorkFolder() { return testsupport::ScratchDir() + "/rows-work/"; }

// Matching ignores case, as "ipm.appointment" shows. Meeting requests share kind 8 with
// appointments, and posts, reports, free/busy data and the empty class all fall back to kind 0.
TEST(ItemKind, MessageClassesMapToKindsInTableOrder) {
    const struct {
        const char* messageClass;
        int kind;
    } cases[] = {
        {"IPM.Note", 0},
        {"IPM.Note.SMIME", 0},
        {"REPORT.IPM.Note.NDR", 0},
        {"", 0},
        {"IPM.Post", 0},
        {"IPM.Microsoft.ScheduleData.FreeBusy", 0},
        {"IPM.Schedule.Meeting.Request", 8},
        {"IPM.Appointment", 8},
        {"ipm.appointment", 8},
        {"IPM.DistList", 11},
        {"IPM.StickyNote", 10},
        {"IPM.Activity", 6},
        {"IPM.Contact", 9},
        {"IPM.Task", 7},
        {"IPM.TASK.IPM.NOTE", 7},   // the task test comes before the mail test
    };
    // The message class is streamed into the failure so a broken case can be told apart from the
    // others.
    for (const auto& c : cases) EXPECT_EQ(GetItemTypeFromMessageClass(c.messageClass), c.kind) << c.messageClass;
}

// The sequence starts at 10 and each Advance adds 7000. After 2396 steps it holds 16,772,010; one
// more step would give 16,779,010, which is above 0xFFFFFF (16,777,215), so it restarts at 30 and
// climbs in 7000s from there.
TEST(AppointmentColours, GrowBy7000AndStartAgainAt30PastWhite) {
    CAppointmentColours colours;
    EXPECT_EQ(colours.Next(), 10u);
    colours.Advance();
    EXPECT_EQ(colours.Next(), 7010u);
    for (int i = 0; i < 2395; ++i) colours.Advance();
    EXPECT_EQ(colours.Next(), 10u + 7000u * 2396);   // 0xFFB9AA, still below 0xFFFFFF
    colours.Advance();
    EXPECT_EQ(colours.Next(), 30u);
    colours.Advance();
    EXPECT_EQ(colours.Next(), 7030u);
}

// ---- a store written by the test builder -------------------------------------------------------

enum : uint32_t { NID_INBOX = 0x8042, NID_CONTACTS = 0x8062, NID_BULK = 0x8082, NID_IMPORTANCE = 0x80A2 };
// These tags are used below for appointment start and end; they pair with the entries 5 and 6 that
// the name-to-id map registers for 0x820D and 0x820E.
enum : uint16_t { LOCAL_START = 0x8005, LOCAL_END = 0x8006 };
constexpr uint64_t kMonday = 133000000000000000ull;   // a FILETIME in 2022
// One hour in FILETIME ticks of 100 ns: 3600 s × 10,000,000 = 36,000,000,000.
constexpr uint64_t kHour = 36000000000ull;

// Builds a mail with message class, subject and flags (0x0E07), then appends any extra properties.
// In these tests flags 0 lists as unread, 1 as read, and 0x11 as read with an attachment.
std::vector<ST_PROP> Mail(const char* subject, uint32_t flags, std::vector<ST_PROP> more = {}) {
    std::vector<ST_PROP> props{UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, subject),
                               Int32Prop(0x0E07, flags)};
    props.insert(props.end(), more.begin(), more.end());
    return props;
}

// The store is written once in SetUpTestSuite, and only its path and block layout are kept in
// statics. Each test gets its own reader and views, so listings from one test never leak into
// another.
struct ItemRowsBuiltStore : ::testing::Test {
    static void SetUpTestSuite() {
        CPstBuilder b;
        b.AddMessageStore("Store");
        b.AddRootFolder();
        b.AddNameToIdMap({{0x820D, ParseGuid("{00062002-0000-0000-C000-000000000046}"), 5},
                          {0x820E, ParseGuid("{00062002-0000-0000-C000-000000000046}"), 6}});
        // Every test folder hangs under this top folder, which is why Folder prefixes each lookup
        // with its name.
        b.AddFolder(0x8022, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
        b.AddFolder(NID_INBOX, 0x8022, "Inbox", "IPF.Note", 7);
        b.AddFolder(NID_CONTACTS, 0x8022, "Contacts", "IPF.Contact", 3);
        b.AddFolder(NID_BULK, 0x8022, "Bulk", "IPF.Note", 61);
        b.AddFolder(NID_IMPORTANCE, 0x8022, "Importance", "IPF.Note", 6);
        // This read mail with high importance (2), sender name and address, delivery time and a
        // "RE: " prefix fills every column that the first Inbox test checks.
        b.AddMessage(0x200024, NID_INBOX,
                     Mail("Hello", 0x11,
                          {UnicodeProp(0x003D, "RE: "), Int32Prop(0x0017, 2), UnicodeProp(0x0C1A, "Ann"),
                           UnicodeProp(0x0C1F, "ann@example.org"), TimeProp(0x0E06, kMonday)}));
        // A task with flags 0 gives an unread row that shows its kind icon instead of the unread
        // image.
        b.AddMessage(0x200044, NID_INBOX,
                     {UnicodeProp(0x001A, "IPM.Task"), UnicodeProp(0x0037, "Chores"), Int32Prop(0x0E07, 0)});
        b.AddMessage(0x200064, NID_INBOX, Mail("Normal", 0, {Int32Prop(0x0017, 1)}));
        b.AddMessage(0x200084, NID_INBOX, {UnicodeProp(0x001A, "IPM.Note"), Int32Prop(0x0E07, 1)});   // nothing to show
        // A read appointment one hour long, with a "FW: " prefix, is the only Inbox item that
        // should yield a planner entry.
        b.AddMessage(0x2000A4, NID_INBOX,
                     {UnicodeProp(0x001A, "IPM.Appointment"), UnicodeProp(0x003D, "FW: "),
                      UnicodeProp(0x0037, "Planning"), Int32Prop(0x0E07, 1), TimeProp(LOCAL_START, kMonday),
                      TimeProp(LOCAL_END, kMonday + kHour)});
        b.AddMessage(0x2000C4, NID_INBOX,   // dates no calendar can show: the row stays, without entry
                     {UnicodeProp(0x001A, "IPM.Appointment"), UnicodeProp(0x0037, "Broken"), Int32Prop(0x0E07, 1),
                      TimeProp(LOCAL_START, ~0ull), TimeProp(LOCAL_END, ~0ull)});
        // In the contact folder each of these three messages becomes a card: the contact, the
        // appointment and the empty one.
        b.AddMessage(0x2000E4, NID_CONTACTS,
                     {UnicodeProp(0x001A, "IPM.Contact"), UnicodeProp(0x3001, "Bob"), UnicodeProp(0x0037, "Bob")});
        b.AddMessage(0x200104, NID_CONTACTS,
                     {UnicodeProp(0x001A, "IPM.Appointment"), UnicodeProp(0x0037, "Lunch"),
                      TimeProp(LOCAL_START, kMonday), TimeProp(LOCAL_END, kMonday + kHour)});
        b.AddMessage(0x200124, NID_CONTACTS, {});
        // Importance: none stored, low, normal, high, a value of the wrong size; a free/busy item.
        b.AddMessage(0x400004, NID_IMPORTANCE, Mail("absent", 1));
        b.AddMessage(0x400024, NID_IMPORTANCE, Mail("low", 1, {Int32Prop(0x0017, 0)}));
        b.AddMessage(0x400044, NID_IMPORTANCE, Mail("normal", 1, {Int32Prop(0x0017, 1)}));
        b.AddMessage(0x400064, NID_IMPORTANCE, Mail("high", 1, {Int32Prop(0x0017, 2)}));
        // Importance is stored here as eight bytes, so it fails the 4-byte check and must show no
        // image.
        b.AddMessage(0x400084, NID_IMPORTANCE, Mail("eight bytes", 1, {Int64Prop(0x0017, 0)}));
        b.AddMessage(0x4000A4, NID_IMPORTANCE,
                     {UnicodeProp(0x001A, "IPM.Microsoft.ScheduleData.FreeBusy"), UnicodeProp(0x0037, "busy")});
        // Sixty-one rows cross the layout recalculation threshold at rows 0, 30 and 60.
        for (uint32_t i = 0; i < 61; ++i)
            b.AddMessage(0x300004 + 0x20 * i, NID_BULK, Mail(("Bulk " + std::to_string(i)).c_str(), 1));
        s_path = testsupport::ScratchDir() + "/listed.pst";
        ASSERT_TRUE(b.WriteFile(s_path));
        // Tests compare row locators and fetch block offsets from this layout.
        s_layout = b.Layout();
    }

    // ASSERT inside SetUp ends the test before its body runs if the store fails to open.
    void SetUp() override {
        ASSERT_TRUE(reader.OpenSourceFile(s_path));
        views.Scan(reader, s_path);
    }
    HTREEITEM Folder(const char* name) { return views.tree.Find(views.root, std::string("Top of Personal Folders/") + name); }
    // Linear search over the recorded rows; returns nullptr when no row carries the node id. The
    // pointer stays valid only until the grid is changed again.
    const ST_GRID_ROW* RowOf(uint32_t nid) {
        for (const ST_GRID_ROW& row : views.grid.rows)
            if (row.Locator().nid == nid) return &row;
        return nullptr;
    }

    static std::string s_path;
    static ST_LAYOUT s_layout;
    COrbitexPstParser reader{WorkFolder()};
    ST_VIEWS views;
};
std::string ItemRowsBuiltStore::s_path;
ST_LAYOUT ItemRowsBuiltStore::s_layout;

TEST_F(ItemRowsBuiltStore, RowsShowKindReadStateAttachmentImportanceAndLocator) {
    views.List(reader, Folder("Inbox"));
    // Of the six Inbox messages, only 0x200084, with a class and flags but no sender, subject or
    // date, is left out.
    ASSERT_EQ(views.grid.rows.size(), 5u) << "the message with no sender, subject or date gets no row";
    EXPECT_EQ(RowOf(0x200084), nullptr);

    const ST_GRID_ROW& read = *RowOf(0x200024);
    EXPECT_EQ(read.cells[GRID_COL_ICON].image, ROW_IMAGE_READ);
    EXPECT_EQ(read.cells[GRID_COL_ATTACHMENT].image, ROW_IMAGE_ATTACHMENT);
    EXPECT_EQ(read.cells[GRID_COL_IMPORTANCE].image, ROW_IMAGE_HIGH_IMPORTANCE);
    // Sender name and address are joined as name<address>, with no space between them.
    EXPECT_EQ(read.cells[GRID_COL_FROM].text, "Ann<ann@example.org>");
    EXPECT_EQ(read.cells[GRID_COL_SUBJECT].text, "RE: Hello");
    EXPECT_EQ(read.cells[GRID_COL_DATE].text, FormatFileTime(kMonday, false));
    EXPECT_FALSE(read.cells[GRID_COL_DATE].text.empty());
    EXPECT_EQ(read.cells[GRID_COL_LOST].text, "");
    // A read row carries no background colour in any of the columns from icon to date.
    for (size_t c = GRID_COL_ICON; c <= GRID_COL_DATE; ++c) EXPECT_FALSE(read.cells[c].background) << c;
    // The locator must point at the exact data and subnode blocks the builder wrote for this node.
    const ST_NODE_INFO& node = *s_layout.Node(0x200024);
    EXPECT_EQ(read.Locator().bidData, node.bidData);
    EXPECT_EQ(read.Locator().bidSub, node.bidSub);

    const ST_GRID_ROW& task = *RowOf(0x200044);   // unread task: its kind icon, grey background
    EXPECT_EQ(task.cells[GRID_COL_ICON].image, ITEM_KIND_TASK);
    EXPECT_EQ(task.cells[GRID_COL_IMPORTANCE].image, ROW_IMAGE_NONE) << "no importance is normal importance";
    EXPECT_EQ(task.cells[GRID_COL_ATTACHMENT].image, ROW_IMAGE_NONE);
    // Grey fills only the columns from icon to date; the following checks expect none on the
    // importance and lost columns.
    for (size_t c = GRID_COL_ICON; c <= GRID_COL_DATE; ++c) EXPECT_EQ(task.cells[c].background, MakeRgb(245, 245, 245));
    EXPECT_FALSE(task.cells[GRID_COL_IMPORTANCE].background);
    EXPECT_FALSE(task.cells[GRID_COL_LOST].background);

    const ST_GRID_ROW& normal = *RowOf(0x200064);
    EXPECT_EQ(normal.cells[GRID_COL_ICON].image, ROW_IMAGE_UNREAD);
    EXPECT_EQ(normal.cells[GRID_COL_IMPORTANCE].image, ROW_IMAGE_NONE);
    // Text is black from the sender column through the lost column whenever the message is not
    // lost.
    for (size_t c = GRID_COL_FROM; c <= GRID_COL_LOST; ++c) EXPECT_EQ(normal.cells[c].textColour, MakeRgb(0, 0, 0));
}

// A low image appears only when a 4-byte importance equal to 0 is stored; a missing value, 1, or a
// value of the wrong size all show nothing.
TEST_F(ItemRowsBuiltStore, OnlyAStoredLowImportanceShowsTheLowImage) {
    views.List(reader, Folder("Importance"));
    ASSERT_EQ(views.grid.rows.size(), 6u);
    const struct {
        uint32_t nid;
        int image;
    } cases[] = {
        {0x400004, ROW_IMAGE_NONE},             // no importance property
        {0x400024, ROW_IMAGE_LOW_IMPORTANCE},   // importance 0
        {0x400044, ROW_IMAGE_NONE},             // importance 1
        {0x400064, ROW_IMAGE_HIGH_IMPORTANCE},  // importance 2
        {0x400084, ROW_IMAGE_NONE},             // 8 bytes: not a 4-byte importance
        {0x4000A4, ROW_IMAGE_NONE},             // free/busy data without importance
    };
    for (const auto& c : cases) {
        const ST_GRID_ROW* row = RowOf(c.nid);
        // ASSERT stops at the first missing row, so the dereference below is only reached when the
        // row exists.
        ASSERT_NE(row, nullptr) << std::hex << c.nid;
        EXPECT_EQ(row->cells[GRID_COL_IMPORTANCE].image, c.image) << row->cells[GRID_COL_SUBJECT].text;
    }
}

TEST_F(ItemRowsBuiltStore, AppointmentsBecomePlannerEntriesWithTheNextColour) {
    views.List(reader, Folder("Inbox"));
    ASSERT_NE(RowOf(0x2000A4), nullptr);
    EXPECT_EQ(RowOf(0x2000A4)->cells[GRID_COL_ICON].image, ITEM_KIND_APPOINTMENT);
    EXPECT_EQ(RowOf(0x2000A4)->cells[GRID_COL_SUBJECT].text, "FW: Planning");
    EXPECT_NE(RowOf(0x2000C4), nullptr) << "an entry that cannot be built must not cost the row";

    // Only one entry exists because the appointment with ~0 dates keeps its row but produces no
    // entry.
    ASSERT_EQ(views.planner.entries.size(), 1u);
    const ST_PLANNER_ENTRY& entry = views.planner.entries[0];
    // The entry text is the bare subject, without the "FW: " prefix that the row shows.
    EXPECT_EQ(entry.text, "Planning");
    EXPECT_FALSE(entry.allDay);
    EXPECT_TRUE(views.planner.redraws[0]);
    // Expected times go through the same local conversion, so the checks hold in any time zone.
    platform::LocalDateTime start, end;
    ASSERT_TRUE(platform::FileTimeToLocal(kMonday, start));
    ASSERT_TRUE(platform::FileTimeToLocal(kMonday + kHour, end));
    EXPECT_EQ(entry.start.day, start.day);
    EXPECT_EQ(entry.start.hour, start.hour);
    EXPECT_EQ(entry.end.hour, end.hour);

    // One colour sequence for the whole program, not reset between listings.
    const uint32_t next = GetNextAppointmentColor();
    // Earlier tests may already have advanced the program-wide sequence, so the expected value is
    // derived from this entry's colour: for example 10 gives 7010, while a colour within 7000 of
    // 0xFFFFFF gives 30.
    EXPECT_EQ(next, entry.colour + 7000 > 0xFFFFFF ? 30u : entry.colour + 7000);
    // The planner recorder keeps the first entry, so the second listing's appointment lands at
    // index 1 and must carry the colour reported just before.
    views.List(reader, Folder("Inbox"));
    ASSERT_EQ(views.planner.entries.size(), 2u);
    EXPECT_EQ(views.planner.entries[1].colour, next);
}

TEST_F(ItemRowsBuiltStore, ContactFolderGivesOneCardPerMessageAndNoRows) {
    // A stale card proves the listing resets the card view exactly once before it adds the three
    // new cards.
    views.cards.cards.push_back("left over from an earlier listing");
    views.List(reader, Folder("Contacts"));
    EXPECT_EQ(views.cards.resets, 1);
    EXPECT_EQ(views.cards.cards.size(), 3u) << "the appointment and the empty message are cards too";
    EXPECT_TRUE(views.grid.rows.empty());
    EXPECT_TRUE(views.planner.entries.empty());

    // Listed with the mail kind, the same folder gives rows: the folder kind decides.
    reader.ListFolderItems(Folder("Contacts"), &views.grid, FOLDER_KIND_MAIL);
    EXPECT_EQ(views.grid.rows.size(), 2u);
    EXPECT_EQ(views.planner.entries.size(), 1u);
}

TEST_F(ItemRowsBuiltStore, LayoutIsRecalculatedOnEveryThirtiethRow) {
    // Five dummy rows must disappear, since the count below has to be exactly 61.
    views.grid.rows.resize(5);   // a new listing empties the grid first
    views.List(reader, Folder("Bulk"));
    ASSERT_EQ(views.grid.rows.size(), 61u);
    // One invalidation per listing, however many rows are added.
    EXPECT_EQ(views.grid.invalidations, 1);
    // One flag is recorded per row, and it is true only for rows 0, 30 and 60.
    for (size_t i = 0; i < views.grid.recalcs.size(); ++i) EXPECT_EQ(views.grid.recalcs[i], i % 30 == 0) << i;
}

TEST_F(ItemRowsBuiltStore, LostMessagesAreRedAndMarked) {
    views.List(reader, Folder("Inbox"));
    // The Inbox listing has already filled the grid, so it is emptied first to leave only the row
    // produced below.
    views.grid.RemoveAll();
    const ST_NODE_INFO& node = *s_layout.Node(0x200064);
    // The final argument 1 marks the item as lost; the Inbox listing above used the normal path
    // for the same message.
    reader.ProcessItem(node.bidData, node.nid, node.bidSub, 1);
    ASSERT_EQ(views.grid.rows.size(), 1u);
    const ST_GRID_ROW& row = views.grid.rows[0];
    EXPECT_EQ(row.cells[GRID_COL_LOST].text, "Lost/Deleted");
    for (size_t c = GRID_COL_FROM; c <= GRID_COL_LOST; ++c) EXPECT_EQ(row.cells[c].textColour, MakeRgb(255, 0, 0)) << c;
    // Red is applied from the sender column onward; the icon cell has no text colour at all.
    EXPECT_FALSE(row.cells[GRID_COL_ICON].textColour);
}

TEST_F(ItemRowsBuiltStore, BlocksThatCannotBeReadGiveNoRow) {
    views.List(reader, Folder("Inbox"));
    views.grid.RemoveAll();
    const ST_NODE_INFO& node = *s_layout.Node(0x200024);
    const ST_BLOCK_INFO& block = *s_layout.Block(node.bidData);
    // An oversized length and, on the next line, an offset at the end of the file must each fail
    // without adding a row.
    EXPECT_FALSE(reader.AddItemRow(block.offset, 65537, node.bidData, node.bidSub, node.nid, false));
    EXPECT_FALSE(reader.AddItemRow(s_layout.fileSize, block.size, node.bidData, node.bidSub, node.nid, false));
    // An unknown block id passed to ProcessItem adds nothing and does not throw.
    reader.ProcessItem(0x7FFFFFF0, node.nid, node.bidSub, 0);   // no such block
    EXPECT_TRUE(views.grid.rows.empty());
    // The same call with the true offset and size succeeds, so the earlier failures came only from
    // the bad values.
    EXPECT_TRUE(reader.AddItemRow(block.offset, block.size, node.bidData, node.bidSub, node.nid, false));
}

TEST_F(ItemRowsBuiltStore, StopDuringListingKeepsTheRowsListed) {
    ST_PUMP counter;
    // The first listing runs with a counting pump, only to learn how many polls one full listing
    // of Bulk makes.
    reader.SetPump(&ST_PUMP::Poll, &counter);
    views.List(reader, Folder("Bulk"));
    // The second pump asks to stop 20 polls before the end of the listing, so it must stop partway
    // through.
    ST_PUMP pump{0, counter.polls - 20};   // Stop near the end of the listing
    reader.SetPump(&ST_PUMP::Poll, &pump);
    views.List(reader, Folder("Bulk"));
    EXPECT_GT(views.grid.rows.size(), 0u);
    // Rows listed before the stop are kept, and the listing never reaches all 61.
    EXPECT_LT(views.grid.rows.size(), 61u);
}

TEST_F(ItemRowsBuiltStore, ItemsOutsideTheFolderListNothing) {
    views.List(reader, Folder("Inbox"));
    ASSERT_FALSE(views.grid.rows.empty());
    // A tree item that is not a folder, and TVI_ROOT, both clear the grid and add no rows.
    views.List(reader, views.root);   // the store item is no folder
    EXPECT_TRUE(views.grid.rows.empty());
    views.List(reader, TVI_ROOT);
    EXPECT_TRUE(views.grid.rows.empty());
}

// ---- the sample stores -------------------------------------------------------------------------

struct ST_MESSAGE_NODE {
    // Raw node-tree values of one normal message, used to cross-check each row's locator.
    uint64_t nid, bidData, bidSub, parent;
};

TEST(ItemRowsCorpus, EveryRowLocatesAMessageOfItsFolder) {
    OV_REQUIRE_CORPUS();
    for (const char* store : {"enron.pst", "pstextractortest@outlook.com.ost", "hughbe_hughbe_Outlook.pst",
                              "pst2john_97_outlook_pass12345.pst", "tika_testPST_variousBodyTypes.pst"}) {
        SCOPED_TRACE(store);
        const std::string path = testsupport::CorpusFile(store);
        COrbitexPstParser reader(WorkFolder());
        ASSERT_TRUE(reader.OpenSourceFile(path));
        std::map<uint64_t, ST_MESSAGE_NODE> messages;
        // Every normal message in the node tree is collected, with its blocks and parent folder,
        // before any listing runs.
        reader.ForEachNbtEntry([&](uint64_t nid, uint64_t bidData, uint64_t bidSub, uint64_t parent) {
            if (NidType(nid) == NID_TYPE_NORMAL_MESSAGE) messages[nid] = {nid, bidData, bidSub, parent};
        });
        ST_VIEWS views;
        views.Scan(reader, path);
        size_t rows = 0;
        for (HTREEITEM item : views.tree.Descendants(views.root)) {
            views.List(reader, item);
            // The folder's node id is found through its index in the reader's folder list, then
            // compared with the parent of each listed message.
            const int64_t folderNid = reader.Folders().nids[size_t(reader.FindFolderIndexByTreeItem(item))];
            for (const ST_GRID_ROW& row : views.grid.rows) {
                const ST_ITEM_LOCATOR at = row.Locator();
                ASSERT_EQ(messages.count(at.nid), 1u);
                EXPECT_EQ(int64_t(messages[at.nid].parent), folderNid);
                EXPECT_EQ(messages[at.nid].bidData, at.bidData);
                EXPECT_EQ(messages[at.nid].bidSub, at.bidSub);
                // A row must show at least one of sender, subject or date, which matches the rule
                // that 0x200084 tests in the built store.
                EXPECT_FALSE(row.cells[GRID_COL_FROM].text.empty() && row.cells[GRID_COL_SUBJECT].text.empty() &&
                             row.cells[GRID_COL_DATE].text.empty());
            }
            rows += views.grid.rows.size();
        }
        EXPECT_GT(rows, 0u);
    }
}

// The expected image is recomputed from the raw property list of each listed message,
// independently of the row code.
TEST(ItemRowsCorpus, OnlyItemsThatStoreLowImportanceShowTheLowImage) {
    OV_REQUIRE_CORPUS();
    size_t low = 0, rows = 0;
    for (const char* store :
         {"enron.pst", "pstextractortest@outlook.com.ost", "hughbe_hughbe_Outlook.pst", "dist-list.pst",
          "asposenet_PersonalStorageFile1_72contacts.pst", "pst2john_97_outlook_pass12345.pst", "pstsdk_test_ansi.pst",
          "pst2john_2003_high-encryption_quickquick.pst", "pst2john_2003_no-encryption_quickquick.pst",
          "rubymsg_msgInMsgInMsg.pst", "rubymsg_nonUnicodeCP932.pst", "tika_testPST_variousBodyTypes.pst"}) {
        SCOPED_TRACE(store);
        const std::string path = testsupport::CorpusFile(store);
        COrbitexPstParser reader(WorkFolder());
        // A store that fails to open is skipped rather than failing the test; the totals below
        // still require some rows.
        if (!reader.OpenSourceFile(path)) continue;
        ST_VIEWS views;
        views.Scan(reader, path);
        for (HTREEITEM item : views.tree.Descendants(views.root)) {
            views.List(reader, item);
            for (const ST_GRID_ROW& row : views.grid.rows) {
                ST_SUBNODE_LIST subnodes;
                reader.ReadSubnodeList(row.Locator().bidSub, subnodes);
                ST_PROPERTY_LIST props;
                reader.LoadNodeProperties(row.Locator().bidData, props, subnodes, nullptr);
                const ST_PROPERTY_NODE* importance = props.FindNode(0x0017);
                // Low means the property is present, is 4 bytes long and holds 0, the same rule
                // the built-store test checks.
                const bool storesLow =
                    importance != nullptr && importance->byteCount == 4 && props.GetInt32(0x0017) == 0;
                EXPECT_EQ(row.cells[GRID_COL_IMPORTANCE].image == ROW_IMAGE_LOW_IMPORTANCE, storesLow)
                    << views.tree.Path(item) << " " << std::hex << row.Locator().nid;
                low += storesLow ? 1 : 0;
                ++rows;
            }
        }
    }
    EXPECT_GT(rows, 0u);
    EXPECT_GT(low, 0u) << "most of enron.pst's mails store importance 0";
}

// Each of these folders holds exactly one item in this store; Drafts holds a mail, which shows the
// read image rather than a kind icon.
TEST(ItemRowsCorpus, OneItemOfEachKindShowsItsIcon) {
    OV_REQUIRE_CORPUS();
    const std::string path = testsupport::CorpusFile("hughbe_hughbe_Outlook.pst");
    COrbitexPstParser reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    ST_VIEWS views;
    views.Scan(reader, path);
    const struct {
        const char* folder;
        int icon;
    } cases[] = {
        {"Top of Personal Folders/Calendar", ITEM_KIND_APPOINTMENT},
        {"Top of Personal Folders/Tasks", ITEM_KIND_TASK},
        {"Top of Personal Folders/Journal", ITEM_KIND_JOURNAL},
        {"Top of Personal Folders/Drafts", ROW_IMAGE_READ},
    };
    for (const auto& c : cases) {
        views.List(reader, views.tree.Find(views.root, c.folder));
        ASSERT_EQ(views.grid.rows.size(), 1u) << c.folder;
        EXPECT_EQ(views.grid.rows[0].cells[GRID_COL_ICON].image, c.icon) << c.folder;
    }
    views.List(reader, views.tree.Find(views.root, "Top of Personal Folders/Contacts"));
    // The contact folder shows cards and no rows.
    EXPECT_EQ(views.cards.cards.size(), 2u) << "a contact and a distribution list";
    EXPECT_TRUE(views.grid.rows.empty());
}

TEST(ItemRowsCorpus, ContactsInAMailFolderAreRows) {
    OV_REQUIRE_CORPUS();
    // The 72 contacts of this store lie in a folder without a contact class.
    const std::string path = testsupport::CorpusFile("asposenet_PersonalStorageFile1_72contacts.pst");
    COrbitexPstParser reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    ST_VIEWS views;
    views.Scan(reader, path);
    const HTREEITEM folder = views.tree.Find(views.root, "Top of Personal Folders/myInbox");
    // The folder kind is mail, so its contacts come out as rows with the contact icon instead of
    // cards.
    ASSERT_EQ(views.tree.GetItemImage(folder), FOLDER_KIND_MAIL);
    views.List(reader, folder);
    EXPECT_EQ(views.grid.rows.size(), 72u);
    for (const ST_GRID_ROW& row : views.grid.rows) EXPECT_EQ(row.cells[GRID_COL_ICON].image, ITEM_KIND_CONTACT);
    EXPECT_TRUE(views.cards.cards.empty());
}

} // namespace

namespace {

// One run per store variant and encoding, as listed by testsupport::EveryStoreKind.
class RowsInEveryStoreKind : public ::testing::TestWithParam<testsupport::ST_STORE_KIND> {};

// 8-bit text as ANSI stores keep it, UTF-16 otherwise.
ST_PROP Text(EVariant variant, uint16_t id, const std::string& text) {
    // ANSI stores get 8-bit strings and all other variants get UTF-16, so the same expectations
    // hold for both.
    return variant == EVariant::Ansi ? String8Prop(id, text) : UnicodeProp(id, text);
}

} // namespace

TEST_P(RowsInEveryStoreKind, FolderTreeAndRowsReadTheSameInEveryVariantAndEncoding) {
    const EVariant variant = GetParam().variant;
    ST_BUILD_OPTIONS options;
    options.variant = variant;
    options.crypt = GetParam().crypt;
    options.maxPageEntries = 4;   // listing descends a multi-level node tree
    CPstBuilder b(options);
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, 0x8022, "Inbox", "IPF.Note", 12);
    b.AddFolder(NID_CONTACTS, 0x8022, "Contacts", "IPF.Contact", 0);
    for (uint32_t i = 0; i < 12; ++i) {
        // The expected subject further down lacks these two leading bytes, so the reader must drop
        // them before it adds the "RE: " prefix.
        const std::string subject = std::string("\x01\x05", 2) + "Subject " + std::to_string(i);  // prefix marker
        b.AddMessage(0x200024 + 0x20 * i, NID_INBOX,
                     {Text(variant, 0x001A, "IPM.Note"), Text(variant, 0x0037, subject), Text(variant, 0x003D, "RE: "),
                      Text(variant, 0x0C1A, "Ann"), Text(variant, 0x0C1F, "ann@example.org"),
                      TimeProp(0x0E06, kMonday + i * kHour), Int32Prop(0x0E07, i % 2)});
    }
    const std::string path = testsupport::ScratchDir() + "/kinds.pst";
    ASSERT_TRUE(b.WriteFile(path));

    COrbitexPstParser reader(WorkFolder());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    ST_VIEWS views;
    views.Scan(reader, path);
    const HTREEITEM inbox = views.tree.Find(views.root, "Top of Personal Folders/Inbox");
    ASSERT_NE(inbox, 0u);
    EXPECT_NE(views.tree.Find(views.root, "Top of Personal Folders/Contacts"), 0u);
    views.List(reader, inbox);
    ASSERT_EQ(views.grid.rows.size(), 12u);
    std::map<uint32_t, const ST_GRID_ROW*> byNid;
    // A node id that is missing from the map yields a null pointer, which is caught by the ASSERT
    // further down.
    for (const auto& row : views.grid.rows) byNid[uint32_t(row.Locator().nid)] = &row;
    for (uint32_t i = 0; i < 12; ++i) {
        const auto* row = byNid[0x200024 + 0x20 * i];
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->cells[GRID_COL_SUBJECT].text, "RE: Subject " + std::to_string(i));
        EXPECT_EQ(row->cells[GRID_COL_FROM].text, "Ann<ann@example.org>");
        EXPECT_EQ(row->cells[GRID_COL_ICON].image, i % 2 ? ROW_IMAGE_READ : ROW_IMAGE_UNREAD);
    }
}

// StoreKindName gives each instantiation a readable name.
INSTANTIATE_TEST_SUITE_P(Stores, RowsInEveryStoreKind, ::testing::ValuesIn(testsupport::EveryStoreKind()),
                         testsupport::StoreKindName);

// The rows share one property list: what a row's values hold outside it (a spill file for
// transport headers too large to keep in memory) goes when that row is done, not with the
// next row or the reader.
TEST(ItemRowsSpill, ARowsSpillFileIsDeletedWhenTheRowIsDone) {
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
    b.AddFolder(NID_INBOX, 0x8022, "Inbox", "IPF.Note", 1);
    // 2,500,000 'h' characters plus the 13-character header line come to about 5,000,026 bytes as
    // UTF-16.
    const std::string headers = "Received: x\r\n" + std::string(2500000, 'h');   // 5 MB as UTF-16
    // InSubnode places the headers in a subnode rather than in the message's main property list.
    b.AddMessage(0x200024, NID_INBOX, Mail("Large headers", 1, {InSubnode(UnicodeProp(0x007D, headers))}));
    const std::string path = testsupport::ScratchDir() + "/spilled_headers.pst";
    ASSERT_TRUE(b.WriteFile(path));
    const std::string work = testsupport::ScratchDir() + "/rows-spill-work/";
    // The work folder is cleared first so that leftovers from earlier runs cannot be counted
    // below.
    std::filesystem::remove_all(work);

    COrbitexPstParser reader(work);
    ASSERT_TRUE(reader.OpenSourceFile(path));
    ST_VIEWS views;
    views.Scan(reader, path);
    views.List(reader, views.tree.Find(views.root, "Top of Personal Folders/Inbox"));
    ASSERT_EQ(views.grid.rows.size(), 1u);
    EXPECT_EQ(views.grid.rows[0].cells[GRID_COL_SUBJECT].text, "Large headers");
    size_t files = 0;
    // The folder may not exist at all; either way, once the row is done, no regular file may
    // remain anywhere beneath it.
    if (std::filesystem::exists(work))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) files += entry.is_regular_file();
    EXPECT_EQ(files, 0u);
}
