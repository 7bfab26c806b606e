#include "ExportPhase.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/TempFolder.h"
#include "store/ports/ShellPorts.h"
#include "store/export/StoreExport.h"
#include "testkit/ViewRecorders.h"

using namespace ov;

namespace {

double PeakRssMegabytes(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

// Counts the items the walk hands over; notes the peak memory after each tenth of them.
struct ST_EXPORT_PROGRESS {
    size_t items = 0, tenth = 0;
    std::vector<double> peakRss;
};

// The item status line: the export shows each saved item's subject there.
struct CItemCounter : IStatusLine {
    explicit CItemCounter(ST_EXPORT_PROGRESS& progress) : m_progress(progress) {}
    void SetText(const std::string&) override {
        if (m_progress.tenth != 0 && ++m_progress.items % m_progress.tenth == 0)
            m_progress.peakRss.push_back(PeakRssMegabytes(RUSAGE_SELF));
    }
    ST_EXPORT_PROGRESS& m_progress;
};

// readpst with its default mbox output; the seconds it took, or a negative value when it failed.
double RunReadpst(const std::string& storePath, const std::string& outputFolder) {
    platform::CreateDirectories(outputFolder);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const char* argv[] = {"readpst", "-q", "-o", outputFolder.c_str(), storePath.c_str(), nullptr};
        ::execvp("readpst", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

bool RunExportPhase(COrbitexPstParser& parser, const std::string& storePath, const std::string& outputFolder,
                    bool mbox, bool readpst, bool advanced) {
    std::string folder = outputFolder;
    if (folder.empty()) return false;
    if (folder.back() != '/') folder += '/';
    if (!platform::CreateDirectories(folder)) {
        std::fprintf(stderr, "ovbench: cannot create %s\n", folder.c_str());
        return false;
    }
    static recorders::ST_VIEWS views;
    views.Attach(parser, storePath);
    parser.ScanStore(&views.tree, advanced);

    size_t messages = 0;
    parser.ForEachNbtEntry([&messages](uint64_t nid, uint64_t, uint64_t, uint64_t) {
        if (NidType(nid) == NID_TYPE_NORMAL_MESSAGE) ++messages;
    });
    ST_EXPORT_PROGRESS progress;
    progress.tenth = messages / 10;
    CItemCounter counter(progress);
    parser.SetStatusLines(nullptr, nullptr, &counter);

    const auto start = std::chrono::steady_clock::now();
    const ST_STORE_EXPORT result =
        ExportStore(parser, views.tree, views.root, mbox ? EExportTarget::Mbox : EExportTarget::Eml, folder);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    parser.SetStatusLines(nullptr, nullptr, nullptr);

    if (!result.error.empty()) std::printf("export error: %s\n", result.error.c_str());
    std::printf("exported: %d\n", result.exported);
    std::printf("export skipped: %d\n", result.skipped);
    std::printf("export failed: %d\n", result.failed);
    std::printf("export items walked: %d\n", result.walked);
    std::printf("export folders: %zu\n", result.folders.size());
    for (const ST_FOLDER_EXPORT& f : result.folders) {
        if (!f.error.empty()) std::printf("export folder error: %s: %s\n", f.treePath.c_str(), f.error.c_str());
        for (const ST_EXPORT_FAILURE& failure : f.failures)
            std::printf("export folder failed: %s: %d item%s: %s\n", f.treePath.c_str(), failure.items,
                        failure.items == 1 ? "" : "s", failure.reason.c_str());
        for (const ST_EXPORT_CUT& cut : f.cuts)
            std::printf("export message cut: %s: item 0x%llx \"%s\": embedded messages from level %d on attached "
                        "unrendered\n",
                        f.treePath.c_str(), static_cast<unsigned long long>(cut.nid), cut.subject.c_str(), cut.level);
    }
    std::printf("export messages built by helper processes: %llu\n",
                static_cast<unsigned long long>(parser.MessagesBuiltByHelpers()));
    std::printf("export time: %.2f s, %.0f items per second\n", seconds,
                seconds > 0 ? double(result.exported) / seconds : 0.0);
    std::printf("export peak rss after each tenth:");
    for (double rss : progress.peakRss) std::printf(" %.1f", rss);
    std::printf(" MB\n");
    std::printf("export peak rss: %.1f MB\n", PeakRssMegabytes(RUSAGE_SELF));

    if (readpst) {
        std::string base = folder;
        base.pop_back();
        const double readpstSeconds = RunReadpst(storePath, base + "-readpst/");
        if (readpstSeconds < 0) {
            std::printf("readpst: not run (missing or failed)\n");
        } else {
            std::printf("readpst time: %.2f s, %.0f items per second\n", readpstSeconds,
                        readpstSeconds > 0 ? double(result.exported) / readpstSeconds : 0.0);
            std::printf("readpst peak rss: %.1f MB\n", PeakRssMegabytes(RUSAGE_CHILDREN));
        }
    }
    // An export that lost any item, or could not start at all (no output folder, no work
    // folder), did not succeed.
    return result.error.empty() && result.failed == 0 && !result.stopped;
}
