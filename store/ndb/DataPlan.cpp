#include "store/ndb/DataPlan.h"

#include <algorithm>
#include <cstring>

#include "store/ndb/CryptBlock.h"

namespace ov {

void CDataPlan::Append(const uint8_t* bytes, size_t count) {
    // One block's bytes come at a time, and no block is near 4 GB.
    count = std::min<size_t>(count, UINT32_MAX);
    if (count == 0) return;
    // Held bytes that follow held bytes extend their step.
    if (m_steps.empty() || !m_steps.back().held || m_steps.back().size > UINT32_MAX - count) {
        ST_STEP step;
        step.offset = m_held.size();
        step.held = true;
        m_steps.push_back(step);
    }
    m_steps.back().size += uint32_t(count);
    m_held.append(reinterpret_cast<const char*>(bytes), count);
    m_size += count;
}

void CDataPlan::AddBlock(uint64_t ib, uint32_t cb, uint32_t key) {
    if (cb == 0) return;
    ST_STEP step;
    step.offset = ib;
    step.size = cb;
    step.key = key;
    m_steps.push_back(step);
    m_size += cb;
    ++m_nPlanned;
}

const uint8_t* CDataPlan::StepBytes(const ST_STEP& step, std::vector<uint8_t>& block) const {
    if (step.held) return reinterpret_cast<const uint8_t*>(m_held.data()) + step.offset;
    // As the block reader reads it: bytes past the end of the file (or that cannot be read)
    // stay zero, and the whole block is decoded.
    block.assign(step.size, 0);
    if (m_file != nullptr) m_file->ReadAt(step.offset, block.data(), block.size());
    if (m_nCryptMethod != kCryptNone) CryptBlock(block.data(), block.size(), step.key, 1, m_nCryptMethod);
    return block.data();
}

size_t CDataPlan::CCursor::Read(uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size && m_step < m_plan.m_steps.size()) {
        const ST_STEP& step = m_plan.m_steps[m_step];
        if (m_bytes == nullptr) m_bytes = m_plan.StepBytes(step, m_block);
        const size_t take = std::min(size - done, size_t(step.size) - m_used);
        std::memcpy(out + done, m_bytes + m_used, take);
        m_used += take;
        done += take;
        if (m_used == step.size) {
            ++m_step;
            m_used = 0;
            m_bytes = nullptr;
        }
    }
    return done;
}

void CDataPlan::ReadInto(CByteSink& sink) const {
    std::vector<uint8_t> block;
    for (const ST_STEP& step : m_steps) sink.Append(StepBytes(step, block), step.size);
}

}  // namespace ov
