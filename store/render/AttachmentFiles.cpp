#include "store/render/AttachmentFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ov {

namespace {

bool IsReservedDeviceName(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

} // namespace

bool IsPortableFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr) return false;
    }
    if (name.back() == '.' || name.back() == ' ') return false;
    return !IsReservedDeviceName(name);
}

CNewFileSink::CNewFileSink(const std::string& path, uint64_t limit) : m_limit(limit) { m_file.Create(path, false); }

CNewFileSink::~CNewFileSink() { Close(); }

void CNewFileSink::Append(const uint8_t* bytes, size_t count) {
    if (!m_file.IsOpen() || m_failed) return;
    if (count > m_limit - m_size) {
        count = size_t(m_limit - m_size);
        m_cut = true;
    }
    if (count == 0) return;
    m_size += count;
    if (m_pending.size() + count < kBlock) {
        m_pending.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    // A large piece goes straight to the file after what waits before it.
    if (!Flush() || !m_file.Append(bytes, count)) m_failed = true;
}

bool CNewFileSink::Flush() {
    const bool written = m_pending.empty() || m_file.Append(m_pending.data(), m_pending.size());
    m_pending.clear();
    return written;
}

bool CNewFileSink::Close() {
    if (m_file.IsOpen()) {
        if (!m_failed && !Flush()) m_failed = true;
        if (!m_file.Close()) m_failed = true;
    }
    return !m_failed;
}

}  // namespace ov
