// The last touches to an exported item's message file: its recipient lists, and for journal
// entries, tasks, appointments and contacts the kind in the subject, the delivery date and a
// body made from the RTF body or from the item's labelled text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/render/MimeEmail.h"
#include "store/render/QuillMimeHandler.h"
#include "store/ports/RichText.h"
#include "store/render/RecipientLists.h"

namespace ov {

// ---- recipients ----------------------------------------------------------------------------
// Adds the To, Bcc and CC lists (in that order) made of the display texts to the message
// file, each entry with the address of its recipient in recipients (NormaliseRecipientList);
// false when the file could not be read (it is left as it was) or written again (no file is left).
bool CompleteEmlRecipients(const std::string& path, const std::string& to, const std::string& cc,
                           const std::string& bcc, const std::vector<ST_RECIPIENT>& recipients);

// ---- non-mail items --------------------------------------------------------------------------
// The text, or empty when every character is a line end, tab, blank, '.', '&', '#', '0', ';' or 0x01.
std::string EmptyIfBlank(const std::string& text);
// A FILETIME number as "%a %m/%d/%Y %H:%M %p" in local time; empty when it is no date after 1900.
std::string FileTimeTextToDate(const std::string& text);
// The item list rebuilt record by record, its six date fields as date texts.
std::string FormatItemPropertyList(const std::string& list);
// Rewrites the message file of a non-mail item: subject "KIND:subject", Date from the
// delivery time, the bodies, "ExtraInformation.txt" in the work folder, the earlier file kept
// at path + "_", the new message followed by CR LF. False when the file could not be rewritten
// (it then stays as it was). richText: when given, it is handed the RTF body and its text is
// the body's plain text.
bool BuildItemEmlWithCdo(const std::string& workFolder, const std::string& path, std::string itemList,
                         const std::string& rtfPath, uint64_t deliveryTime, const std::string& kind,
                         IRichTextControl* richText = nullptr);
// The same rewrite of a message held in memory, for an export whose work files nobody reads:
// the message as BuildItemEmlWithCdo leaves its file (the new message and CR LF), without the
// side files; the message as it was when it cannot be rewritten.
std::string RewriteItemMessage(const std::string& message, const ST_ITEM_REWRITE& rewrite);
// The rewrite itself, of a message loaded or built.
void RewriteItem(CMimeEmail& email, const ST_ITEM_REWRITE& rewrite);

}  // namespace ov
