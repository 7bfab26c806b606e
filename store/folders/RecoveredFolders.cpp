// Steps 3 to 6 of an advanced scan: the folder nodes that the recovery scan found are named
// from their blocks, messages whose parent folder cannot be named get orphan folders, and the
// folder tree is rebuilt from the whole folder list.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/OrbitexPstParser.h"
#include "store/ltp/PropTags.h"

namespace ov {

namespace {

constexpr int64_t kStoreRootFolderNid = 0x122;
constexpr int64_t kOrphanRootNid = 1;
constexpr uint32_t kOrphanFolderCount = 10;   // shows an orphan folder in bold
constexpr const char* kMadeUpFolderClass = "IPF.NOTE";

// The store's root folder and its children become roots of the rebuilt tree.
int64_t MapParentNid(int64_t nid, int64_t parentNid) {
    return nid == kStoreRootFolderNid || parentNid == kStoreRootFolderNid ? 0 : parentNid;
}

int Percent(uint64_t done, uint64_t total) { return total == 0 ? 0 : int(done * 100 / total); }

// Appends "Orphan Folder(s)" unless the list holds it already.
void EnsureOrphanRoot(ST_FOLDER_LIST& folders) {
    if (folders.FindByNid(kOrphanRootNid) < 0)
        folders.Append("Orphan Folder(s)", kMadeUpFolderClass, kOrphanRootNid, 0, 0);
}
} // namespace

void COrbitexPstParser::BuildRecoveredFolderTree() {
    if (!NameScannedFolders() || Pump()) return;
    // The folders that the node B-tree's walk listed go by the same rule as those named from
    // the scan: a store whose root folder has a name would otherwise show none of its folders.
    for (size_t i = 0; i < m_folders.Count(); ++i)
        m_folders.parentNids[i] = MapParentNid(m_folders.nids[i], m_folders.parentNids[i]);
    AddMissingStandardFolders();

    if (m_pStepText != nullptr) m_pStepText->SetText("Step 4 of 6...");
    AddOrphanFolders();
    if (Pump()) return;
    AdoptFolderCycles();

    ClearFolderTree();
    if (m_pStepText != nullptr) m_pStepText->SetText("Step 5 of 6...");
    InsertRootFolders();

    Pump();   // lets pending window messages through; Step 6 runs whatever it says
    if (m_pStepText != nullptr) m_pStepText->SetText("Step 6 of 6...");
    ExpandFolderTree();
}

bool COrbitexPstParser::NameScannedFolders() {
    ST_SDNL_LISTS& folders = m_slowScanner.FolderLists();
    const uint64_t total = folders.Count();
    const std::string ofTotal = " of " + std::to_string(total);
    std::unordered_set<uint64_t> namedNids, triedBids;
    std::unordered_set<int64_t> listedNids(m_folders.nids.begin(), m_folders.nids.end());
    // The parents the scan's messages name, gathered once rather than per folder.
    std::unordered_set<uint64_t> messageParents;
    ST_SDNL_LISTS& messages = m_slowScanner.MessageLists();
    messages.Rewind();
    ST_SDNL_RECORD message;
    while (messages.Next(message)) messageParents.insert(message.nidParent);
    folders.Rewind();
    ST_SDNL_RECORD record;
    while (folders.Next(record)) {
        if (Pump()) return false;
        const uint64_t number = folders.pNids->ReadCount();
        if (m_pFolderText != nullptr) m_pFolderText->SetText("Processing : " + std::to_string(number) + ofTotal);
        if (m_pProgressBar != nullptr) m_pProgressBar->SetPos(Percent(number, total));

        const int64_t nid = int64_t(record.nid);
        if (namedNids.count(record.nid) != 0 || listedNids.count(nid) != 0 ||
            triedBids.count(record.bidData) != 0)
            continue;
        std::string containerClass = kMadeUpFolderClass;
        uint32_t count = 0;
        const std::string name = RecoverFolderName(record.bidData, containerClass, count);
        triedBids.insert(record.bidData);
        if (name.empty()) continue;

        namedNids.insert(record.nid);
        if (count == 0) count = messageParents.count(record.nid) != 0 ? 1 : 0;
        if (m_pFolderText != nullptr) m_pFolderText->SetText(name);
        // A folder that is its own parent goes in too: AdoptFolderCycles puts it under the orphan root.
        m_folders.Append(name, containerClass, nid, MapParentNid(nid, int64_t(record.nidParent)), count);
        listedNids.insert(nid);
    }
    return true;
}

std::string COrbitexPstParser::RecoverFolderName(uint64_t bidData, std::string& containerClass,
                                                 uint32_t& contentCount) {
    contentCount = 0;
    std::vector<uint64_t> offsets, sizes;
    m_slowScanner.CollectBlockRefs(bidData, offsets, sizes);
    for (size_t i = 0; i < offsets.size() && i < sizes.size(); ++i) {
        if (Pump()) return {};
        if (!m_triedBlockOffsets.insert(offsets[i]).second) continue;
        std::string name = ReadFolderCandidate(bidData, offsets[i], sizes[i], containerClass, contentCount);
        if (!name.empty()) return name;
    }
    return {};
}

std::string COrbitexPstParser::ReadFolderCandidate(uint64_t bid, uint64_t ib, uint64_t cb,
                                                   std::string& containerClass, uint32_t& contentCount) {
    std::vector<uint8_t> block;
    if (!m_ndb.ReadBlockAt(ib, cb, block)) return {};
    ST_BLOCK_MAP map;
    const ST_SUBNODE_LIST noSubnodes;
    ST_PROPERTY_LIST props;
    m_pc.LoadBlock(block, bid, m_ndb.RefAt(ib, uint32_t(cb)), props, noSubnodes, &map, false);
    std::string name = props.GetString(PROP_DISPLAY_NAME);
    if (name.empty()) return name;
    contentCount = props.GetInt32(PROP_CONTENT_COUNT);
    std::string ownClass = props.GetString(PROP_CONTAINER_CLASS);
    if (!ownClass.empty()) containerClass = std::move(ownClass);
    return name;
}

void COrbitexPstParser::AddOrphanFolders() {
    COrbitexVirtualLinkList& parents = *m_slowScanner.MessageLists().pParents;
    COrbitexVirtualLinkList& dataBids = *m_slowScanner.MessageLists().pDataBids;
    const uint64_t total = parents.Count();
    // "Orphan Folder(s)" goes in just before the first orphan folder, so it never stands
    // alone; its nid counts as known from the start.
    std::unordered_set<int64_t> knownNids(m_folders.nids.begin(), m_folders.nids.end());
    knownNids.insert(kOrphanRootNid);
    std::unordered_set<uint64_t> seenBids;
    unsigned orphans = 0;
    parents.Rewind();
    dataBids.Rewind();
    uint64_t parent = 0, bidData = 0;
    while (parents.Next(&parent) && dataBids.Next(&bidData)) {
        if (Pump()) return;
        if (m_pProgressBar != nullptr) m_pProgressBar->SetPos(Percent(parents.ReadCount(), total));
        if (parent == 0 || knownNids.count(int64_t(parent)) != 0 || !seenBids.insert(bidData).second) continue;
        if (!IsHeapBlock(bidData)) continue;
        if (orphans == 0) EnsureOrphanRoot(m_folders);
        ++orphans;
        m_folders.Append("Orphan Folder_" + std::to_string(orphans), kMadeUpFolderClass, int64_t(parent),
                         kOrphanRootNid, kOrphanFolderCount);
        knownNids.insert(int64_t(parent));
    }
}

void COrbitexPstParser::AdoptFolderCycles() {
    const size_t count = m_folders.Count();
    // The first folder of each nid, as the tree insertion finds parents.
    std::unordered_map<int64_t, size_t> byNid;
    std::unordered_map<int64_t, std::vector<size_t>> children;
    for (size_t i = 0; i < count; ++i) {
        byNid.emplace(m_folders.nids[i], i);
        children[m_folders.parentNids[i]].push_back(i);
    }

    // Everything below a root is shown.
    std::vector<uint8_t> shown(count, 0);
    std::vector<size_t> pending;
    for (size_t i = 0; i < count; ++i) {
        const int64_t parent = m_folders.parentNids[i];
        if (parent == 0 || byNid.count(parent) == 0) {
            shown[i] = 1;
            pending.push_back(i);
        }
    }
    while (!pending.empty()) {
        const size_t i = pending.back();
        pending.pop_back();
        const auto below = children.find(m_folders.nids[i]);
        if (below == children.end()) continue;
        for (size_t child : below->second)
            if (!shown[child]) {
                shown[child] = 1;
                pending.push_back(child);
            }
    }

    // Each folder not shown leads, parent by parent, into a cycle; the folders of the cycle go
    // under the orphan root, and what hangs below them follows. The store's root folder is its
    // own parent in every sound store: it is left as it is (advanced mode makes it a root).
    enum : uint8_t { UNSEEN, ON_PATH, DONE };
    std::vector<uint8_t> state(count, UNSEEN);
    std::vector<size_t> adopted, path;
    for (size_t start = 0; start < count; ++start) {
        if (shown[start] || state[start] != UNSEEN) continue;
        path.clear();
        size_t at = start;
        while (state[at] == UNSEEN) {
            state[at] = ON_PATH;
            path.push_back(at);
            at = byNid.at(m_folders.parentNids[at]);   // known: a folder not shown has a listed parent
        }
        if (state[at] == ON_PATH) {
            const auto cycleStart = std::find(path.begin(), path.end(), at);
            const bool storeRoot = path.end() - cycleStart == 1 && m_folders.nids[at] == kStoreRootFolderNid;
            if (!storeRoot) adopted.insert(adopted.end(), cycleStart, path.end());
        }
        for (size_t i : path) state[i] = DONE;
    }
    if (adopted.empty()) return;
    EnsureOrphanRoot(m_folders);
    for (size_t i : adopted) m_folders.parentNids[i] = kOrphanRootNid;
}

bool COrbitexPstParser::IsHeapBlock(uint64_t bidData) {
    std::vector<uint8_t> block;
    ST_BLOCK_REF where;
    if (!m_ndb.ReadRawBlock(bidData, block, &where)) return false;
    m_ndb.NormalizeBlock(block, bidData, nullptr, where);
    return block.size() > 2 && block[2] == 0xEC;   // the heap signature
}

void COrbitexPstParser::ClearFolderTree() {
    if (m_pFolderTree != nullptr && m_hRootItem != 0) {
        HTREEITEM child = m_pFolderTree->GetChildItem(m_hRootItem);
        while (child != 0) {
            const HTREEITEM next = m_pFolderTree->GetNextSiblingItem(child);
            m_pFolderTree->DeleteItem(child);
            child = next;
        }
    }
    m_expandItems.clear();
    m_folders.treeItems.assign(m_folders.Count(), TVI_ROOT);
}

}  // namespace ov
