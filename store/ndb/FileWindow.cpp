#include "store/ndb/FileWindow.h"

#include <cstring>

namespace ov {

void CFileWindow::Hold(uint64_t offset, size_t size) {
    if (Holds(offset, size)) return;
    m_held = 0;
    if (size > kMaxSpan) return;
    if (m_bytes.size() < size) m_bytes.resize(kMaxSpan);
    m_offset = offset;
    m_held = m_file.ReadAt(offset, m_bytes.data(), size);
}

void CFileWindow::Adopt(uint64_t offset, std::vector<uint8_t>& bytes) {
    m_bytes.swap(bytes);
    m_offset = offset;
    m_held = m_bytes.size();
}

size_t CFileWindow::ReadAt(uint64_t offset, void* buffer, size_t count) const {
    if (count == 0) return 0;   // an empty block has no buffer to copy into
    if (Holds(offset, count)) {
        std::memcpy(buffer, m_bytes.data() + (offset - m_offset), count);
        return count;
    }
    return m_file.ReadAt(offset, buffer, count);
}

}  // namespace ov
