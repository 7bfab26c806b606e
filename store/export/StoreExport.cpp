#include "store/export/StoreExport.h"

#include <cstdio>
#include <memory>
#include <unordered_set>

#include "platform/CodePage.h"
#include "platform/OutputFolder.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/export/ExportTypes.h"

namespace ov {

namespace {

constexpr int kMaxSuffix = 100000;   // names tried for one folder before its output is given up
constexpr char kMboxExtension[] = ".mbox";

// A letter as case-insensitive file systems compare it: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic capitals lowered.
char16_t LowerLetter(char16_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return u'i';
        if (c == 0x178) return 0xFF;
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return (c % 2 == 1) == oddCapitals ? char16_t(c + 1) : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 32);
    if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
    return c;
}

std::string FoldCase(const std::string& name) {
    std::u16string text = platform::Utf8ToUtf16(name);
    for (char16_t& c : text) c = LowerLetter(c);
    return platform::Utf16ToUtf8(text);
}

// The longest start of text of at most size bytes that ends on a character boundary.
std::string CutOnCharacter(const std::string& text, size_t size) {
    if (text.size() <= size) return text;
    size_t end = size;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The k-th name tried for a folder: its safe name, then with " (2)", " (3)", ...; cut so that
// it fits the folder's name limit with the extension that follows it.
std::string CandidateName(const std::string& safe, int k, size_t nameMax, size_t extension) {
    const std::string suffix = k == 1 ? std::string() : " (" + std::to_string(k) + ")";
    const size_t room = nameMax > suffix.size() + extension ? nameMax - suffix.size() - extension : 1;
    std::string stem = CutOnCharacter(safe, room);
    if (stem.empty()) stem = "_";
    return stem + suffix;
}

// Names that the numbered message files of a folder, or their temporary files, may take.
bool IsMessageFileName(const std::string& folded) {
    if (folded.size() > 5 && folded.front() == '.' && folded.compare(folded.size() - 5, 5, ".part") == 0) return true;
    if (folded.size() < 5 || folded.compare(folded.size() - 4, 4, ".eml") != 0) return false;
    for (size_t i = 0; i + 4 < folded.size(); ++i)
        if (folded[i] < '0' || folded[i] > '9') return false;
    return true;
}

// One level of the walk: the subfolders of one store folder still to export, and the names
// taken in their output folder (letter case aside).
struct ST_LEVEL {
    HTREEITEM next = 0;
    std::shared_ptr<platform::COutputFolder> folder;   // null when it could not be made
    std::string cause;                                 // then why: the system's reason
    std::string treePath;
    std::unordered_set<std::string> taken;
};

class CStoreExport {
public:
    CStoreExport(COrbitexPstParser& reader, const IFolderTree& tree, EExportTarget target, ST_STORE_EXPORT& result)
        : m_reader(reader), m_tree(tree), m_target(target), m_result(result) {}

    void Run(HTREEITEM root, const std::shared_ptr<platform::COutputFolder>& top) {
        std::vector<ST_LEVEL> levels(1);
        levels[0].next = m_tree.GetChildItem(root);
        levels[0].folder = top;
        while (!levels.empty()) {
            if (levels.back().next == 0) {
                levels.pop_back();
                continue;
            }
            if (m_reader.Pump()) {
                m_result.stopped = true;
                return;
            }
            const HTREEITEM item = levels.back().next;
            levels.back().next = m_tree.GetNextSiblingItem(item);
            ST_FOLDER_EXPORT folder;
            folder.item = item;
            const std::string name = FolderName(item);
            const std::string& parentPath = levels.back().treePath;
            folder.treePath = parentPath.empty() ? name : parentPath + "/" + name;
            const HTREEITEM child = m_tree.GetChildItem(item);
            ST_LEVEL level;
            level.next = child;
            level.folder = Export(folder, name, child != 0, levels.back(), level.cause);
            level.treePath = folder.treePath;
            Add(std::move(folder));
            if (child != 0) levels.push_back(std::move(level));
        }
    }

private:
    struct ST_COUNTS {
        int32_t walked, exported, skipped, failed;
    };

    std::string FolderName(HTREEITEM item) const {
        const int i = m_reader.FindFolderIndexByTreeItem(item);
        return i < 0 ? std::string() : m_reader.Folders().displayNames[size_t(i)];
    }

    // Makes the folder's output in the parent level's folder, walks its items into it, and
    // returns the output folder of its subfolders (null when it could not be made, with cause
    // saying why).
    std::shared_ptr<platform::COutputFolder> Export(ST_FOLDER_EXPORT& folder, const std::string& name,
                                                    bool hasChildren, ST_LEVEL& level, std::string& cause) {
        const std::shared_ptr<platform::COutputFolder>& parent = level.folder;
        std::unordered_set<std::string>& taken = level.taken;
        std::shared_ptr<platform::COutputFolder> children;
        std::unique_ptr<platform::CPendingFile> mbox;
        if (parent == nullptr) {
            folder.error = "the output of the folder above it could not be made: " + level.cause;
        } else {
            const std::string safe = MakeSafeFileName(name);
            for (int k = 1; k <= kMaxSuffix; ++k) {
                const EClaim claim = m_target == EExportTarget::Eml
                                         ? ClaimEmlFolder(*parent, safe, k, taken, folder, children)
                                         : ClaimMboxFile(*parent, safe, k, hasChildren, taken, folder, mbox, children);
                if (claim != EClaim::Taken) break;
            }
            if (folder.output.empty() && folder.error.empty()) folder.error = "no free name for its output";
        }
        cause = parent == nullptr ? level.cause : folder.error;
        // Without an output, every item fails for the reason it could not be made.
        const std::string noOutput = folder.error;
        const ST_COUNTS before = Counts();
        m_reader.SetExportFolder(folder.treePath, folder.item);
        if (m_target == EExportTarget::Eml) {
            m_reader.SetOutputDirectory(children, noOutput);
            m_reader.ListFolderItems(folder.item, nullptr, m_tree.GetItemImage(folder.item));
        } else {
            m_reader.SetMboxFile(mbox != nullptr ? mbox->Stream() : nullptr, noOutput);
            try {
                m_reader.ListFolderItems(folder.item, nullptr, m_tree.GetItemImage(folder.item));
            } catch (...) {
                // The stream is the pending file's: the reader lets go of it before it closes.
                m_reader.ReleaseMboxFile(nullptr);
                throw;
            }
            std::string error;
            const bool whole = m_reader.ReleaseMboxFile(&error);
            if (mbox != nullptr && (!whole || !mbox->Publish(error))) {
                // A file that could not be completed or named is gone, and its entries with it.
                folder.error = error;
                folder.output.clear();
                TakeCounts(folder, before, Counts().exported - before.exported);
                return children;
            }
        }
        TakeCounts(folder, before, 0);
        return children;
    }

    // The folder's share of the counts since before, its failures by reason and its cuts; lost
    // messages were written but did not stay (counted as failed for the folder's error).
    void TakeCounts(ST_FOLDER_EXPORT& folder, const ST_COUNTS& before, int32_t lost) {
        const ST_COUNTS after = Counts();
        folder.walked = after.walked - before.walked;
        folder.exported = after.exported - before.exported - lost;
        folder.skipped = after.skipped - before.skipped;
        folder.failed = after.failed - before.failed + lost;
        folder.failures = m_reader.TakeExportFailures();
        folder.cuts = m_reader.TakeExportCuts();
        if (lost > 0) {
            folder.failures.push_back(ST_EXPORT_FAILURE{folder.error, lost});
            folder.cuts.clear();
        }
    }

    enum class EClaim { Made, Taken, Failed };

    // The folder "<name>/" of the numbered message files; its subfolders' folders go in it too.
    EClaim ClaimEmlFolder(const platform::COutputFolder& parent, const std::string& safe, int k,
                          std::unordered_set<std::string>& taken, ST_FOLDER_EXPORT& folder,
                          std::shared_ptr<platform::COutputFolder>& made) {
        const std::string stem = CandidateName(safe, k, parent.NameMax(), 0);
        const std::string folded = FoldCase(stem);
        if (taken.count(folded) != 0 || IsMessageFileName(folded)) return EClaim::Taken;
        bool inUse = false;
        made = parent.MakeFolder(stem, inUse, folder.error);
        taken.insert(folded);
        if (made == nullptr) return inUse ? EClaim::Taken : EClaim::Failed;
        folder.error.clear();
        folder.output = made->Path();
        return EClaim::Made;
    }

    // The MBOX file "<name>.mbox", and, for a folder with subfolders, the folder "<name>/" of
    // their files: both names are claimed together, so that another folder's name cannot take
    // either of them.
    EClaim ClaimMboxFile(const platform::COutputFolder& parent, const std::string& safe, int k, bool hasChildren,
                         std::unordered_set<std::string>& taken, ST_FOLDER_EXPORT& folder,
                         std::unique_ptr<platform::CPendingFile>& mbox, std::shared_ptr<platform::COutputFolder>& made) {
        const std::string stem = CandidateName(safe, k, parent.NameMax(), sizeof kMboxExtension - 1);
        const std::string file = stem + kMboxExtension;
        const std::string folded = FoldCase(stem);
        const std::string foldedFile = FoldCase(file);
        if (taken.count(folded) != 0 || taken.count(foldedFile) != 0) return EClaim::Taken;
        taken.insert(folded);
        taken.insert(foldedFile);
        bool inUse = false;
        // The file takes its name once the folder's items are in it.
        mbox = parent.CreatePending(file, inUse, folder.error);
        if (mbox == nullptr) return inUse ? EClaim::Taken : EClaim::Failed;
        if (hasChildren) {
            made = parent.MakeFolder(stem, inUse, folder.error);
            if (made == nullptr) {
                mbox.reset();
                return inUse ? EClaim::Taken : EClaim::Failed;
            }
        }
        folder.error.clear();
        folder.output = parent.Path() + file;
        return EClaim::Made;
    }

    ST_COUNTS Counts() const {
        return {m_reader.WalkedItems(), m_reader.ExportedItems(), m_reader.SkippedItems(), m_reader.FailedItems()};
    }

    void Add(ST_FOLDER_EXPORT&& folder) {
        m_result.walked += folder.walked;
        m_result.exported += folder.exported;
        m_result.skipped += folder.skipped;
        m_result.failed += folder.failed;
        m_result.folders.push_back(std::move(folder));
    }

    COrbitexPstParser& m_reader;
    const IFolderTree& m_tree;
    const EExportTarget m_target;
    ST_STORE_EXPORT& m_result;
};

} // namespace

ST_STORE_EXPORT ExportStore(COrbitexPstParser& reader, const IFolderTree& tree, HTREEITEM root,
                            EExportTarget target, const std::string& outputFolder) {
    ST_STORE_EXPORT result;
    const std::shared_ptr<platform::COutputFolder> top = platform::COutputFolder::Open(outputFolder, true, result.error);
    if (top == nullptr) return result;
    // Every item is rendered in the work folder: without one, nothing could be exported.
    if (reader.GetWorkFolder().empty()) {
        const std::string problem = platform::TempPathProblem();
        result.error = problem.empty() ? "no private temporary folder for the work files" : problem;
        return result;
    }
    reader.SetItemGrid(nullptr);
    reader.SetSaveMode(target == EExportTarget::Mbox ? SAVE_MODE_MBOX : 0);
    reader.SaveOptions().strOutputFolder = top->Path();
    // Failures and cuts of earlier exports are not this one's.
    reader.TakeExportFailures();
    reader.TakeExportCuts();
    CStoreExport(reader, tree, target, result).Run(root, top);
    // The numbered files go where the options say again.
    reader.SetOutputSubFolder(std::string());
    return result;
}

}  // namespace ov
