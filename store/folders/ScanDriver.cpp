// The two entry points of the shell: scanning the store into the folder tree, and listing
// one folder's items.
#include <algorithm>
#include <span>
#include <unordered_set>

#include "store/OrbitexPstParser.h"
#include "store/ltp/ItemPreparer.h"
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
    // An export's messages written ahead are all saved when the walk returns, stopped or not.
    struct ST_SAVE_AT_END {
        COrbitexPstParser& reader;
        ~ST_SAVE_AT_END() { reader.FinishComposedExports(); }
    } saveAtEnd{*this};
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
    // The folder's messages of the node B-tree, in the walk's order. A listing's items are
    // read, and loaded where that needs nothing else, ahead of it (an export's are read by its
    // own machinery).
    const std::vector<ST_NBT_ENTRY>& messages = FolderMessages(uint64_t(nid));
    const std::unique_ptr<const CItemPreparer> preparer = ListingPreparer();
    struct ST_WALK {
        CNodeDatabase& ndb;
        const bool ahead;
        ~ST_WALK() {
            if (ahead) ndb.EndItemWalk();
        }
    } walk{m_ndb, m_pItemGrid != nullptr && m_ndb.BeginItemWalk(messages, preparer.get())};
    for (size_t i = 0; i < messages.size(); ++i) {
        if (Pump()) return;
        const ST_NBT_ENTRY& e = messages[i];
        if (m_bAdvancedMode) m_listedDataBids.push_back(e.bidData);
        if (walk.ahead) m_ndb.EnterItem(i);
        ListOneItem(e.bidData, e.nid, e.bidSub, 0);
    }
    if (walk.ahead) m_ndb.EndItemWalk();   // the recovered items are read as they come
    if (m_bAdvancedMode) ListRecoveredItems(nid);
}

bool COrbitexPstParser::RecoveredMessages(uint64_t folderNid, std::span<const ST_RECOVERED_PLACE>& places) {
    // 16 bytes a record: beyond this many records, a listing passes over the lists instead.
    constexpr uint64_t kMaxIndexedRecords = uint64_t(4) << 20;
    COrbitexVirtualLinkList& parents = *m_slowScanner.MessageLists().pParents;
    if (parents.Count() > kMaxIndexedRecords) return false;
    if (m_recoveredIndexed != parents.Count()) {
        m_recoveredPlaces.clear();
        m_recoveredPlaces.reserve(size_t(parents.Count()));
        uint64_t parent = 0;
        for (uint64_t place = 0; place < parents.Count(); ++place)
            if (parents.ReadAt(place, &parent)) m_recoveredPlaces.push_back({parent, uint32_t(place)});
        std::sort(m_recoveredPlaces.begin(), m_recoveredPlaces.end(), [](const auto& a, const auto& b) {
            return a.parent != b.parent ? a.parent < b.parent : a.place < b.place;
        });
        m_recoveredIndexed = parents.Count();
    }
    const auto range = std::equal_range(m_recoveredPlaces.begin(), m_recoveredPlaces.end(),
                                        ST_RECOVERED_PLACE{folderNid, 0},
                                        [](const auto& a, const auto& b) { return a.parent < b.parent; });
    places = std::span<const ST_RECOVERED_PLACE>(range.first, range.second);
    return true;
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
    std::span<const ST_RECOVERED_PLACE> places;
    if (RecoveredMessages(uint64_t(nid), places)) {
        for (const ST_RECOVERED_PLACE& at : places) {
            if (Pump()) return;
            if (messages.ReadAt(at.place, record)) listRecord();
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
