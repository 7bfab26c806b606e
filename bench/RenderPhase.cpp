#include "RenderPhase.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <exception>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/ports/PreviewView.h"
#include "store/ports/ItemGrid.h"
#include "store/render/MimeEmail.h"

using namespace ov;

namespace {

double PeakRssMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

// Only blanks, line ends and zero bytes (the placeholder body of a message without one).
bool IsBlank(const std::string& text) { return text.find_first_not_of(std::string(" \t\r\n\0", 5)) == std::string::npos; }

// The header block at the start of a MIME file (its blank line included), or empty when none
// ends within the first 64 KB. Read a piece at a time until the blank line turns up: the check
// costs the timed loop no more than the few KB a header block takes.
std::string HeaderBlockOf(const std::string& path) {
    constexpr size_t kLimit = 65536;
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return {};
    std::string head;
    size_t blank = std::string::npos;
    char piece[4096];
    while (blank == std::string::npos && head.size() < kLimit) {
        const size_t got = std::fread(piece, 1, std::min(sizeof piece, kLimit - head.size()), file);
        if (got == 0) break;
        // The blank line may start in the last three bytes of what came before.
        const size_t from = head.size() < 3 ? 0 : head.size() - 3;
        head.append(piece, got);
        blank = head.find("\r\n\r\n", from);
    }
    std::fclose(file);
    return blank == std::string::npos ? std::string() : head.substr(0, blank + 4);
}

// True when the header block's first Subject field, as written, shows a character that stays
// after decoding: plain ASCII other than blanks, with no encoded word that could decode to blanks.
bool HasPlainSubject(const std::string& header) {
    for (size_t line = 0; line < header.size();) {
        size_t end = header.find("\r\n", line);
        if (end == std::string::npos) end = header.size();
        if (end - line >= 8 && ::strncasecmp(header.c_str() + line, "Subject:", 8) == 0) {
            // The value runs on over continuation lines (those that start with a blank).
            size_t stop = end;
            while (stop + 2 < header.size() && (header[stop + 2] == ' ' || header[stop + 2] == '\t')) {
                stop = header.find("\r\n", stop + 2);
                if (stop == std::string::npos) stop = header.size();
            }
            const std::string value = header.substr(line + 8, stop - line - 8);
            if (value.find("=?") != std::string::npos) return false;
            bool shown = false;
            for (unsigned char c : value) {
                if (c >= 0x80) return false;
                if (c > 0x20 && c < 0x7F) shown = true;
            }
            return shown;
        }
        line = end + 2;
    }
    return false;
}

// A MIME file with neither a subject nor a body. A subject found in the header block settles
// it without the whole file being read.
bool IsEmptyMessage(const std::string& path) {
    const std::string header = HeaderBlockOf(path);
    if (HasPlainSubject(header)) return false;
    CMimeEmail email;
    if (!header.empty() && email.LoadEmlText(header) && !IsBlank(email.GetSubject())) return false;
    if (!email.LoadEml(path)) return true;
    return IsBlank(email.GetSubject()) && IsBlank(email.GetPlainBody()) && IsBlank(email.GetHtmlBody());
}

// Count items taken at even steps, the first one included.
std::vector<ST_ITEM_LOCATOR> EvenSample(const std::vector<ST_ITEM_LOCATOR>& items, size_t count) {
    std::vector<ST_ITEM_LOCATOR> sample;
    for (size_t i = 0; i < count; ++i) sample.push_back(items[i * items.size() / count]);
    return sample;
}

// With OV_RENDER_COPY_DIR set, each rendered file is copied there as <index>-<nid>.eml, so
// that two builds' renderings can be compared file by file.
void CopyRendered(const std::string& path, size_t index, uint64_t nid) {
    const char* folder = std::getenv("OV_RENDER_COPY_DIR");
    if (folder == nullptr || *folder == '\0') return;
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) return;
    char name[64];
    std::snprintf(name, sizeof name, "/%06zu-%" PRIX64 ".eml", index, nid);
    platform::WriteWholeFile(std::string(folder) + name, bytes);
}

} // namespace

bool RunRenderPhase(COrbitexPstParser& parser, size_t limit) {
    std::vector<ST_ITEM_LOCATOR> items;
    parser.ForEachNbtEntry([&items](uint64_t nid, uint64_t bidData, uint64_t bidSub, uint64_t) {
        if (NidType(nid) == NID_TYPE_NORMAL_MESSAGE) items.push_back(ST_ITEM_LOCATOR{nid, bidData, bidSub});
    });
    if (limit != 0 && limit < items.size()) items = EvenSample(items, limit);
    CNullPreviewView preview;
    parser.SetPreviewView(&preview);

    std::vector<double> millis;
    std::vector<uint64_t> failures;
    size_t empty = 0;
    double tenthPeakRss = 0;
    for (const ST_ITEM_LOCATOR& item : items) {
        if (millis.size() == items.size() / 10) tenthPeakRss = PeakRssMegabytes();
        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        std::string path;
        try {
            ok = platform::FileExists(parser.RenderItem(path, 0, &item));
        } catch (const std::exception&) {
            ok = false;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (ok) CopyRendered(path, millis.size(), item.nid);
        if (!ok) failures.push_back(item.nid);
        else if (IsEmptyMessage(path)) ++empty;
    }
    parser.SetPreviewView(nullptr);

    std::printf("rendered: %zu\n", items.size() - failures.size() - empty);
    std::printf("rendered empty: %zu\n", empty);
    std::printf("failed: %zu\n", failures.size());
    for (uint64_t nid : failures) std::printf("render failed: node %" PRIu64 " (0x%" PRIX64 ")\n", nid, nid);
    std::printf("render median: %.3f ms\n", Percentile(millis, 0.5));
    std::printf("render p99: %.3f ms\n", Percentile(millis, 0.99));
    const auto slowest = std::max_element(millis.begin(), millis.end());
    if (slowest != millis.end())
        std::printf("render slowest: node 0x%" PRIX64 ", %.3f ms\n", items[size_t(slowest - millis.begin())].nid, *slowest);
    // Flat memory: the peak after the first tenth of the items is the peak after all of them.
    std::printf("render peak rss after a tenth: %.1f MB\n", tenthPeakRss);
    std::printf("render peak rss: %.1f MB\n", PeakRssMegabytes());
    return true;
}
