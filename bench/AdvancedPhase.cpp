#include "AdvancedPhase.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RowDump.h"
#include "platform/File641.h"
#include "store/OrbitexPstParser.h"
#include "testkit/ViewRecorders.h"
#include "store/ports/ItemGrid.h"

using namespace ov;

namespace {

using Clock = std::chrono::steady_clock;

// The step line of the progress dialog, with the time each step began.
class CTimedSteps : public IStatusLine {
public:
    void SetText(const std::string& text) override {
        if (!m_steps.empty() && m_steps.back().first == text) return;
        m_steps.emplace_back(text, Clock::now());
    }
    // Milliseconds from the start of step to the start of the next one; -1 when it never ran.
    double Millis(const std::string& step) const {
        for (size_t i = 0; i + 1 < m_steps.size(); ++i)
            if (m_steps[i].first == step)
                return std::chrono::duration<double, std::milli>(m_steps[i + 1].second - m_steps[i].second).count();
        return -1;
    }

private:
    std::vector<std::pair<std::string, Clock::time_point>> m_steps;
};

// The advanced reader and its views, from the scan phase to the end of the folders phase.
// The views are declared first: the reader keeps pointers to them.
struct ST_ADVANCED_RUN {
    recorders::ST_VIEWS views;
    CTimedSteps steps;
    std::unique_ptr<COrbitexPstParser> reader;
};
std::unique_ptr<ST_ADVANCED_RUN> g_run;

// A figure of /proc/self/status in MB: "VmHWM:" (peak since the reset) or "VmRSS:" (now).
double StatusMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

void EndRun() { g_run.reset(); }

// A plain sequential read of the whole file in 1 MB pieces, the bound for the raw scan.
double PlainReadMillis(const CFile641& file) {
    std::vector<uint8_t> buffer(1u << 20);
    const Clock::time_point start = Clock::now();
    for (uint64_t at = 0; at < file.GetLength();) {
        const size_t got = file.ReadAt(at, buffer.data(), buffer.size());
        if (got == 0) break;
        at += got;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

bool RunAdvancedScanPhase(COrbitexPstParser& parser, const std::string& path) {
    g_run = std::make_unique<ST_ADVANCED_RUN>();
    g_run->reader = std::make_unique<COrbitexPstParser>(parser.GetWorkFolder());
    COrbitexPstParser& reader = *g_run->reader;
    if (!reader.OpenSourceFile(path, &parser.File())) {
        std::fprintf(stderr, "ovbench: %s\n", reader.GetLastMessage().c_str());
        EndRun();
        return false;
    }
    recorders::ST_VIEWS& views = g_run->views;
    views.Attach(reader, "store");
    reader.SetStatusLines(&views.folderText, &g_run->steps, &views.itemText);

    const double rssBefore = StatusMegabytes("VmRSS:");
    const Clock::time_point start = Clock::now();
    reader.ScanStore(&views.tree, true);
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    for (int step = 1; step <= 6; ++step) {
        const std::string text = "Step " + std::to_string(step) + " of 6...";
        std::printf("advanced step %d: %.1f ms\n", step, g_run->steps.Millis(text));
    }
    const double megabytes = double(reader.File().GetLength()) / (1024.0 * 1024.0);
    const double scanMillis = g_run->steps.Millis("Step 2 of 6...");
    std::printf("raw scan: %.1f MB in %.1f ms, %.0f MB/s\n", megabytes, scanMillis,
                scanMillis > 0 ? megabytes * 1000.0 / scanMillis : 0.0);
    const double readMillis = PlainReadMillis(reader.File());
    std::printf("plain read: %.1f MB in %.1f ms, %.0f MB/s\n", megabytes, readMillis,
                readMillis > 0 ? megabytes * 1000.0 / readMillis : 0.0);
    std::printf("advanced scan: %.1f ms, peak rss after the scan %.1f MB (%.1f MB before it)\n", total,
                StatusMegabytes("VmHWM:"), rssBefore);
    return true;
}

bool RunAdvancedFoldersPhase(COrbitexPstParser& /*parser*/, const std::string& /*path*/) {
    if (!g_run) return false;
    COrbitexPstParser& reader = *g_run->reader;
    recorders::ST_VIEWS& views = g_run->views;
    const std::vector<HTREEITEM> folders = views.tree.Descendants(views.root);
    std::printf("folders: %zu\n", folders.size());
    size_t orphanFolders = 0, lostRows = 0;
    for (HTREEITEM item : folders) {
        views.List(reader, item);
        for (const ST_GRID_ROW& row : views.grid.rows) lostRows += row.cells[GRID_COL_LOST].text.empty() ? 0 : 1;
        const std::string folderPath = views.tree.Path(item);
        if (folderPath.rfind("Orphan Folder(s)/", 0) == 0) ++orphanFolders;
        std::printf("folder: %s | kind %d | rows %zu | cards %zu\n", folderPath.c_str(), views.tree.GetItemImage(item),
                    views.grid.rows.size(), views.cards.cards.size());
        PrintListedRows(folderPath, views);
    }
    std::printf("orphan folders: %zu\n", orphanFolders);
    std::printf("lost or deleted rows: %zu\n", lostRows);
    std::fputs(reader.Damage().Lines("advanced reader: ").c_str(), stdout);
    EndRun();
    return true;
}
