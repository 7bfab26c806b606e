// A stream's bytes as the blocks that hold them, found and checked but not read yet. An export
// reads a large attachment's data on the thread that encodes it, not on the one that walks the
// store; the bytes are those that reading the data tree at once would have given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/File641.h"
#include "store/ndb/ByteSink.h"

namespace ov {

class CDataPlan final : public CByteSink {
public:
    // file: the store, open while the plan lives (any thread may read through it); cryptMethod:
    // the encoding of the blocks that are read later.
    CDataPlan(std::shared_ptr<const CFile641> file, int cryptMethod)
        : m_file(std::move(file)), m_nCryptMethod(cryptMethod) {}

    // Bytes known already (a block that had to be read to be known): they are held.
    void Append(const uint8_t* bytes, size_t count) override;
    uint64_t Size() const override { return m_size; }
    // A block to read later: cb bytes at ib (which lies inside the file; bytes past its end read
    // as zero), decoded with key.
    void AddBlock(uint64_t ib, uint32_t cb, uint32_t key);
    // Blocks still to be read, as against bytes held.
    size_t PlannedBlocks() const { return m_nPlanned; }

    // Reads the bytes in order from the first; each cursor has its own place and block buffer,
    // so that cursors on several threads may read one plan.
    class CCursor {
    public:
        explicit CCursor(const CDataPlan& plan) : m_plan(plan) {}
        CCursor(const CCursor&) = delete;
        CCursor& operator=(const CCursor&) = delete;
        // Copies the next bytes, up to size, to out; 0 at the end.
        size_t Read(uint8_t* out, size_t size);

    private:
        const CDataPlan& m_plan;
        size_t m_step = 0;                  // the step whose bytes are read now
        size_t m_used = 0;                  // bytes of that step given so far
        const uint8_t* m_bytes = nullptr;   // that step's bytes, once found (held, or m_block)
        std::vector<uint8_t> m_block;       // that step's block, read and decoded
    };

    // Every byte, a block at a time, to sink.
    void ReadInto(CByteSink& sink) const;

private:
    struct ST_STEP {
        uint64_t offset = 0;   // in the file, or in m_held
        uint32_t size = 0;
        uint32_t key = 0;
        bool held = false;
    };
    // The step's bytes: from m_held, or read from the file and decoded into block.
    const uint8_t* StepBytes(const ST_STEP& step, std::vector<uint8_t>& block) const;

    std::shared_ptr<const CFile641> m_file;
    int m_nCryptMethod;
    std::vector<ST_STEP> m_steps;
    std::string m_held;
    uint64_t m_size = 0;
    size_t m_nPlanned = 0;
};

}  // namespace ov
