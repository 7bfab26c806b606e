#include "store/recovery/RecordList.h"

#include <algorithm>
#include <cstring>

#include "platform/Guid.h"
#include "platform/PrivateFile.h"
#include "platform/TempFolder.h"

namespace ov {

namespace {

constexpr size_t kBufferCapacity = 0x10000;
constexpr size_t kMaxPathChars = 260;

} // namespace

std::string COrbitexVirtualLinkList::MakeFilePath(const std::string& folder, const std::string& guid,
                                                  const std::string& name) {
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    const std::string path = base + guid;
    return path.size() >= kMaxPathChars ? base + name + ".htw" : path;
}

COrbitexVirtualLinkList::COrbitexVirtualLinkList(uint16_t recordSize, const std::string& name)
    : m_nRecordSize(std::max<uint16_t>(recordSize, 1)),
      m_nChunkBytes(m_nRecordSize * (kBufferCapacity / m_nRecordSize)),
      m_strName(name) {}

bool COrbitexVirtualLinkList::HaveFile() {
    if (m_bFileTried) return m_file != nullptr;
    m_bFileTried = true;
    const std::string folder = platform::GetTempPath();
    if (folder.empty()) return false; // no private temporary folder: the records stay in memory
    const std::string path = MakeFilePath(folder, platform::NewGuidText(), m_strName);
    m_file = std::make_unique<platform::CPrivateFile>();
    if (m_file->Create(path, false)) m_strPath = path;
    else m_file.reset();
    return m_file != nullptr;
}

COrbitexVirtualLinkList::~COrbitexVirtualLinkList() {
    if (!m_file) return;
    m_file->Close();
    platform::DeleteFile(m_strPath);
}

void COrbitexVirtualLinkList::SpillChunk() {
    // Once the file has failed, it keeps the chunks it holds and the rest stay in memory,
    // so that the chunk order never has a gap.
    if (m_memoryChunks.empty() && HaveFile() &&
        m_file->WriteAt(m_nFileChunks * m_nChunkBytes, m_pBuffer.get(), m_nBufUsed)) {
        ++m_nFileChunks;
    } else {
        m_memoryChunks.insert(m_memoryChunks.end(), m_pBuffer.get(), m_pBuffer.get() + m_nBufUsed);
    }
    m_nBufUsed = 0;
}

bool COrbitexVirtualLinkList::ReadAt(uint64_t index, void* record) {
    if (index >= m_nCount) return false;
    // Spilled chunks are always full, so a record's chunk follows from its index; the rest
    // are in the write buffer.
    const uint64_t perChunk = m_nChunkBytes / m_nRecordSize;
    const uint64_t chunk = index / perChunk;
    const size_t at = size_t(index % perChunk) * m_nRecordSize;
    if (chunk >= ChunkCount()) {
        if (chunk != ChunkCount() || at + m_nRecordSize > m_nBufUsed) return false;
        std::memcpy(record, m_pBuffer.get() + at, m_nRecordSize);
        return true;
    }
    if (chunk != m_nAtChunk) {
        if (!m_atBuffer) m_atBuffer.reset(new uint8_t[kBufferCapacity]);
        m_nAtBytes = ReadChunk(chunk, m_atBuffer.get());
        m_nAtChunk = chunk;
    }
    if (at + m_nRecordSize > m_nAtBytes) return false;
    std::memcpy(record, m_atBuffer.get() + at, m_nRecordSize);
    return true;
}

void COrbitexVirtualLinkList::Append(const void* record) {
    if (!m_pBuffer) m_pBuffer.reset(new uint8_t[kBufferCapacity]);
    if (m_nBufUsed + m_nRecordSize > m_nChunkBytes) SpillChunk();
    std::memcpy(m_pBuffer.get() + m_nBufUsed, record, m_nRecordSize);
    m_nBufUsed += m_nRecordSize;
    ++m_nCount;
}

void COrbitexVirtualLinkList::Rewind() {
    m_nReadBytes = m_nCursor = 0;
    m_nNextChunk = m_nReadCount = 0;
    m_bTailLoaded = m_bEnd = false;
}

size_t COrbitexVirtualLinkList::ReadChunk(uint64_t index, uint8_t* buffer) const {
    size_t bytes = 0;
    if (index < m_nFileChunks) {
        bytes = m_file->ReadAt(index * m_nChunkBytes, buffer, m_nChunkBytes);
    } else {
        const size_t at = size_t(index - m_nFileChunks) * m_nChunkBytes;
        bytes = std::min(m_nChunkBytes, m_memoryChunks.size() - at);
        std::memcpy(buffer, m_memoryChunks.data() + at, bytes);
    }
    return bytes - bytes % m_nRecordSize;
}

bool COrbitexVirtualLinkList::LoadNextChunk() {
    m_nCursor = 0;
    if (!m_readBuffer) m_readBuffer.reset(new uint8_t[kBufferCapacity]);
    while (m_nNextChunk < ChunkCount()) {
        m_nReadBytes = ReadChunk(m_nNextChunk++, m_readBuffer.get());
        if (m_nReadBytes != 0) return true;
    }
    if (!m_bTailLoaded && m_nBufUsed != 0) {
        std::memcpy(m_readBuffer.get(), m_pBuffer.get(), m_nBufUsed);
        m_nReadBytes = m_nBufUsed;
        m_bTailLoaded = true;
        return true;
    }
    m_nReadBytes = 0;
    return false;
}

bool COrbitexVirtualLinkList::Next(void* record) {
    if (m_bEnd) return false;
    if (m_nCursor >= m_nReadBytes && !LoadNextChunk()) {
        m_bEnd = true;
        return false;
    }
    std::memcpy(record, m_readBuffer.get() + m_nCursor, m_nRecordSize);
    m_nCursor += m_nRecordSize;
    ++m_nReadCount;
    return true;
}

bool COrbitexVirtualLinkList::Contains(const void* record) const {
    const auto matches = [&](const uint8_t* chunk, size_t bytes) {
        for (size_t at = 0; at + m_nRecordSize <= bytes; at += m_nRecordSize)
            if (std::memcmp(chunk + at, record, m_nRecordSize) == 0) return true;
        return false;
    };
    if (matches(m_pBuffer.get(), m_nBufUsed)) return true;
    const uint64_t chunks = ChunkCount();
    if (chunks == 0) return false;
    std::vector<uint8_t> chunk(m_nChunkBytes);
    for (uint64_t i = 0; i < chunks; ++i)
        if (matches(chunk.data(), ReadChunk(i, chunk.data()))) return true;
    return false;
}

}  // namespace ov
