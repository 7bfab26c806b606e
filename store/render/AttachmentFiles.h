// Files that the item rendering writes into the work folder for attachments.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/PrivateFile.h"
#include "store/ndb/ByteSink.h"
#include "store/render/DeferredBytes.h"

namespace ov {

// Attachment data up to this size stays in memory when only the item's own build reads it.
inline constexpr uint64_t kAttachmentInMemory = 1u << 20;
// What one item keeps in memory that way, its attachments and embedded messages together; the
// rest goes to files, however many parts the item has.
inline constexpr uint64_t kItemDataInMemory = 8u << 20;
// The attachments one preview takes into its page, counted over the item and the messages
// embedded in it: each makes at most one file and one part of the page, and costs a few KB
// while the page is written. Real mail stays far below it; past it, an item's attachments are
// listed by name only, which is all the preview shows of them anyway. An export takes every
// attachment into its message.
inline constexpr uint64_t kPreviewAttachmentParts = 1000;
inline constexpr uint64_t kEveryAttachment = UINT64_MAX;

// True when name can name a file directly inside a folder on every system we run on:
// not empty, not "." or "..", no control character, none of < > : " / \ | ? *, no trailing
// dot or blank, not a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or
// without an extension), and at most 255 bytes.
bool IsPortableFileName(const std::string& name);

// Creates a private file that must not exist yet (no existing file or link is ever followed
// or replaced) and appends to it; bytes past the limit are dropped. The bytes reach the file
// in blocks of up to kBlock, not in the small pieces the store gives them in.
class CNewFileSink final : public CByteSink {
public:
    CNewFileSink(const std::string& path, uint64_t limit);
    ~CNewFileSink() override;
    CNewFileSink(const CNewFileSink&) = delete;
    CNewFileSink& operator=(const CNewFileSink&) = delete;
    bool IsOpen() const { return m_file.IsOpen(); }
    void Append(const uint8_t* bytes, size_t count) override;
    uint64_t Size() const override { return m_size; }
    // Closes the file; true when every byte given (up to the limit) reached it.
    bool Close();
    // Bytes were dropped at the limit.
    bool WasCut() const { return m_cut; }

private:
    static constexpr size_t kBlock = 256u << 10;
    bool Flush();

    platform::CPrivateFile m_file;
    std::string m_pending;   // bytes not yet written, fewer than kBlock
    bool m_cut = false;
    uint64_t m_size = 0;
    uint64_t m_limit = 0;
    bool m_failed = false;
};

// What one rendered item may still write of data drawn from the store, and what it wrote.
// A sound store holds no more data than its own size plus what its compressed blocks gain
// when inflated, so an item never needs more than that; a damaged one whose entries name the same data again and again would otherwise fill
// the disk. Data written once is not written again: an entry that names it shares the file.
struct ST_ITEM_WRITES {
    struct ST_WRITTEN {
        std::string path, name, mimeTag, contentId;
        std::shared_ptr<const std::string> data;   // the data when held in memory (see ExtractAttachment)
        std::shared_ptr<const IDeferredBytes> deferred;   // or when read only for the message's build
        uint64_t size = 0;        // bytes of the file, charged again for every further listing
        bool message = false;     // the file is the rendering of an embedded message
    };
    bool active = false;          // a rendering is in progress
    uint64_t budget = 0;          // bytes it may still write
    uint64_t memoryLeft = 0;      // bytes it may still keep in memory instead of files
    uint64_t partsLeft = 0;       // attachments its message may still take
    // Bytes of attachments and embedded messages it may still read: as much as the store
    // holds, so that entries naming the same large data again and again cannot keep it reading.
    uint64_t readLeft = 0;
    std::unordered_map<uint64_t, ST_WRITTEN> byEntry;   // by the attachment's own block
    std::unordered_map<uint64_t, ST_WRITTEN> byData;    // by the first block of its data

    // Counts size bytes kept in memory (none are left once they pass what was left).
    void KeepInMemory(uint64_t size) { memoryLeft -= std::min(memoryLeft, size); }

    // Takes size bytes of the budget; false (nothing taken) when they do not fit.
    bool Take(uint64_t size) {
        if (size > budget) return false;
        budget -= size;
        return true;
    }
    // Counts one attachment taken into the message (an embedded message's own may have taken
    // the last already).
    void TakePart() { partsLeft -= std::min<uint64_t>(partsLeft, 1); }
    // Takes size bytes of reading; false, and nothing left to read, when they do not fit.
    bool TakeRead(uint64_t size) {
        const bool fits = size <= readLeft;
        readLeft = fits ? readLeft - size : 0;
        return fits;
    }
};

// Starts an item's writes with a budget (bytes to write, and as many to read for names) and a
// number of attachments unless one is running already (an embedded message, or a rendering
// that a caller started); ends them again with the scope that started them.
class CItemWriteScope {
public:
    CItemWriteScope(ST_ITEM_WRITES& writes, uint64_t budget, uint64_t parts)
        : m_writes(writes), m_owner(!writes.active) {
        if (!m_owner) return;
        m_writes.active = true;
        m_writes.budget = budget;
        m_writes.readLeft = budget;
        m_writes.memoryLeft = kItemDataInMemory;
        m_writes.partsLeft = parts;
    }
    ~CItemWriteScope() {
        if (!m_owner) return;
        m_writes.active = false;
        m_writes.budget = 0;
        m_writes.readLeft = 0;
        m_writes.memoryLeft = 0;
        m_writes.partsLeft = 0;
        m_writes.byEntry.clear();
        m_writes.byData.clear();
    }
    CItemWriteScope(const CItemWriteScope&) = delete;
    CItemWriteScope& operator=(const CItemWriteScope&) = delete;

private:
    ST_ITEM_WRITES& m_writes;
    bool m_owner;
};

}  // namespace ov
