// The recovery scanner of advanced mode: reads the whole store file once, without its
// B-trees, and collects the folder and message nodes of every node-tree leaf page it meets
// (stale slots included) and every block that a valid block trailer vouches for. All it
// finds goes to disk-backed record lists, so its memory does not grow with the file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "store/recovery/RecordList.h"
#include "store/recovery/ScanWindow.h"
#include "store/ports/ShellPorts.h"

class CFile641;

namespace ov {

// One node found by the scan.
struct ST_SDNL_RECORD {
    uint64_t nid = 0, bidData = 0, bidSub = 0, nidParent = 0;
    uint8_t flag = 0;
};

// Five lists read and written in step: record i of each belongs to the same node.
struct ST_SDNL_LISTS {
    // suffix "" names the folder set, "2" the message set.
    explicit ST_SDNL_LISTS(const std::string& suffix);
    void Append(const ST_SDNL_RECORD& record);
    void Rewind();
    // The next record of all five lists; false as soon as any of them has none left.
    bool Next(ST_SDNL_RECORD& record);
    // Record index of all five lists, the sequential reading left alone; false when any of
    // them cannot give it.
    bool ReadAt(uint64_t index, ST_SDNL_RECORD& record);
    uint64_t Count() const { return pNids->Count(); }

    std::unique_ptr<COrbitexVirtualLinkList> pNids, pDataBids, pSubBids, pParents, pFlags;
};

// One block found by the scan: its id, where its data begins and how long it is.
struct ST_SON_RECORD {
    uint64_t bid = 0, ib = 0;
    uint16_t cb = 0;
};

struct ST_SON_LISTS {
    ST_SON_LISTS();
    void Append(const ST_SON_RECORD& record);
    void Rewind();
    bool Next(ST_SON_RECORD& record);
    uint64_t Count() const { return pBids->Count(); }

    std::unique_ptr<COrbitexVirtualLinkList> pBids, pOffsets, pSizes;
};

// What the scan finds in one chunk, in the order it finds it.
struct ST_CHUNK_FINDINGS {
    std::vector<ST_SDNL_RECORD> folders, messages;
    std::vector<ST_SON_RECORD> blocks;
    void Clear() {
        folders.clear();
        messages.clear();
        blocks.clear();
    }
};

class COrbitexPstParseSlow {
public:
    COrbitexPstParseSlow();
    virtual ~COrbitexPstParseSlow();
    COrbitexPstParseSlow(const COrbitexPstParseSlow&) = delete;
    COrbitexPstParseSlow& operator=(const COrbitexPstParseSlow&) = delete;

    void SetFile(CFile641* file) { m_pFile = file; }
    void SetFileFormat(int format) { m_nFileFormat = format; }
    void Set4kPages(bool on) { m_b4kPages = on; }
    void SetPump(PumpCallback pump, void* context) { m_pfnPump = pump; m_pPumpContext = context; }
    void SetStatusLines(IStatusLine* folderText, IStatusLine* stepText, IStatusLine* itemText) {
        m_pFolderText = folderText; m_pStepText = stepText; m_pItemText = itemText;
    }
    void SetProgressBar(IProgressBar* bar) { m_pProgressBar = bar; }
    // Worker threads of the scan: -1 (the default) picks them from the processor count and
    // the file size, 0 scans on the calling thread only. The record lists come out the same.
    void SetWorkerThreads(int count) { m_nWorkerThreads = count; }

    // The whole-file scan.
    void ScanFile();
    // Block id to file offset and size: of the blocks found with exactly this id, the first
    // in file order whose CRC verifies, else the first.
    bool FindBlock(uint64_t bid, uint64_t& offset, uint32_t& size);
    // File offset and size of every block found with this id, in file order.
    void CollectBlockRefs(uint64_t bid, std::vector<uint64_t>& offsets, std::vector<uint64_t>& sizes);
    // Fills the three sets from a saved scan positioned at its block count. False when the
    // file ended early (what was read so far is kept).
    bool LoadLists(std::FILE* file);

    ST_SDNL_LISTS& FolderLists() { return m_folderLists; }
    ST_SDNL_LISTS& MessageLists() { return m_messageLists; }
    ST_SON_LISTS& BlockLists() { return m_blockLists; }

    static constexpr uint32_t kChunkSize = 0x10000;

private:
    bool Pump() { return m_pfnPump != nullptr && m_pfnPump(m_pPumpContext); }
    void ReportProgress(uint64_t chunk, uint64_t chunks);
    unsigned WorkersFor(uint64_t chunks) const;
    // The whole chunks, on this thread or with workers, up to a Stop. window ends holding the
    // last chunk scanned.
    void ScanChunksHere(uint64_t chunks, CScanWindow& window);
    void ScanChunksWithWorkers(uint64_t chunks, unsigned workers, CScanWindow& window);
    // Chunks [first, first + count), each with the one before it in the window as the scan
    // one chunk after the other has it.
    void ScanBatch(uint64_t first, uint64_t count, std::vector<ST_CHUNK_FINDINGS>& found) const;
    void Keep(const ST_CHUNK_FINDINGS& found);
    void ScanChunk(CScanWindow& window, uint64_t offset, uint32_t size, ST_CHUNK_FINDINGS& found) const;
    void ScanBuffer(CScanWindow& window, const uint8_t* buffer, size_t size, uint64_t offset,
                    ST_CHUNK_FINDINGS& found) const;
    void ClassifyPage(CScanWindow& window, const uint8_t* page, uint64_t pageOffset, ST_CHUNK_FINDINGS& found) const;
    // The node-tree page test; gives the number of entry slots to read.
    bool IsBTreePage(const uint8_t* page, unsigned& slots, unsigned& cLevel) const;
    void HarvestNbtPage(const uint8_t* page, ST_CHUNK_FINDINGS& found) const;
    void ScanForBlockTrailers(CScanWindow& window, const uint8_t* page, uint64_t pageOffset,
                              ST_CHUNK_FINDINGS& found) const;
    bool CheckBlockCrc(CScanWindow& window, uint64_t ib, uint32_t cb, uint32_t crc) const;
    // True when the CRC in the trailer of the block at ib matches its cb bytes.
    bool BlockCrcVerifies(uint64_t ib, uint32_t cb) const;
    // The block records sorted by block id, file order kept among equal ids, so that a
    // look-up gives exactly what a pass over the lists gives. Built on the first look-up
    // after the lists grew; false (and look-ups pass over the lists) when they are too large.
    bool EnsureBlockIndex();

    bool m_b4kPages = false;
    IStatusLine* m_pFolderText = nullptr;
    IStatusLine* m_pStepText = nullptr;
    IStatusLine* m_pItemText = nullptr;
    IProgressBar* m_pProgressBar = nullptr;
    uint64_t m_nFileSize = 0;
    CFile641* m_pFile = nullptr;
    int m_nFileFormat = 1;
    PumpCallback m_pfnPump = nullptr;
    void* m_pPumpContext = nullptr;

    ST_SDNL_LISTS m_folderLists;
    ST_SDNL_LISTS m_messageLists;
    ST_SON_LISTS m_blockLists;
    std::vector<ST_SON_RECORD> m_blockIndex;   // current while it holds as many records as the lists
    int m_nWorkerThreads = -1;
};

}  // namespace ov
