// The interface between the e-mail object (MimeEmail.cpp) and its GMime half, the shared
// module libovmime.so (mime/GMimeModule.cpp). The engine loads the module on the first use of
// the e-mail object, so that jobs that never build or read a message (the folder tree, the
// listings) do not load GMime and the libraries it links. Both sides are built together by
// the same compiler, so the table's functions take the engine's own C++ types.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/render/MimeEmail.h"

namespace ov {

// The module's file name (it lies beside the program) and the one function it exports. The
// number in the name is raised whenever the table or the types it passes change: a stale
// module then lacks the function and is not used.
inline constexpr char kMimeModuleFile[] = "libovmime.so";
#define OV_MIME_MODULE_ENTRY ov_mime_module_6
inline constexpr char kMimeModuleEntry[] = "ov_mime_module_6";

// What the module takes from the engine's platform layer.
struct ST_MIME_HOST {
    // The whole file when it holds at most limit bytes (platform::ReadWholeFileWithin).
    bool (*readFileWithin)(const std::string& path, uint64_t limit, std::string& bytes);
    // Random bytes (platform::RandomBytes), for the boundaries of the multiparts written.
    void (*randomBytes)(uint8_t* bytes, size_t count);
};

// Where a written message goes. Open comes once, before the first Append, and only when the
// message could be made.
class IMimeSink {
public:
    virtual ~IMimeSink() = default;
    virtual bool Open() = 0;
    virtual bool Append(const void* bytes, size_t size) = 0;
};

struct ST_MIME_FUNCTIONS {
    // The message of a file or of text in memory; false when there is none.
    bool (*parseFile)(const std::string& path, ST_MIME_CONTENT& content);
    bool (*parseText)(const std::string& text, ST_MIME_CONTENT& content);
    // Writes the message with CR LF line ends to the sink: made whole in memory first when
    // inMemory, else streamed in large blocks. False when it could not be made or written.
    bool (*write)(const ST_MIME_CONTENT& content, bool inMemory, IMimeSink& sink);
    // The message as write gives it, in memory; empty when it cannot be made.
    std::string (*writeText)(const ST_MIME_CONTENT& content);
    // Bytes in the named charset as UTF-8; false when the charset is unknown or the bytes
    // are not valid in it.
    bool (*toUtf8)(const std::string& bytes, const std::string& charset, std::string& text);
    // A value for a header field: valid UTF-8, runs of control characters folded into one
    // blank, no blanks at either end.
    std::string (*cleanHeaderText)(const std::string& value);
    // The address list in text as written in a header field; false when no address parses.
    bool (*formatAddresses)(const std::string& text, std::string& formatted);
    // The mailboxes of the address list in text (those of its groups included) as display name
    // (decoded, may be empty) and address; false when no address parses.
    bool (*parseMailboxes)(const std::string& text, std::vector<std::pair<std::string, std::string>>& mailboxes);
    // Unix time as a Date field's value in local time with its zone offset; empty when out
    // of range.
    std::string (*formatDate)(int64_t unixSeconds);
    // The decoded bytes of a part, at most limit of them.
    std::string (*readPartData)(const ST_MIME_PART& part, size_t limit);
};

using MimeModuleEntry = const ST_MIME_FUNCTIONS* (*)(const ST_MIME_HOST* host);

}  // namespace ov
