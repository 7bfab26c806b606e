// libFuzzer target: one store file per input, read through the engine's entry points (the
// export of a folder included); and the RTF reader with its conversion to HTML, on the whole
// input when it is an RTF document, otherwise on its first bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/TempFolder.h"
#include "store/ndb/ByteSink.h"
#include "store/OrbitexPstParser.h"
#include "store/ltp/PropertyList.h"
#include "store/ndb/SubnodeList.h"
#include "testkit/ViewRecorders.h"
#include "store/ports/PreviewView.h"
#include "store/ports/ItemGrid.h"
#include "store/render/RtfHtml.h"
#include "store/render/RtfReader.h"
#include "store/export/ExportRewrite.h"

using namespace ov;

namespace {

constexpr size_t kMaxBlocksRead = 8;
constexpr size_t kMaxFoldersListed = 8;
constexpr size_t kMaxItemsRendered = 4;
constexpr size_t kRtfPrefix = 1024;   // bytes of a store input also read as RTF

struct ST_FUZZ_PATHS {
    std::string store, workFolder, mbox;
};

void RemoveFiles();

// Reads RTF and checks what the reader promises: bounded text and no empty run; and what
// its conversion to an HTML body promises: the same text, in HTML of a bounded size.
void ReadRtfChecked(std::string_view rtf) {
    const ST_RTF_DOCUMENT doc = ReadRtf(rtf);
    size_t text = 0;
    for (const ST_RTF_RUN& run : doc.runs) {
        if (run.text.empty()) std::abort();
        text += run.text.size();
    }
    if (text > 3 * rtf.size() || doc.PlainText().size() > text) std::abort();
    const ST_RTF_BODY body = ConvertRtfBody(rtf);
    if (body.plainText != doc.PlainText() || body.html.size() > 8 * rtf.size() + (2u << 20)) std::abort();
    if (doc.complete != body.damage.empty() && doc.isRtf && body.damage.find("deeper") == std::string::npos)
        std::abort();
}

// The preview as the shell drives it: an RTF body file is read by the RTF reader.
class CRtfReadingPreview final : public IPreviewView {
public:
    void ShowPage(const std::string&) override {}
    void ShowPreviewDocument(const std::string& rtfPath) override {
        ST_RTF_DOCUMENT doc;
        (void)ReadRtfFile(rtfPath, doc);
    }
    void ShowPreviewText(const std::string&) override {}
    void SetAttachmentList(const std::vector<std::string>&) override {}
    void SetToText(const std::string&) override {}
    void SetChildText(const std::string&) override {}
};

// One store path and one work folder per process, in the private temp folder.
const ST_FUZZ_PATHS& Paths() {
    static const ST_FUZZ_PATHS paths = [] {
        const std::string base = platform::GetTempPath();
        if (base.empty()) {
            std::fprintf(stderr, "store_fuzz: no private temp folder\n");
            std::abort();
        }
        const std::string stem = base + "fuzz-" + std::to_string(::getpid());
        return ST_FUZZ_PATHS{stem + ".pst", stem + "-work/", stem + ".mbox"};
    }();
    static const bool cleanupRegistered = std::atexit(RemoveFiles) == 0;
    (void)cleanupRegistered;
    return paths;
}

void RemoveFiles() {
    platform::DeleteFile(Paths().store);
    platform::DeleteFile(Paths().mbox);
    platform::RemoveTree(Paths().workFolder, true);
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    return std::fclose(f) == 0 && ok;
}

void ReadNodeText(COrbitexPstParser& parser, uint64_t nid) {
    uint64_t bidData = 0, bidSub = 0;
    if (!parser.FindNode(nid, bidData, bidSub)) return;
    ST_SUBNODE_LIST subnodes;
    parser.ReadSubnodeList(bidSub, subnodes);
    ST_PROPERTY_LIST props;
    parser.LoadNodeProperties(bidData, props, subnodes, nullptr);
    (void)props.GetString(0x3001);
}

void ReadSomeBlocks(COrbitexPstParser& parser) {
    std::vector<uint64_t> bids;
    parser.ForEachNbtEntry([&bids](uint64_t, uint64_t bidData, uint64_t, uint64_t) {
        if (bids.size() < kMaxBlocksRead) bids.push_back(bidData);
    });
    for (uint64_t bid : bids) {
        uint64_t offset = 0;
        uint32_t size = 0;
        (void)parser.LookupBlock(bid, offset, size);
        CMemorySink sink;
        parser.ReadDataTree(bid, sink);
    }
}

void RunStore(const ST_FUZZ_PATHS& paths) {
    COrbitexPstParser parser(paths.workFolder);
    if (!parser.OpenSourceFile(paths.store)) return;
    std::vector<uint64_t> nids, dataBids, subBids, parents;
    parser.WalkAllNbtPages(nids, dataBids, subBids, parents);
    parser.LoadNamedPropMap();
    ReadNodeText(parser, 0x21);
    ReadNodeText(parser, 0x122);
    ReadSomeBlocks(parser);
}

// What the shell drives: a scan (standard, or with the recovery steps), the listing of a
// few folders and the preview of a few of their items.
// previewedExport: the export runs with the preview still set (its items keep their files),
// else without one (what only the build reads stays in memory).
void RunShellEntryPoints(const ST_FUZZ_PATHS& paths, bool advanced, bool previewedExport) {
    COrbitexPstParser parser(paths.workFolder);
    if (!parser.OpenSourceFile(paths.store)) return;
    recorders::ST_VIEWS views;
    CRtfReadingPreview preview;
    views.Attach(parser, paths.store);
    parser.SetPreviewView(&preview);
    parser.ScanStore(&views.tree, advanced);
    size_t listed = 0, rendered = 0;
    HTREEITEM exported = 0;
    for (HTREEITEM folder : views.tree.Descendants(views.root)) {
        if (++listed > kMaxFoldersListed) break;
        views.List(parser, folder);
        if (exported == 0 && !views.grid.rows.empty()) exported = folder;
        for (const ST_GRID_ROW& row : views.grid.rows) {
            if (rendered++ >= kMaxItemsRendered) break;
            const ST_ITEM_LOCATOR locator = row.Locator();
            std::string mimePath;
            parser.RenderItem(mimePath, 0, &locator);
        }
    }
    // The export of the first folder with items: a walk without an item grid into an MBOX file.
    // The MBOX file is made new: the last input's goes first.
    platform::DeleteFile(paths.mbox);
    if (exported != 0 && parser.OpenMboxFile(paths.mbox)) {
        parser.SetItemGrid(nullptr);
        if (!previewedExport) parser.SetPreviewView(nullptr);
        parser.SetSaveMode(SAVE_MODE_MBOX);
        parser.ListFolderItems(exported, nullptr, views.tree.GetItemImage(exported));
        parser.CloseMboxFile();
    }
}

// The export's text readers on the input's first bytes: recipient lists and item records.
void RunExportTexts(std::string_view text) {
    const std::vector<ST_RECIPIENT> recipients = {{"Smith; Anna", "anna@example.com", 1}, {"Bob", "/o=org/cn=bob", 2}};
    (void)NormaliseRecipientList(std::string(text), recipients);
    (void)SenderMailbox(std::string(text));
    (void)FormatItemPropertyList(std::string(text));
}

// The heap-on-node reader straight on the input bytes, as if they were a node's first block.
void RunPropertyContext(const ST_FUZZ_PATHS& paths, const uint8_t* data, size_t size) {
    COrbitexPstParser parser(paths.workFolder);
    ST_SUBNODE_LIST subnodes;
    ST_PROPERTY_LIST props;
    parser.LoadPropertyContext(data, size, props, subnodes, nullptr, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.substr(0, 5) == "{\\rtf") {   // an RTF document is no store
        ReadRtfChecked(bytes);
        return 0;
    }
    ReadRtfChecked(bytes.substr(0, kRtfPrefix));
    const ST_FUZZ_PATHS& paths = Paths();
    if (!WriteInput(paths.store, data, size)) return 0;
    RunStore(paths);
    const uint8_t last = size > 0 ? data[size - 1] : 0;
    RunShellEntryPoints(paths, (last & 1) != 0, (last & 2) != 0);
    RunPropertyContext(paths, data, size);
    RunExportTexts(bytes.substr(0, kRtfPrefix));
    return 0;
}
