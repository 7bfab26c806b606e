// Table contexts (MS-PST's LTP layer): the rows of a table held in a subnode, such as a
// message's recipient table, read column by column.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/ndb/NodeDatabase.h"
#include "store/ndb/SubnodeList.h"

namespace ov {

// One cell of a row: its type and its value's bytes as stored (no terminator). present is
// false when the row has no value in that column, or the table has no such column.
struct ST_TABLE_CELL {
    uint16_t type = 0;
    std::string bytes;
    bool present = false;
};

// Reads the table context held in subnode nid of subnodes: for every row, up to maxRows of
// them, the cells of the columns ids names, in that order. Every offset, size and count read
// from the store is checked: a damaged table gives the rows and cells that can be read, a
// subnode that holds no table context none. False when there is no table to read.
bool ReadSubnodeTable(CNodeDatabase& ndb, uint64_t nid, const ST_SUBNODE_LIST& subnodes,
                      const std::vector<uint16_t>& ids, size_t maxRows, std::vector<std::vector<ST_TABLE_CELL>>& rows);

}  // namespace ov
