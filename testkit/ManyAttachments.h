// A small store whose one mail carries a great many small attachments, as a damaged or crafted
// store may: the benchmark previews that mail to show what one item's preview costs whatever
// its attachment count. At the default 80,000 attachments the store is about 19.6 MB (Unicode).
// The same options always give the same bytes.
#pragma once
#include <cstdint>
#include <string>

struct ST_MANY_ATTACHMENTS_OPTIONS {
    uint32_t attachments = 80000;
};

// The node id of the one mail (in "Top of Personal Folders/Inbox").
inline constexpr uint32_t kManyAttachmentsMailNid = 0x200004;

// Writes the store to path and prints its size; false when the options are not usable or the
// file cannot be written.
bool WriteManyAttachmentsStore(const std::string& path, const ST_MANY_ATTACHMENTS_OPTIONS& options = {});
