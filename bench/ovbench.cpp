// Benchmark program: opens one store, runs the engine's phases on it and prints one fact
// per line, with the wall time and peak memory of every phase.
//   ovbench <store path> [--advanced]
//   ovbench --write-fuzz-seeds <folder>     (the fuzzer's seed corpus, for the test run)
//   ovbench --write-large-store <path> [--messages N] [--variant ansi|unicode|4k]
//                                           (a store of 200,000 mails and about 1.5 GB by default)
//   --write-many-attachments <path> [--attachments N]
//                                           (one mail with 80,000 small attachments by default,
//                                           about 19.6 MB; preview it with --phase preview)
//   --render-limit N                        renders only N messages spread over the store
//   --rows                                  prints every listed row and card (see RowDump.h)
//   --export-eml DIR                        only exports: each folder's items as numbered ".eml"
//                                           files under DIR/<folder path>/
//   --export-mbox DIR                       only exports: one DIR/<folder path>.mbox per folder
//                                           (with --advanced: the advanced scan's tree, with
//                                           the lost, deleted and orphaned items it found)
//                                           (an export exits with status 1 when any item failed)
//   --readpst                               with an export: runs readpst on the store too
//   --compose-workers N                     with an export: N threads write messages ahead (0:
//                                           each with its item; default: by the processors)
//   --compose-in-process                    with an export: the threads build the messages
//                                           themselves, with no helper processes
//   --no-read-ahead                         listings read their items on their own thread only
//   --phase tree|list|render|scan           runs one job alone, the store's opening included, to
//                                           time it as a whole process beside another reader:
//                                           tree: the folder scan; list: the scan and every
//                                           folder listed; render: that and every item
//                                           rendered; scan: the advanced scan; preview: every
//                                           message previewed, with its names and work files
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "AdvancedPhase.h"
#include "testkit/LargeStore.h"
#include "testkit/ManyAttachments.h"
#include "PreviewPhase.h"
#include "RenderPhase.h"
#include "RowDump.h"
#include "FolderPhase.h"
#include "ReportPhase.h"
#include "ExportPhase.h"
#include "testkit/FuzzSeeds.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/ltp/PropertyList.h"
#include "store/ndb/SubnodeList.h"
#include "testkit/ViewRecorders.h"

using namespace ov;

namespace {

struct ST_NBT_NODE {
    uint64_t nid = 0, bidData = 0, bidSub = 0;
};

struct ST_BENCH_OPTIONS {
    std::string storePath;
    std::string seedFolder;
    std::string largeStorePath;
    ST_LARGE_STORE_OPTIONS largeStore;
    std::string manyAttachmentsPath;
    ST_MANY_ATTACHMENTS_OPTIONS manyAttachments;
    size_t renderLimit = 0;   // 0: every message
    bool advanced = false;
    std::string exportFolder;   // an export run instead of the phases
    bool exportMbox = false;
    bool readpst = false;
    int composeWorkers = -1;
    bool composeHelpers = true;
    bool readAhead = true;
    std::string job;            // --phase: one job alone
};

// What the phases share.
struct ST_BENCH_RUN {
    ST_BENCH_OPTIONS options;
    COrbitexPstParser* parser = nullptr;
    std::vector<ST_GRID_ROW> largestRows;   // the folder phase's largest listing
};

void Fact(const char* name, const std::string& value) { std::printf("%s: %s\n", name, value.c_str()); }
void Fact(const char* name, uint64_t value) { Fact(name, std::to_string(value)); }

std::string VariantName(const COrbitexPstParser& parser) {
    if (parser.GetFileFormat() == 1) return "ANSI";
    return parser.Is4kPages() ? "Unicode 4K" : "Unicode";
}

std::string EncodingName(int cryptMethod) {
    switch (cryptMethod) {
    case 0: return "none";
    case 1: return "permutative";
    case 2: return "cyclic";
    default: return std::to_string(cryptMethod);
    }
}

// The signature every store starts with, "!BDN", as its first four bytes read.
constexpr uint32_t kStoreSignature = 0x4E444221;

// Why an opened file is no store, or empty when it may be one: it lacks the signature, or its
// header is cut short of the size its variant gives it.
std::string NotAStoreReason(COrbitexPstParser& parser) {
    const uint64_t size = parser.NodeDatabase().File().GetLength();
    if (size < 4 || parser.GetHeader().dwMagic != kStoreSignature)
        return "the file does not start with a store's signature (\"!BDN\"): it is no PST or OST store";
    const uint64_t header = parser.GetFileFormat() == 1 ? 512 : 564;
    if (size < header)
        return "the store's header is cut short: the file holds " + std::to_string(size) + " bytes, the header " +
               std::to_string(header);
    return {};
}

// ---- phases ---------------------------------------------------------------------------------

bool PhaseOpen(ST_BENCH_RUN& run) {
    if (!run.parser->OpenSourceFile(run.options.storePath)) {
        std::fprintf(stderr, "ovbench: %s\n", run.parser->GetLastMessage().c_str());
        return false;
    }
    const std::string notAStore = NotAStoreReason(*run.parser);
    if (!notAStore.empty()) {
        std::fprintf(stderr, "ovbench: %s: %s\n", run.options.storePath.c_str(), notAStore.c_str());
        return false;
    }
    Fact("variant", VariantName(*run.parser));
    Fact("encoding", EncodingName(run.parser->GetCryptMethod()));
    return true;
}

bool PhaseNbtWalk(ST_BENCH_RUN& run) {
    std::vector<uint64_t> nids, dataBids, subBids, parents;
    run.parser->WalkAllNbtPages(nids, dataBids, subBids, parents);
    Fact("nbt pages", run.parser->Stats().nbtPages);
    Fact("nbt entries", run.parser->Stats().nbtEntries);
    Fact("folder nodes", nids.size());
    return true;
}

bool PhaseBbtCount(ST_BENCH_RUN& run) {
    run.parser->CountBbt();
    Fact("bbt pages", run.parser->Stats().bbtPages);
    Fact("bbt entries", run.parser->Stats().bbtEntries);
    return true;
}

bool PhaseNamedProps(ST_BENCH_RUN& run) {
    run.parser->LoadNamedPropMap();
    return true;
}

bool PhasePropertyContexts(ST_BENCH_RUN& run) {
    std::vector<ST_NBT_NODE> nodes;
    run.parser->ForEachNbtEntry([&nodes](uint64_t nid, uint64_t bidData, uint64_t bidSub, uint64_t) {
        nodes.push_back({nid, bidData, bidSub});
    });
    uint64_t withContext = 0;
    for (const ST_NBT_NODE& node : nodes) {
        ST_SUBNODE_LIST subnodes;
        run.parser->ReadSubnodeList(node.bidSub, subnodes);
        ST_PROPERTY_LIST props;
        run.parser->LoadNodeProperties(node.bidData, props, subnodes, nullptr);
        if (!props.Empty()) ++withContext;
    }
    Fact("nodes with property context", withContext);
    return true;
}

bool PhaseRecoveryScan(ST_BENCH_RUN& run) {
    COrbitexPstParseSlow& scanner = run.parser->SlowScanner();
    scanner.ScanFile();
    Fact("scan folder nodes", scanner.FolderLists().Count());
    Fact("scan message nodes", scanner.MessageLists().Count());
    Fact("scan blocks", scanner.BlockLists().Count());
    return true;
}

// The folder scan alone, as the program does it before the first listing.
bool PhaseFolderScan(ST_BENCH_RUN& run) {
    // The reader keeps pointers to its views for the rest of its life.
    static recorders::ST_VIEWS views;
    views.Attach(*run.parser, "store");
    run.parser->ScanStore(&views.tree, false);
    Fact("folders", views.tree.Descendants(views.root).size());
    return true;
}

struct ST_PHASE {
    const char* name;
    bool advancedOnly;
    bool (*run)(ST_BENCH_RUN&);
};

const ST_PHASE kPhases[] = {
    {"open", false, PhaseOpen},
    // Scan and listing first, as in the program: the reader's caches are still empty.
    // The largest listing's rows are kept for the report phase, which a --phase job never runs.
    {"folders", false,
     [](ST_BENCH_RUN& run) { return RunFolderPhase(*run.parser, run.options.job.empty() ? &run.largestRows : nullptr); }},
    {"html report", false, [](ST_BENCH_RUN& run) { return RunReportPhase(run.largestRows); }},
    {"nbt walk", false, PhaseNbtWalk},
    {"bbt count", false, PhaseBbtCount},
    {"named properties", false, PhaseNamedProps},
    {"property contexts", false, PhasePropertyContexts},
    {"render", false, [](ST_BENCH_RUN& run) { return RunRenderPhase(*run.parser, run.options.renderLimit); }},
    {"recovery scan", true, PhaseRecoveryScan},
    {"advanced scan", true, [](ST_BENCH_RUN& run) { return RunAdvancedScanPhase(*run.parser, run.options.storePath); }},
    {"advanced folders", true,
     [](ST_BENCH_RUN& run) { return RunAdvancedFoldersPhase(*run.parser, run.options.storePath); }},
};
// Run by its job only.
const ST_PHASE kPreviewPhase{"preview", false, [](ST_BENCH_RUN& run) { return RunPreviewPhase(*run.parser); }};

// The phases each --phase job runs, in order.
struct ST_JOB {
    const char* job;
    std::vector<const char*> phases;
};
const ST_JOB kJobs[] = {
    {"tree", {"open", "folder scan"}},
    {"list", {"open", "folders"}},
    {"render", {"open", "folders", "render"}},
    {"scan", {"open", "advanced scan"}},
    {"preview", {"open", "preview"}},
};
const ST_PHASE kFolderScanPhase{"folder scan", false, PhaseFolderScan};

const ST_JOB* FindJob(const std::string& name) {
    for (const ST_JOB& job : kJobs)
        if (name == job.job) return &job;
    return nullptr;
}

const ST_PHASE* FindPhase(const char* name) {
    if (std::strcmp(name, kFolderScanPhase.name) == 0) return &kFolderScanPhase;
    if (std::strcmp(name, kPreviewPhase.name) == 0) return &kPreviewPhase;
    for (const ST_PHASE& phase : kPhases)
        if (std::strcmp(name, phase.name) == 0) return &phase;
    return nullptr;
}

// ---- driver ---------------------------------------------------------------------------------

double PeakRssMegabytes() {
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

bool RunPhase(const ST_PHASE& phase, ST_BENCH_RUN& run) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = phase.run(run);
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    std::printf("phase %s: wall %.1f ms, peak rss %.1f MB\n", phase.name, wall.count(), PeakRssMegabytes());
    return ok;
}

bool ParseArguments(int argc, char** argv, ST_BENCH_OPTIONS& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--advanced") == 0) options.advanced = true;
        else if (std::strcmp(argv[i], "--write-fuzz-seeds") == 0 && i + 1 < argc) options.seedFolder = argv[++i];
        else if (std::strcmp(argv[i], "--write-large-store") == 0 && i + 1 < argc) options.largeStorePath = argv[++i];
        else if (std::strcmp(argv[i], "--write-many-attachments") == 0 && i + 1 < argc) options.manyAttachmentsPath = argv[++i];
        else if (std::strcmp(argv[i], "--attachments") == 0 && i + 1 < argc) options.manyAttachments.attachments = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) options.largeStore.messages = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) options.largeStore.variant = argv[++i];
        else if (std::strcmp(argv[i], "--rows") == 0) SetPrintRows(true);
        else if (std::strcmp(argv[i], "--export-eml") == 0 && i + 1 < argc) options.exportFolder = argv[++i];
        else if (std::strcmp(argv[i], "--export-mbox") == 0 && i + 1 < argc) {
            options.exportFolder = argv[++i];
            options.exportMbox = true;
        } else if (std::strcmp(argv[i], "--readpst") == 0) options.readpst = true;
        else if (std::strcmp(argv[i], "--compose-workers") == 0 && i + 1 < argc) options.composeWorkers = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--compose-in-process") == 0) options.composeHelpers = false;
        else if (std::strcmp(argv[i], "--no-read-ahead") == 0) options.readAhead = false;
        else if (std::strcmp(argv[i], "--render-limit") == 0 && i + 1 < argc) options.renderLimit = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--phase") == 0 && i + 1 < argc && FindJob(argv[i + 1]) != nullptr) options.job = argv[++i];
        else if (argv[i][0] != '-' && options.storePath.empty()) options.storePath = argv[i];
        else return false;
    }
    if (!options.job.empty() && (options.advanced || !options.exportFolder.empty())) return false;
    return int(!options.storePath.empty()) + int(!options.seedFolder.empty()) + int(!options.largeStorePath.empty()) +
               int(!options.manyAttachmentsPath.empty()) ==
           1;
}

} // namespace

int main(int argc, char** argv) {
    ST_BENCH_RUN run;
    if (!ParseArguments(argc, argv, run.options)) {
        std::fprintf(stderr,
                     "usage: %s <store path> [--advanced] [--render-limit N] [--rows]\n"
                     "       %s <store path> --phase tree|list|render|scan|preview [--render-limit N] [--rows]\n"
                     "       %s <store path> --export-eml DIR | --export-mbox DIR [--advanced] [--readpst]\n"
                     "                 [--compose-workers N] [--compose-in-process]\n"
                     "       %s --write-fuzz-seeds <folder>\n"
                     "       %s --write-large-store <path> [--messages N] [--variant ansi|unicode|4k]\n"
                     "       %s --write-many-attachments <path> [--attachments N]\n",
                     argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    if (!run.options.seedFolder.empty()) return WriteFuzzSeeds(run.options.seedFolder) ? 0 : 1;
    if (!run.options.largeStorePath.empty()) return WriteLargeStore(run.options.largeStorePath, run.options.largeStore) ? 0 : 1;
    if (!run.options.manyAttachmentsPath.empty())
        return WriteManyAttachmentsStore(run.options.manyAttachmentsPath, run.options.manyAttachments) ? 0 : 1;
    bool ok = true;
    {
        // The reader makes its work folder in the process's private temp folder (which goes
        // at exit) when a phase first writes a file; the tree and listing phases write none.
        COrbitexPstParser parser;
        run.parser = &parser;
        parser.SetComposeWorkers(run.options.composeWorkers, run.options.composeHelpers);
        parser.NodeDatabase().SetReadAhead(run.options.readAhead);
        // A --phase job runs its phases only; otherwise every phase that applies.
        std::vector<const ST_PHASE*> phases;
        if (!run.options.job.empty()) {
            for (const char* name : FindJob(run.options.job)->phases) phases.push_back(FindPhase(name));
        } else {
            for (const ST_PHASE& phase : kPhases) phases.push_back(&phase);
        }
        for (const ST_PHASE* p : phases) {
            const ST_PHASE& phase = *p;
            if (phase.advancedOnly && !run.options.advanced && run.options.job.empty()) continue;
            // An export run opens the store and exports it, nothing else.
            if (!run.options.exportFolder.empty() && phase.run != PhaseOpen) continue;
            if (!RunPhase(phase, run)) {
                ok = false;
                break;
            }
        }
        if (ok && !run.options.exportFolder.empty()) {
            const ST_PHASE exportPhase{"export", false, [](ST_BENCH_RUN& r) {
                return RunExportPhase(*r.parser, r.options.storePath, r.options.exportFolder, r.options.exportMbox,
                                      r.options.readpst, r.options.advanced);
            }};
            ok = RunPhase(exportPhase, run);
        }
        // Why reads gave up, per reason: "damage: <reason>: <count>, last offset 0x<hex>".
        std::fputs(parser.Damage().Lines().c_str(), stdout);
    }
    return ok ? 0 : 1;
}
