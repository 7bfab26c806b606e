// The store reader: one object per opened store file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/File641.h"
#include "store/folders/FolderList.h"
#include "store/ltp/NamedPropMap.h"
#include "store/ltp/PropertyList.h"
#include "store/ltp/PropertyContext.h"
#include "store/ndb/ByteSink.h"
#include "store/ndb/NodeDatabase.h"
#include "store/ndb/SubnodeList.h"
#include "store/ports/FolderTree.h"
#include "store/ports/ShellPorts.h"
#include "store/export/EngineClient.h"
#include "store/export/ExportTypes.h"
#include "store/export/MessageComposer.h"
#include "store/recovery/RecoveryScanner.h"
#include "store/render/AttachmentFiles.h"
#include "store/render/ItemDetails.h"
#include "store/render/RtfHtml.h"

namespace platform {
class COutputFolder;
}

namespace ov {

// What the reader only points to.
class CItemPreparer;
class IItemGrid;
class ICardGrid;
class IAppointmentPlanner;
class IPreviewView;
class IPlannerView;
class IRichTextControl;
struct ST_ATTACHMENT_ARRAYS;
struct ST_ITEM_LOCATOR;
struct ST_LABELLED_FIELD;

class COrbitexPstParser {
public:
    explicit COrbitexPstParser(const std::string& workFolder = std::string());
    virtual ~COrbitexPstParser();
    COrbitexPstParser(const COrbitexPstParser&) = delete;
    COrbitexPstParser& operator=(const COrbitexPstParser&) = delete;

    // ---- store file, header and format detection (the node database) -------------------
    // Opens the store file at path with its exclusive lock; with shared, through that open
    // file instead, under the lock it holds (so that no other opener gets in between).
    bool OpenSourceFile(const std::string& path, const CFile641* shared = nullptr);
    int GetFileFormat() const { return m_ndb.FileFormat(); }
    void SetFileFormat(int format);
    int GetCryptMethod() const { return m_ndb.CryptMethod(); }
    void SetCryptMethod(int method) { m_ndb.SetCryptMethod(method); }
    bool Is4kPages() const { return m_ndb.Is4kPages(); }
    uint64_t GetBbtRoot() const { return m_ndb.BbtRoot(); }
    uint64_t GetNbtRoot() const { return m_ndb.NbtRoot(); }
    const ST_PST_HEADER& GetHeader() const { return m_ndb.Header(); }
    CFile641& File() { return m_ndb.File(); }
    CNodeDatabase& NodeDatabase() { return m_ndb; }

    // Why reads gave up: reasons with a count and the last file offset each.
    const CDamageTally& Damage() const { return m_ndb.Damage(); }

    // ---- status text and work folder ----------------------------------------------------
    void SetLastMessage(const std::string& text) { m_strLastMessage = text; }
    std::string GetLastMessage() const { return m_strLastMessage; }
    // The work folder (the one asked for, else one in the private temp folder), made on its
    // first use, once: a job that writes no file never makes it. Empty when it cannot be made.
    const std::string& GetWorkFolder() const;
    // A new file path in the work folder: GUID name plus extension (".Bin", ".txt", ...).
    std::string NewWorkFile(const char* extension) const;

    // ---- shell hooks ---------------------------------------------------------------------
    void SetPump(PumpCallback pump, void* context) {
        m_pfnPump = pump; m_pPumpContext = context;
        m_slowScanner.SetPump(&COrbitexPstParser::StopCheck, this);
    }
    void SetStatusLines(IStatusLine* folderText, IStatusLine* stepText, IStatusLine* itemText) {
        m_pFolderText = folderText; m_pStepText = stepText; m_pItemText = itemText;
        m_slowScanner.SetStatusLines(folderText, stepText, itemText);
    }
    void SetProgressBar(IProgressBar* bar) { m_pProgressBar = bar; m_slowScanner.SetProgressBar(bar); }
    // Polls the pump callback; true means stop. An exception of the pump is the shell's: it
    // passes every exception boundary of the engine.
    bool Pump() { return m_pfnPump != nullptr && PollPump(); }

    // ---- node and block B-trees ----------------------------------------------------------
    using BtPageInfo = ST_BT_PAGE_INFO;
    bool IsBTreePage(const uint8_t* page, unsigned& cEnt, unsigned& cEntMax, unsigned& cbEnt,
                     unsigned& cLevel, bool bbt) {
        return m_ndb.IsBTreePage(page, cEnt, cEntMax, cbEnt, cLevel, bbt);
    }
    // Block id to file offset and size; in advanced mode the recovery scan's blocks back it up.
    bool LookupBlock(uint64_t bid, uint64_t& offset, uint32_t& size);
    // Search mode: bidData/bidSub of the node (0 when missing). List mode: every message of
    // folder nid goes through ProcessItem.
    void DescendNbt(uint64_t pageOffset, uint64_t nid, bool search, uint64_t& bidData, uint64_t& bidSub);
    // The whole-tree walk that collects the folder nodes (type 2).
    void WalkAllNbtPages(std::vector<uint64_t>& nids, std::vector<uint64_t>& dataBids,
                         std::vector<uint64_t>& subBids, std::vector<uint64_t>& parents);
    using NbtVisitor = std::function<void(uint64_t nid, uint64_t bidData, uint64_t bidSub, uint64_t parent)>;
    // Every leaf entry of the node B-tree, each page read once.
    void ForEachNbtEntry(const NbtVisitor& visit);
    // Searches the node B-tree for one node; false when it is missing.
    bool FindNode(uint64_t nid, uint64_t& bidData, uint64_t& bidSub);
    // One message of a folder listing; exceptions end at the listing's boundary for one item.
    virtual void ProcessItem(uint64_t bidData, uint64_t nid, uint64_t bidSub, int lostFlag);

    // Counters of the last walks (benchmark figures).
    using WalkStats = ST_WALK_STATS;
    const WalkStats& Stats() const { return m_ndb.Stats(); }
    // Walks the whole block B-tree once, counting pages and entries.
    void CountBbt() { m_ndb.CountBbt(); }

    // ---- data blocks, data trees and subnodes ---------------------------------------------
    void ReadDataBlock(uint64_t bid, CByteSink& out) { m_ndb.ReadDataBlock(bid, out); }
    void ReadDataTree(uint64_t bid, CByteSink& out) { m_ndb.ReadDataTree(bid, out); }
    void ReadSubnodeData(uint64_t nid, const ST_SUBNODE_LIST& subnodes, CByteSink& out, uint64_t& subBid) {
        m_ndb.ReadSubnodeData(nid, subnodes, out, subBid);
    }
    void ReadSubnodeList(uint64_t bidSub, ST_SUBNODE_LIST& subnodes) { m_ndb.ReadSubnodeList(bidSub, subnodes); }
    void ParseSubnodeBlock(const uint8_t* bytes, size_t size, ST_SUBNODE_LIST& subnodes) {
        m_ndb.ParseSubnodeBlock(bytes, size, subnodes);
    }
    // Prepares a node's first block for the property layer: inflates it, detects and undoes
    // the encoding, or gathers a multi-block heap (recording its blocks in map).
    void NormalizeBlock(std::vector<uint8_t>& buffer, uint64_t key, ST_BLOCK_MAP* map);
    void LoadNodeProperties(uint64_t bidData, ST_PROPERTY_LIST& props, const ST_SUBNODE_LIST& subnodes,
                            ST_BLOCK_MAP* map) {
        m_pc.LoadNode(bidData, props, subnodes, map);
    }
    // A block's stored bytes (no decoding); false when it cannot be found or lies outside the file.
    bool ReadRawBlock(uint64_t bid, std::vector<uint8_t>& bytes) { return m_ndb.ReadRawBlock(bid, bytes); }

    // ---- heap-on-node and property context -------------------------------------------------
    void LoadPropertyContext(const uint8_t* buffer, size_t size, ST_PROPERTY_LIST& props,
                             const ST_SUBNODE_LIST& subnodes, const ST_BLOCK_MAP* map, bool lazy) {
        m_pc.LoadPropertyContext(buffer, size, props, subnodes, map, lazy);
    }
    static bool ResolveHid(size_t size, const uint8_t* buffer, unsigned ibHnpm, uint32_t hid,
                           const ST_BLOCK_MAP* map, size_t& start, size_t& end) {
        return CPropertyContextLoader::ResolveHid(size, buffer, ibHnpm, hid, map, start, end);
    }

    // ---- named-property map -----------------------------------------------------------------
    void LoadNamedPropMap() {
        m_pc.LoadNamedPropMap(m_namedProps);
        m_rowProperties.reset();   // it holds ids mapped through the map
    }
    const ST_NAMED_PROP_MAP& NamedProps() const { return m_namedProps; }
    uint16_t MapLid(uint32_t lid) const { return uint16_t(m_namedProps.MapLid(lid)); }
    // The property id to read a field under: an id below 0x8000 as it stands, a LID through
    // the store's map. False for a LID that the store does not map: the item has no such value.
    bool MapNamedId(uint32_t id, uint16_t& propertyId) const;

protected:
    // Calls the pump, noting an exception that comes from it.
    bool PollPump();
    // The listing's exception boundary for one item: a message that cannot be listed is
    // skipped (and counted); the listing goes on.
    void ListOneItem(uint64_t bidData, uint64_t nid, uint64_t bidSub, int lostFlag);
    // The node B-tree walk with the progress of Step 1.
    void WalkNbt(const NbtVisitor& visitLeafEntry, bool showProgress);
    static bool StopCheck(void* reader) { return static_cast<COrbitexPstParser*>(reader)->Pump(); }
    // The recovery scan's blocks, as a block source of the node database in advanced mode.
    class CScanBlocks final : public IBlockSource {
    public:
        explicit CScanBlocks(COrbitexPstParser& reader) : m_reader(reader) {}
        bool FindBlock(uint64_t bid, uint64_t& offset, uint32_t& size) override {
            return m_reader.m_bAdvancedMode && m_reader.m_slowScanner.FindBlock(bid, offset, size);
        }
    private:
        COrbitexPstParser& m_reader;
    };

    // Shell hooks (borrowed).
    IStatusLine* m_pFolderText = nullptr;
    IStatusLine* m_pStepText = nullptr;
    IStatusLine* m_pItemText = nullptr;
    IProgressBar* m_pProgressBar = nullptr;
    PumpCallback m_pfnPump = nullptr;
    void* m_pPumpContext = nullptr;
    bool m_bPumpThrew = false;   // the last exception came from the pump

    // Store file, format, B-trees and blocks; the property layer on top of them.
    CNodeDatabase m_ndb;
    CPropertyContextLoader m_pc;
    std::string m_strSourcePath;
    std::string m_strLastMessage;
    mutable std::once_flag m_workFolderOnce;
    mutable bool m_bWorkFolderMade = false;
    mutable bool m_bWorkFolderHeld = false;   // the work folder is held open while this reader lives
    mutable std::string m_strWorkFolder;      // as asked for until it is made

    // Folder nodes of the node B-tree (Step 1 walk).
    std::vector<uint64_t> m_nbtFolderNids, m_nbtFolderDataBids, m_nbtFolderSubBids, m_nbtFolderParents;
    std::vector<uint64_t> m_listedDataBids;
    // The message nodes of the node B-tree by parent folder, in the listing's order (depth
    // first, key order), read in one walk when the first folder is listed.
    std::unordered_map<uint64_t, std::vector<ST_NBT_ENTRY>> m_messagesByFolder;
    bool m_bMessagesIndexed = false;
    const std::vector<ST_NBT_ENTRY>& FolderMessages(uint64_t folderNid);
    // The recovery scan's message records by parent folder: each record's parent and place
    // in the record lists, ordered by parent, then place. The lists only grow: the index
    // holds their first m_recoveredIndexed records and is read again when they have more.
    struct ST_RECOVERED_PLACE {
        uint64_t parent = 0;
        uint32_t place = 0;
    };
    std::vector<ST_RECOVERED_PLACE> m_recoveredPlaces;
    uint64_t m_recoveredIndexed = 0;
    // The folder's records, in list order; false when the lists are too long to index.
    bool RecoveredMessages(uint64_t folderNid, std::span<const ST_RECOVERED_PLACE>& places);
    uint8_t m_bAdvancedMode = 0;
    uint8_t m_bFromScanCache = 0;

    ST_NAMED_PROP_MAP m_namedProps;
    std::unique_ptr<ST_PROPERTY_FILTER> m_rowProperties;   // RowProperties(), null until made
    ST_PROPERTY_LIST m_rowProps;                             // AddItemRow's, empty between rows
    COrbitexPstParseSlow m_slowScanner;
    CScanBlocks m_scanBlocks{*this};

    // ---- folder list and tree (standard mode) ----
public:
    // The root item (the store file) that the shell inserted into the folder tree.
    void SetRootItem(HTREEITEM root) { m_hRootItem = root; }
    void SetPlanner(IAppointmentPlanner* planner) { m_pPlanner = planner; }
    const ST_FOLDER_LIST& Folders() const { return m_folders; }

    // Builds the folder tree under the root item: from the node B-tree, then, in advanced
    // mode, with the recovery steps. scanCachePath: a saved scan to load instead, or empty.
    void ScanStore(IFolderTree* tree, bool advanced, const std::string& scanCachePath = std::string());
    // Lists the items of the folder shown by item into grid (rows, planner entries or cards).
    void ListFolderItems(HTREEITEM item, IItemGrid* grid, int folderKind);

    // The standard build of the folder list from the folder nodes, then its insertion.
    void BuildFolderTree(const std::vector<uint64_t>& nids, const std::vector<uint64_t>& dataBids,
                         const std::vector<uint64_t>& subBids, const std::vector<uint64_t>& parents);
    // Appends "Top Of Personal Folder" (0x8022) and "Deleted Items" (0x8062) when missing.
    void AddMissingStandardFolders();
    // Folders whose chain of parents runs in a cycle would never be shown: each folder of such
    // a cycle, a folder that is its own parent included, moves under "Orphan Folder(s)", which
    // is added when missing. The store's root folder (0x122), its own parent by the format's
    // rule, stays where it is.
    void AdoptFolderCycles();
    // Inserts the whole folder list into the tree: every root under the root item, each
    // followed by its descendants.
    void InsertRootFolders();
    // Opens the root item and every "IPM_SUBTREE" / "Top of Personal Folders" with its ancestors.
    void ExpandFolderTree();
    // The numbers of the folders whose parent is 0 or not in the list, in list order.
    void FindRootFolders(std::vector<unsigned>& roots) const;
    // The number of the folder shown by item, or -1.
    int FindFolderIndexByTreeItem(HTREEITEM item) const;
    std::string GetFolderClassByTreeItem(HTREEITEM item) const;

    // One grid row (or contact card) for the message whose data block lies at offset;
    // true when a row was appended.
    bool AddItemRow(uint64_t offset, uint64_t byteCount, uint64_t bidData, uint64_t bidSub, uint64_t nid, bool lost);
    // The properties a grid row reads (made on first use after the named-property map is loaded).
    const ST_PROPERTY_FILTER& RowProperties();
    // What the threads that read ahead of a listing of the current kind make of its items.
    std::unique_ptr<const CItemPreparer> ListingPreparer();

protected:
    // The steps of ScanStore, inside its exception boundary.
    void ScanStoreSteps(IFolderTree* tree, bool advanced, const std::string& scanCachePath);
    // Inserts, depth first, the not yet inserted folders under the folder parentNid.
    void InsertChildFolders(int64_t parentNid, HTREEITEM parentItem, ST_FOLDER_INSERTION& insertion);
    // Inserts folder i under parent; its new item, or 0 when the tree refused it.
    HTREEITEM InsertFolder(unsigned i, HTREEITEM parent, ST_FOLDER_INSERTION& insertion);
    // Steps 2 to 6 of an advanced scan: the recovery scan and the rebuilt folder tree.
    void RunAdvancedSteps();
    // Advanced listing: the messages of folder nid that only the recovery scan found.
    void ListRecoveredItems(int64_t nid);
    // The planner entry of an appointment; no entry when its dates cannot be read.
    void AddPlannerEntry(const ST_PROPERTY_LIST& props);
    void ClearStepLines();

    ST_FOLDER_LIST m_folders;
    IFolderTree* m_pFolderTree = nullptr;           // borrowed
    HTREEITEM m_hRootItem = 0;
    std::vector<HTREEITEM> m_expandItems;
    IAppointmentPlanner* m_pPlanner = nullptr;      // borrowed
    int m_nListKind = 0;
    // ---- item rows, cards and labelled text ----
public:
    // The sender text of a message, shared by the item rows and the item details: name<address>,
    // repaired from the transport headers or property 0x8235 when the address is of the
    // directory kind (contains '/'), else the plain name.
    std::string GetSenderText(const ST_PROPERTY_LIST& props) const;
    // name<address> (or the name) into text; false when that is of the directory kind, which
    // GetSenderText repairs.
    static bool PlainSenderText(const ST_PROPERTY_LIST& props, std::string& text);

    // The item list view's grids (borrowed). With an item grid attached the labelled text
    // takes its display form, without one its export form.
    void SetItemGrid(IItemGrid* grid) { m_pItemGrid = grid; }
    void SetCardGrid(ICardGrid* cards) { m_pCardGrid = cards; }
    // Labelled text line writers: each returns text with its line appended, or unchanged.
    std::string AppendTextLine(std::string text, const std::string& value, const std::string& label) const;
    std::string AppendNumberLine(std::string text, int value, const std::string& label) const;
    std::string AppendFlagLine(std::string text, uint8_t value, const std::string& label) const;
    // Labelled text of a contact or a distribution list; the members of a distribution list
    // come from its properties, else from the subnodes of bidSub.
    std::string ContactToText(const ST_PROPERTY_LIST& props, uint64_t bidSub);
    std::string TaskToText(const ST_PROPERTY_LIST& props) const;
    std::string JournalToText(const ST_PROPERTY_LIST& props) const;
    // Also records the appointment's start (raw FILETIME, 0 when absent) for the planner.
    std::string AppointmentToText(const ST_PROPERTY_LIST& props);
    uint64_t GetAppointmentStart() const { return m_ftAppointmentStart; }
protected:
    // Date text of a property: local date in the display form, FILETIME number in the export form.
    std::string ReadDateField(const ST_PROPERTY_LIST& props, uint16_t id) const;
    // Appends the lines of table fields in order, each read through the named-property map.
    std::string AppendFields(std::string text, const ST_PROPERTY_LIST& props,
                             std::span<const ST_LABELLED_FIELD> fields) const;
    // Member lists of a distribution list: display names, address types, addresses.
    void CollectListMembers(const ST_PROPERTY_LIST& props, uint64_t bidSub, std::vector<std::string>& names,
                            std::vector<std::string>& addressTypes, std::vector<std::string>& addresses);
    IItemGrid* m_pItemGrid = nullptr;    // borrowed
    ICardGrid* m_pCardGrid = nullptr;    // borrowed
    uint64_t m_ftAppointmentStart = 0;   // start of the appointment last turned into text
    // ---- recovery scan ----
public:
    // Loads the results of an earlier scan from a saved-scan file; false when it cannot be opened.
    bool LoadScanCache(const std::string& path);
    COrbitexPstParseSlow& SlowScanner() { return m_slowScanner; }
protected:
    // Steps 3 to 6 of an advanced scan: names the folder nodes the scan found, adds the
    // standard and orphan folders, and rebuilds the tree from the whole folder list.
    void BuildRecoveredFolderTree();
    // Step 3; false when a stop request ended it.
    bool NameScannedFolders();
    // Step 4: one orphan folder, under "Orphan Folder(s)", per missing parent of a readable message.
    void AddOrphanFolders();
    // Removes every folder item under the root item; the folders keep no item of the old tree.
    void ClearFolderTree();
    // The display name of the first untried copy of the folder block bidData that has one,
    // or empty; fills the class (when the block has one) and the content count.
    std::string RecoverFolderName(uint64_t bidData, std::string& containerClass, uint32_t& contentCount);
    // The display name held by one copy (ib, cb) of block bid, or empty.
    std::string ReadFolderCandidate(uint64_t bid, uint64_t ib, uint64_t cb, std::string& containerClass,
                                    uint32_t& contentCount);
    // True when block bidData can be found and read and holds a heap-on-node.
    bool IsHeapBlock(uint64_t bidData);
    // File offsets of the folder block copies already tried while naming folders.
    std::unordered_set<uint64_t> m_triedBlockOffsets;
    // ---- item rendering ----
    ST_ITEM_DETAILS m_details;    // the rendered item's text body: its file, property and Unicode flag
    ST_ITEM_SUMMARY m_summary;    // summary of the rendered item
public:
    // Header texts, summary values and the HTML body of one message; no file is written.
    void FillItemDetails(const ST_PROPERTY_LIST& props, ST_ITEM_DETAILS& details);
    // Writes the plain text body into the work folder (a spilled one is used in place): the
    // largest text candidate, a later one on a tie. False when there is none or it could not
    // be written. With held, a body that is not in a spill file already is left there instead
    // of being written, and textBodyPath names the file it would have been (not made); with
    // fileToo as well, the file is written from those bytes too.
    bool WriteTextBodyFile(const ST_PROPERTY_LIST& props, ST_ITEM_DETAILS& details,
                           std::string* held = nullptr, bool fileToo = false) const;
    // Decompresses the RTF body into the work folder; false when there is none or it could
    // not be decoded or written.
    bool WriteRtfBodyFile(const ST_PROPERTY_LIST& props, ST_ITEM_DETAILS& details);
    // The RTF body as the message's HTML body (ConvertRtfBody), decompressed in memory; its
    // path in details names the decompressed RTF, written there only with writeFile (rtf, when
    // given, receives it). A body
    // that could not be read whole is tallied as damage. False when there is none or it does
    // not decode.
    bool ReadRtfBody(const ST_PROPERTY_LIST& props, ST_ITEM_DETAILS& details, bool writeFile, ST_RTF_BODY& body,
                     std::string* rtf = nullptr);
    // Decompresses the binary RTF body property id into a file at path; true when written.
    bool ExtractRtfBody(const ST_PROPERTY_LIST& props, uint16_t id, const std::string& path);
    // Attachments and recipients of a message (files in the work folder). Once the item has
    // taken as many attachments as it may (kPreviewAttachmentParts), the names of the others
    // go to namesOnly when it is given, and they are passed over when it is not.
    void CollectAttachments(const ST_SUBNODE_LIST& subnodes, ST_ATTACHMENT_ARRAYS& arrays,
                            std::vector<std::string>* namesOnly = nullptr);
    // Writes one attachment subnode to a file; its path, or empty when it yields no attachment
    // (no name, no data, no file). name: used when not empty, else read from the attachment.
    // With held, data up to kAttachmentInMemory bytes is left there too: for an item whose files
    // are private instead of the file (the path then names the file it would have been, not
    // made), else beside it, so that the item's message is built without reading it back. With
    // later too, in an export that builds its messages ahead, large data that would be held is
    // left in the store instead, to be read where the message is built.
    std::string ExtractAttachment(uint64_t subnodeId, std::string& name, const ST_SUBNODE_LIST& subnodes,
                                  std::string& mimeTag, std::string& contentId,
                                  std::shared_ptr<const std::string>* held = nullptr,
                                  std::shared_ptr<const IDeferredBytes>* later = nullptr);
    // The blocks of an attachment's data, found but not read (see ExtractAttachment); null
    // when the store cannot be read from another place.
    std::unique_ptr<CDataPlan> PlanAttachmentData(uint32_t dataNid, const ST_SUBNODE_LIST& subnodes);
    // "name<address>;..." from the SMTP and Exchange entries of the recipient table (0x692).
    std::string ScanRecipients(const ST_SUBNODE_LIST& subnodes);
    // Writes every non-empty subnode to a file of its own and appends the paths.
    void ExtractSubnodesToFiles(const ST_SUBNODE_LIST& subnodes, std::vector<std::string>& paths);
    // Renders one message into a MIME file in the work folder; its path, or empty.
    // held: for an embedded message of an item whose files are private, a message small enough
    // is left there instead of being written (the path returned then names no file).
    std::string BuildMessageFile(const ST_PROPERTY_LIST& props, const ST_SUBNODE_LIST& subnodes, bool renderedItem,
                                 std::string* held = nullptr);
    // Renders the item for the preview: empties the work folder, writes the item's files and
    // its MIME file (path, also returned), then fills the preview view. The kind argument is
    // not needed: the kind comes from the message class. RenderFailed tells whether the last
    // rendering ended in an exception.
    std::string& RenderItem(std::string& path, int kind, const ST_ITEM_LOCATOR* locator);
    void SetPreviewView(IPreviewView* view) { m_pPreviewView = view; }
    void SetPlannerView(IPlannerView* planner) { m_pPlannerView = planner; }
    // The shell's hidden rich text control (borrowed; may be null), for the export's rewrite
    // of non-mail items, which turns an RTF body into plain text.
    void SetRichText(IRichTextControl* control) { m_pRichText = control; }
    IRichTextControl* RichText() const { return m_pRichText; }
    const std::string& GetPreviewTo() const { return m_strPreviewTo; }
    const std::string& GetPreviewRtfPath() const { return m_strPreviewRtfPath; }
    const ST_ITEM_SUMMARY& GetSummary() const { return m_summary; }
    bool RenderFailed() const { return m_bRenderFailed; }

protected:
    // Subnode block ids of the messages being rendered, outermost first: an embedded message
    // already on the chain, or one past the depth limit, is attached unrendered.
    std::vector<uint64_t> m_renderChain;
    // The steps of RenderItem, inside its exception boundary.
    std::string& RenderItemSteps(std::string& path, const ST_ITEM_LOCATOR* locator);
    // Embedded messages already rendered for the current item, by subnode block id.
    struct ST_RENDERED_MESSAGE {
        std::string path;
        std::shared_ptr<const std::string> held;   // the message when kept in memory (path not made)
    };
    std::unordered_map<uint64_t, ST_RENDERED_MESSAGE> m_renderedMessages;
    // What the item being rendered may still write, and the attachments it wrote: no item
    // writes more attachment data than the store's size, and data named twice is written once.
    ST_ITEM_WRITES m_itemWrites;
    // The writes of one item: a preview takes kPreviewAttachmentParts attachments, an export all.
    CItemWriteScope ItemWriteScope();
    // The name under which the preview lists an attachment that it takes no further (with
    // ".eml" for a message), as ExtractAttachment would name it; empty when ExtractAttachment
    // would drop it or the item may read no more.
    std::string ListedAttachmentName(uint64_t subnodeId, const ST_SUBNODE_LIST& subnodes);
    // The store opened again for the attachment data that is read later (PlanAttachmentData).
    std::shared_ptr<const CFile641> m_planFile;
    // Creates the attachment's file (its own name when that is a portable, unused file name,
    // else a GUID name) and lets write fill it; the path, or empty when no file was written.
    // size: the bytes written. With copy, data of up to kAttachmentInMemory bytes (within what
    // the item may keep in memory) is also left there.
    std::string NewAttachmentFile(const std::string& name, uint64_t limit,
                                  const std::function<void(CByteSink&)>& write, uint64_t& size,
                                  std::shared_ptr<const std::string>* copy = nullptr);
    // The same, keeping data of up to kAttachmentInMemory bytes in held instead of a file (the
    // path returned is the file it would have been); larger data goes to its file.
    std::string NewAttachment(const std::string& name, uint64_t limit, const std::function<void(CByteSink&)>& write,
                              uint64_t& size, std::shared_ptr<const std::string>& held);
    // Loads the property context held in subnode nid, with its own subnode list; false when
    // the subnode holds none, or when the item being rendered has read as much as it may.
    bool LoadSubnodeProperties(uint64_t nid, const ST_SUBNODE_LIST& subnodes, ST_PROPERTY_LIST& props,
                               ST_SUBNODE_LIST& ownSubnodes);
    // The MIME file of the message embedded in subnode dataNid; empty when it cannot be
    // rendered, when the store loops back to a message being rendered or nests too deep.
    // held: the message itself when it was kept in memory.
    std::string RenderEmbeddedMessage(uint32_t dataNid, const ST_SUBNODE_LIST& attachSubnodes,
                                      std::shared_ptr<const std::string>& held);
    // The body display, the attachment names and the To line of the rendered item (props:
    // its properties, which hold the text body shown).
    void ShowRenderedBody(const std::string& mimePath, const ST_PROPERTY_LIST& props);
    // The labelled text of a non-mail item: into the summary, the preview and, for an
    // appointment, the planner's date.
    void ShowItemText(const ST_PROPERTY_LIST& props, uint64_t bidSub);
    IPreviewView* m_pPreviewView = nullptr;    // borrowed
    IPlannerView* m_pPlannerView = nullptr;    // borrowed
    IRichTextControl* m_pRichText = nullptr;   // borrowed
    uint8_t m_bRenderPending = 0;
    bool m_bRenderFailed = false;
    // The rendered item: why its own properties could not be read (the damage met reading them;
    // empty when they were read), and the nesting level of the first embedded message left
    // unrendered for being too deep (0: none was).
    std::string m_strItemDamage;
    int32_t m_nEmbeddedCutLevel = 0;
    uint8_t m_bItemHasHtml = 0;
    std::string m_strPreviewTo, m_strPreviewCc, m_strPreviewBcc, m_strPreviewRtfPath;
    std::vector<std::string> m_previewAttachmentNames;   // of the rendered item's MIME file
    std::vector<std::string> m_previewNamesOnly;         // its attachments past the file's, by name

    // ---- export ----
    // A folder walk without an item grid exports each item it hands to ProcessItem. The caller
    // clears the grid, sets the options, the sub-folder and the totals, opens the MBOX file
    // (MBOX mode) and starts the engine for the first output store (engine store path).
public:
    // Changing how items are saved first saves the messages still being written.
    ST_SAVE_OPTIONS& SaveOptions() {
        FinishComposedExports();
        return m_saveOptions;
    }
    void SetSaveMode(int32_t mode) {
        FinishComposedExports();
        m_nSaveMode = mode;
    }
    void SetItemsToSave(int32_t total) {
        FinishComposedExports();
        m_nItemsToSave = total;
    }
    // The sub-folder of the output folder for the folder being exported; false (and the
    // sub-folder left empty) when it would lead outside the output folder.
    bool SetOutputSubFolder(const std::string& subFolder);
    void SetStoreImport(IStoreImport* store) { m_pStoreImport = store; }
    void SetExportNotice(IExportNotice* notice) { m_pExportNotice = notice; }
    // The folder being exported, announced to each new engine after a split.
    void SetExportFolder(const std::string& path, HTREEITEM item) {
        m_strExportFolderPath = path;
        m_hExportFolderItem = item;
    }
    // Creates the MBOX file, new and private: an existing file or link at path makes it fail
    // (error, when given, says why). CloseMboxFile reports whether every entry written to it
    // reached the file whole (an entry that did not is taken out of it again).
    bool OpenMboxFile(const std::string& path, std::string* error = nullptr);
    // Takes over an MBOX file opened for writing elsewhere; null: none (every entry then fails,
    // for the reason whyNone when it is given).
    void SetMboxFile(std::FILE* file, const std::string& whyNone = std::string());
    bool CloseMboxFile(std::string* error = nullptr);
    // As CloseMboxFile, but the file is left open to its owner (who set it) rather than closed.
    bool ReleaseMboxFile(std::string* error = nullptr);
    // The folder the numbered output files go into, in place of the options' output folder and
    // the sub-folder; null: none, so that every such file fails (for the reason whyNone when it
    // is given). SetOutputSubFolder returns to the options.
    void SetOutputDirectory(std::shared_ptr<platform::COutputFolder> folder, const std::string& whyNone = std::string());
    C1QuillOutlookComunicator& Engine() { return m_engine; }
    // The effect of an engine reply: a size (code 3, 8 bytes) becomes the output store's size.
    // Anything else changes nothing here (the names of code 4 are the shell's to keep).
    void ApplyEngineReply(uint32_t code, const std::vector<uint8_t>& data);
    uint64_t BytesWritten() const { return m_nBytesWritten; }
    // The counts are complete once the folder walk that exported the items has returned (or
    // FinishComposedExports was called): messages are written a few items behind the walk.
    // Items handed to the dispatch: the number of the last output file.
    int32_t SavedItems() const { return m_nSavedItems; }
    // Items that folder walks handed to the export: each is exported, skipped or failed.
    int32_t WalkedItems() const { return m_nWalkedItems; }
    // Messages whose output was written whole (a numbered file, an MBOX entry, an import).
    int32_t ExportedItems() const { return m_nExportedItems; }
    // Items without sender text, subject and delivery time: nothing is saved for them.
    int32_t SkippedItems() const { return m_nSkippedItems; }
    // Items that could not be read or rendered, or whose output could not be written.
    int32_t FailedItems() const { return m_nFailedItems; }
    // The failed items since the last call, by reason in the order the reasons first came; their
    // counts add up to the failed items since then. Complete when the counts are.
    std::vector<ST_EXPORT_FAILURE> TakeExportFailures();
    // The exported items since the last call whose embedded messages were nested too deep to be
    // rendered whole.
    std::vector<ST_EXPORT_CUT> TakeExportCuts();
    // How many threads write exported messages ahead of the walk: < 0 as many as the processors
    // allow (the default), 0 none (each message is written with its item). With helpers, each
    // thread has the messages built by the helper program beside the executable, when it is
    // there, once it has built builtBeforeHelper messages itself.
    void SetComposeWorkers(int workers, bool helpers = true,
                           unsigned builtBeforeHelper = CMessageComposer::kBuiltBeforeHelper);
    // How many exported messages the helper processes built so far.
    uint64_t MessagesBuiltByHelpers() const { return m_composer != nullptr ? m_composer->WrittenByHelpers() : 0; }
    // Saves every exported message still being written, in the order of their items.
    void FinishComposedExports();
    // The folder of the summary and property dump files: the folder that holds the work folder.
    std::string GetAppTempFolder() const;

    // The export of one item (the branch of ProcessItem without an item grid).
    void ExportItem(uint64_t bidData, uint64_t nid, uint64_t bidSub);
    // The engine path and the direct path of one item's message file; false when its output failed.
    bool SaveItemViaEngine(const std::string& path);
    // The export hands its items to the companion engine, which reads the property dump.
    bool ExportsThroughEngine() const;
    bool SaveItemEml(const std::string& path);
    bool AppendEmlToMbox(const std::string& path);
    // Writes the exported message held in memory to its file at path (nothing when none is held).
    bool WriteHeldMessage(const std::string& path);
    bool ImportEmlToStore(const std::string& path);
    // Whether this export's items may be written ahead: MBOX or numbered ".eml" output only.
    bool ComposesAhead() const;
    // Shows that one more item is saved (the subject and the step text and bar).
    void ShowItemSaved(const std::string& subject);
    // Appends a message to the MBOX file; false when it did not all reach the file.
    bool AppendMessageToMbox(const std::string& message);
    // Writes the next numbered ".eml" file of the output folder; false when it could not be
    // written whole (then no file of that name appears).
    bool WriteNumberedEml(const std::string& message);
    // The folder of the numbered output files: the one set, else the options' output folder
    // and sub-folder, opened; null when there is none.
    std::shared_ptr<platform::COutputFolder> NumberedOutputFolder();
    // The output folder's file for the item saved last, with that extension; empty when there is
    // no output folder or the sub-folder would lead outside it.
    std::string NumberedOutputPath(const char* extension) const;
    // Saves messages written ahead, oldest first: every one (wait) or those ready now.
    void SaveComposedMessages(bool wait);
    // Saves one message written ahead, as its item would have been saved.
    void SaveComposedMessage(ST_COMPOSED_MESSAGE& message);
    // Hands in an item's message to be written ahead, saving the oldest when enough wait.
    void HandInComposed(std::unique_ptr<ST_COMPOSED_MESSAGE> message);
    // After each item for an output store: a new store once the engine reports the limit.
    void CheckPstSplit();
    std::string GetOutputPstName() const;

protected:
    ST_SAVE_OPTIONS m_saveOptions;
    int32_t m_nSaveMode = 0;
    std::FILE* m_mboxFile = nullptr;
    uint8_t m_bMboxWriteFailed = 0;   // an entry that failed could not be cut off again
    std::string m_strOutputSubFolder;
    IStoreImport* m_pStoreImport = nullptr;     // borrowed
    IExportNotice* m_pExportNotice = nullptr;   // borrowed
    int32_t m_nSavedItems = 0;
    int32_t m_nWalkedItems = 0;
    int32_t m_nExportedItems = 0;
    int32_t m_nSkippedItems = 0;
    int32_t m_nFailedItems = 0;
    std::vector<ST_EXPORT_FAILURE> m_exportFailures;   // the failed items by reason, not taken yet
    std::vector<ST_EXPORT_CUT> m_exportCuts;
    std::string m_strSaveError;       // why the last output that failed could not be written
    std::string m_strNoOutputReason;  // why there is no MBOX file or output folder, when there is none
    // No MBOX file or output folder to write to: false, with the reason noted.
    bool NoOutput();
    // Counts a failed item under reason.
    void CountFailedItem(const std::string& reason);
    // Counts an item whose output was written, or failed (for m_strSaveError or fallback).
    void CountSavedItem(bool saved, const char* fallback);
    std::shared_ptr<platform::COutputFolder> m_outputDirectory;   // SetOutputDirectory's
    bool m_bOutputDirectorySet = false;
    std::shared_ptr<platform::COutputFolder> m_optionsOutputFolder;   // the options' folder, opened
    int32_t m_nItemsToSave = 0;
    int32_t m_nSaveFormat = 0;
    std::string m_strExportFolderPath;
    HTREEITEM m_hExportFolderItem = 0;
    uint64_t m_nBytesWritten = 0;
    C1QuillOutlookComunicator m_engine;
    // The exported item's message when the rendering left it in memory (no preview to show it).
    std::string m_exportMessage;
    // The exported item's decompressed RTF body when its file (the summary's RTF path) was not
    // written: written there only if a rewrite of the item's message file reads it.
    std::string m_unwrittenRtf;
    // Writes m_unwrittenRtf to the summary's RTF path; false when it could not be written.
    bool WriteUnwrittenRtf();
    uint8_t m_bExporting = 0;   // RenderItem also writes the property dump and completes the recipients
    uint8_t m_bDumpWritten = 0; // the rendering wrote the property dump, which the export removes
    // The item being rendered is read by nobody but its own build (an export with neither a
    // preview nor the companion engine): what the build reads back stays in memory.
    uint8_t m_bItemFilesPrivate = 0;
    // Since the work folder was last emptied only this reader's own files went into it, so the
    // next emptying removes them by name; cleared at every emptying, set by an export that
    // knows it made no other file.
    uint8_t m_bWorkFilesKnown = 0;
    // Writes exported messages ahead of the walk (made with the first such message).
    std::unique_ptr<CMessageComposer> m_composer;
    int m_nComposeWorkers = -1;
    bool m_bComposeHelpers = true;
    unsigned m_nBuiltBeforeHelper = CMessageComposer::kBuiltBeforeHelper;
    // Where the rendering of an exported item leaves the build of its message, when the message
    // may be written ahead.
    ST_MAIL_BUILD_JOB* m_pMailBuildJob = nullptr;
};

}  // namespace ov
