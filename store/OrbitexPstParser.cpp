#include "store/OrbitexPstParser.h"

#include "store/render/WorkFolder.h"

namespace ov {

namespace {

const char kOpenFailed[] = "Unable to open source file. Please make sure that file is not shared.";

} // namespace

COrbitexPstParser::COrbitexPstParser(const std::string& workFolder)
    : m_pc(m_ndb, [this] { return NewWorkFile(".Bin"); }), m_strWorkFolder(workFolder) {
    m_ndb.SetStopCheck(&COrbitexPstParser::StopCheck, this);
    m_ndb.SetBlockSource(&m_scanBlocks);
}

COrbitexPstParser::~COrbitexPstParser() {
    FinishComposedExports();
    m_engine.CloseEngine();
    CloseMboxFile();
    m_ndb.Close();
    // Only a folder this reader made can hold its files.
    if (m_bWorkFolderMade) RemoveTempWorkFolder(m_strWorkFolder);
    if (m_bWorkFolderHeld) ReleaseWorkFolder(m_strWorkFolder);
}

const std::string& COrbitexPstParser::GetWorkFolder() const {
    std::call_once(m_workFolderOnce, [this] {
        m_strWorkFolder = GetTempWorkFolder(m_strWorkFolder);
        m_bWorkFolderHeld = HoldWorkFolder(m_strWorkFolder);
        m_bWorkFolderMade = true;
    });
    return m_strWorkFolder;
}

bool COrbitexPstParser::PollPump() {
    try {
        return m_pfnPump(m_pPumpContext);
    } catch (...) {
        m_bPumpThrew = true;
        throw;
    }
}

void COrbitexPstParser::SetFileFormat(int format) {
    m_ndb.SetFileFormat(format);
    m_slowScanner.SetFileFormat(format);
}

bool COrbitexPstParser::OpenSourceFile(const std::string& path, const CFile641* shared) {
    // Messages written ahead read the store they came from, which is let go now.
    FinishComposedExports();
    m_planFile.reset();
    m_strSourcePath = path;
    m_messagesByFolder.clear();
    m_bMessagesIndexed = false;
    if (!m_ndb.Open(path, shared)) {
        SetLastMessage(kOpenFailed);
        return false;
    }
    m_slowScanner.SetFile(&m_ndb.File());
    m_slowScanner.Set4kPages(m_ndb.Is4kPages());
    m_slowScanner.SetFileFormat(m_ndb.FileFormat());
    return true;
}

std::string COrbitexPstParser::NewWorkFile(const char* extension) const {
    const std::string& folder = GetWorkFolder();
    if (folder.empty()) return {};
    return folder + MakeGuidName() + extension;
}

bool COrbitexPstParser::LookupBlock(uint64_t bid, uint64_t& offset, uint32_t& size) {
    ST_BLOCK_REF ref;
    if (!m_ndb.LookupBlock(bid, ref)) return false;
    offset = ref.offset;
    size = ref.size;
    return true;
}

void COrbitexPstParser::NormalizeBlock(std::vector<uint8_t>& buffer, uint64_t key, ST_BLOCK_MAP* map) {
    // The block's entry tells whether it was stored compressed.
    ST_BLOCK_REF where{0, uint32_t(buffer.size()), uint32_t(buffer.size())};
    ST_BLOCK_REF found;
    if (m_ndb.LookupBlock(key, found) && found.size == buffer.size()) where = found;
    m_ndb.NormalizeBlock(buffer, key, map, where);
}

// ---- node B-tree walks ------------------------------------------------------------------------

void COrbitexPstParser::ListOneItem(uint64_t bidData, uint64_t nid, uint64_t bidSub, int lostFlag) {
    try {
        ProcessItem(bidData, nid, bidSub, lostFlag);
    } catch (...) {
        if (m_bPumpThrew) throw;
        m_ndb.Damage().Record(EDamage::ItemListingFailed, bidData);
    }
}

void COrbitexPstParser::DescendNbt(uint64_t pageOffset, uint64_t nid, bool search, uint64_t& bidData,
                                   uint64_t& bidSub) {
    bidData = bidSub = 0;
    if (search) {
        m_ndb.SearchNbt(pageOffset, nid, bidData, bidSub);
        return;
    }
    // The listing: every message whose parent is the folder, in key order.
    m_ndb.WalkNbtDepthFirst(pageOffset, [&](const ST_NBT_LEAF& leaf) {
        for (size_t i = 0; i < leaf.count; ++i) {
            if (Pump()) return true;
            const ST_NBT_ENTRY e = leaf.Entry(i);
            if (e.parent != nid || NidType(e.nid) != NID_TYPE_NORMAL_MESSAGE) continue;
            if (m_bAdvancedMode) m_listedDataBids.push_back(e.bidData);
            ListOneItem(e.bidData, e.nid, e.bidSub, 0);
        }
        return false;
    });
}

const std::vector<ST_NBT_ENTRY>& COrbitexPstParser::FolderMessages(uint64_t folderNid) {
    if (!m_bMessagesIndexed) {
        m_bMessagesIndexed = true;
        m_ndb.WalkNbtDepthFirst(m_ndb.NbtRoot(), [&](const ST_NBT_LEAF& leaf) {
            for (size_t i = 0; i < leaf.count; ++i) {
                const ST_NBT_ENTRY e = leaf.Entry(i);
                if (NidType(e.nid) == NID_TYPE_NORMAL_MESSAGE) m_messagesByFolder[e.parent].push_back(e);
            }
            return false;
        });
        // A stopped walk indexed only part of the tree: the next listing walks it again.
        if (m_ndb.LastWalkStopped()) {
            m_messagesByFolder.clear();
            m_bMessagesIndexed = false;
        }
        for (auto& folder : m_messagesByFolder) folder.second.shrink_to_fit();
    }
    static const std::vector<ST_NBT_ENTRY> kNone;
    const auto found = m_messagesByFolder.find(folderNid);
    return found != m_messagesByFolder.end() ? found->second : kNone;
}

bool COrbitexPstParser::FindNode(uint64_t nid, uint64_t& bidData, uint64_t& bidSub) {
    DescendNbt(m_ndb.NbtRoot(), nid, true, bidData, bidSub);
    return bidData != 0 || bidSub != 0;
}

void COrbitexPstParser::WalkNbt(const NbtVisitor& visitLeafEntry, bool showProgress) {
    if (showProgress && m_pFolderText) m_pFolderText->SetText("Please wait...");
    std::function<void(int)> progress;
    if (showProgress && m_pProgressBar) progress = [this](int percent) { m_pProgressBar->SetPos(percent); };
    m_ndb.WalkNbtLevels(
        [&](const ST_NBT_ENTRY& e) { visitLeafEntry(e.nid, e.bidData, e.bidSub, e.parent); }, progress);
}

void COrbitexPstParser::WalkAllNbtPages(std::vector<uint64_t>& nids, std::vector<uint64_t>& dataBids,
                                        std::vector<uint64_t>& subBids, std::vector<uint64_t>& parents) {
    WalkNbt(
        [&](uint64_t nid, uint64_t bidData, uint64_t bidSub, uint64_t parent) {
            if (NidType(nid) != NID_TYPE_NORMAL_FOLDER) return;
            nids.push_back(nid);
            dataBids.push_back(bidData);
            subBids.push_back(bidSub);
            parents.push_back(parent);
        },
        true);
}

void COrbitexPstParser::ForEachNbtEntry(const NbtVisitor& visit) { WalkNbt(visit, false); }

}  // namespace ov
