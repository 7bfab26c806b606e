// Small readers over the e-mail object: the attachment names of a MIME file and the From
// field of an item's transport header text. Their scratch files are named by MakeGuidName
// (store/WorkFolder.h).
#pragma once
#include <string>
#include <vector>

namespace ov {

// Appends the non-empty attachment file names of the MIME file at path, in file order.
// A file that cannot be loaded adds nothing; names is not cleared first.
void GetEmlAttachmentNames(const std::string& path, std::vector<std::string>& names);

// The From field (display name and address) of a transport header text, empty when it has
// none. The text is parsed in memory.
std::string GetFromOfMimeHeader(const std::string& headerText);

}  // namespace ov
