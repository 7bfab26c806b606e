// What a caller of the export sets and supplies: the save options, the store import object
// of the direct store path, and the notice shown when a new output store cannot be started.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ov {

struct ST_SAVE_OPTIONS {
    int32_t nOutputKind = 0;      // 4: no output file of the export's own (non-mail items are rewritten)
    uint8_t bUseEngine = 0;       // save through the companion engine; also prefixes the store name
    uint8_t bPstOutput = 0;       // engine: into an output store; direct: into the store import object
    std::string strOutputFolder;  // ends with '/'
    int32_t nSplitOption = 0;     // 0: no split; 1 to 8: size limit of one output store
    std::string strNamePrefix;    // put in front of the output store name
};

enum : int32_t { SAVE_MODE_MBOX = 5, OUTPUT_KIND_REWRITE_ONLY = 4 };

// The items of an export that failed for one reason: the reason (the system's error text where
// the system gave one, or the damage that made the item unreadable) and how many items it cost.
struct ST_EXPORT_FAILURE {
    std::string reason;
    int32_t items = 0;
};

// An exported item whose embedded messages were nested deeper than the rendering follows: the
// message at that level went into its parent as an unrendered attachment, and the messages
// inside it were left out.
struct ST_EXPORT_CUT {
    uint64_t nid = 0;      // the item's node
    std::string subject;   // its subject, for a reader to find it by
    int32_t level = 0;     // the nesting level of the first message left unrendered
};

// The write stream that a store import hands out.
class IImportStream {
public:
    virtual ~IImportStream() = default;
    // Writes size bytes; false when they were not all taken.
    virtual bool Write(const void* data, size_t size) = 0;
};

// The descriptor of a commit: 12, 1 and the token.
struct ST_IMPORT_COMMIT {
    uint32_t cbSize = 12;
    uint32_t cTokens = 1;
    const uint32_t* pToken = nullptr;
};

// A store that takes messages in: begin (a write stream and a token), complete (the written
// stream and its token), commit. There is no store writer behind it in this program.
class IStoreImport {
public:
    virtual ~IStoreImport() = default;
    virtual bool BeginImport(std::unique_ptr<IImportStream>& stream, uint32_t& token) = 0;
    virtual bool CompleteImport(IImportStream& stream, uint32_t token) = 0;
    virtual bool Commit(const ST_IMPORT_COMMIT& descriptor) = 0;
};

// Where the export shows its one message box.
class IExportNotice {
public:
    virtual ~IExportNotice() = default;
    virtual void ShowMessage(const std::string& text) = 0;
};

// The size at which an output store of that split option is full; 0 for no split (options
// 1 to 7: 1 GiB to 4 GiB in steps of 512 MiB; option 8: 5 GiB).
int64_t GetPstSplitLimit(int32_t option);

// A name from the store usable as one file or folder name inside the output folder: '/', '\\'
// and control characters become '_', and an empty name, "." or ".." becomes "_".
std::string MakeSafeFileName(const std::string& name);
// True for a sub-folder text that stays inside its folder: empty, or relative names joined by
// '/' and ending with '/', none of them empty, "." or "..".
bool IsSafeSubFolder(const std::string& subFolder);

}  // namespace ov
