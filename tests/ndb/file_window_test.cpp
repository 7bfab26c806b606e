// A held span of the file serves the reads inside it as the file would, and leaves every
// other read to the file: at the end of a cut file, with spans and reads past the end, with
// spans too large to hold, and once let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/File641.h"
#include "store/ndb/FileWindow.h"
#include "testkit/TestSupport.h"

using namespace ov;

namespace {

std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + (i >> 8));
    return bytes;
}

} // namespace

TEST(FileWindow, ReadsGiveWhatTheFileGivesWhateverIsHeld) {
    constexpr size_t kFile = 50000;
    const std::string path = testsupport::WriteScratchFile("file_window.bin", Counting(kFile));
    CFile641 file;
    ASSERT_TRUE(file.Open(path));
    CFileWindow window(file);
    const struct {
        uint64_t offset;
        size_t size;
    } holds[] = {
        {1000, 9000},                          // inside the file
        {kFile - 3000, 8000},                  // cut by the end of the file
        {kFile + 100, 500},                    // wholly past it
        {0, CFileWindow::kMaxSpan + 1},        // too large: nothing held
        {kFile - 1, 1},
    };
    const struct {
        uint64_t offset;
        size_t size;
    } reads[] = {
        {1000, 9000}, {1000, 1}, {9999, 1}, {5000, 5000}, {5000, 5001}, {999, 2}, {0, 100},
        {kFile - 3000, 3000}, {kFile - 10, 20}, {kFile, 10}, {kFile + 200, 10}, {kFile - 1, 1},
        {UINT64_MAX - 4, 4}, {1000, 0},   // an empty read: an empty block has no buffer
    };
    for (const auto& hold : holds) {
        window.Hold(hold.offset, hold.size);
        for (const auto& read : reads) {
            std::vector<uint8_t> got(read.size, 0xAA), expected(read.size, 0xAA);
            const size_t n = window.ReadAt(read.offset, got.data(), got.size());
            ASSERT_EQ(n, file.ReadAt(read.offset, expected.data(), expected.size()))
                << "hold " << hold.offset << "+" << hold.size << ", read " << read.offset << "+" << read.size;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(n), expected.begin()));
        }
    }
    window.Release();
    std::vector<uint8_t> got(10);
    EXPECT_EQ(window.ReadAt(1000, got.data(), got.size()), 10u);
}

// The held bytes are those of the moment they were read: a file cut afterwards still reads
// as it was inside the span (as the page cache of B-tree pages does), the rest as it is now.
TEST(FileWindow, AFileCutWhileHeldReadsTheHeldBytesInsideTheSpan) {
    const std::vector<uint8_t> bytes = Counting(20000);
    const std::string path = testsupport::WriteScratchFile("file_window_cut.bin", bytes);
    CFile641 file;
    ASSERT_TRUE(file.Open(path));
    CFileWindow window(file);
    window.Hold(12000, 6000);
    std::filesystem::resize_file(path, 15000);
    std::vector<uint8_t> got(3000);
    ASSERT_EQ(window.ReadAt(14000, got.data(), got.size()), 3000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 14000));
    EXPECT_EQ(window.ReadAt(17000, got.data(), got.size()), 0u) << "past the span: the file as it is";
}
