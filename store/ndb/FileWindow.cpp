#include "store/ndb/FileWindow.h"

#include <cstring>

namespace ov {

void CFileWindow::Hold(uint64_t offset, size_t size) {
    m_held = 0;
    if (size > kMaxSpan) return;
    if (m_bytes.size() < size) m_bytes.resize(kMaxSpan);
    m_offset = offset;
    m_held = m_file.ReadAt(offset, m_bytes.data(), size);
}

size_t CFileWindow::ReadAt(uint64_t offset, void* buffer, size_t count) const {
    if (count == 0) return 0;   // an empty block has no buffer to copy into
    if (m_held != 0 && offset >= m_offset && offset - m_offset <= m_held && count <= m_held - (offset - m_offset)) {
        std::memcpy(buffer, m_bytes.data() + (offset - m_offset), count);
        return count;
    }
    return m_file.ReadAt(offset, buffer, count);
}

}  // namespace ov
