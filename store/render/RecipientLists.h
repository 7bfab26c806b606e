// The recipient lists an exported message file is completed with, and the recipients of a
// message's recipient table that give them their addresses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/ndb/SubnodeList.h"

namespace ov {

class CNodeDatabase;

// A recipient of a message's recipient table that has an address.
struct ST_RECIPIENT {
    std::string name;      // display name
    std::string address;   // the SMTP address, else the address of its own type (an Exchange address)
    int32_t type = 0;      // 1 To, 2 Cc, 3 Bcc
};

// The recipients of the message whose subnodes these are (its recipient table, subnode 0x692),
// in table order; those without an address are left out.
std::vector<ST_RECIPIENT> ReadRecipientTable(CNodeDatabase& ndb, const ST_SUBNODE_LIST& subnodes);

// A mailbox as a header field holds it: the display name, quoted (RFC 5322) when it holds
// specials, then the address in angle brackets; the address alone when there is no name.
std::string MailboxText(const std::string& name, const std::string& address);
// A sender text of the form name<address> as a mailbox (MailboxText), so that a name with
// ";", "<", ">" or quotes keeps its address; any other text as it stands.
std::string SenderMailbox(const std::string& sender);
// A display name as names are compared: blanks at either end gone, ", " and " ," as ",",
// runs of blanks one blank, ASCII letters lowered.
std::string DisplayNameKey(const std::string& name);

// A ";"-separated display text as a comma-separated address list of "entry"<address> entries.
// An entry's address is that of the recipient whose display name it is (one entry, or several
// joined by "; " when the name holds ";"), each recipient used once; else, for an entry of the
// recipient scan (name<address>), its own when the table holds it (or, with no table, when it
// is an address at all). An entry that gives no address is left out, so that no address is
// ever made up. Blanks at either end of an entry go, and ", " or " ," becomes ",".
std::string NormaliseRecipientList(const std::string& text, const std::vector<ST_RECIPIENT>& recipients);

}  // namespace ov
