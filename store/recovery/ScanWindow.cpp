#include "store/recovery/ScanWindow.h"

#include <algorithm>

#include "store/ndb/PstCrc.h"

namespace ov {

namespace {
constexpr size_t kCheckpointStep = 64;
}

CScanWindow::CScanWindow(size_t chunkSize) : m_nChunkSize(chunkSize), m_buffer(2 * chunkSize) {
    m_segments[0].data = m_buffer.data();
    m_segments[1].data = m_buffer.data() + chunkSize;
}

void CScanWindow::Reset() {
    m_segments[0].size = m_segments[1].size = 0;
    m_segments[0].checkpointsReady = m_segments[1].checkpointsReady = false;
}

uint8_t* CScanWindow::BeginChunk(uint64_t fileOffset) {
    const ST_SEGMENT& cur = m_segments[m_nCurrent];
    const bool keep = cur.size == m_nChunkSize && cur.start + cur.size == fileOffset;
    if (!keep) Reset();
    m_nCurrent ^= 1;
    ST_SEGMENT& next = m_segments[m_nCurrent];
    next.start = fileOffset;
    next.size = 0;
    next.checkpointsReady = false;
    return next.data;
}

void CScanWindow::EndChunk(size_t bytesRead) { m_segments[m_nCurrent].size = std::min(bytesRead, m_nChunkSize); }

bool CScanWindow::RangeCrc(uint64_t fileOffset, size_t size, uint32_t& crc) {
    ST_SEGMENT& cur = m_segments[m_nCurrent];
    ST_SEGMENT& prev = m_segments[m_nCurrent ^ 1];
    const uint64_t end = fileOffset + size;
    if (end < fileOffset || end > cur.start + cur.size) return false;
    const uint64_t windowStart = prev.size != 0 ? prev.start : cur.start;
    if (fileOffset < windowStart) return false;
    crc = 0;
    for (ST_SEGMENT* seg : {&prev, &cur}) {
        if (seg->size == 0) continue;
        const uint64_t lo = std::max(fileOffset, seg->start), hi = std::min(end, seg->start + seg->size);
        if (lo >= hi) continue;
        crc = SegmentCrc(*seg, size_t(lo - seg->start), size_t(hi - seg->start), crc);
    }
    return true;
}

uint32_t CScanWindow::SegmentCrc(ST_SEGMENT& seg, size_t begin, size_t end, uint32_t crc) {
    const size_t first = (begin + kCheckpointStep - 1) / kCheckpointStep, last = end / kCheckpointStep;
    if (first >= last) return ComputeCRC(crc, seg.data + begin, end - begin);
    if (!seg.checkpointsReady) {
        const size_t units = seg.size / kCheckpointStep;
        seg.checkpoints.resize(units + 1);
        ComputeCrcCheckpoints(seg.data, units, seg.checkpoints.data());
        seg.checkpointsReady = true;
    }
    const size_t alignedBegin = first * kCheckpointStep, alignedEnd = last * kCheckpointStep;
    // The bytes up to the first checkpoint, then the checkpointed middle: with C(k) the CRC of
    // the first k bytes, the CRC of x followed by bytes [a, b) is that of (x ^ C(a)) followed
    // by b - a zero bytes, XOR C(b). The middle's length is whole units, whose powers are at
    // hand. Then the bytes after the last checkpoint.
    crc = ComputeCRC(crc, seg.data + begin, alignedBegin - begin);
    crc = CrcCombine(crc ^ seg.checkpoints[first], seg.checkpoints[last], alignedEnd - alignedBegin);
    return ComputeCRC(crc, seg.data + alignedEnd, end - alignedEnd);
}

}  // namespace ov
