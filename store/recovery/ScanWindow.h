// The last two chunks read by the recovery scan, kept so that the CRC of a candidate block
// that ends in the current chunk can be taken from memory instead of reading the file again.
// For each chunk the CRC checkpoints at every 64-byte boundary are computed once, on the
// first request, so a CRC check costs a few table steps however long the block is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov {

class CScanWindow {
public:
    explicit CScanWindow(size_t chunkSize);

    // Buffer for the chunk that starts at fileOffset. The current chunk is kept as the
    // previous one only when it was read whole and ends exactly there.
    uint8_t* BeginChunk(uint64_t fileOffset);
    // The number of bytes actually read into the buffer of BeginChunk.
    void EndChunk(size_t bytesRead);
    // Forgets both chunks.
    void Reset();

    // CRC (from 0) of size bytes at fileOffset; false when they are not all in the window.
    bool RangeCrc(uint64_t fileOffset, size_t size, uint32_t& crc);

private:
    struct ST_SEGMENT {
        uint64_t start = 0;
        size_t size = 0;
        uint8_t* data = nullptr;
        bool checkpointsReady = false;
        std::vector<uint32_t> checkpoints; // CRC of data[0, 64 * k)
    };
    // The CRC continued from crc over the segment's bytes [begin, end).
    uint32_t SegmentCrc(ST_SEGMENT& seg, size_t begin, size_t end, uint32_t crc);

    size_t m_nChunkSize;
    std::vector<uint8_t> m_buffer; // two chunks, used in turn
    ST_SEGMENT m_segments[2];
    int m_nCurrent = 0;
};

}  // namespace ov
