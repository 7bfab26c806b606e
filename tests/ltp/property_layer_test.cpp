// The property layer: property getters, spill files, the named-property map and the
// heap-on-node parser.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "store/ltp/NamedPropMap.h"
#include "store/ltp/PropertyList.h"
#include "store/ndb/Endian.h"
#include "store/OrbitexPstParser.h"
#include "testkit/TestSupport.h"

using namespace ov;

namespace {

std::vector<uint8_t> Utf16(const std::string& utf8) {
    const std::string b = platform::Utf8ToUtf16LeBytes(utf8);
    return {b.begin(), b.end()};
}

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A single-block heap: allocations laid out from offset 12, page map after them.
std::vector<uint8_t> MakeHeap(uint8_t clientSig, const std::vector<std::vector<uint8_t>>& allocs) {
    std::vector<uint8_t> heap(12, 0);
    heap[2] = 0xEC;
    heap[3] = clientSig;
    std::vector<uint16_t> starts;
    for (const auto& a : allocs) {
        starts.push_back(uint16_t(heap.size()));
        heap.insert(heap.end(), a.begin(), a.end());
    }
    starts.push_back(uint16_t(heap.size()));
    const size_t map = heap.size();
    heap.resize(map + 4 + 2 * starts.size(), 0);
    Put16(heap, 0, uint16_t(map));
    Put16(heap, map, uint16_t(allocs.size()));
    for (size_t i = 0; i < starts.size(); ++i) Put16(heap, map + 4 + 2 * i, starts[i]);
    return heap;
}

struct Rec { uint16_t id, type; uint32_t hnid; };

// A property context: BTH header (allocation 1), records (allocation 2), then values.
std::vector<uint8_t> MakePc(const std::vector<Rec>& recs, const std::vector<std::vector<uint8_t>>& values,
                            uint8_t clientSig = 0xBC) {
    std::vector<uint8_t> bth(8, 0);
    bth[0] = 0xB5; bth[1] = 2; bth[2] = 6;
    Put32(bth, 4, 2u << 5);  // hidRoot: allocation 2
    std::vector<uint8_t> records(recs.size() * 8, 0);
    for (size_t i = 0; i < recs.size(); ++i) {
        Put16(records, 8 * i, recs[i].id);
        Put16(records, 8 * i + 2, recs[i].type);
        Put32(records, 8 * i + 4, recs[i].hnid);
    }
    std::vector<std::vector<uint8_t>> allocs{bth, records};
    allocs.insert(allocs.end(), values.begin(), values.end());
    return MakeHeap(clientSig, allocs);
}

uint32_t Hid(unsigned index) { return index << 5; }

std::string WorkDir() {
    static int n = 0;
    return testsupport::ScratchDir() + "/work" + std::to_string(++n) + "/";
}

} // namespace
TEST(PropertyList, Getters) {
    ST_PROPERTY_LIST props;
    std::vector<uint8_t> subject = Utf16(std::string("\x01\x05", 2) + "RE: Hello");
    props.AddValue(0x0037, PT_UNICODE, uint32_t(subject.size()), subject.data());
    const uint8_t ansiSubject[] = {0x01, 0x05, 'H', 'i'};
    props.AddValue(0x0E1D, PT_STRING8, 4, ansiSubject);
    const uint8_t four[] = {0xFE, 0xFF, 0xFF, 0xFF};
    props.AddValue(0x0E08, PT_LONG, 4, four);
    const uint8_t two[] = {1, 2};
    props.AddValue(0x0017, PT_I2, 2, two);
    const uint8_t later[] = {9, 0, 0, 0};
    props.AddValue(0x0E08, PT_LONG, 4, later);  // a second node with the same id is never seen
    const uint8_t zeroTime[8] = {};
    props.AddValue(0x0E06, PT_SYSTIME, 8, zeroTime);
    const uint8_t odd[] = {'A', 0, 'B'};        // odd-length UTF-16 stays inside its buffer
    props.AddValue(0x3001, PT_UNICODE, 3, odd);

    EXPECT_EQ(props.GetString(0x0037, true), "RE: Hello");
    EXPECT_EQ(props.GetString(0x0037, false), std::string("\x01\x05", 2) + "RE: Hello");
    EXPECT_EQ(props.GetString(0x0E1D, true), "Hi");
    EXPECT_EQ(props.GetInt32(0x0E08), 0xFFFFFFFEu);
    EXPECT_EQ(props.GetInt64(0x0E08), 0xFFFFFFFEull);
    EXPECT_EQ(props.GetInt32(0x0017), 0u);
    EXPECT_EQ(props.GetInt64(0x0017), 0u);
    EXPECT_EQ(props.GetString(0x0E08), "");  // not a string type
    EXPECT_EQ(props.GetDateString(0x0E06, false), "");
    EXPECT_EQ(props.GetDateString(0x0E06, true), "");
    EXPECT_EQ(props.GetString(0x3001), "A");
    EXPECT_EQ(props.GetValueBytes(0x9999).size(), 0u);
}

TEST(PropertyList, ValuesStayWholeAcrossManyAddsAndClears) {
    // Values of every size class, enough to fill several shared blocks and to move the node
    // list; each must read back whole, followed by two zero bytes, after all were added.
    auto content = [](size_t i) {
        std::vector<uint8_t> v(1 + (i * 37) % 6000);
        for (size_t k = 0; k < v.size(); ++k) v[k] = uint8_t(i + k * 7 + 1);
        return v;
    };
    ST_PROPERTY_LIST props;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < 700; ++i) {
            const std::vector<uint8_t> v = content(i + size_t(round));
            props.AddValue(uint16_t(0x1000 + i), 0x0102, uint32_t(v.size()), v.data());
        }
        ASSERT_EQ(props.Nodes().size(), 700u);
        for (size_t i = 0; i < 700; ++i) {
            std::vector<uint8_t> expected = content(i + size_t(round));
            const ST_PROPERTY_NODE& node = props.Nodes()[i];
            ASSERT_EQ(node.byteCount, expected.size()) << i;
            ASSERT_EQ(std::memcmp(node.Bytes(), expected.data(), expected.size()), 0) << i;
            EXPECT_EQ(node.Bytes()[expected.size()], 0) << i;
            EXPECT_EQ(node.Bytes()[expected.size() + 1], 0) << i;
            expected.push_back(0);
            expected.push_back(0);
            EXPECT_EQ(props.GetValueBytes(uint16_t(0x1000 + i)), expected) << i;
        }
        props.Clear();
        EXPECT_TRUE(props.Empty());
    }
}

TEST(PropertyList, DateTextIsWhatStrftimeWrites) {
    // Every hour of some days in each month over four centuries (the weekdays, both halves of
    // the day and the years of four and five digits among them), and the end of what a
    // FILETIME holds.
    const uint64_t kHour = 36000000000ull;
    std::vector<uint64_t> times = {0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull - kHour};
    for (uint64_t day = uint64_t(110000) * 24; day < uint64_t(260000) * 24; day += 24 * 37)
        for (uint64_t hour = 0; hour < 24; ++hour) times.push_back((day + hour) * kHour + 17 * 60 * 10000000ull);
    size_t compared = 0;
    for (uint64_t t : times) {
        platform::LocalDateTime local;
        if (!platform::FileTimeToLocal(t, local) || local.year <= 1900) continue;
        ASSERT_EQ(FormatFileTime(t, false), platform::FormatLocal(local, "%a %m/%d/%Y %H:%M %p")) << t;
        ++compared;
    }
    EXPECT_GT(compared, 50000u);
}

TEST(PropertyList, SpillFilesAndValueFiles) {
    const std::string dir = testsupport::ScratchDir();
    const std::string spill = dir + "/spill.bin";
    const std::vector<uint8_t> text = Utf16("from a file");
    std::ofstream(spill, std::ios::binary).write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()));

    ST_PROPERTY_LIST props;
    props.AddFile(0x1000, PT_UNICODE, spill);
    const uint8_t inMemory[] = {'a', 'b', 'c'};
    props.AddValue(0x1013, PT_BINARY, 3, inMemory);
    EXPECT_EQ(props.GetString(0x1000), "from a file");

    uint64_t size = 0;
    bool unicode = false;
    EXPECT_EQ(props.GetValueFile(0x1000, dir + "/unused", size, unicode), spill);
    EXPECT_EQ(size, text.size());
    EXPECT_TRUE(unicode);
    const std::string target = dir + "/target.bin";
    EXPECT_EQ(props.GetValueFile(0x1013, target, size, unicode), target);
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(unicode);

    props.Clear();
    EXPECT_FALSE(std::filesystem::exists(spill));
    props.AddFile(0x1000, PT_UNICODE, spill);  // already gone: reads and clears quietly
    EXPECT_EQ(props.GetString(0x1000), "");
    props.Clear();
}

namespace {

// One-off entry id: 24 bytes of header, then name, address type and address (UTF-16, zero-terminated).
std::vector<uint8_t> OneOff(const std::string& name, const std::string& type, const std::string& address) {
    std::vector<uint8_t> item(24, 0);
    for (const std::string* s : {&name, &type, &address}) {
        std::vector<uint8_t> u = Utf16(*s);
        item.insert(item.end(), u.begin(), u.end());
        item.push_back(0);
        item.push_back(0);
    }
    return item;
}

std::vector<uint8_t> MultiBinary(const std::vector<std::vector<uint8_t>>& items, std::vector<uint32_t> offsets = {}) {
    std::vector<uint8_t> v(4 + 4 * items.size(), 0);
    Put32(v, 0, uint32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const uint32_t offset = offsets.empty() ? uint32_t(v.size()) : offsets[i];
        if (offsets.empty()) v.insert(v.end(), items[i].begin(), items[i].end());
        Put32(v, 4 + 4 * i, offset);
    }
    if (!offsets.empty())
        for (const auto& item : items) v.insert(v.end(), item.begin(), item.end());
    return v;
}

} // namespace

TEST(PropertyList, OneOffEntries) {
    const auto ann = OneOff("Ann", "SMTP", "ann@example.com");
    const auto bob = OneOff("Bob", "SMTP", "bob@example.com");
    const auto noType = OneOff("Cy", "", "cy@example.com");

    struct Case { const char* what; std::vector<uint8_t> value; std::vector<std::string> addresses; };
    std::vector<uint8_t> shifted = MultiBinary({ann, bob});
    Put32(shifted, 8, 12);  // second offset not greater than the first: only the first item is read
    std::vector<uint8_t> hugeCount = MultiBinary({ann});
    Put32(hugeCount, 0, 0x7FFFFFFF);
    std::vector<uint8_t> truncated = MultiBinary({ann, bob});
    truncated.resize(truncated.size() - 20);  // the last address is cut; its text ends at the item end
    std::vector<uint8_t> manyOffsets(8, 0);   // count below the size but offset table longer than the value
    Put32(manyOffsets, 0, 7);
    Put32(manyOffsets, 4, 6);
    const Case cases[] = {
        {"two entries", MultiBinary({ann, bob}), {"ann@example.com", "bob@example.com"}},
        {"duplicate kept once", MultiBinary({ann, ann}), {"ann@example.com"}},
        {"empty type contributes nothing", MultiBinary({noType, bob}), {"bob@example.com"}},
        {"offsets must rise", shifted, {"ann@example.com"}},
        {"count not below size", hugeCount, {}},
        {"offset table cut short", manyOffsets, {}},
        {"truncated last item", truncated, {"ann@example.com", "bob@ex"}},
    };
    for (const Case& c : cases) {
        ST_PROPERTY_LIST props;
        props.AddValue(0x8005, PT_MV_BINARY, uint32_t(c.value.size()), c.value.data());
        std::vector<std::string> names, types, addresses;
        const bool any = props.GetOneOffEntries(props.FindNode(0x8005), names, types, addresses);
        EXPECT_EQ(addresses, c.addresses) << c.what;
        EXPECT_EQ(any, !c.addresses.empty()) << c.what;
        EXPECT_EQ(names.size(), addresses.size());
    }

    // By id: the type must be a multi-valued binary, and repeated addresses are kept.
    ST_PROPERTY_LIST props;
    const auto twice = MultiBinary({ann, ann});
    props.AddValue(0x8005, PT_MV_BINARY, uint32_t(twice.size()), twice.data());
    props.AddValue(0x8006, PT_BINARY, uint32_t(twice.size()), twice.data());
    std::vector<std::string> names, types, addresses;
    EXPECT_TRUE(props.GetOneOffEntriesById(0x8005, names, types, addresses));
    EXPECT_EQ(addresses.size(), 2u);
    EXPECT_EQ(names[0], "Ann");
    EXPECT_EQ(types[0], "SMTP");
    EXPECT_FALSE(props.GetOneOffEntriesById(0x8006, names, types, addresses));
}

TEST(NamedPropMap, EntriesAndLookups) {
    std::vector<uint8_t> guids(40, 0);
    for (int i = 0; i < 16; ++i) guids[i] = uint8_t(i);
    guids[16] = 0xAA;
    std::vector<std::string> texts;
    ParseNameidGuidStream(guids.data(), guids.size(), texts);
    ASSERT_EQ(texts.size(), 2u);  // 8 remaining bytes ignored
    EXPECT_EQ(texts[0], "03020100-0504-0706-0809-0a0b0c0d0e0f");

    auto entry = [](uint32_t lid, unsigned wGuid, uint16_t idx, bool named = false) {
        std::vector<uint8_t> e(8, 0);
        Put32(e, 0, lid);
        Put16(e, 4, uint16_t(wGuid << 1 | (named ? 1 : 0)));
        Put16(e, 6, idx);
        return e;
    };
    std::vector<uint8_t> stream;
    for (const auto& e : {entry(0x8005, 3, 0x12), entry(0x8005, 4, 0x30), entry(0x9000, 1, 1), entry(0x9001, 2, 2),
                          entry(0x7FFF, 3, 3), entry(0x8000, 3, 4), entry(0x8010, 9, 5)})
        stream.insert(stream.end(), e.begin(), e.end());
    stream.insert(stream.end(), {0x20, 0x80, 0, 0, 6});  // a partial last entry is not read

    ST_NAMED_PROP_MAP map;
    ParseNameidEntries(stream.data(), stream.size(), texts, map);
    EXPECT_EQ(map.Count(), 3u);  // PS_MAPI, PS_PUBLIC_STRINGS, below 0x8000 and unknown GUID index left out
    EXPECT_EQ(map.MapLid(0x8005), 0x8012u);  // first entry wins
    EXPECT_EQ(map.MapLid(0x8000), 0x8004u);
    EXPECT_EQ(map.MapLid(0x9000), 0x9000u);  // unmapped: used as it is
    EXPECT_EQ(map.MapLid(0x8020), 0x8020u);
    std::string guid;
    EXPECT_EQ(map.GetName(0x8012, guid), 0x8005u);
    EXPECT_EQ(guid, "{03020100-0504-0706-0809-0a0b0c0d0e0f}");
}

TEST(PropertyContext, ParsesInlineHeapAndRejectsBadHeaps) {
    COrbitexPstParser reader(WorkDir());
    ST_SUBNODE_LIST noSubnodes;
    const std::vector<uint8_t> name = Utf16("Inbox");
    const std::vector<uint8_t> big = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> pc = MakePc({{0x3001, PT_UNICODE, Hid(3)}, {0x3602, PT_LONG, 7},
                                            {0x0E08, PT_I8, Hid(4)}, {0x0E09, PT_BINARY, Hid(9)},
                                            {0x0E0A, PT_BINARY, 0}},
                                           {name, big});
    ST_PROPERTY_LIST props;
    reader.LoadPropertyContext(pc.data(), pc.size(), props, noSubnodes, nullptr, false);
    EXPECT_EQ(props.GetString(0x3001), "Inbox");
    EXPECT_EQ(props.GetInt32(0x3602), 7u);
    EXPECT_EQ(props.GetInt64(0x0E08), 0x0807060504030201ull);
    EXPECT_EQ(props.FindNode(0x0E09), nullptr);  // allocation index beyond the count
    EXPECT_EQ(props.FindNode(0x0E0A), nullptr);  // no value

    struct Bad { const char* what; std::vector<uint8_t> bytes; };
    std::vector<uint8_t> tc = MakePc({{0x3001, PT_UNICODE, Hid(3)}}, {name}, 0x7C);
    std::vector<uint8_t> mapOutside = pc;
    Put16(mapOutside, 0, uint16_t(pc.size() - 2));
    std::vector<uint8_t> countOutside = pc;
    Put16(countOutside, ReadLe16(pc.data()), 0x7FFF);
    std::vector<uint8_t> badBth = pc;
    badBth[12] = 0xB6;
    std::vector<uint8_t> rootOutside = pc;
    Put32(rootOutside, 16, Hid(60));
    const Bad bad[] = {{"table context", tc}, {"page map outside", mapOutside}, {"count outside", countOutside},
                       {"wrong BTH", badBth}, {"root outside", rootOutside}, {"too short", {0, 0, 0xEC, 0xBC}}};
    for (const Bad& b : bad) {
        ST_PROPERTY_LIST empty;
        reader.LoadPropertyContext(b.bytes.data(), b.bytes.size(), empty, noSubnodes, nullptr, false);
        EXPECT_TRUE(empty.Empty()) << b.what;
    }
}

TEST(PropertyContext, HidInLaterBlockNeedsBlockMap) {
    size_t start = 0, end = 0;
    const std::vector<uint8_t> pc = MakePc({{0x3001, PT_UNICODE, Hid(3)}}, {Utf16("x")});
    const uint32_t secondBlockHid = (1u << 16) | Hid(1);
    EXPECT_FALSE(COrbitexPstParser::ResolveHid(pc.size(), pc.data(), ReadLe16(pc.data()), secondBlockHid,
                                               nullptr, start, end));
    ST_BLOCK_MAP map;
    map.starts = {0, 0};
    map.sizes = {uint32_t(pc.size()), uint32_t(pc.size())};
    EXPECT_TRUE(COrbitexPstParser::ResolveHid(pc.size(), pc.data(), ReadLe16(pc.data()), secondBlockHid, &map,
                                              start, end));
    EXPECT_EQ(start, 12u);
}
