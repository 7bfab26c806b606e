// An append-only list of fixed-size records that keeps one 64 KB chunk of records in memory
// and spills whole chunks to a temporary file of its own, made when the first chunk spills
// (a list that never outgrows its chunk makes no file). Records are read back in append
// order with Rewind/Next; lists that describe the same items are read in step.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class CPrivateFile;
}

namespace ov {

class COrbitexVirtualLinkList {
public:
    // name names the file only when the GUID path would be too long.
    COrbitexVirtualLinkList(uint16_t recordSize, const std::string& name);
    virtual ~COrbitexVirtualLinkList();
    COrbitexVirtualLinkList(const COrbitexVirtualLinkList&) = delete;
    COrbitexVirtualLinkList& operator=(const COrbitexVirtualLinkList&) = delete;

    // Appends one record of RecordSize() bytes.
    void Append(const void* record);
    // Prepares sequential reading from the first record.
    void Rewind();
    // Copies the next record; false when there is none left (until the next Rewind).
    bool Next(void* record);
    // True when a record with the same bytes was appended. Leaves the reading state alone.
    bool Contains(const void* record) const;
    // Copies record index (counted from 0 in append order); false when there is no such
    // record or it cannot be read. Leaves the sequential reading state alone: it keeps the
    // last chunk it read in a buffer of its own.
    bool ReadAt(uint64_t index, void* record);

    uint64_t Count() const { return m_nCount; }
    uint64_t ReadCount() const { return m_nReadCount; }
    uint16_t RecordSize() const { return m_nRecordSize; }
    // The temporary file; empty while no chunk has spilled and when the records are kept in memory.
    const std::string& FilePath() const { return m_strPath; }

    // The temporary file for a list: folder followed by the GUID text, or by the list's
    // name and ".htw" when that path would have 260 characters or more.
    static std::string MakeFilePath(const std::string& folder, const std::string& guid, const std::string& name);

private:
    void SpillChunk();
    // Makes the temporary file on the first spill; false when there is none.
    bool HaveFile();
    uint64_t ChunkCount() const { return m_nFileChunks + m_memoryChunks.size() / m_nChunkBytes; }
    // Copies chunk index into buffer; returns the bytes copied.
    size_t ReadChunk(uint64_t index, uint8_t* buffer) const;
    bool LoadNextChunk();

    uint16_t m_nRecordSize;
    size_t m_nChunkBytes;                 // whole records that fit in 64 KB
    uint64_t m_nCount = 0;
    uint64_t m_nReadCount = 0;

    std::unique_ptr<uint8_t[]> m_pBuffer; // the write buffer: records not yet spilled (the tail), taken on the first Append
    size_t m_nBufUsed = 0;

    std::string m_strName;
    bool m_bFileTried = false;            // the file has been made, or could not be
    std::unique_ptr<platform::CPrivateFile> m_file;  // the temporary file, null when it could not be made
    std::string m_strPath;
    uint64_t m_nFileChunks = 0;           // chunks written to the file
    std::vector<uint8_t> m_memoryChunks;  // chunks that the file could not take

    std::unique_ptr<uint8_t[]> m_readBuffer;  // taken on the first chunk read
    size_t m_nReadBytes = 0;              // bytes in the read buffer
    size_t m_nCursor = 0;
    uint64_t m_nNextChunk = 0;
    bool m_bTailLoaded = false;
    bool m_bEnd = false;

    std::unique_ptr<uint8_t[]> m_atBuffer;  // ReadAt's chunk, taken on its first use
    size_t m_nAtBytes = 0;
    uint64_t m_nAtChunk = UINT64_MAX;       // the chunk in m_atBuffer; none at first
};

}  // namespace ov
