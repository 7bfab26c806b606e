#include "FolderPhase.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

#include "RowDump.h"
#include "store/OrbitexPstParser.h"
#include "testkit/ViewRecorders.h"

using namespace ov;

namespace {
double MillisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The processor time of the calling thread (the listing's own, without the threads that read
// ahead for it), user and system.
double ThreadCpuMillis() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}
} // namespace

bool RunFolderPhase(COrbitexPstParser& parser, std::vector<ST_GRID_ROW>* largestRows) {
    // The reader keeps pointers to its views for the rest of its life, as it does in the program.
    static recorders::ST_VIEWS views;
    views.Attach(parser, "store");

    auto start = std::chrono::steady_clock::now();
    parser.ScanStore(&views.tree, false);
    std::printf("folder scan: %.1f ms\n", MillisSince(start));
    const std::vector<HTREEITEM> folders = views.tree.Descendants(views.root);
    std::printf("folders: %zu\n", folders.size());

    size_t rows = 0, cards = 0;
    const double cpuBefore = ThreadCpuMillis();
    double listingMillis = 0, slowestMillis = 0;
    HTREEITEM slowest = 0;
    for (HTREEITEM item : folders) {
        start = std::chrono::steady_clock::now();
        views.List(parser, item);
        const double millis = MillisSince(start);
        listingMillis += millis;
        if (millis >= slowestMillis) {
            slowestMillis = millis;
            slowest = item;
        }
        rows += views.grid.rows.size();
        if (largestRows != nullptr && views.grid.rows.size() > largestRows->size())
            largestRows->assign(views.grid.rows.begin(), views.grid.rows.end());
        cards += views.cards.cards.size();
        std::printf("folder: %s | kind %d | rows %zu | cards %zu\n", views.tree.Path(item).c_str(),
                    views.tree.GetItemImage(item), views.grid.rows.size(), views.cards.cards.size());
        PrintListedRows(views.tree.Path(item), views);
    }
    std::printf("listed rows: %zu\n", rows);
    std::printf("listed cards: %zu\n", cards);
    if (!folders.empty()) std::printf("slowest listing: %s, %.1f ms\n", views.tree.Path(slowest).c_str(), slowestMillis);
    std::printf("listing: %.1f ms, %.0f rows per second\n", listingMillis,
                listingMillis > 0 ? double(rows + cards) * 1000.0 / listingMillis : 0.0);
    std::printf("listing thread cpu: %.1f ms\n", ThreadCpuMillis() - cpuBefore);
    return true;
}
