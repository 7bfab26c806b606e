#include "store/ndb/BlockGrains.h"

#include <algorithm>
#include <cstring>

#include "store/ndb/CryptBlock.h"

namespace ov {

void CBlockGrains::Begin(const CFileWindow& file, uint64_t offset, size_t size, uint32_t key, int method) {
    m_file = &file;
    m_offset = offset;
    m_size = std::min<size_t>(size, kMaxBlockSize);
    m_key = key;
    m_method = method;
    m_reads = 0;
    m_read.reset();
    m_decoded.reset();
    if (m_bytes.size() < m_size) m_bytes.resize(m_size);
}

void CBlockGrains::Read(size_t start, size_t end) {
    end = std::min(end, m_size);
    if (start >= end) return;
    const size_t lastGrain = (end - 1) / kGrain;
    for (size_t grain = start / kGrain; grain <= lastGrain; ++grain) {
        if (m_read[grain]) continue;
        size_t runEnd = grain;   // the grains not read from here on take one read
        while (runEnd < lastGrain && !m_read[runEnd + 1]) ++runEnd;
        ReadGrains(grain, runEnd);
        grain = runEnd;
    }
}

void CBlockGrains::Need(size_t start, size_t end) {
    end = std::min(end, m_size);
    if (start >= end) return;
    Read(start, end);
    if (m_method == kCryptNone) return;
    const size_t lastGrain = (end - 1) / kGrain;
    for (size_t grain = start / kGrain; grain <= lastGrain; ++grain) {
        if (m_decoded[grain]) continue;
        const size_t from = grain * kGrain;
        const size_t count = std::min(m_size, from + kGrain) - from;
        if (m_method == kCryptCyclic) {
            // The cyclic key advances one step a byte: a grain starts where its first byte's step is.
            const uint16_t step = uint16_t(uint16_t(m_key ^ (m_key >> 16)) + from);
            CryptBlock(m_bytes.data() + from, count, step, 1, m_method);
        } else {
            CryptBlock(m_bytes.data() + from, count, m_key, 1, m_method);
        }
        m_decoded[grain] = true;
    }
}

void CBlockGrains::ReadGrains(size_t first, size_t last) {
    const size_t start = first * kGrain;
    const size_t count = std::min(m_size, (last + 1) * kGrain) - start;
    uint8_t* bytes = m_bytes.data() + start;
    const size_t got = m_file->ReadAt(m_offset + start, bytes, count);
    std::memset(bytes + got, 0, count - got);
    ++m_reads;
    for (size_t grain = first; grain <= last; ++grain) m_read[grain] = true;
}

}  // namespace ov
