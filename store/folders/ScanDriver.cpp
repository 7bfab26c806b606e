// The two entry points of the shell: scanning the store into the folder tree, and listing
// one folder's items.
#include <unordered_set>

#include "store/OrbitexPstParser.h"
#include "store/ports/CardGrid.h"
#include "store/ports/ItemGrid.h"

namespace ov {

void COrbitexPstParser::ClearStepLines() {
    if (m_pStepText != nullptr) m_pStepText->SetText("");
    if (m_pItemText != nullptr) m_pItemText->SetText("");
}

void COrbitexPstParser::ScanStore(IFolderTree* tree, bool advanced, const std::string& scanCachePath) {
    // The scan's exception boundary: what was read so far stays; the pump's own exceptions
    // are the shell's and pass.
    m_bPumpThrew = false;
    try {
        ScanStoreSteps(tree, advanced, scanCachePath);
    } catch (...) {
        if (m_bPumpThrew) throw;
        m_ndb.Damage().Record(EDamage::ScanFailed, 0);
        ClearStepLines();
    }
}

void COrbitexPstParser::ScanStoreSteps(IFolderTree* tree, bool advanced, const std::string& scanCachePath) {
    if (m_pStepText != nullptr) m_pStepText->SetText("Step 1 of 6...");
    m_pFolderTree = tree;
    m_bFromScanCache = scanCachePath.empty() ? 0 : 1;
    m_bAdvancedMode = advanced ? 1 : 0;
    m_nbtFolderNids.clear();
    m_nbtFolderDataBids.clear();
    m_nbtFolderSubBids.clear();
    m_nbtFolderParents.clear();
    // A repeated scan inserts the whole folder list again: the tree of the earlier one goes.
    ClearFolderTree();

    if (m_bFromScanCache) {
        LoadScanCache(scanCachePath);
        m_bAdvancedMode = 1;
        LoadNamedPropMap();
        BuildFolderTree(m_nbtFolderNids, m_nbtFolderDataBids, m_nbtFolderSubBids, m_nbtFolderParents);
        ClearStepLines();
        return;
    }

    // The tree of the node B-tree comes first in both modes.
    m_bAdvancedMode = 0;
    WalkAllNbtPages(m_nbtFolderNids, m_nbtFolderDataBids, m_nbtFolderSubBids, m_nbtFolderParents);
    LoadNamedPropMap();
    BuildFolderTree(m_nbtFolderNids, m_nbtFolderDataBids, m_nbtFolderSubBids, m_nbtFolderParents);
    m_bAdvancedMode = advanced ? 1 : 0;

    if (Pump()) {
        ClearStepLines();
        return;
    }
    if (m_bAdvancedMode) RunAdvancedSteps();
}

void COrbitexPstParser::RunAdvancedSteps() {
    if (m_pStepText != nullptr) m_pStepText->SetText("Step 2 of 6...");
    m_bAdvancedMode = 1;
    if (m_pItemText != nullptr) m_pItemText->SetText("Searching lost Folder(s) and Item(s)...");
    m_slowScanner.ScanFile();
    // Block look-ups may now fall back to the blocks the scan found.
    LoadNamedPropMap();
    if (!Pump()) {
        if (m_pStepText != nullptr) m_pStepText->SetText("Step 3 of 6...");
        BuildRecoveredFolderTree();
    }
    ClearStepLines();
}

void COrbitexPstParser::ListFolderItems(HTREEITEM item, IItemGrid* grid, int folderKind) {
    m_nListKind = folderKind;
    if (grid != nullptr) {
        m_pItemGrid = grid;
        grid->RemoveAll();
        grid->Invalidate();
        if (m_pCardGrid != nullptr) m_pCardGrid->ResetCards();
    }
    const int folder = FindFolderIndexByTreeItem(item);
    if (folder < 0) return;
    const int64_t nid = m_folders.nids[size_t(folder)];

    if (m_bAdvancedMode) m_listedDataBids.clear();
    m_bPumpThrew = false;
    // The folder's messages of the node B-tree, in the walk's order.
    for (const ST_NBT_ENTRY& e : FolderMessages(uint64_t(nid))) {
        if (Pump()) return;
        if (m_bAdvancedMode) m_listedDataBids.push_back(e.bidData);
        ListOneItem(e.bidData, e.nid, e.bidSub, 0);
    }
    if (m_bAdvancedMode) ListRecoveredItems(nid);
}

const std::vector<uint32_t>* COrbitexPstParser::RecoveredMessages(uint64_t folderNid) {
    COrbitexVirtualLinkList& parents = *m_slowScanner.MessageLists().pParents;
    if (parents.Count() > UINT32_MAX) return nullptr;
    if (m_recoveredIndexed != parents.Count()) {
        m_recoveredByFolder.clear();
        m_recoveredIndexed = 0;
        uint64_t parent = 0;
        for (uint64_t place = 0; place < parents.Count(); ++place)
            if (parents.ReadAt(place, &parent)) m_recoveredByFolder[parent].push_back(uint32_t(place));
        for (auto& folder : m_recoveredByFolder) folder.second.shrink_to_fit();
        m_recoveredIndexed = parents.Count();
    }
    static const std::vector<uint32_t> kNone;
    const auto found = m_recoveredByFolder.find(folderNid);
    return found != m_recoveredByFolder.end() ? &found->second : &kNone;
}

void COrbitexPstParser::ListRecoveredItems(int64_t nid) {
    // The node walk has listed its messages; each data block is listed once.
    std::unordered_set<uint64_t> listed(m_listedDataBids.begin(), m_listedDataBids.end());
    ST_SDNL_LISTS& messages = m_slowScanner.MessageLists();
    ST_SDNL_RECORD record;
    const auto listRecord = [&] {
        if (int64_t(record.nidParent) != nid || !listed.insert(record.bidData).second) return;
        m_listedDataBids.push_back(record.bidData);
        ListOneItem(record.bidData, record.nid, record.bidSub, record.flag);
    };
    if (const std::vector<uint32_t>* places = RecoveredMessages(uint64_t(nid))) {
        for (uint32_t place : *places) {
            if (Pump()) return;
            if (messages.ReadAt(place, record)) listRecord();
        }
        return;
    }
    messages.Rewind();
    while (messages.Next(record)) {
        if (Pump()) return;
        listRecord();
    }
}

}  // namespace ov
