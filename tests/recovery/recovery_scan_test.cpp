// The recovery scanner of advanced mode, its disk-backed record lists and the saved-scan
// loader, on small files written here and on the real sample stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "platform/File641.h"
#include "platform/TempFolder.h"
#include "store/ndb/Endian.h"
#include "store/recovery/RecoveryScanner.h"
#include "store/OrbitexPstParser.h"
#include "store/ndb/PstCrc.h"
#include "store/recovery/ScanWindow.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"
#include "store/folders/FolderList.h"

using namespace ov;

namespace fs = std::filesystem;

namespace {

// Bytes per scan chunk; a record list of 8-byte records holds 8192 of them in one chunk (8192 × 8
// = 65536), which the record-list tests below rely on.
constexpr uint64_t kChunk = COrbitexPstParseSlow::kChunkSize;

// Little-endian writers into a byte vector; there is no bounds check, so each caller sizes the
// vector first and keeps every offset plus width inside it.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { Put16(b, at, uint16_t(v)); Put16(b, at + 2, uint16_t(v >> 16)); }
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { Put32(b, at, uint32_t(v)); Put32(b, at + 4, uint32_t(v >> 32)); }

// The three layouts as this test writes them.
struct Variant {
    const char* name;
    int fileFormat;
    bool fourK;
    unsigned pageSize, unit, trailer;
};
constexpr Variant kAnsi{"ansi", 1, false, 512, 64, 12};
constexpr Variant kUnicode{"unicode", 0, false, 512, 64, 16};
constexpr Variant k4k{"4k", 0, true, 4096, 512, 24};

// Data plus trailer rounded up to whole units, e.g. Unicode cb 300: 300 + 16 = 316, rounded up to
// 320; 4K cb 490: 514, rounded up to 1024, but cb 488 gives exactly 512.
uint64_t BlockExtent(const Variant& v, uint32_t cb) { return (cb + v.trailer + v.unit - 1) / v.unit * v.unit; }

// A block trailer for a block of cb bytes that starts at ib: at the end of its last unit.
void PutTrailer(std::vector<uint8_t>& file, const Variant& v, uint64_t ib, uint32_t cb, uint16_t sig, uint32_t crc,
                uint64_t bid) {
    // The trailer fills the last trailer bytes of the block's extent, e.g. Unicode ib 512, cb 100:
    // extent 128, trailer at 512 + 128 - 16 = 624.
    const size_t t = size_t(ib + BlockExtent(v, cb) - v.trailer);
    Put16(file, t, uint16_t(cb));
    Put16(file, t + 2, sig);
    // ANSI trailers carry a 32-bit bid before the CRC; the other layouts put the CRC at +4 and a
    // 64-bit bid at +8.
    if (v.fileFormat == 1) {
        Put32(file, t + 4, uint32_t(bid));
        Put32(file, t + 8, crc);
    } else {
        Put32(file, t + 4, crc);
        Put64(file, t + 8, bid);
    }
}

// Both writes a correct signature and CRC, CrcOnly flips one signature bit, and Neither also flips
// one CRC bit, so the block can only be found by what is left correct.
enum class Check { Both, CrcOnly, Neither };

// Writes cb bytes of data at ib and the trailer that vouches for them.
void PutBlock(std::vector<uint8_t>& file, const Variant& v, uint64_t ib, uint64_t bid, uint32_t cb,
              Check check = Check::Both, uint8_t fill = 0x5A) {
    // The byte pattern depends on fill, so two blocks with the same bid and length still differ in
    // content; the CRC is taken over the bytes just written, starting from 0.
    for (uint32_t i = 0; i < cb; ++i) file[ib + i] = uint8_t(fill + i * 7);
    const uint32_t crc = ComputeCRC(0, file.data() + ib, cb);
    const uint16_t sig = ComputeSig(ib, bid);
    PutTrailer(file, v, ib, cb, check == Check::Both ? sig : uint16_t(sig ^ 1),
               check == Check::Neither ? crc ^ 1 : crc, bid);
}

// One node-tree entry as PutNbtLeaf lays it out; unset ids stay 0.
struct Node {
    uint32_t nid = 0;
    uint64_t bidData = 0, bidSub = 0;
    uint32_t parent = 0;
};

// A node-tree leaf page at page; slots beyond cEnt are written too (stale entries).
void PutNbtLeaf(std::vector<uint8_t>& file, const Variant& v, size_t page, unsigned cEnt, const std::vector<Node>& slots,
                uint8_t type = 0x81, uint8_t repeat = 0x81) {
    // Entries are written for every slot given, stale ones included, so the caller must keep slots
    // within the page's capacity or they run into the metadata written below.
    const unsigned cbEnt = v.fileFormat == 1 ? 16 : 32;
    for (size_t i = 0; i < slots.size(); ++i) {
        const size_t e = page + i * cbEnt;
        // Put32 writes only the low half of a Unicode entry's 8-byte nid, so the upper bytes keep
        // whatever the buffer held; callers pass zeroed pages.
        Put32(file, e, slots[i].nid);
        if (v.fileFormat == 1) {
            Put32(file, e + 4, uint32_t(slots[i].bidData));
            Put32(file, e + 8, uint32_t(slots[i].bidSub));
            Put32(file, e + 12, slots[i].parent);
        } else {
            Put64(file, e + 8, slots[i].bidData);
            Put64(file, e + 16, slots[i].bidSub);
            Put32(file, e + 24, slots[i].parent);
        }
    }
    // 4K metadata: a 16-bit entry count, maximum 126, entry size 32 and level 0, with the page
    // type and its repeat further on; WalkBbt below reads the same offsets.
    if (v.fourK) {
        Put16(file, page + 4056, uint16_t(cEnt));
        Put16(file, page + 4058, 126);
        file[page + 4060] = 32;
        file[page + 4061] = 0;
        file[page + 4072] = type;
        file[page + 4073] = repeat;
    } else {
        // Small pages keep the count, maximum (31 ANSI, 15 Unicode), entry size and level in
        // single bytes just before the type byte and its repeat.
        const size_t meta = page + (v.fileFormat == 1 ? 496 : 488);
        file[meta] = uint8_t(cEnt);
        file[meta + 1] = v.fileFormat == 1 ? 31 : 15;
        file[meta + 2] = uint8_t(cbEnt);
        file[meta + 3] = 0;
        const size_t ptype = page + (v.fileFormat == 1 ? 500 : 496);
        file[ptype] = type;
        file[ptype + 1] = repeat;
    }
}

// Keeps every text in call order, so tests can compare the whole sequence of status lines.
struct RecordingLine : IStatusLine {
    std::vector<std::string> texts;
    void SetText(const std::string& text) override { texts.push_back(text); }
};

// Keeps every position in call order.
struct RecordingBar : IProgressBar {
    std::vector<int> positions;
    void SetPos(int position) override { positions.push_back(position); }
};

// Pump that asks to stop from its stopAt-th call on (counting from 1); 0 never stops.
struct StopPump {
    int calls = 0, stopAt = 0;
    // Counts every call, also those after it first asked to stop; with stopAt 2 the first call
    // returns false and the second true.
    static bool Pump(void* self) {
        auto* p = static_cast<StopPump*>(self);
        return ++p->calls >= p->stopAt && p->stopAt != 0;
    }
};

// A file written to the scratch folder, opened and handed to a scanner of its variant.
struct ScanRun {
    CFile641 file;
    COrbitexPstParseSlow scanner;
    std::string path;

    // The file stays open in the member for the scanner's whole life, and the variant is set
    // before any ScanFile.
    ScanRun(const std::vector<uint8_t>& bytes, const Variant& v) {
        static int counter = 0;
        path = testsupport::WriteScratchFile("scan" + std::to_string(++counter) + ".bin", bytes);
        EXPECT_TRUE(file.Open(path));
        scanner.SetFile(&file);
        scanner.SetFileFormat(v.fileFormat);
        scanner.Set4kPages(v.fourK);
    }

    // Rewinds first, so each call returns the whole block list from its start.
    std::vector<ST_SON_RECORD> Blocks() {
        std::vector<ST_SON_RECORD> out;
        ST_SON_RECORD r;
        for (scanner.BlockLists().Rewind(); scanner.BlockLists().Next(r);) out.push_back(r);
        return out;
    }
};

// Rewinds first, so repeated calls on the same lists give the same records.
std::vector<ST_SDNL_RECORD> Records(ST_SDNL_LISTS& lists) {
    std::vector<ST_SDNL_RECORD> out;
    ST_SDNL_RECORD r;
    for (lists.Rewind(); lists.Next(r);) out.push_back(r);
    return out;
}

// Node ids are cut to 32 bits here; HighNodeIdsKeepTheirValue reads the full records instead.
std::vector<uint32_t> Nids(ST_SDNL_LISTS& lists) {
    std::vector<uint32_t> out;
    for (const ST_SDNL_RECORD& r : Records(lists)) out.push_back(uint32_t(r.nid));
    return out;
}

// A block counts only if its bid, offset and length all match.
bool HasBlock(const std::vector<ST_SON_RECORD>& blocks, uint64_t bid, uint64_t ib, uint16_t cb) {
    for (const ST_SON_RECORD& b : blocks)
        if (b.bid == bid && b.ib == ib && b.cb == cb) return true;
    return false;
}

} // namespace

// ---- CRC and signature ------------------------------------------------------------------------

TEST(RecoveryScanCrc, MatchesTheReferenceValues) {
    const char digits[] = "123456789";
    EXPECT_EQ(ComputeCRC(0, digits, 9), 0x2DFD2D88u);
    // Started from all ones and inverted at the end it is the common CRC-32.
    EXPECT_EQ(ComputeCRC(0xFFFFFFFFu, digits, 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
    // A zero-length range leaves the starting value as it is.
    EXPECT_EQ(ComputeCRC(0x1234u, digits, 0), 0x1234u);
    // The signature XORs ib with bid and folds the high 16 bits of that 32-bit value onto the low
    // 16.
    EXPECT_EQ(ComputeSig(0x12345678, 0x9ABCDEF0), uint16_t((0x12345678 ^ 0x9ABCDEF0) ^ ((0x12345678 ^ 0x9ABCDEF0) >> 16)));
    // Only the low 32 bits of ib and bid matter.
    EXPECT_EQ(ComputeSig(0xFFFF000012345678ull, 0x9ABCDEF0), ComputeSig(0x12345678, 0x9ABCDEF0));
}

// The fast CRC must give the table-driven result for every length around its folding sizes, at
// unaligned starts and from nonzero starting values.
TEST(RecoveryScanCrc, FastPathAgreesWithTheTables) {
    std::mt19937 rng(11);
    // The longest length, 69999, from the latest start, 7, ends at 70006, the last byte of this
    // buffer.
    std::vector<uint8_t> data(70000 + 7);   // room for the longest length from the latest start
    for (uint8_t& b : data) b = uint8_t(rng());
    // Every length around the fold sizes, odd starts, and starting values other than 0.
    for (size_t len : {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 255, 256, 4095, 4096, 65536, 69999})
        for (size_t start : {0, 1, 7}) {
            const uint32_t seed = uint32_t(rng());
            ASSERT_EQ(ComputeCRC(seed, &data[start], len), ComputeCrcPortable(seed, &data[start], len))
                << len << " from " << start;
        }
}

// out[k] must be the CRC from 0 of the first 64·k bytes, for k from 0 to units, so units + 1
// entries are needed.
TEST(RecoveryScanCrc, CheckpointsAgreeWithTheTables) {
    std::mt19937 rng(5);
    std::vector<uint8_t> data(kChunk + 64 * 3);
    for (uint8_t& b : data) b = uint8_t(rng());
    // A chunk's worth of units, and the short counts where the one-unit start is all there is;
    // an unaligned start too.
    for (size_t units : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(kChunk / 64)})
        for (size_t start : {0, 3}) {
            // Prefilled with a marker value, so any entry the call leaves unwritten fails the
            // comparison.
            std::vector<uint32_t> out(units + 1, 0xDEADBEEFu);
            ComputeCrcCheckpoints(&data[start], units, out.data());
            for (size_t k = 0; k <= units; ++k)
                ASSERT_EQ(out[k], ComputeCrcPortable(0, &data[start], 64 * k)) << units << " units, prefix " << k;
        }
}

// CrcCombine(crc of left part, crc of right part, length of right part) must equal the CRC of both
// parts read as one range.
TEST(RecoveryScanCrc, CombineAndWindowAgreeWithTheDirectCrc) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(3 * kChunk + 1000);
    for (uint8_t& b : data) b = uint8_t(rng());
    for (int i = 0; i < 300; ++i) {
        // split lies anywhere from a to a + len, so either part can be empty.
        const size_t a = rng() % data.size(), len = rng() % (data.size() - a), split = a + rng() % (len + 1);
        const uint32_t left = ComputeCRC(0, &data[a], split - a), right = ComputeCRC(0, &data[split], a + len - split);
        ASSERT_EQ(CrcCombine(left, right, a + len - split), ComputeCRC(0, &data[a], len));
    }
    // Whole 64-byte units on the right, the lengths the window combines: the first, a chunk,
    // the last of the table of powers and the first past it.
    for (size_t right : {size_t(64), size_t(128), size_t(kChunk), size_t(2112 * 64 - 64), size_t(2112 * 64)}) {
        const uint32_t crcA = ComputeCRC(0, &data[5], 300);
        ASSERT_EQ(CrcCombine(crcA, ComputeCRC(0, &data[305], right), right), ComputeCRC(0, &data[5], 300 + right)) << right;
    }
    // The window keeps the chunk just loaded and, when it follows on directly, the chunk before
    // it; RangeCrc succeeds only for a range lying wholly within those.
    CScanWindow window(kChunk);
    for (uint64_t c = 0; c < 3; ++c) {
        // BeginChunk takes the chunk's file offset and returns the buffer to fill; EndChunk gives
        // the number of bytes put in it.
        std::copy_n(&data[c * kChunk], kChunk, window.BeginChunk(c * kChunk));
        window.EndChunk(kChunk);
        // After chunk c the window runs from the start of chunk c - 1 (0 for the first) to the end
        // of chunk c, e.g. c = 2: 65536 to 196608.
        const uint64_t windowStart = c == 0 ? 0 : (c - 1) * kChunk, windowEnd = (c + 1) * kChunk;
        for (int i = 0; i < 300; ++i) {
            // Lengths up to 70000 exceed one chunk, so some ranges need both chunks and some reach
            // outside the window.
            const uint64_t start = rng() % (3 * kChunk), len = rng() % 70000;
            uint32_t crc = 0;
            const bool inside = start >= windowStart && start + len <= windowEnd;
            ASSERT_EQ(window.RangeCrc(start, len, crc), inside) << start << "+" << len;
            if (inside) {
                ASSERT_EQ(crc, ComputeCRC(0, &data[start], len));
            }
        }
    }
    // A chunk that does not follow the one before drops it from the window.
    window.BeginChunk(10 * kChunk);
    // Only the new chunk is held now, so a range that starts 64 bytes before it fails while one
    // within it succeeds.
    window.EndChunk(kChunk);
    uint32_t crc = 0;
    EXPECT_FALSE(window.RangeCrc(10 * kChunk - 64, 128, crc));
    EXPECT_TRUE(window.RangeCrc(10 * kChunk, 128, crc));
}

// ---- record lists ------------------------------------------------------------------------------

namespace {
// A failed stat gives all ones, which no expected size matches, rather than 0.
uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : ~0ull;
}

// Next writes one record of the list's size through the pointer, here 8 bytes.
std::vector<uint64_t> ReadAll(COrbitexVirtualLinkList& list) {
    std::vector<uint64_t> out;
    uint64_t v = 0;
    for (list.Rewind(); list.Next(&v);) out.push_back(v);
    return out;
}

// Values 1, 4, 7, …; none is 0 or 2, which the tests use as values that must be missing.
std::vector<uint64_t> Sequence(uint64_t n) {
    std::vector<uint64_t> v(n);
    for (uint64_t i = 0; i < n; ++i) v[i] = i * 3 + 1;
    return v;
}

// No private temporary folder while it lives (a planted name no longer does it: a fresh
// private folder takes its place), so that no record file can be made.
class RefusedTempFolder {
public:
    RefusedTempFolder() { platform::RefuseTempPathForTests(true); }
    ~RefusedTempFolder() { platform::RefuseTempPathForTests(false); }
};
} // namespace

TEST(RecordList, EmptyListHasNothing) {
    // The record size in bytes comes first; the name is what MakeFilePath falls back to.
    COrbitexVirtualLinkList list(8, "SONListID");
    uint64_t v = 0;
    list.Rewind();
    EXPECT_FALSE(list.Next(&v));
    EXPECT_FALSE(list.Contains(&v));
    EXPECT_EQ(list.Count(), 0u);
}

TEST(RecordList, SpillsWholeChunksAndReadsBackInOrder) {
    // 8192 records fill one chunk exactly and make no file; 8193 spill one chunk (65536 bytes); 3
    // × 8192 + 5 spill three, with 5 records kept in memory.
    for (const uint64_t n : {8192ull, 8193ull, 3 * 8192ull + 5}) {
        SCOPED_TRACE(n);
        COrbitexVirtualLinkList list(8, "SDNLListDId");
        const std::vector<uint64_t> values = Sequence(n);
        for (const uint64_t v : values) list.Append(&v);
        // Only full chunks, once a record follows; no file while nothing has spilled.
        EXPECT_EQ(list.FilePath().empty(), n <= 8192);
        if (n > 8192) {
            EXPECT_EQ(FileSize(list.FilePath()), (n - 1) / 8192 * kChunk);
        }
        EXPECT_EQ(ReadAll(list), values);
        uint64_t v = 0;
        EXPECT_FALSE(list.Next(&v)); // stays at the end until Rewind
        // ReadCount is the number of records this pass has read so far.
        EXPECT_EQ(list.ReadCount(), n);
        EXPECT_EQ(ReadAll(list), values); // a second pass gives the same records
        const uint64_t first = values.front(), last = values.back(), missing = 2;
        EXPECT_TRUE(list.Contains(&first));
        EXPECT_TRUE(list.Contains(&last));
        EXPECT_FALSE(list.Contains(&missing));
    }
}

// Reading by place serves the advanced listing; it leaves a sequential pass where it was.
TEST(RecordList, ReadsARecordByItsPlaceInFileChunksMemoryChunksAndTheTail) {
    // Three whole chunks plus a tail of 5, so the places below fall in the first, second, third
    // and last chunk and in the tail.
    const uint64_t n = 3 * 8192 + 5;
    const std::vector<uint64_t> values = Sequence(n);
    // One record is read before the ReadAt calls; afterwards Next must give values[1] and
    // ReadCount 2, which shows that ReadAt moves neither the position nor the count.
    const auto check = [&](COrbitexVirtualLinkList& list) {
        list.Rewind();
        uint64_t v = 0;
        ASSERT_TRUE(list.Next(&v));
        for (const uint64_t place : std::initializer_list<uint64_t>{n - 1, 0, 8191, 8192, 2 * 8192 + 3, 3 * 8192, 5}) {
            ASSERT_TRUE(list.ReadAt(place, &v)) << place;
            EXPECT_EQ(v, values[place]) << place;
        }
        // Place n is one past the last record.
        EXPECT_FALSE(list.ReadAt(n, &v));
        ASSERT_TRUE(list.Next(&v));
        EXPECT_EQ(v, values[1]);
        EXPECT_EQ(list.ReadCount(), 2u);
    };
    {
        // Here the whole chunks go to a file.
        COrbitexVirtualLinkList list(8, "SDNLListPID");
        for (const uint64_t v : values) list.Append(&v);
        ASSERT_FALSE(list.FilePath().empty());
        check(list);
    }
    {
        // Here nothing can be spilled, so every chunk stays in memory and ReadAt must find the
        // records there.
        RefusedTempFolder refused;
        COrbitexVirtualLinkList list(8, "SDNLListPID");
        for (const uint64_t v : values) list.Append(&v);
        ASSERT_TRUE(list.FilePath().empty());
        check(list);
    }
    // ReadAt on a list that never had a record fails even at place 0.
    COrbitexVirtualLinkList empty(1, "SDNLID");
    uint8_t b = 0;
    EXPECT_FALSE(empty.ReadAt(0, &b));
}

TEST(RecordList, ListsOfOtherRecordSizesReadInStep) {
    COrbitexVirtualLinkList bytes(1, "SDNLID"), shorts(2, "SONListS");
    // 70000 records each, written in step, with values that show the index each one came from.
    for (uint32_t i = 0; i < 70000; ++i) {
        const uint8_t b = uint8_t(i);
        const uint16_t s = uint16_t(i * 5);
        bytes.Append(&b);
        shorts.Append(&s);
    }
    bytes.Rewind();
    shorts.Rewind();
    uint8_t b = 0;
    uint16_t s = 0;
    uint32_t i = 0;
    // The loop ends at the first list that runs out, so i reaching 70000 shows that neither ended
    // early.
    for (; bytes.Next(&b) && shorts.Next(&s); ++i) {
        ASSERT_EQ(b, uint8_t(i));
        ASSERT_EQ(s, uint16_t(i * 5));
    }
    EXPECT_EQ(i, 70000u);
}

TEST(RecordList, FileLivesInThePrivateTempFolderAndGoesWithTheList) {
    std::string path;
    {
        // The list spills once it holds more than one chunk of records, after the second batch of
        // appends.
        COrbitexVirtualLinkList list(8, "SONListFO");
        for (const uint64_t v : Sequence(8192)) list.Append(&v);
        EXPECT_TRUE(list.FilePath().empty());   // a list within its chunk makes no file
        for (const uint64_t v : Sequence(20000)) list.Append(&v);
        path = list.FilePath();
        ASSERT_FALSE(path.empty());
        // The record file lies directly in the process's temp folder; GetTempPath returns it with
        // its trailing slash.
        EXPECT_EQ(path.substr(0, path.rfind('/') + 1), platform::GetTempPath());
        const std::string name = path.substr(path.rfind('/') + 1);
        // The name is a 38-character braced id, the same length as the guid in the MakeFilePath
        // test.
        EXPECT_EQ(name.size(), 38u);
        EXPECT_EQ(name.front(), '{');
        EXPECT_TRUE(fs::exists(path));
    }
    // Destroying the list deletes its file.
    EXPECT_FALSE(fs::exists(path));
}

TEST(RecordList, KeepsItsRecordsInMemoryWhenNoFileCanBeMade) {
    RefusedTempFolder refused;
    // Under the refusal no temp folder is given at all.
    ASSERT_TRUE(platform::GetTempPath().empty());
    COrbitexVirtualLinkList list(8, "SDNLListPID");
    const std::vector<uint64_t> values = Sequence(3 * 8192 + 17);
    for (const uint64_t v : values) list.Append(&v);
    EXPECT_TRUE(list.FilePath().empty());
    EXPECT_EQ(ReadAll(list), values);
    // Contains searches the memory chunks too.
    const uint64_t early = values[5], missing = 0;
    EXPECT_TRUE(list.Contains(&early));
    EXPECT_FALSE(list.Contains(&missing));
}

TEST(RecordList, LongGuidPathFallsBackToTheListName) {
    const std::string guid = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
    // A slash is added between folder and name when the folder lacks one.
    EXPECT_EQ(COrbitexVirtualLinkList::MakeFilePath("/tmp/x", guid, "SONListID"), "/tmp/x/" + guid);
    // At 261 characters the guid name gives way to the list name with ".htw"; at 259 the guid
    // stays.
    const std::string deep = "/" + std::string(221, 'd') + "/"; // 223 + 38 = 261 characters
    EXPECT_EQ(COrbitexVirtualLinkList::MakeFilePath(deep, guid, "SONListID"), deep + "SONListID.htw");
    const std::string edge = "/" + std::string(219, 'd') + "/"; // 221 + 38 = 259 characters
    EXPECT_EQ(COrbitexVirtualLinkList::MakeFilePath(edge, guid, "SONListID"), edge + guid);
}

// ---- the scan ---------------------------------------------------------------------------------

TEST(RecoveryScan, ReportsProgressOncePerTwentyChunksAndIgnoresAPartialPage) {
    // Twenty whole chunks plus 100 bytes; the block's 64-byte extent fits in the tail, but the
    // tail holds no whole 512-byte page.
    std::vector<uint8_t> bytes(20 * kChunk + 100, 0);
    PutBlock(bytes, kUnicode, 20 * kChunk, 0x44, 10); // in the tail, which holds no whole page
    ScanRun run(bytes, kUnicode);
    RecordingLine folderText;
    RecordingBar bar;
    run.scanner.SetStatusLines(&folderText, nullptr, nullptr);
    run.scanner.SetProgressBar(&bar);
    run.scanner.ScanFile();
    // One report for twenty chunks, at position 0; the total 1310720 is 20 × 65536, the whole
    // chunks alone, without the 100-byte tail.
    EXPECT_EQ(folderText.texts, std::vector<std::string>{"Processing : 0 of 1310720"});
    EXPECT_EQ(bar.positions, std::vector<int>{0});
    EXPECT_TRUE(run.Blocks().empty());
}

TEST(RecoveryScan, HarvestsStaleSlotsOnceEach) {
    std::vector<uint8_t> bytes(4 * 512, 0);
    // 0x22 and 0x82 are folder ids, 0x2004, 0x2024 and 0x2044 message ids, and 0x21 neither, so it
    // goes to neither list.
    const Node f1{0x22, 0x100, 0, 0x122}, m1{0x2004, 0x104, 0x108, 0x22}, m2{0x2024, 0x10C, 0, 0x22};
    const Node staleFolder{0x82, 0x110, 0, 0x122}, staleMessage{0x2044, 0x114, 0, 0x82}, other{0x21, 0x118, 0, 0};
    // Three live entries; slot 3 is the copy a shift left behind, then older entries.
    PutNbtLeaf(bytes, kUnicode, 512, 3, {f1, m1, m2, m2, staleFolder, staleMessage, other});
    ScanRun run(bytes, kUnicode);
    run.scanner.ScanFile();
    // Slot 3 repeats m2; each node is listed once, and the stale folder and message past cEnt are
    // kept as well.
    EXPECT_EQ(Nids(run.scanner.FolderLists()), (std::vector<uint32_t>{0x22, 0x82}));
    EXPECT_EQ(Nids(run.scanner.MessageLists()), (std::vector<uint32_t>{0x2004, 0x2024, 0x2044}));
    const std::vector<ST_SDNL_RECORD> messages = Records(run.scanner.MessageLists());
    EXPECT_EQ(messages[0].bidData, 0x104u);
    EXPECT_EQ(messages[0].bidSub, 0x108u);
    EXPECT_EQ(messages[0].nidParent, 0x22u);
    // The first message lies within cEnt and carries flag 1.
    EXPECT_EQ(messages[0].flag, 1);
}

TEST(RecoveryScan, FullAnsiLeafYieldsAllEntries) {
    // 31 ANSI entries of 16 bytes take 496 bytes and end exactly at the metadata, so a full page
    // leaves no stale slots.
    std::vector<uint8_t> bytes(2 * 512, 0);
    std::vector<Node> nodes;
    // Ids (i + 1) << 5 | 4 are all message ids, with distinct data bids 4 apart.
    for (uint32_t i = 0; i < 31; ++i) nodes.push_back(Node{(i + 1) << 5 | 4, 0x1000 + 4 * i, 0, 0x8022});
    PutNbtLeaf(bytes, kAnsi, 512, 31, nodes);
    ScanRun run(bytes, kAnsi);
    run.scanner.ScanFile();
    const std::vector<ST_SDNL_RECORD> messages = Records(run.scanner.MessageLists());
    ASSERT_EQ(messages.size(), 31u);
    // The 31st entry, i = 30, has bidData 0x1000 + 4 × 30.
    EXPECT_EQ(messages[30].bidData, 0x1000u + 120);
    EXPECT_EQ(messages[30].nidParent, 0x8022u);
}

TEST(RecoveryScan, HighNodeIdsKeepTheirValue) {
    std::vector<uint8_t> bytes(2 * 512, 0);
    // Ids with the top bit set must come back as written, not changed in sign.
    PutNbtLeaf(bytes, kUnicode, 0, 1, {Node{0x80000004u, 0x40, 0, 0x80000022u}});
    ScanRun run(bytes, kUnicode);
    run.scanner.ScanFile();
    const std::vector<ST_SDNL_RECORD> messages = Records(run.scanner.MessageLists());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].nid, 0x80000004u); // as the node B-tree walk reads it
    EXPECT_EQ(messages[0].nidParent, 0x80000022u);
}

TEST(RecoveryScan, PageTypeNeedsItsRepeatAndPagesStillHoldBlocks) {
    for (const Variant& v : {kAnsi, kUnicode}) {
        SCOPED_TRACE(v.name);
        std::vector<uint8_t> bytes(4 * 512, 0);
        const Node message{0x2004, 0x104, 0, 0x22};
        // Type 0x81 with repeat 0x80: the page is not taken as a node page, so its entry is not
        // listed.
        PutNbtLeaf(bytes, v, 512, 1, {message}, 0x81, 0x80); // repeat differs: no page type
        // A block inside that page, 64 bytes in, is still found.
        PutBlock(bytes, v, 512 + 64, 0x104, 100);
        // A block written over the start of a page whose old trailer still says "node page".
        PutNbtLeaf(bytes, v, 1024, 0, {}, 0x81, 0x81);
        PutBlock(bytes, v, 1024, 0x108, 200);
        ScanRun run(bytes, v);
        run.scanner.ScanFile();
        EXPECT_EQ(run.scanner.MessageLists().Count(), 0u);
        const std::vector<ST_SON_RECORD> blocks = run.Blocks();
        EXPECT_TRUE(HasBlock(blocks, 0x104, 512 + 64, 100));
        EXPECT_TRUE(HasBlock(blocks, 0x108, 1024, 200));
    }
}

TEST(RecoveryScan, AcceptsBlocksBySignatureOrCrc) {
    struct Case {
        const char* what;
        Variant v;
        uint32_t cb;
        Check check;
        uint64_t bid;
        bool found;
    };
    const Case cases[] = {
        {"signature and crc", kUnicode, 300, Check::Both, 0x204, true},
        {"crc only", kUnicode, 300, Check::CrcOnly, 0x204, true},
        {"neither", kUnicode, 300, Check::Neither, 0x204, false},
        {"ansi crc only", kAnsi, 8192, Check::CrcOnly, 0x204, true},
        {"ansi neither", kAnsi, 300, Check::Neither, 0x204, false},
        {"cb 8193", kUnicode, 8193, Check::Both, 0x204, false},
        {"ansi cb 8193", kAnsi, 8193, Check::Both, 0x204, false},
        {"4k large block", k4k, 20000, Check::CrcOnly, 0x204, true},
        {"4k bid 0", k4k, 300, Check::Both, 0, false},
        {"4k negative bid", k4k, 300, Check::Both, 0x8000000000000204ull, false},
        // 24-byte trailer: data plus trailer overflow a 512-byte unit only from cb 489 on.
        {"4k cb 490", k4k, 490, Check::Both, 0x208, true},
        {"4k cb 488", k4k, 488, Check::CrcOnly, 0x208, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        std::vector<uint8_t> bytes(2 * kChunk, 0);
        // 12288, page-aligned in every variant and well inside the first chunk.
        const uint64_t ib = 3 * 4096;
        PutBlock(bytes, c.v, ib, c.bid, c.cb, c.check);
        ScanRun run(bytes, c.v);
        run.scanner.ScanFile();
        EXPECT_EQ(HasBlock(run.Blocks(), c.bid, ib, uint16_t(c.cb)), c.found);
    }
}

// uint64_t(-64) wraps: t = -64 + 128 - 16 wraps to 48, so the trailer fills bytes 48 to 63 while
// its data would start before the file.
TEST(RecoveryScan, IgnoresTrailersWithCbZeroOrABlockBeforeTheFileStart) {
    std::vector<uint8_t> bytes(2 * 512, 0);
    // Unit 0 ends at 64: 60 bytes of data and the trailer would have to start at -64.
    PutTrailer(bytes, kUnicode, uint64_t(-64), 60, ComputeSig(uint64_t(-64), 0x40), 0, 0x40);
    // A trailer saying cb 0 carries a correct signature and is still not taken as a block.
    PutTrailer(bytes, kUnicode, 512, 0, ComputeSig(512, 0x44), 0, 0x44);
    ScanRun run(bytes, kUnicode);
    run.scanner.ScanFile();
    EXPECT_TRUE(run.Blocks().empty());
}

TEST(RecoveryScan, AcceptsBlocksWhoseCrcSpansTwoChunks) {
    for (const Variant& v : {kUnicode, k4k}) {
        SCOPED_TRACE(v.name);
        std::vector<uint8_t> bytes(3 * kChunk, 0);
        // Long enough that the block runs from the second chunk into the third.
        const uint32_t cb = v.fourK ? 60000 : 8000;
        // 131072 - 4096 = 126976; with 8000 bytes the Unicode block ends at 135040, past the
        // 131072 where the third chunk starts.
        const uint64_t ib = 2 * kChunk - 4096; // ends in the third chunk
        PutBlock(bytes, v, ib, 0x300, cb, Check::CrcOnly);
        // A block with neither check correct at 4096, so exactly one block may be found.
        PutBlock(bytes, v, 4096, 0x304, 4000, Check::Neither);
        ScanRun run(bytes, v);
        run.scanner.ScanFile();
        const std::vector<ST_SON_RECORD> blocks = run.Blocks();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_TRUE(HasBlock(blocks, 0x300, ib, uint16_t(cb)));
    }
}

TEST(RecoveryScan, FindBlockTakesTheLowerCopyAndCollectGivesBoth) {
    std::vector<uint8_t> bytes(3 * kChunk, 0);
    // The higher copy of bid 0x500 is written first and holds other bytes (fill 1 against 2) and
    // another length.
    PutBlock(bytes, kUnicode, 2 * kChunk + 512, 0x500, 700, Check::Both, 1);
    PutBlock(bytes, kUnicode, 4096, 0x500, 300, Check::Both, 2);
    PutBlock(bytes, kUnicode, 8192, 0x504, 64);
    ScanRun run(bytes, kUnicode);
    run.scanner.ScanFile();
    uint64_t ib = 0;
    uint32_t cb = 0;
    ASSERT_TRUE(run.scanner.FindBlock(0x500, ib, cb));
    EXPECT_EQ(ib, 4096u);
    EXPECT_EQ(cb, 300u);
    EXPECT_FALSE(run.scanner.FindBlock(0x508, ib, cb));
    std::vector<uint64_t> ibs, cbs;
    // Both copies, in offset order, with their own lengths.
    run.scanner.CollectBlockRefs(0x500, ibs, cbs);
    EXPECT_EQ(ibs, (std::vector<uint64_t>{4096, 2 * kChunk + 512}));
    EXPECT_EQ(cbs, (std::vector<uint64_t>{300, 700}));
}

TEST(RecoveryScan, StopEndsTheChunkLoopButTheTailIsStillScanned) {
    // Three chunks plus one 512-byte page of tail; the blocks lie in chunk 0, chunk 2 and the
    // tail.
    std::vector<uint8_t> bytes(3 * kChunk + 512, 0);
    PutBlock(bytes, kUnicode, 1024, 0x600, 100);
    PutBlock(bytes, kUnicode, 2 * kChunk + 1024, 0x604, 100);
    PutBlock(bytes, kUnicode, 3 * kChunk, 0x608, 100);
    ScanRun run(bytes, kUnicode);
    StopPump pump;
    // The first call returns false, so chunk 0 is scanned; the second returns true and no more
    // chunks are read, which loses 0x604.
    pump.stopAt = 2; // stop before the second chunk
    run.scanner.SetPump(&StopPump::Pump, &pump);
    run.scanner.ScanFile();
    const std::vector<ST_SON_RECORD> blocks = run.Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].bid, 0x600u);
    EXPECT_EQ(blocks[1].bid, 0x608u);
    // One call per chunk loop step, and none for the tail.
    EXPECT_EQ(pump.calls, 2);
}

TEST(RecoveryScan, ChunksThatCannotBeReadAddNothing) {
    std::vector<uint8_t> bytes(3 * kChunk, 0);
    // The leaf lies in the first chunk, which stays readable.
    PutNbtLeaf(bytes, kUnicode, 512, 1, {Node{0x2004, 0x104, 0, 0x22}});
    ScanRun run(bytes, kUnicode);
    // Truncated after the open, so reads of chunks 1 and 2 come back short.
    fs::resize_file(run.path, kChunk); // the open file loses its last two chunks
    run.scanner.ScanFile();
    EXPECT_EQ(run.scanner.MessageLists().Count(), 1u);
}

// With noise, blocks can be reported only where a trailer's signature or CRC checks out; each
// reported one is checked against the bytes here.
TEST(RecoveryScan, RandomBytesGiveOnlyVerifiedBlocks) {
    std::mt19937 rng(11);
    std::vector<uint8_t> bytes(8 * kChunk);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    ScanRun run(bytes, kUnicode);
    run.scanner.ScanFile();
    for (const ST_SON_RECORD& b : run.Blocks()) {
        ASSERT_LE(b.ib + b.cb, bytes.size());
        // 16 is the Unicode trailer size; the signature sits at +2 and the CRC at +4.
        const size_t trailer = size_t(b.ib + BlockExtent(kUnicode, b.cb) - 16);
        const bool sig = ComputeSig(b.ib, b.bid) == ReadLe16(&bytes[trailer + 2]);
        EXPECT_TRUE(sig || ComputeCRC(0, &bytes[b.ib], b.cb) == ReadLe32(&bytes[trailer + 4]));
    }
}

TEST(RecoveryScan, NoFileNoScan) {
    COrbitexPstParseSlow scanner;
    // Without SetFile the scan reads nothing and leaves every list empty.
    scanner.ScanFile();
    uint64_t ib = 0;
    uint32_t cb = 0;
    EXPECT_FALSE(scanner.FindBlock(0, ib, cb));
    EXPECT_EQ(scanner.FolderLists().Count(), 0u);
}

// The scanner's lists make a file only once they outgrow their chunk in memory: a store
// opened without a full scan leaves none; the files a scan makes go with the scanner.
TEST(RecoveryScan, RecordFilesAreMadeByTheScanAndGoWithTheScanner) {
    // Gathers the file path of each folder, message and block list that has made one.
    const auto paths = [](COrbitexPstParseSlow& scanner) {
        std::vector<std::string> made;
        for (ST_SDNL_LISTS* set : {&scanner.FolderLists(), &scanner.MessageLists()})
            for (auto* list : {&set->pNids, &set->pDataBids, &set->pSubBids, &set->pParents, &set->pFlags})
                if (!(*list)->FilePath().empty()) made.push_back((*list)->FilePath());
        ST_SON_LISTS& blocks = scanner.BlockLists();
        for (auto* list : {&blocks.pBids, &blocks.pOffsets, &blocks.pSizes})
            if (!(*list)->FilePath().empty()) made.push_back((*list)->FilePath());
        return made;
    };
    // More blocks than one chunk of block ids holds (8 bytes an id, 64 KB a chunk).
    constexpr uint64_t kBlocks = 9000;
    // Each block has 48 data bytes, so 48 + 16 fill exactly one 64-byte unit and the blocks lie
    // back to back from 4096.
    const uint64_t span = 4096 + kBlocks * 64;
    // 4096 + 576000 = 580096 bytes, rounded up to whole chunks: 9 chunks.
    std::vector<uint8_t> bytes(std::max<uint64_t>(2, (span + kChunk - 1) / kChunk) * kChunk, 0);
    for (uint64_t i = 0; i < kBlocks; ++i) PutBlock(bytes, kUnicode, 4096 + i * 64, 0x700 + 4 * i, 64 - kUnicode.trailer);
    std::vector<std::string> made;
    {
        ScanRun run(bytes, kUnicode);
        // Before ScanFile nothing has been written to a list, so no file exists.
        EXPECT_TRUE(paths(run.scanner).empty());
        run.scanner.ScanFile();
        made = paths(run.scanner);
        ASSERT_FALSE(made.empty());
        for (const std::string& path : made) EXPECT_TRUE(fs::exists(path)) << path;
    }
    // The files go with the scanner when the run leaves its scope.
    for (const std::string& path : made) EXPECT_FALSE(fs::exists(path)) << path;
}

// ---- worker threads ----------------------------------------------------------------------------

namespace {

// Everything a scan leaves behind that the rest of the reader sees, in order.
struct ScanOutcome {
    // Node records hold nid, data bid, sub bid, parent and flag; blocks hold bid, offset and
    // length.
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t, uint64_t, uint8_t>> folders, messages;
    std::vector<std::tuple<uint64_t, uint64_t, uint16_t>> blocks;
    std::vector<std::string> progress;
    int pumpCalls = 0;
    // The defaulted comparison covers records, progress lines and pump calls together.
    bool operator==(const ScanOutcome&) const = default;
};

// workers 0 serves as the reference in the comparisons below; cutTo 0 means no truncation.
ScanOutcome ScanWith(const std::string& path, const Variant& v, int workers, int stopAt, uint64_t cutTo = 0) {
    CFile641 file;
    EXPECT_TRUE(file.Open(path));
    // The file is cut after the open, so the scanner meets short reads rather than a smaller file.
    if (cutTo != 0) fs::resize_file(path, cutTo);   // the open file loses its end: short reads
    COrbitexPstParseSlow scanner;
    scanner.SetFile(&file);
    scanner.SetFileFormat(v.fileFormat);
    scanner.Set4kPages(v.fourK);
    scanner.SetWorkerThreads(workers);
    RecordingLine folderText;
    scanner.SetStatusLines(&folderText, nullptr, nullptr);
    StopPump pump;
    pump.stopAt = stopAt;
    scanner.SetPump(&StopPump::Pump, &pump);
    scanner.ScanFile();
    ScanOutcome out;
    for (const ST_SDNL_RECORD& r : Records(scanner.FolderLists()))
        out.folders.emplace_back(r.nid, r.bidData, r.bidSub, r.nidParent, r.flag);
    for (const ST_SDNL_RECORD& r : Records(scanner.MessageLists()))
        out.messages.emplace_back(r.nid, r.bidData, r.bidSub, r.nidParent, r.flag);
    ST_SON_RECORD b;
    for (scanner.BlockLists().Rewind(); scanner.BlockLists().Next(b);) out.blocks.emplace_back(b.bid, b.ib, b.cb);
    out.progress = folderText.texts;
    out.pumpCalls = pump.calls;
    return out;
}

// A file of a little more than three batches of sixteen chunks: noise that makes many
// trailer candidates, node-tree leaves in every batch, and blocks known only by their CRC
// that reach back over chunk and batch boundaries (4K: a block almost a chunk long over the
// first batch boundary) and from the partial last chunk into the last whole one.
std::vector<uint8_t> WorkerFixture(const Variant& v) {
    // A batch is sixteen chunks; the file holds 53 whole chunks and a 700-byte partial chunk.
    constexpr uint64_t kBatch = 16 * kChunk;
    std::vector<uint8_t> bytes(3 * kBatch + 5 * kChunk + 700);
    // A seed per variant; about a third of the bytes are random and the rest zero.
    std::mt19937 rng(unsigned(v.pageSize + v.trailer));
    for (uint8_t& b : bytes) b = (rng() % 3 == 0) ? uint8_t(rng()) : 0;
    uint32_t nid = 0x2004;
    // A leaf every 7 chunks and 3 pages from the third page on, so the leaves fall at shifting
    // places in every batch.
    for (uint64_t page = 3 * v.pageSize; page + v.pageSize <= bytes.size(); page += 7 * kChunk + 3 * v.pageSize) {
        // The page is cleared first, so noise cannot turn into extra entries or stale slots.
        std::fill_n(&bytes[page], v.pageSize, 0);
        PutNbtLeaf(bytes, v, page, 2, {Node{nid, 0x104 + nid, 0, 0x22}, Node{nid + 0x1E, 0x108 + nid, 0, 0x22}});
        nid += 0x40;
    }
    // Blocks are known only by their CRC, so finding them needs the CRC over the range before each
    // trailer.
    const uint32_t cb = v.fourK ? 8000 : 3000;
    uint64_t bid = 0x900;
    for (uint64_t boundary : {kChunk, kBatch, 2 * kBatch, 2 * kBatch + 3 * kChunk, 3 * kBatch + 5 * kChunk}) {
        // The 4K block on the first batch boundary is 65000 bytes, almost a chunk.
        const uint32_t size = v.fourK && boundary == kBatch ? 65000 : cb;
        // Each block ends 128 bytes (512 for 4K) past its boundary, so its data starts before the
        // boundary and its trailer lies after it; bids go 0x904, 0x908, … 0x914.
        PutBlock(bytes, v, boundary + (v.fourK ? 512 : 128) - BlockExtent(v, size), bid += 4, size, Check::CrcOnly);
    }
    return bytes;
}

} // namespace

TEST(RecoveryScanWorkers, GiveWhatOneThreadGives) {
    for (const Variant& v : {kAnsi, kUnicode, k4k}) {
        const std::vector<uint8_t> bytes = WorkerFixture(v);
        const std::string path = testsupport::WriteScratchFile(std::string("workers-") + v.name + ".bin", bytes);
        const ScanOutcome one = ScanWith(path, v, 0, 0);
        // The fixture's own blocks are all found (a check that it tests what it says).
        for (uint64_t bid = 0x904; bid <= 0x914; bid += 4) {
            // The 4K block that ends in the partial chunk is in no whole page there.
            const bool inTail = bid == 0x914;
            const bool found = std::any_of(one.blocks.begin(), one.blocks.end(),
                                           [&](const auto& b) { return std::get<0>(b) == bid; });
            // The partial last chunk holds 700 bytes: a whole 512-byte page but no 4096-byte one.
            EXPECT_EQ(found, !(inTail && v.fourK)) << v.name << " block " << bid;
        }
        EXPECT_GE(one.messages.size(), 8u) << v.name;
        for (int workers : {1, 3, 4}) {
            SCOPED_TRACE(std::string(v.name) + ", " + std::to_string(workers) + " workers");
            EXPECT_TRUE(ScanWith(path, v, workers, 0) == one);
            // A Stop before the first chunk, inside the first batch, on a batch boundary and
            // inside a later one: the same records, pump calls and progress lines.
            for (int stopAt : {1, 5, 17, 18, 40})
                EXPECT_TRUE(ScanWith(path, v, workers, stopAt) == ScanWith(path, v, 0, stopAt)) << "stop " << stopAt;
        }
        // The open file cut in the middle of a page of the second batch.
        const uint64_t cut = 16 * kChunk + 5 * kChunk + v.pageSize / 2 + 100;
        const ScanOutcome cutOne = ScanWith(path, v, 0, 0, cut);
        // The previous run truncated the file, so it is written again before the four-worker run
        // is cut at the same place.
        testsupport::WriteScratchFile(std::string("workers-") + v.name + ".bin", bytes);
        EXPECT_TRUE(ScanWith(path, v, 4, 0, cut) == cutOne) << v.name;
        EXPECT_LT(cutOne.blocks.size(), one.blocks.size()) << v.name;
    }
}

TEST(RecoveryScan, FindsEveryBlockAndNodeOfABuiltStore) {
    using namespace pstbuild;
    const std::pair<EVariant, Variant> variants[] = {
        {EVariant::Ansi, kAnsi}, {EVariant::Unicode, kUnicode}, {EVariant::FourK, k4k}};
    for (const auto& [variant, v] : variants) {
        SCOPED_TRACE(v.name);
        ST_BUILD_OPTIONS options;
        options.variant = variant;
        options.crypt = ECrypt::Permute;
        // At most four entries a page, so the store's trees span several leaf pages.
        options.maxPageEntries = 4; // several leaf pages
        CPstBuilder builder(options);
        builder.AddMessageStore("Store");
        builder.AddRootFolder();
        builder.AddFolder(0x8022, NID_ROOT_FOLDER, "Inbox", "IPF.Note", 3);
        for (uint32_t i = 0; i < 6; ++i)
            builder.AddMessage(0x200004 + (i << 5), 0x8022, {UnicodeProp(0x0037, "Subject " + std::to_string(i))});
        builder.AddMessage(0x200104, 0x8022, {UnicodeProp(0x1000, std::string(30000, 'b'))});
        builder.AddFolder(0x8042, 0x8022, "Old", "", 0);
        builder.AddMessage(0x200124, 0x8042, {UnicodeProp(0x0037, "gone")}, {}, ENodeState::Deleted);
        builder.AddMessage(0x200144, 0x8042, {UnicodeProp(0x0037, "stale")}, {}, ENodeState::Stale);
        ScanRun run(builder.Build(), v);
        run.scanner.ScanFile();

        const ST_LAYOUT& layout = builder.Layout();
        ASSERT_GT(layout.blocks.size(), 10u);
        for (const ST_BLOCK_INFO& block : layout.blocks) {
            std::vector<uint64_t> ibs, cbs;
            run.scanner.CollectBlockRefs(block.bid, ibs, cbs);
            // Each block the builder laid out must be found exactly once, at its offset and with
            // its length.
            ASSERT_EQ(ibs.size(), 1u) << std::hex << "bid " << block.bid;
            EXPECT_EQ(ibs[0], block.offset);
            EXPECT_EQ(cbs[0], block.size);
        }
        std::set<std::pair<uint64_t, uint64_t>> found;
        for (ST_SDNL_LISTS* set : {&run.scanner.FolderLists(), &run.scanner.MessageLists()})
            for (const ST_SDNL_RECORD& r : Records(*set)) found.insert({r.nid, r.bidData});
        for (const ST_NODE_INFO& node : layout.nodes) {
            const uint32_t type = NidType(node.nid);
            // Only folder and message nodes go to the scanner's lists, so other node types are
            // skipped.
            if (type != NID_TYPE_NORMAL_FOLDER && type != NID_TYPE_NORMAL_MESSAGE) continue;
            // Stale and deleted entries too, in the slots past cEnt of every variant's leaf pages.
            EXPECT_EQ(found.count({node.nid, node.bidData}), 1u) << std::hex << "nid " << node.nid;
        }
    }
}

// ---- the real sample stores -------------------------------------------------------------------

namespace {
struct BbtEntry {
    uint64_t bid, ib, cb;
};

// The block B-tree read straight from the file, as an independent account of its blocks.
void WalkBbt(CFile641& file, const Variant& v, uint64_t offset, int depth, std::vector<BbtEntry>& out) {
    // Reads one page and descends into child pages until leaf level, collecting bid, offset and
    // length from each leaf entry.
    std::vector<uint8_t> p(v.pageSize);
    // A depth limit, so pages that point at each other end the walk.
    ASSERT_LT(depth, 8);
    ASSERT_EQ(file.ReadAt(offset, p.data(), p.size()), p.size());
    const bool ansi = v.fileFormat == 1;
    // The entry count is 16-bit on 4K pages and one byte on small ones; entry size and level
    // follow it.
    const unsigned meta = v.fourK ? 4056 : ansi ? 496 : 488;
    const unsigned cEnt = v.fourK ? ReadLe16(&p[meta]) : p[meta];
    const unsigned cbEnt = p[meta + (v.fourK ? 4 : 2)], cLevel = p[meta + (v.fourK ? 5 : 3)];
    for (unsigned i = 0; i < cEnt; ++i) {
        const uint8_t* e = &p[size_t(i) * cbEnt];
        // Child entries hold the child page offset at +8 (ANSI) or +16 (otherwise), after the key
        // and bid.
        if (cLevel != 0) WalkBbt(file, v, ansi ? ReadLe32(e + 8) : ReadLe64(e + 16), depth + 1, out);
        else if (ansi) out.push_back({ReadLe32(e), ReadLe32(e + 4), ReadLe16(e + 8)});
        else out.push_back({ReadLe64(e), ReadLe64(e + 8), ReadLe16(e + 16)});
    }
}

void ExpectScanFindsEveryKnownBlockAndNode(const std::string& name, const Variant& v) {
    COrbitexPstParser reader;
    ASSERT_TRUE(reader.OpenSourceFile(testsupport::CorpusFile(name)));
    // A variant that does not match the store would make WalkBbt read the wrong offsets.
    ASSERT_EQ(reader.Is4kPages(), v.fourK);
    COrbitexPstParseSlow& scanner = reader.SlowScanner();
    scanner.ScanFile();

    std::vector<BbtEntry> bbt;
    WalkBbt(reader.File(), v, reader.GetBbtRoot(), 0, bbt);
    ASSERT_GT(bbt.size(), 50u);
    std::set<std::tuple<uint64_t, uint64_t, uint64_t>> found;
    ST_SON_RECORD r;
    for (scanner.BlockLists().Rewind(); scanner.BlockLists().Next(r);) found.insert({r.bid, r.ib, r.cb});
    // Every block the B-tree lists must be among the scan's blocks with the same bid, offset and
    // length.
    for (const BbtEntry& e : bbt)
        EXPECT_TRUE(found.count({e.bid, e.ib, e.cb})) << std::hex << "bid " << e.bid << " at " << e.ib;

    std::set<std::tuple<uint64_t, uint64_t, uint64_t>> folders, messages;
    for (const ST_SDNL_RECORD& n : Records(scanner.FolderLists())) folders.insert({n.nid, n.bidData, n.nidParent});
    for (const ST_SDNL_RECORD& n : Records(scanner.MessageLists())) messages.insert({n.nid, n.bidData, n.nidParent});
    size_t nodes = 0;
    // Each folder and message in the node tree must be in the matching scan list with the same
    // data bid and parent.
    reader.ForEachNbtEntry([&](uint64_t nid, uint64_t bidData, uint64_t, uint64_t parent) {
        const uint32_t type = NidType(nid);
        if (type != NID_TYPE_NORMAL_FOLDER && type != NID_TYPE_NORMAL_MESSAGE) return;
        ++nodes;
        auto& set = type == NID_TYPE_NORMAL_FOLDER ? folders : messages;
        EXPECT_TRUE(set.count({nid, bidData, parent})) << std::hex << "nid " << nid;
    });
    EXPECT_GT(nodes, 5u);
}
} // namespace

TEST(RecoveryScanCorpus, UnicodeStoreEveryBlockAndNodeFound) {
    OV_REQUIRE_CORPUS();
    ExpectScanFindsEveryKnownBlockAndNode("enron.pst", kUnicode);
}

TEST(RecoveryScanCorpus, FourKStoreEveryBlockAndNodeFound) {
    OV_REQUIRE_CORPUS();
    ExpectScanFindsEveryKnownBlockAndNode("pstextractortest@outlook.com.ost", k4k);
}

TEST(RecoveryScanCorpus, AnsiStoreEveryBlockAndNodeFound) {
    OV_REQUIRE_CORPUS();
    ExpectScanFindsEveryKnownBlockAndNode("pst2john_97_outlook_pass12345.pst", kAnsi);
}

// ---- saved scan --------------------------------------------------------------------------------

namespace {
// Makes the loader's node-record vectors readable to the tests.
struct CacheReader : COrbitexPstParser {
    using COrbitexPstParser::m_nbtFolderDataBids;
    using COrbitexPstParser::m_nbtFolderNids;
    using COrbitexPstParser::m_nbtFolderParents;
    using COrbitexPstParser::m_nbtFolderSubBids;
};

// A saved-scan file: 1076 header bytes, then counts and records.
struct SavedScan {
    // The header bytes are 0xEE; the tests need only their length.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1076, 0xEE);
    // Appends one 8-byte little-endian value.
    SavedScan& Value(uint64_t v) {
        bytes.resize(bytes.size() + 8);
        Put64(bytes, bytes.size() - 8, v);
        return *this;
    }
    SavedScan& Values(std::initializer_list<uint64_t> values) {
        for (const uint64_t v : values) Value(v);
        return *this;
    }
    std::string Write() {
        static int counter = 0;
        return testsupport::WriteScratchFile("saved" + std::to_string(++counter) + ".scan", bytes);
    }
};
} // namespace

TEST(ScanCache, LoadsEverySection) {
    SavedScan saved;
    // A count of 2, then nid, data bid, sub bid and parent for each record.
    saved.Values({2, 0x22, 0x100, 0x104, 0x122, 0x42, 0x108, 0, 0x22});                   // node records
    // A count of 2, then bid, offset and length; 0x12345 keeps only its low 16 bits, 0x2345.
    saved.Values({2, 0x100, 0x4000, 0x12345, 0x108, 0x4400, 64});                          // blocks, cb cut to 16 bits
    // nid, data bid, sub bid, parent and flag; any nonzero flag loads as 1.
    saved.Values({1, 0x62, 0x10C, 0, 0x22, 7});                                            // folders, flag 7 -> 1
    // An all-but-maximal count that yields no messages.
    saved.Values({uint64_t(-3)});                                                          // no messages
    saved.Values({0});                                                                     // no folder-list entries
    CacheReader reader;
    ASSERT_TRUE(reader.LoadScanCache(saved.Write()));
    EXPECT_EQ(reader.m_nbtFolderNids, (std::vector<uint64_t>{0x22, 0x42}));
    EXPECT_EQ(reader.m_nbtFolderDataBids, (std::vector<uint64_t>{0x100, 0x108}));
    EXPECT_EQ(reader.m_nbtFolderSubBids, (std::vector<uint64_t>{0x104, 0}));
    EXPECT_EQ(reader.m_nbtFolderParents, (std::vector<uint64_t>{0x122, 0x22}));
    COrbitexPstParseSlow& scanner = reader.SlowScanner();
    uint64_t ib = 0;
    uint32_t cb = 0;
    ASSERT_TRUE(scanner.FindBlock(0x100, ib, cb));
    EXPECT_EQ(ib, 0x4000u);
    EXPECT_EQ(cb, 0x2345u);
    const std::vector<ST_SDNL_RECORD> folders = Records(scanner.FolderLists());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].nid, 0x62u);
    EXPECT_EQ(folders[0].nidParent, 0x22u);
    EXPECT_EQ(folders[0].flag, 1);
    EXPECT_EQ(scanner.MessageLists().Count(), 0u);
}

TEST(ScanCache, DamagedFilesLoadWhatTheyHoldAndNoMore) {
    {
        CacheReader reader;
        // Only a file that cannot be opened makes loading fail.
        EXPECT_FALSE(reader.LoadScanCache(testsupport::ScratchDir() + "/no-such.scan"));
    }
    {
        SavedScan shortFile;
        // Shorter than the header: loading succeeds and loads nothing.
        shortFile.bytes.resize(100);
        CacheReader reader;
        EXPECT_TRUE(reader.LoadScanCache(shortFile.Write()));
        EXPECT_TRUE(reader.m_nbtFolderNids.empty());
    }
    {
        // A count far beyond the file: only the records present are read, then loading stops.
        SavedScan huge;
        // Node count 0, then a block count of 2^62: the one whole block (0x100, 0x4000, 64) is
        // kept and the lone 0x104 ends loading before the folder section.
        huge.Values({0, uint64_t(1) << 62, 0x100, 0x4000, 64, 0x104});
        CacheReader reader;
        EXPECT_TRUE(reader.LoadScanCache(huge.Write()));
        EXPECT_EQ(reader.SlowScanner().BlockLists().Count(), 1u);
        EXPECT_EQ(reader.SlowScanner().FolderLists().Count(), 0u);
    }
    {
        // The file ends inside the second folder record: the first stays, nothing follows.
        SavedScan cut;
        // Node and block counts 0, then two folder records, of which only the first is complete.
        cut.Values({0, 0, 2, 0x22, 0x100, 0, 0x122, 1, 0x42, 0x104});
        CacheReader reader;
        EXPECT_TRUE(reader.LoadScanCache(cut.Write()));
        EXPECT_EQ(Nids(reader.SlowScanner().FolderLists()), std::vector<uint32_t>{0x22});
    }
}

TEST(ScanCache, FolderListEntriesKeepTheirTextUpToTheFirstNul) {
    SavedScan saved;
    // Four empty sections, then two folder-list entries.
    saved.Values({0, 0, 0, 0, 2});
    // Each text is a 16-bit little-endian byte count followed by that many bytes of UTF-16.
    const auto text = [&](const std::vector<uint8_t>& utf16) {
        saved.bytes.push_back(uint8_t(utf16.size()));
        saved.bytes.push_back(uint8_t(utf16.size() >> 8));
        saved.bytes.insert(saved.bytes.end(), utf16.begin(), utf16.end());
    };
    text({'I', 0, 'n', 0, 0, 0, 'x', 0});      // ends at its NUL
    // 9 bytes: four UTF-16 characters are read and the ninth byte is dropped.
    text({'I', 0, 'P', 0, 'F', 0, '.', 0, 'X'}); // odd count: the last byte is lost
    // nid, parent and content count; the count keeps only its low 32 bits, 5.
    saved.Values({0x8022, 0x122, 0x100000005ull});
    text({});
    text({});
    saved.Values({0x8042, 0x8022, 0});
    CacheReader reader;
    ASSERT_TRUE(reader.LoadScanCache(saved.Write()));
    const ST_FOLDER_LIST& folders = reader.Folders();
    ASSERT_EQ(folders.Count(), 2u);
    EXPECT_EQ(folders.displayNames[0], "In");
    EXPECT_EQ(folders.containerClasses[0], "IPF.");
    EXPECT_EQ(folders.nids[0], 0x8022);
    EXPECT_EQ(folders.parentNids[0], 0x122);
    EXPECT_EQ(folders.contentCounts[0], 5u);
    // Loaded entries are placed at the tree root.
    EXPECT_EQ(folders.treeItems[0], TVI_ROOT);
    EXPECT_EQ(folders.nids[1], 0x8042);
}
