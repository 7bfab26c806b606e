// Item kinds and the rows, planner entries and contact cards of a folder listing.
#include "store/OrbitexPstParser.h"
#include "store/ltp/ItemPreparer.h"
#include "store/ltp/PropTags.h"
#include "store/ltp/TextCase.h"
#include "store/items/ItemKinds.h"
#include "store/ports/CardGrid.h"
#include "store/ports/ItemGrid.h"

namespace ov {

namespace {
enum : uint32_t { MSGFLAG_READ = 0x01, MSGFLAG_HAS_ATTACH = 0x10 };
enum : uint32_t { IMPORTANCE_LOW = 0, IMPORTANCE_HIGH = 2 };

constexpr uint32_t kLostTextColour = MakeRgb(255, 0, 0);
constexpr uint32_t kTextColour = MakeRgb(0, 0, 0);
constexpr uint32_t kUnreadBackground = MakeRgb(245, 245, 245);
constexpr size_t kRowsPerLayout = 30;

void SetRowColours(ST_GRID_ROW& row, bool lost, bool unread) {
    for (size_t c = GRID_COL_FROM; c <= GRID_COL_LOST; ++c) row.cells[c].textColour = lost ? kLostTextColour : kTextColour;
    if (!unread) return;
    for (size_t c = GRID_COL_ICON; c <= GRID_COL_DATE; ++c) row.cells[c].background = kUnreadBackground;
}

// A message without a 4-byte importance has normal importance: no image, like importance 1.
int ImportanceImage(const ST_PROPERTY_LIST& props) {
    const ST_PROPERTY_NODE* node = props.FindNode(PROP_IMPORTANCE);
    if (node == nullptr || node->byteCount != 4) return ROW_IMAGE_NONE;
    const uint32_t importance = props.GetInt32(PROP_IMPORTANCE);
    if (importance == IMPORTANCE_LOW) return ROW_IMAGE_LOW_IMPORTANCE;
    if (importance == IMPORTANCE_HIGH) return ROW_IMAGE_HIGH_IMPORTANCE;
    return ROW_IMAGE_NONE;
}

// What a row shows of an item, worked out from its properties alone.
struct ST_ROW_TEXTS {
    int kind = ITEM_KIND_MAIL;
    std::string from, subject, date;
    uint32_t flags = 0;
    int importanceImage = ROW_IMAGE_NONE;
};

// Everything but the sender, whose repair may need more than the properties.
void FillRowTexts(const ST_PROPERTY_LIST& props, ST_ROW_TEXTS& texts) {
    texts.kind = GetItemTypeFromMessageClass(props.GetString(PROP_MESSAGE_CLASS));
    texts.subject = props.GetString(PROP_SUBJECT_PREFIX) + props.GetString(PROP_SUBJECT, true);
    texts.date = props.GetDateString(PROP_DELIVERY_TIME, false);
    texts.flags = props.GetInt32(PROP_MESSAGE_FLAGS);
    texts.importanceImage = ImportanceImage(props);
}

// A listed item as the read-ahead threads prepared it: with its row's texts where they need
// nothing but its properties (a sender of the directory kind is repaired by the listing).
struct ST_PREPARED_ROW final : ST_PREPARED_ITEM {
    bool textsReady = false;
    ST_ROW_TEXTS texts;
};

class CRowPreparer final : public CItemPreparer {
public:
    using CItemPreparer::CItemPreparer;

protected:
    std::unique_ptr<ST_PREPARED_ITEM> MakeItem() const override { return std::make_unique<ST_PREPARED_ROW>(); }
    bool IsOwnKind(const IItemPreparation& item) const override {
        return dynamic_cast<const ST_PREPARED_ROW*>(&item) != nullptr;
    }
    void Finish(ST_PREPARED_ITEM& item) const override {
        auto& row = static_cast<ST_PREPARED_ROW&>(item);
        row.textsReady = false;
        try {
            if (!COrbitexPstParser::PlainSenderText(row.props, row.texts.from)) return;
            FillRowTexts(row.props, row.texts);
            row.textsReady = true;
        } catch (...) {
            // Out of memory: the listing works the texts out itself.
        }
    }
};
} // namespace

std::unique_ptr<const CItemPreparer> COrbitexPstParser::ListingPreparer() {
    // A card shows every property, a row only its columns'.
    if (m_nListKind == FOLDER_KIND_CONTACTS) return std::make_unique<CItemPreparer>(m_ndb, nullptr);
    return std::make_unique<CRowPreparer>(m_ndb, &RowProperties());
}

int GetItemTypeFromMessageClass(const std::string& messageClass) {
    static const struct {
        const char* text;
        int kind;
    } kClassKinds[] = {
        {"IPM.CONTACT", ITEM_KIND_CONTACT},  {"IPM.TASK", ITEM_KIND_TASK},
        {"IPM.NOTE", ITEM_KIND_MAIL},        {"IPM.POST", ITEM_KIND_MAIL},
        {"IPM.APPO", ITEM_KIND_APPOINTMENT}, {"IPM.SCHEDULE", ITEM_KIND_APPOINTMENT},
        {"MEETING", ITEM_KIND_APPOINTMENT},  {"IPM.ACTIVITY", ITEM_KIND_JOURNAL},
        {"IPM.STICK", ITEM_KIND_STICKY_NOTE}, {"IPM.DIST", ITEM_KIND_DIST_LIST},
    };
    const std::string upper = ToUpperAscii(messageClass);
    for (const auto& entry : kClassKinds)
        if (upper.find(entry.text) != std::string::npos) return entry.kind;
    return ITEM_KIND_MAIL;
}

uint32_t CAppointmentColours::Next() {
    if (m_nCounter > 0xFFFFFF) m_nCounter = 30;
    return m_nCounter;
}

CAppointmentColours& AppointmentColours() {
    static CAppointmentColours colours;
    return colours;
}

void COrbitexPstParser::ProcessItem(uint64_t bidData, uint64_t nid, uint64_t bidSub, int lostFlag) {
    if (Pump()) return;
    if (m_pItemGrid == nullptr) {   // a walk without a grid exports its items
        ExportItem(bidData, nid, bidSub);
        return;
    }
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!LookupBlock(bidData, offset, size)) return;
    AddItemRow(offset, size, bidData, bidSub, nid, lostFlag != 0);
}

bool COrbitexPstParser::AddItemRow(uint64_t offset, uint64_t byteCount, uint64_t bidData, uint64_t bidSub,
                                   uint64_t nid, bool lost) {
    if (!m_ndb.CheckBlockPlace(offset, byteCount)) return false;
    // The block's entry tells whether it was stored compressed; one found elsewhere, its trailer.
    ST_BLOCK_REF where{offset, uint32_t(byteCount), uint32_t(byteCount)};
    if (m_ndb.Is4kPages() &&
        (!m_ndb.LookupBlock(bidData, where) || where.offset != offset || where.size != byteCount))
        where = m_ndb.RefAt(offset, uint32_t(byteCount));
    // One list serves row after row, so that its storage is made once; it is emptied when the
    // row is done (its spill files deleted, its held values given back), thrown out or not,
    // and the blocks held for the row are let go.
    ST_PROPERTY_LIST& props = m_rowProps;
    const struct ST_DONE {
        ST_PROPERTY_LIST& list;
        CNodeDatabase& ndb;
        ~ST_DONE() {
            list.Clear();
            ndb.ReleaseHeld();
        }
    } done{props, m_ndb};
    // A card shows every property; a row only its columns' (and an appointment's planner entry).
    // The threads that read ahead of a listing may have loaded them already, and worked out the
    // row's texts from them: the row then needs nothing more of them, but for a planner entry.
    const bool card = m_nListKind == FOLDER_KIND_CONTACTS;
    ST_PREPARED_ITEM* prepared = TakePreparedItem(m_ndb, bidData, bidSub, where);
    auto* preparedRow = card ? nullptr : dynamic_cast<ST_PREPARED_ROW*>(prepared);
    const bool rowReady = preparedRow != nullptr && preparedRow->textsReady &&
                          (preparedRow->texts.kind != ITEM_KIND_APPOINTMENT || m_pPlanner == nullptr);
    if (prepared != nullptr && !rowReady) {
        props.Swap(prepared->props);
    } else if (prepared == nullptr) {
        ST_SUBNODE_LIST subnodes;
        m_ndb.ReadItemSubnodeList(bidSub, where, subnodes);
        m_pc.LoadItemBlock(bidData, where, props, subnodes, card ? nullptr : &RowProperties());
    }

    if (card) {
        const std::string text = ContactToText(props, bidSub);
        if (m_pCardGrid != nullptr) m_pCardGrid->AddGridTextRow(text);
        return false;
    }

    if (m_pItemGrid == nullptr) return false;
    ST_ROW_TEXTS texts;
    if (preparedRow != nullptr && preparedRow->textsReady) {
        std::swap(texts, preparedRow->texts);
    } else {
        texts.from = GetSenderText(props);
        FillRowTexts(props, texts);
    }
    ST_GRID_ROW row;
    const int kind = texts.kind;
    row.cells[GRID_COL_FROM].text = std::move(texts.from);
    row.cells[GRID_COL_SUBJECT].text = std::move(texts.subject);
    row.cells[GRID_COL_DATE].text = std::move(texts.date);
    row.cells[GRID_COL_ICON].image = kind;
    if (row.cells[GRID_COL_FROM].text.empty() && row.cells[GRID_COL_SUBJECT].text.empty() &&
        row.cells[GRID_COL_DATE].text.empty())
        return false;

    row.cells[GRID_COL_NID].number = nid;
    row.cells[GRID_COL_BID_DATA].number = bidData;
    row.cells[GRID_COL_BID_SUB].number = bidSub;
    if (lost) row.cells[GRID_COL_LOST].text = "Lost/Deleted";

    if (kind == ITEM_KIND_APPOINTMENT && m_pPlanner != nullptr) {
        try {
            AddPlannerEntry(props);
        } catch (...) {
            // the row stands without its planner entry
        }
    }

    const bool unread = (texts.flags & MSGFLAG_READ) == 0;
    if (texts.flags & MSGFLAG_HAS_ATTACH) row.cells[GRID_COL_ATTACHMENT].image = ROW_IMAGE_ATTACHMENT;
    if (kind == ITEM_KIND_MAIL) row.cells[GRID_COL_ICON].image = unread ? ROW_IMAGE_UNREAD : ROW_IMAGE_READ;
    SetRowColours(row, lost, unread);
    row.cells[GRID_COL_IMPORTANCE].image = texts.importanceImage;

    const size_t rowsBefore = m_pItemGrid->GetRowCount();
    m_pItemGrid->AddRow(row, rowsBefore % kRowsPerLayout == 0);
    return true;
}

const ST_PROPERTY_FILTER& COrbitexPstParser::RowProperties() {
    if (m_rowProperties) return *m_rowProperties;
    m_rowProperties = std::make_unique<ST_PROPERTY_FILTER>();
    std::bitset<0x10000>& ids = m_rowProperties->ids;
    for (uint16_t id : {PROP_MESSAGE_CLASS, PROP_SUBJECT_PREFIX, PROP_SUBJECT, PROP_DELIVERY_TIME, PROP_MESSAGE_FLAGS,
                        PROP_IMPORTANCE, PROP_SENDER_NAME, PROP_SENDER_ADDRESS, PROP_TRANSPORT_HEADERS})
        ids.set(id);
    for (uint32_t id = 0x8000; id <= 0xFFFF; ++id) ids.set(id);   // named: the sender's SMTP copy among them
    // The planner entry's times, wherever a damaged map puts them.
    uint16_t mapped = 0;
    for (uint32_t lid : {LID_APPOINTMENT_START, LID_APPOINTMENT_END})
        if (MapNamedId(lid, mapped)) ids.set(mapped);
    return *m_rowProperties;
}

void COrbitexPstParser::AddPlannerEntry(const ST_PROPERTY_LIST& props) {
    ST_PLANNER_ENTRY entry;
    uint16_t startId = 0, endId = 0;
    if (!MapNamedId(LID_APPOINTMENT_START, startId) || !MapNamedId(LID_APPOINTMENT_END, endId)) return;
    const uint64_t start = props.GetInt64(startId);
    const uint64_t end = props.GetInt64(endId);
    if (!platform::FileTimeToLocal(start, entry.start) || !platform::FileTimeToLocal(end, entry.end)) return;
    entry.text = props.GetString(PROP_SUBJECT, true);
    entry.colour = GetNextAppointmentColor();
    AppointmentColours().Advance();
    m_pPlanner->AddAppointment(entry, true);
}

}  // namespace ov
