// The block layer's lowest parts: encodings, the header and variant decision, and inflation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "store/ndb/CryptBlock.h"
#include "store/ndb/Endian.h"
#include "store/OrbitexPstParser.h"
#include "testkit/TestSupport.h"

using namespace ov;

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A zlib stream of plain, at that compression level.
std::vector<uint8_t> Deflated(const std::vector<uint8_t>& plain, int level = Z_DEFAULT_COMPRESSION) {
    std::vector<uint8_t> packed(compressBound(uLong(plain.size())));
    uLongf size = uLongf(packed.size());
    EXPECT_EQ(compress2(packed.data(), &size, plain.data(), uLong(plain.size()), level), Z_OK);
    packed.resize(size);
    return packed;
}

std::string WorkDir() {
    static int n = 0;
    return testsupport::ScratchDir() + "/work" + std::to_string(++n) + "/";
}

} // namespace



TEST(CryptBlock, MethodsAndRoundTrips) {
    std::vector<uint8_t> original(300);
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 7 + 3);

    std::vector<uint8_t> b = original;
    EXPECT_EQ(CryptBlock(b.data(), 0, 5, 1, kCryptCyclic), 0);
    for (int bad : {0, 3, 16}) {
        EXPECT_EQ(CryptBlock(b.data(), b.size(), 5, 1, bad), -1);
        EXPECT_EQ(b, original);
    }
    EXPECT_EQ(CryptBlock(nullptr, 4, 5, 1, kCryptPermute), -1);

    ASSERT_EQ(CryptBlock(b.data(), b.size(), 0, 0, kCryptPermute), 0);
    EXPECT_NE(b, original);
    CryptBlock(b.data(), b.size(), 0, 1, kCryptPermute);
    EXPECT_EQ(b, original);

    CryptBlock(b.data(), b.size(), 0x12345678, 1, kCryptCyclic);
    EXPECT_NE(b, original);
    CryptBlock(b.data(), b.size(), 0x12345678, 1, kCryptCyclic);
    EXPECT_EQ(b, original);

    // Keys that fold to the same 16-bit value decode alike.
    std::vector<uint8_t> a = original, c = original;
    CryptBlock(a.data(), a.size(), 0x00010001, 1, kCryptCyclic);
    CryptBlock(c.data(), c.size(), 0x00000000, 1, kCryptCyclic);
    EXPECT_EQ(a, c);
}

// Long blocks may be encoded many bytes at a time: every length and starting place gives
// what encoding byte by byte gives.
TEST(CryptBlock, WholeBlocksMatchByteByByte) {
    std::vector<uint8_t> original(700);
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 131 + (i >> 8));
    for (int decode : {0, 1}) {
        for (size_t start : {0u, 1u, 63u}) {
            for (size_t length : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 500u, 636u}) {
                std::vector<uint8_t> whole = original, bytewise = original;
                CryptBlock(whole.data() + start, length, 0, decode, kCryptPermute);
                for (size_t i = start; i < start + length; ++i) CryptBlock(&bytewise[i], 1, 0, decode, kCryptPermute);
                ASSERT_EQ(whole, bytewise) << decode << " " << start << " " << length;
            }
        }
    }
}

// Heap detection decodes with the file's encoding (or tries each); a block that is no heap
// keeps its bytes whatever was tried.
TEST(CryptBlock, HeapDetectionDecodesAHeapAndLeavesAnythingElseAlone) {
    std::vector<uint8_t> heap(700);
    for (size_t i = 0; i < heap.size(); ++i) heap[i] = uint8_t(i * 13 + 1);
    heap[2] = 0xEC;
    const uint32_t key = 0x2468ACE1;
    for (int method : {kCryptPermute, kCryptCyclic}) {
        SCOPED_TRACE(method);
        std::vector<uint8_t> encoded = heap;
        CryptBlock(encoded.data(), encoded.size(), key, 0, method);
        for (int known : {-1, method}) {   // not yet established, then established
            std::vector<uint8_t> b = encoded;
            bool inflateFailed = true;
            const ST_HEAP_DETECTION found = DetectHeapBlock(b, key, false, known, inflateFailed);
            EXPECT_TRUE(found.heap);
            EXPECT_EQ(found.method, method);
            EXPECT_FALSE(inflateFailed);
            EXPECT_EQ(b, heap);
        }
        // Told the other encoding, the block is no heap and stays as it was read.
        std::vector<uint8_t> b = encoded;
        bool inflateFailed = false;
        const int other = method == kCryptPermute ? kCryptCyclic : kCryptPermute;
        EXPECT_FALSE(DetectHeapBlock(b, key, false, other, inflateFailed).heap);
        EXPECT_EQ(b, encoded);
    }
    std::vector<uint8_t> noise(700);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 29 + 5);
    for (int known : {-1, int(kCryptNone), int(kCryptPermute), int(kCryptCyclic)}) {
        for (size_t at = 0; at < 256; ++at) {   // every byte at the signature's place
            std::vector<uint8_t> b = noise;
            b[2] = uint8_t(at);
            const std::vector<uint8_t> before = b;
            bool inflateFailed = false;
            if (!DetectHeapBlock(b, key, false, known, inflateFailed).heap) {
                ASSERT_EQ(b, before) << known << " " << at;
            }
        }
    }
}

TEST(Header, VariantByVersion) {
    struct Case { uint16_t wVer; int format; bool fourK; };
    for (const Case& k : {Case{14, 1, false}, {15, 1, false}, {21, 0, false}, {23, 0, false}, {22, 1, false},
                          {24, 1, false}, {34, 1, false}, {0, 1, false}, {35, 0, true}, {36, 0, true},
                          {0xFFFF, 0, true}}) {
        int format = -1;
        bool fourK = false;
        DecideVariant(k.wVer, format, fourK);
        EXPECT_EQ(format, k.format) << k.wVer;
        EXPECT_EQ(fourK, k.fourK) << k.wVer;
    }
}

TEST(Header, OpenFailuresAndExclusiveLock) {
    COrbitexPstParser missing(WorkDir());
    EXPECT_EQ(missing.GetLastMessage(), "");
    EXPECT_FALSE(missing.OpenSourceFile(testsupport::ScratchDir() + "/no-such.pst"));
    EXPECT_EQ(missing.GetLastMessage(), "Unable to open source file. Please make sure that file is not shared.");

    // A file shorter than the header reads as zeros: ANSI, no encoding, roots 0.
    std::vector<uint8_t> shortFile(40, 0);
    std::memcpy(shortFile.data(), "!BDN", 4);
    const std::string path = testsupport::WriteScratchFile("short.pst", shortFile);
    {
        COrbitexPstParser first(WorkDir());
        ASSERT_TRUE(first.OpenSourceFile(path));
        EXPECT_EQ(first.GetFileFormat(), 1);
        EXPECT_EQ(first.GetCryptMethod(), 0);
        EXPECT_EQ(first.GetNbtRoot(), 0u);
        COrbitexPstParser second(WorkDir());
        EXPECT_FALSE(second.OpenSourceFile(path));  // held exclusively by the first reader
        ASSERT_TRUE(first.OpenSourceFile(path));    // reopening closes the first handle first
    }
    COrbitexPstParser third(WorkDir());
    EXPECT_TRUE(third.OpenSourceFile(path));        // released when the reader went away
}

TEST(Header, AnsiRootWithTopBitIsNotSignExtended) {
    std::vector<uint8_t> head(512, 0);
    std::memcpy(head.data(), "!BDN", 4);
    Put16(head, 10, 14);
    Put32(head, 188, 0x80000000u);
    head[461] = 1;
    const std::string path = testsupport::WriteScratchFile("topbit.pst", head);
    COrbitexPstParser reader(WorkDir());
    ASSERT_TRUE(reader.OpenSourceFile(path));
    EXPECT_EQ(reader.GetNbtRoot(), 0x80000000u);
    EXPECT_EQ(reader.GetCryptMethod(), 1);
    uint64_t bidData = 1, bidSub = 1;
    EXPECT_FALSE(reader.FindNode(0x21, bidData, bidSub));  // root lies beyond the file
}

TEST(Inflate, OnlyCompleteStreamsReplaceBytes) {
    // zlib stream of "hello hello hello"
    const std::vector<uint8_t> stream = {120, 156, 203, 72, 205, 201, 201, 87, 200, 64, 144, 0, 58, 46, 6, 125};
    std::vector<uint8_t> ok = stream;
    ASSERT_TRUE(InflateBuffer(ok));
    EXPECT_EQ(std::string(ok.begin(), ok.end()), "hello hello hello");
    std::vector<uint8_t> cut(stream.begin(), stream.end() - 6);
    const std::vector<uint8_t> before = cut;
    EXPECT_FALSE(InflateBuffer(cut));
    EXPECT_EQ(cut, before);

    // Whatever the size hint says, a stream gives all it holds, up to 4 MB and no further.
    std::vector<uint8_t> text(100000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t(i * 7 + i / 300);
    const struct {
        const char* name;
        size_t size;
        size_t hint;
        bool inflates;
    } cases[] = {
        {"hint right", 100000, 100000, true}, {"hint short", 100000, 10, true},  {"hint long", 100000, 1 << 20, true},
        {"no hint", 100000, 0, true},         {"4 MB", 4u << 20, 8192, true},     {"past 4 MB", (4u << 20) + 1, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> plain(c.size);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = text[i % text.size()];
        std::vector<uint8_t> bytes = Deflated(plain);
        const std::vector<uint8_t> packed = bytes;
        EXPECT_EQ(InflateBuffer(bytes, c.hint), c.inflates) << c.name;
        EXPECT_TRUE(c.inflates ? bytes == plain : bytes == packed) << c.name;
    }
    // A damaged byte inside the stream fails it (the checksum at the latest), also right after
    // the sound stream, which begins and ends with the same bytes, was inflated.
    const std::vector<uint8_t> small(text.begin(), text.begin() + 20000);
    const std::vector<uint8_t> sound = Deflated(small);
    std::vector<uint8_t> damaged = sound;
    damaged[damaged.size() / 2] ^= 0x40;
    for (int round = 0; round < 2; ++round) {
        std::vector<uint8_t> bytes = sound;
        EXPECT_TRUE(InflateBuffer(bytes, small.size()) && bytes == small) << round;
        bytes = damaged;
        EXPECT_FALSE(InflateBuffer(bytes, small.size())) << round;
        EXPECT_EQ(bytes, damaged) << round;
    }
}

TEST(Inflate, StreamsKeptAfterManyOthersStillInflateToTheirOwnBytes) {
    // More streams than the thread keeps, in entries and in bytes; pairs of them begin and end
    // with the same bytes and have the same size, so they are told apart only whole.
    // Twins differ in "xyyx" against "yxxy" in the middle, which leaves their checksum (the
    // last bytes of the stream) the same.
    const auto plainOf = [](size_t n) {
        std::vector<uint8_t> plain(2500, uint8_t('a'));
        const size_t pair = n / 2;
        std::memcpy(plain.data() + 1000, &pair, sizeof pair);
        std::memcpy(plain.data() + 1500, n % 2 == 0 ? "xyyx" : "yxxy", 4);
        return plain;
    };
    constexpr size_t kStreams = 6000;
    std::vector<std::vector<uint8_t>> streams;
    for (size_t n = 0; n < kStreams; ++n) streams.push_back(Deflated(plainOf(n), 0));   // stored: fixed size
    ASSERT_TRUE(std::equal(streams[0].end() - 8, streams[0].end(), streams[1].end() - 8));
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t n = 0; n < kStreams; n += pass == 0 ? 1 : 97) {
            std::vector<uint8_t> bytes = streams[n];
            ASSERT_TRUE(InflateBuffer(bytes, 2500)) << n;
            ASSERT_EQ(bytes, plainOf(n)) << n;
        }
    }
}

namespace {

// zlib alone, as the engine inflated before it had a faster decoder: a stream inflates when
// zlib reaches its end within 4 MB of output.
bool InflatedByZlib(const std::vector<uint8_t>& packed, std::vector<uint8_t>& plain) {
    for (size_t room : {size_t(64) << 10, size_t(4) << 20}) {
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK) return false;
        plain.assign(room, 0);
        zs.next_in = const_cast<Bytef*>(packed.data());
        zs.avail_in = uInt(packed.size());
        zs.next_out = plain.data();
        zs.avail_out = uInt(plain.size());
        const int rc = inflate(&zs, Z_FINISH);
        const bool full = zs.avail_out == 0;
        plain.erase(plain.end() - ptrdiff_t(zs.avail_out), plain.end());
        inflateEnd(&zs);
        if (rc == Z_STREAM_END) return true;
        if (!full || rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return false;
    }
    return false;
}

} // namespace

TEST(Inflate, DamagedStreamsGiveWhatZlibGives) {
    // Every cut, every byte set to 0x00 and 0xFF and every single bit flipped, in streams of
    // each kind of deflate block (stored, fixed and dynamic codes): the verdict and the bytes
    // are zlib's.
    std::vector<uint8_t> text;
    const char* const words[] = {"the ", "schedule ", "budget ", "please ", "review ", "numbers "};
    for (uint32_t x = 1; text.size() < 3000; x = x * 1103515245u + 12345u) {
        const char* word = words[(x >> 16) % 6];
        text.insert(text.end(), word, word + std::strlen(word));
        text.push_back(uint8_t(x >> 24));
    }
    const std::vector<uint8_t> shortText(text.begin(), text.begin() + 40);
    const struct {
        const char* name;
        std::vector<uint8_t> packed;
    } streams[] = {{"stored", Deflated(shortText, 0)}, {"fixed codes", Deflated(shortText, 9)},
                   {"dynamic codes", Deflated(text, 9)}};
    for (const auto& stream : streams) {
        std::vector<std::vector<uint8_t>> variants;
        for (size_t cut = 0; cut < stream.packed.size(); ++cut)
            variants.emplace_back(stream.packed.begin(), stream.packed.begin() + ptrdiff_t(cut));
        for (size_t at = 0; at < stream.packed.size(); ++at) {
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
                variants.push_back(stream.packed);
                variants.back()[at] = value;
            }
            for (int bit = 0; bit < 8; ++bit) {
                variants.push_back(stream.packed);
                variants.back()[at] ^= uint8_t(1 << bit);
            }
        }
        variants.push_back(stream.packed);
        variants.back().insert(variants.back().end(), {1, 2, 3});   // bytes after the stream's end
        size_t inflated = 0;
        for (size_t v = 0; v < variants.size(); ++v) {
            std::vector<uint8_t> expected, got;
            const bool zlibInflates = InflatedByZlib(variants[v], expected);
            ASSERT_EQ(InflateStream(variants[v].data(), variants[v].size(), text.size(), got), zlibInflates)
                << stream.name << ", variant " << v;
            if (zlibInflates) {
                ASSERT_EQ(got, expected) << stream.name << ", variant " << v;
                ++inflated;
            }
        }
        EXPECT_GT(inflated, 1u) << stream.name;   // the sound stream, and what ignores the damage
        EXPECT_LT(inflated, variants.size() / 4) << stream.name;
    }
}
