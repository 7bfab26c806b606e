// The recipient lists an exported message file is completed with.
#pragma once
#include <string>

namespace ov {

// A ";"-separated display text as a comma-separated list of "entry"<address> entries; the
// address is the entry without commas, cut at its first blank. Empty entries are skipped.
std::string NormaliseRecipientList(const std::string& text);

}  // namespace ov
