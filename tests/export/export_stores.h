// Pieces of the builder stores that the export tests write.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/PstBuilder.h"

namespace exportstores {

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// An attachment of the given data, typed application/octet-stream.
inline pstbuild::ST_SUBNODE Attachment(uint32_t index, const std::string& name, std::vector<uint8_t> data) {
    using namespace pstbuild;
    return ST_SUBNODE{(index << 5) | 0x05, PcData({BinaryProp(0x3701, std::move(data)),
                                                   UnicodeProp(0x370E, "application/octet-stream"),
                                                   UnicodeProp(0x3001, name)})};
}

// One row of a recipient table: display name, SMTP address, address and its type, and the
// recipient type (1 To, 2 Cc, 3 Bcc); an empty text leaves its cell unset.
struct ST_TABLE_RECIPIENT {
    std::string name, smtp, address, addressType;
    uint32_t type = 1;
};

// A message's recipient table (subnode 0x692), a table context as stores keep it.
inline pstbuild::ST_SUBNODE RecipientTable(const std::vector<ST_TABLE_RECIPIENT>& recipients) {
    using namespace pstbuild;
    ST_TABLE table;
    table.columns = {{0x0C15, 0x0003}, {0x3001, 0x001F}, {0x3002, 0x001F}, {0x3003, 0x001F}, {0x39FE, 0x001F}};
    uint32_t rowId = 0;
    for (const ST_TABLE_RECIPIENT& r : recipients) {
        ST_TABLE_ROW row;
        row.rowId = rowId++;
        row.cells.push_back(Int32Prop(0x0C15, r.type));
        if (!r.name.empty()) row.cells.push_back(UnicodeProp(0x3001, r.name));
        if (!r.addressType.empty()) row.cells.push_back(UnicodeProp(0x3002, r.addressType));
        if (!r.address.empty()) row.cells.push_back(UnicodeProp(0x3003, r.address));
        if (!r.smtp.empty()) row.cells.push_back(UnicodeProp(0x39FE, r.smtp));
        table.rows.push_back(std::move(row));
    }
    return ST_SUBNODE{0x692, TableData(std::move(table))};
}

// A message with GMime's random multipart boundaries ("=-" and 20 characters) made alike.
inline std::string WithBoundariesAlike(std::string bytes) {
    for (size_t at = bytes.find("=-"); at != std::string::npos; at = bytes.find("=-", at + 2))
        if (at + 22 <= bytes.size()) bytes.replace(at + 2, 20, 20, 'x');
    return bytes;
}

} // namespace exportstores
