#include "app/core/ItemRows.h"

#include "app/core/ViewRules.h"

namespace app {

std::string PictureCellWords(size_t column, int image) {
    switch (column) {
    case ov::GRID_COL_IMPORTANCE:
        if (image == ov::ROW_IMAGE_HIGH_IMPORTANCE) return "High importance";
        if (image == ov::ROW_IMAGE_LOW_IMPORTANCE) return "Low importance";
        return std::string();
    case ov::GRID_COL_ICON:
        switch (image) {
        case ov::ROW_IMAGE_UNREAD: return "Unread";
        case ov::ROW_IMAGE_READ: return "Read";
        case ov::ITEM_KIND_JOURNAL: return "Journal entry";
        case ov::ITEM_KIND_TASK: return "Task";
        case ov::ITEM_KIND_APPOINTMENT: return "Appointment";
        case ov::ITEM_KIND_CONTACT: return "Contact";
        case ov::ITEM_KIND_STICKY_NOTE: return "Sticky note";
        case ov::ITEM_KIND_DIST_LIST: return "Distribution list";
        default: return std::string();
        }
    case ov::GRID_COL_ATTACHMENT: return image == ov::ROW_IMAGE_ATTACHMENT ? "Has attachments" : std::string();
    default: return std::string();
    }
}

bool CReadRows::Note(size_t row) {
    const auto found = m_where.find(row);
    if (found != m_where.end()) {
        m_order.splice(m_order.end(), m_order, found->second);
        return false;
    }
    m_where.emplace(row, m_order.insert(m_order.end(), row));
    return m_order.size() > 2 * m_nKeep;
}

std::vector<size_t> CReadRows::TakeOldest(const std::function<bool(size_t)>& stays) {
    std::vector<size_t> taken;
    if (m_order.size() <= m_nKeep) return taken;
    size_t surplus = m_order.size() - m_nKeep;
    for (auto at = m_order.begin(); at != m_order.end() && surplus > 0;) {
        const size_t row = *at;
        if (stays(row)) {
            ++at;
            continue;
        }
        taken.push_back(row);
        m_where.erase(row);
        at = m_order.erase(at);
        --surplus;
    }
    return taken;
}

void CReadRows::Clear() {
    m_order.clear();
    m_where.clear();
}

std::optional<ST_ROW_CHOICE> CRowSelection::OnFocusedRow(const CItemRows& rows, std::optional<size_t> focused) {
    if (!focused || *focused >= rows.Count()) return std::nullopt;
    const uint64_t serial = rows.Serial(*focused);
    if (serial == m_nLastSerial) return std::nullopt;
    m_nLastSerial = serial;
    const ov::ST_GRID_ROW& row = rows.Row(*focused);
    ST_ROW_CHOICE choice;
    choice.from = HeaderText(row.cells[ov::GRID_COL_FROM].text);
    choice.subject = HeaderText(row.cells[ov::GRID_COL_SUBJECT].text);
    choice.date = row.cells[ov::GRID_COL_DATE].text;
    choice.kind = row.cells[ov::GRID_COL_ICON].image;
    choice.locator = row.Locator();
    return choice;
}

} // namespace app
