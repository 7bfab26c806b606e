// The item grid's rows, apart from any widget: the engine appends rows, the list widget reads
// them by index. Every row gets a serial that is never handed out again, so the choice of a
// row can be told from the choice of another row at the same place in a later listing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/ports/ItemGrid.h"

namespace app {

class CItemRows {
public:
    size_t Count() const { return m_rows.size(); }
    const ov::ST_GRID_ROW& Row(size_t index) const { return m_rows[index]; }
    uint64_t Serial(size_t index) const { return m_firstSerial + index; }
    void Append(const ov::ST_GRID_ROW& row) { m_rows.push_back(row); }
    void Clear() {
        m_firstSerial += m_rows.size();
        m_rows.clear();
    }

private:
    // Rows stay where they are as more come: a vector would move every row, and touch twice
    // their memory afresh, each time it grew, holding up the listing that appends them.
    std::deque<ov::ST_GRID_ROW> m_rows;
    uint64_t m_firstSerial = 1;
};

// What a screen reader says for a picture cell of the item list (importance, read state or
// item kind, attachment), from the cell's picture: "High importance", "Unread", "Has
// attachments" and the like. A cell without a picture says nothing (normal importance, no
// attachments), as it shows nothing; other columns give nothing either.
std::string PictureCellWords(size_t column, int image);

// The rows of the grid whose cells a screen reader has read, the most recent last. The
// toolkit keeps an accessible object for every cell read until the row goes, and lets go of
// them all at once when the rows are replaced: the grid hands back the rows read longest ago
// while more are read, so that those objects stay few and a folder switch stays quick.
class CReadRows {
public:
    // keep: how many of the most recent rows keep their objects.
    explicit CReadRows(size_t keep) : m_nKeep(keep) {}
    // Notes a read of a row; true when twice as many rows as kept are noted (time to hand
    // some back).
    bool Note(size_t row);
    // The rows read longest ago beyond the kept ones, oldest first, no longer noted; rows for
    // which stays is true (shown, chosen) are skipped and stay noted.
    std::vector<size_t> TakeOldest(const std::function<bool(size_t)>& stays);
    void Clear();
    size_t Count() const { return m_order.size(); }

private:
    size_t m_nKeep;
    std::list<size_t> m_order;   // oldest first
    std::unordered_map<size_t, std::list<size_t>::iterator> m_where;
};

// What the list view reports when the focused row changes.
struct ST_ROW_CHOICE {
    std::string from;
    std::string subject;
    std::string date;
    int kind = 0;
    ov::ST_ITEM_LOCATOR locator;
};

// Reports a focused row once: the same row focused again gives nothing.
class CRowSelection {
public:
    std::optional<ST_ROW_CHOICE> OnFocusedRow(const CItemRows& rows, std::optional<size_t> focused);

private:
    uint64_t m_nLastSerial = 0;   // 0: no row reported yet
};

} // namespace app
