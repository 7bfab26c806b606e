// A block read span by span reads as the same block read whole and decoded: in any order of
// spans, read ahead or not, with either encoding, at the end of a file cut short, with spans
// past its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/File641.h"
#include "store/ndb/BlockGrains.h"
#include "store/ndb/CryptBlock.h"
#include "testkit/TestSupport.h"

using namespace ov;

namespace {

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

struct ST_SPAN {
    size_t start, end;
};

} // namespace

TEST(BlockGrains, SpansReadAsTheWholeBlockDecodedWithEitherEncoding) {
    constexpr uint64_t kAt = 1000;
    constexpr size_t kSize = 9000;
    constexpr uint32_t kKey = 0x12345;
    const std::vector<uint8_t> file = Noise(kAt + kSize + 500, 1);
    const std::string path = testsupport::WriteScratchFile("block_grains.bin", file);
    CFile641 opened;
    ASSERT_TRUE(opened.Open(path));
    const CFileWindow in(opened);
    const std::vector<std::vector<ST_SPAN>> orders = {
        {{0, 4}, {8990, 9000}, {600, 700}, {0, 9000}},     // head, tail, middle, then all
        {{513, 1023}, {100, 2000}, {5000, 4000}},          // inside one grain, across, an empty span
        {{8500, 20000}, {0, 1}},                           // past the end: clamped
    };
    for (int method : {kCryptNone, kCryptPermute, kCryptCyclic}) {
        std::vector<uint8_t> whole(file.begin() + kAt, file.begin() + kAt + kSize);
        if (method != kCryptNone) CryptBlock(whole.data(), whole.size(), kKey, 1, method);
        for (const std::vector<ST_SPAN>& spans : orders) {
            for (bool readFirst : {false, true}) {   // read in one go first, decoded where needed
                CBlockGrains block;
                block.Begin(in, kAt, kSize, kKey, method);
                if (readFirst) block.Read(0, 8192);
                for (const ST_SPAN& span : spans) {
                    block.Need(span.start, span.end);
                    for (size_t i = span.start; i < std::min(span.end, kSize); ++i)
                        ASSERT_EQ(block.Data()[i], whole[i]) << "method " << method << ", byte " << i;
                }
                EXPECT_LE(block.Reads(), readFirst ? 3u : 4u) << "grains read once, neighbours together";
            }
        }
    }
}

TEST(BlockGrains, GrainsAreReadOnceAndNeighboursTogether) {
    const std::vector<uint8_t> file = Noise(8192, 2);
    const std::string path = testsupport::WriteScratchFile("block_grains_grains.bin", file);
    CFile641 opened;
    ASSERT_TRUE(opened.Open(path));
    const CFileWindow in(opened);
    CBlockGrains block;
    block.Begin(in, 0, 8192, 0, kCryptNone);
    block.Need(0, 10);
    block.Need(3 * CBlockGrains::kGrain, 3 * CBlockGrains::kGrain + 1);
    EXPECT_EQ(block.Reads(), 2u);
    block.Need(0, 8192);   // the grains between and after: two runs
    EXPECT_EQ(block.Reads(), 4u);
    block.Need(100, 8000);
    EXPECT_EQ(block.Reads(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(block.Data(), block.Data() + 8192), file);

    // The buffer is kept from block to block, but nothing of the last block is taken as read.
    block.Begin(in, 4096, 1000, 0, kCryptNone);
    block.Need(0, 1000);
    EXPECT_EQ(block.Reads(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(block.Data(), block.Data() + 1000),
              std::vector<uint8_t>(file.begin() + 4096, file.begin() + 5096));
}

// As a whole read leaves them, the bytes past the end of the file read as zero (decoded),
// whether the block is cut inside a span or lies beyond the end altogether.
TEST(BlockGrains, BytesPastTheEndOfACutFileReadAsZeroDecoded) {
    const std::vector<uint8_t> file = Noise(3000, 3);
    const std::string path = testsupport::WriteScratchFile("block_grains_cut.bin", file);
    CFile641 opened;
    ASSERT_TRUE(opened.Open(path));
    const CFileWindow in(opened);
    for (int method : {kCryptNone, kCryptPermute}) {
        uint8_t zero = 0;
        CryptBlock(&zero, 1, 0, 1, method);
        CBlockGrains block;
        block.Begin(in, 2000, 4000, 0, method);   // the last 3000 bytes lie past the end
        block.Need(900, 1100);
        block.Need(3500, 4000);
        std::vector<uint8_t> plain(file.begin() + 2900, file.end());
        if (method != kCryptNone) CryptBlock(plain.data(), plain.size(), 0, 1, method);
        for (size_t i = 900; i < 1000; ++i) EXPECT_EQ(block.Data()[i], plain[i - 900]);
        for (size_t i = 1000; i < 1100; ++i) EXPECT_EQ(block.Data()[i], zero) << i;
        for (size_t i = 3500; i < 4000; ++i) EXPECT_EQ(block.Data()[i], zero) << i;

        block.Begin(in, 10000, 600, 0, method);   // wholly past the end
        block.Need(0, 600);
        for (size_t i = 0; i < 600; ++i) EXPECT_EQ(block.Data()[i], zero) << i;
    }
}
