// Table contexts held in subnodes (a message's recipient table): rows in the heap or in a row
// matrix of their own over several blocks, values in the heap or in subnodes, cells that are
// not set, and damaged tables read as far as they go.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "store/OrbitexPstParser.h"
#include "store/ltp/TableContext.h"
#include "store/render/RecipientLists.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"

using namespace ov;
using namespace pstbuild;

namespace {

constexpr uint32_t kMessage = 0x200024;

std::vector<uint8_t> BuildStore(EVariant variant, const ST_TABLE& table, ST_LAYOUT* layout = nullptr) {
    CPstBuilder b({variant, ECrypt::None});
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Inbox", "IPF.Note", 1);
    b.AddMessage(kMessage, 0x8022, {UnicodeProp(0x001A, "IPM.Note")}, {ST_SUBNODE{0x692, TableData(table)}});
    std::vector<uint8_t> bytes = b.Build();
    if (layout != nullptr) *layout = b.Layout();
    return bytes;
}

// The recipients of the store's message, read from its table.
std::vector<ov::ST_RECIPIENT> ReadRecipients(const std::vector<uint8_t>& store, const std::string& name) {
    const std::string path = testsupport::WriteScratchFile(name + ".pst", store);
    COrbitexPstParser reader(testsupport::ScratchDir() + "/" + name + "-work/");
    if (!reader.OpenSourceFile(path)) return {};
    uint64_t bidData = 0, bidSub = 0;
    if (!reader.FindNode(kMessage, bidData, bidSub)) return {};
    ST_SUBNODE_LIST subnodes;
    reader.ReadSubnodeList(bidSub, subnodes);
    return ReadRecipientTable(reader.NodeDatabase(), subnodes);
}

ST_TABLE RecipientRows(size_t count, uint16_t text, size_t nameLength = 0) {
    ST_TABLE table;
    table.columns = {{0x0C15, 0x0003}, {0x3001, text}, {0x3003, text}, {0x39FE, text}};
    for (size_t i = 0; i < count; ++i) {
        ST_TABLE_ROW row;
        row.rowId = uint32_t(i);
        row.cells.push_back(Int32Prop(0x0C15, uint32_t(1 + i % 3)));
        std::string name = "Recipient " + std::to_string(i);
        if (nameLength > name.size()) name += std::string(nameLength - name.size(), 'n');
        row.cells.push_back(text == 0x001F ? UnicodeProp(0x3001, name) : String8Prop(0x3001, name));
        // Every third row has only an address of its own type; every fifth has none.
        if (i % 5 == 4) {
        } else if (i % 3 == 2) {
            row.cells.push_back(text == 0x001F ? UnicodeProp(0x3003, "/o=org/cn=r" + std::to_string(i))
                                               : String8Prop(0x3003, "/o=org/cn=r" + std::to_string(i)));
        } else {
            row.cells.push_back(text == 0x001F ? UnicodeProp(0x39FE, "r" + std::to_string(i) + "@example.com")
                                               : String8Prop(0x39FE, "r" + std::to_string(i) + "@example.com"));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

void ExpectRows(const std::vector<ov::ST_RECIPIENT>& recipients, size_t count, size_t nameLength = 0) {
    size_t expected = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i % 5 == 4) continue;   // no address: left out
        ASSERT_LT(expected, recipients.size());
        const ov::ST_RECIPIENT& r = recipients[expected++];
        std::string name = "Recipient " + std::to_string(i);
        if (nameLength > name.size()) name += std::string(nameLength - name.size(), 'n');
        EXPECT_EQ(r.name, name);
        EXPECT_EQ(r.address, i % 3 == 2 ? "/o=org/cn=r" + std::to_string(i) : "r" + std::to_string(i) + "@example.com");
        EXPECT_EQ(r.type, int32_t(1 + i % 3));
    }
    EXPECT_EQ(recipients.size(), expected);
}

} // namespace

TEST(TableContext, RowsInTheHeapOrInARowMatrixOfTheirOwn) {
    struct Case {
        const char* name;
        EVariant variant;
        size_t rows;
        size_t nameLength;
    };
    const Case cases[] = {
        {"few rows, unicode", EVariant::Unicode, 7, 0},
        {"few rows, ansi", EVariant::Ansi, 7, 0},
        {"a row matrix over several blocks", EVariant::Unicode, 900, 0},
        {"a row matrix in 4K pages", EVariant::FourK, 900, 0},
        {"values too large for the heap", EVariant::Unicode, 4, 5000},
        {"no rows", EVariant::Unicode, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t text = c.variant == EVariant::Ansi ? 0x001E : 0x001F;
        ExpectRows(ReadRecipients(BuildStore(c.variant, RecipientRows(c.rows, text, c.nameLength)), c.name), c.rows,
                   c.nameLength);
    }
}

TEST(TableContext, DamagedTablesGiveWhatCanBeRead) {
    ST_LAYOUT layout;
    const std::vector<uint8_t> store = BuildStore(EVariant::Unicode, RecipientRows(300, 0x001F), &layout);
    // The blocks of the message's subnodes, written just before its own: the table's heap,
    // its row matrix and values.
    std::vector<const ST_BLOCK_INFO*> blocks;
    for (const ST_BLOCK_INFO& block : layout.blocks)
        if (block.offset > layout.DataOffset(0x8022) && block.offset < layout.DataOffset(kMessage) && !block.internal)
            blocks.push_back(&block);
    ASSERT_FALSE(blocks.empty());
    std::mt19937 rng(221);
    size_t read = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> damaged = store;
        for (int flip = 0; flip < 1 + round % 8; ++flip) {
            const ST_BLOCK_INFO& block = *blocks[rng() % blocks.size()];
            damaged[block.offset + rng() % block.size] = uint8_t(rng());
        }
        const std::vector<ov::ST_RECIPIENT> recipients = ReadRecipients(damaged, "damaged-table");
        EXPECT_LE(recipients.size(), 300u);
        read += recipients.size();
    }
    EXPECT_GT(read, 0u);
    // A subnode that holds no table gives no rows.
    CPstBuilder b;
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(0x8022, NID_ROOT_FOLDER, "Inbox", "IPF.Note", 1);
    b.AddMessage(kMessage, 0x8022, {UnicodeProp(0x001A, "IPM.Note")},
                 {ST_SUBNODE{0x692, RawData(std::vector<uint8_t>(200, 0x7C))}});
    EXPECT_TRUE(ReadRecipients(b.Build(), "no-table").empty());
}
