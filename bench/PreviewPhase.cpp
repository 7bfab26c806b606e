#include "PreviewPhase.h"

#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "store/OrbitexPstParser.h"
#include "store/ports/ItemGrid.h"
#include "store/ports/PreviewView.h"

using namespace ov;

namespace {

// Keeps what the window would be given to show of the attachments: their names.
class CNamesPreviewView final : public IPreviewView {
public:
    void ShowPage(const std::string&) override {}
    void ShowPreviewDocument(const std::string&) override {}
    void ShowPreviewText(const std::string&) override {}
    void SetAttachmentList(const std::vector<std::string>& names) override { m_names = names; }
    void SetToText(const std::string&) override {}
    void SetChildText(const std::string&) override {}
    size_t NameCount() const { return m_names.size(); }

private:
    std::vector<std::string> m_names;
};

size_t FilesIn(const std::string& folder) {
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
}

double PeakRssMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

} // namespace

bool RunPreviewPhase(COrbitexPstParser& parser) {
    std::vector<ST_ITEM_LOCATOR> items;
    parser.ForEachNbtEntry([&items](uint64_t nid, uint64_t bidData, uint64_t bidSub, uint64_t) {
        if (NidType(nid) == NID_TYPE_NORMAL_MESSAGE) items.push_back(ST_ITEM_LOCATOR{nid, bidData, bidSub});
    });
    CNamesPreviewView preview;
    parser.SetPreviewView(&preview);
    for (const ST_ITEM_LOCATOR& item : items) {
        const auto start = std::chrono::steady_clock::now();
        std::string path;
        parser.RenderItem(path, 0, &item);
        const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
        std::printf("preview: node 0x%" PRIX64 " | %.1f ms | %zu attachment names | %zu work files\n", item.nid,
                    wall.count(), preview.NameCount(), FilesIn(parser.GetWorkFolder()));
    }
    parser.SetPreviewView(nullptr);
    std::printf("preview peak rss: %.1f MB\n", PeakRssMegabytes());
    return true;
}
