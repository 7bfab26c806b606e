// A span of the store file read at once and then served from memory. The blocks of one item
// often lie side by side (its subnode list right behind its first block): held together,
// they take one read instead of one each, and a read is most of what a listed row costs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/File641.h"

namespace ov {

class CFileWindow {
public:
    static constexpr size_t kMaxSpan = 32 * 1024;

    explicit CFileWindow(const CFile641& file) : m_file(file) {}

    // Reads [offset, offset + size) to serve the reads inside it, unless the span held already
    // holds it; a larger span than kMaxSpan is not held. What lies past the end of the file is
    // not held either.
    void Hold(uint64_t offset, size_t size);
    // Holds bytes read elsewhere from offset on, swapping them in: bytes gets the old buffer.
    void Adopt(uint64_t offset, std::vector<uint8_t>& bytes);
    void Release() { m_held = 0; }
    // As CFile641::ReadAt: from memory when the range lies inside the held span.
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) const;
    // Whether the held span holds [offset, offset + count).
    bool Holds(uint64_t offset, size_t count) const {
        return m_held != 0 && offset >= m_offset && offset - m_offset <= m_held && count <= m_held - (offset - m_offset);
    }

private:

    const CFile641& m_file;
    uint64_t m_offset = 0;
    size_t m_held = 0;   // bytes held from m_offset on
    std::vector<uint8_t> m_bytes;
};

}  // namespace ov
