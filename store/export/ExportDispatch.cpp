// The export of one item: rendering it into a message file, then the engine path or the
// direct path (a numbered ".eml" copy, an MBOX entry or an import into a store object).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/CodePage.h"
#include "platform/DesktopPaths.h"
#include "platform/FileIO.h"
#include "platform/OutputFolder.h"
#include "platform/PrivateFile.h"
#include "platform/TempFolder.h"
#include "store/OrbitexPstParser.h"
#include "store/export/ExportRewrite.h"
#include "store/ports/ItemGrid.h"
#include "store/render/WorkFolder.h"

namespace ov {

namespace {

const char kDumpName[] = "11comtextjj.tProp";
const char kSummaryName[] = "11comtextjj.t";
const char kComposeHelper[] = "ovcompose";   // the helper that builds messages, beside the executable
const char kMboxSeparator[] = "From MAILER-DAEMON Fri Jul  8 12:08:34 2011\n";
constexpr size_t kMboxChunk = 0x10000;
constexpr size_t kImportChunk = 512;

// The kinds whose message is rewritten after it is built (the summary's kind text).
bool IsRewrittenKindText(const std::string& kind) {
    return kind == "JOURNAL" || kind == "TASK" || kind == "CALENDER" || kind == "CONTACT";
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Copies a file over any file of that name; false when the copy is not complete.
bool CopyFileOver(const std::string& from, const std::string& to) {
    std::error_code error;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error) && !error;
}

// mboxrd quoting of a message's lines: a line that begins with ">"s followed by "From " (or
// with "From " itself) gets one more ">" in front, so that no reader splits the message there
// and a reader that unquotes gets the line back.
class CMboxQuoter {
public:
    // Appends the quoted form of bytes to out. The bytes between the starts of lines that may
    // need a quote go out in one piece.
    void Feed(const char* bytes, size_t size, std::string& out) {
        static const char kFrom[] = "From ";
        size_t span = 0;   // start of the bytes that go out unchanged, not appended yet
        for (size_t i = 0; i < size; ++i) {
            if (!m_bLineStart) {
                // The rest of the line goes out unchanged.
                const void* end = std::memchr(bytes + i, '\n', size - i);
                if (end == nullptr) break;
                i = size_t(static_cast<const char*>(end) - bytes);
                m_bLineStart = true;
                continue;
            }
            const char c = bytes[i];
            if (m_nQuotes == 0 && m_nMatched == 0) {
                // A line that starts with neither ">" nor "F" is ordinary at once.
                if (c != '>' && c != 'F') {
                    m_bLineStart = false;
                    --i;
                    continue;
                }
                // Held back from here until the line is known.
                out.append(bytes + span, i - span);
            }
            span = i + 1;
            if (m_nMatched == 0 && c == '>') {
                ++m_nQuotes;
                continue;
            }
            if (c == kFrom[m_nMatched]) {
                if (++m_nMatched == 5) Flush(true, out);
                continue;
            }
            Flush(false, out);
            span = i;
            --i;   // this byte starts ordinary text
        }
        // What is held back is not in the span.
        if (m_nQuotes == 0 && m_nMatched == 0) out.append(bytes + span, size - span);
    }
    // What is still held back at the end of the message.
    void Finish(std::string& out) {
        if (m_bLineStart) Flush(false, out);
    }

private:
    void Flush(bool quote, std::string& out) {
        if (quote) out += '>';
        out.append(m_nQuotes, '>');
        out.append("From ", m_nMatched);
        m_nQuotes = 0;
        m_nMatched = 0;
        m_bLineStart = false;
    }
    bool m_bLineStart = true;
    size_t m_nQuotes = 0;
    size_t m_nMatched = 0;
};

// A message's CR LF line ends as LF, piece by piece: an MBOX file here has LF line ends
// throughout, as readers that split it at an empty line before "From " need. A CR that ends no
// line stays.
class CLineEnds {
public:
    void Feed(const char* bytes, size_t size, std::string& out) {
        out.reserve(out.size() + size + 1);
        size_t i = 0;
        if (m_bHeldCr && size > 0) {
            if (bytes[0] != '\n') out += '\r';
            m_bHeldCr = false;
        }
        while (i < size) {
            const void* found = std::memchr(bytes + i, '\r', size - i);
            const size_t cr = found == nullptr ? size : size_t(static_cast<const char*>(found) - bytes);
            out.append(bytes + i, cr - i);
            if (cr == size) break;
            if (cr + 1 == size) {
                m_bHeldCr = true;   // its LF may start the next piece
                break;
            }
            if (bytes[cr + 1] != '\n') out += '\r';
            i = cr + 1;
        }
        if (size > 0) m_bLastLf = bytes[size - 1] == '\n';
    }
    // What is still held back at the end of the message.
    void Finish(std::string& out) {
        if (m_bHeldCr) out += '\r';
        m_bHeldCr = false;
    }
    // Whether the message ended with a line end.
    bool EndsWithLineEnd() const { return m_bLastLf; }

private:
    bool m_bHeldCr = false;
    bool m_bLastLf = true;   // the separator line before the message ended with one
};

// Appends one MBOX entry: the separator line, the message (held, else read from the file
// message) with LF line ends and quoted, a line end when the message's last line has none, and
// the empty line that ends the entry. False when it did not all reach the MBOX file or the message
// could not be read whole: what was written of it is then cut off again, and whole says
// whether that worked (the file holds whole entries only).
bool WriteMboxEntry(std::FILE* mbox, const std::string* held, std::FILE* message, bool& whole) {
    std::vector<char> chunk(held != nullptr ? 0 : kMboxChunk);
    size_t taken = 0;
    // The next chunk of the message; one shorter than kMboxChunk is the last.
    const auto next = [&](const char*& data) -> size_t {
        if (held != nullptr) {
            const size_t count = std::min(kMboxChunk, held->size() - taken);
            data = held->data() + taken;
            taken += count;
            return count;
        }
        data = chunk.data();
        return std::fread(chunk.data(), 1, chunk.size(), message);
    };
    whole = true;
    if (std::fseek(mbox, 0, SEEK_END) != 0) return false;
    const long start = std::ftell(mbox);
    bool written = start >= 0 &&
                   std::fwrite(kMboxSeparator, 1, sizeof kMboxSeparator - 1, mbox) == sizeof kMboxSeparator - 1;
    std::string lines, quoted;
    CLineEnds lineEnds;
    CMboxQuoter quoter;
    bool readFailed = false;
    while (written) {
        const char* data = nullptr;
        const size_t got = next(data);
        lines.clear();
        quoted.clear();
        if (got > 0) lineEnds.Feed(data, got, lines);
        if (got < kMboxChunk) {
            readFailed = message != nullptr && std::ferror(message) != 0;
            lineEnds.Finish(lines);
        }
        quoter.Feed(lines.data(), lines.size(), quoted);
        if (got < kMboxChunk) quoter.Finish(quoted);
        written = std::fwrite(quoted.data(), 1, quoted.size(), mbox) == quoted.size();
        if (got < kMboxChunk) break;
    }
    // The message's last line ended, then the empty line between entries. Each entry reaches
    // the file before the next is written, so that a failure is its own.
    const std::string end = lineEnds.EndsWithLineEnd() ? "\n" : "\n\n";
    if (written && std::fwrite(end.data(), 1, end.size(), mbox) == end.size() && std::fflush(mbox) == 0 && !readFailed)
        return true;
    whole = start >= 0 && platform::CutStream(mbox, uint64_t(start));
    return false;
}

// Why an MBOX entry could not be written: the system's reason, when it gave one (errno was
// cleared before the entry), else a message that could not be read whole.
std::string MboxEntryError(int error) {
    return error != 0 ? std::string("cannot write its MBOX entry: ") + std::strerror(error)
                      : std::string("its message could not be read whole");
}

} // namespace

std::string MakeSafeFileName(const std::string& name) {
    std::string safe;
    for (unsigned char c : name) safe += (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : char(c);
    if (safe.empty() || safe == "." || safe == "..") return "_";
    return safe;
}

bool IsSafeSubFolder(const std::string& subFolder) {
    if (subFolder.empty()) return true;
    if (subFolder.front() == '/' || subFolder.back() != '/') return false;
    size_t start = 0;
    for (size_t slash = subFolder.find('/'); slash != std::string::npos; slash = subFolder.find('/', start)) {
        const std::string name = subFolder.substr(start, slash - start);
        if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos) return false;
        start = slash + 1;
    }
    return true;
}

bool COrbitexPstParser::SetOutputSubFolder(const std::string& subFolder) {
    FinishComposedExports();
    const bool safe = IsSafeSubFolder(subFolder);
    m_strOutputSubFolder = safe ? subFolder : std::string();
    m_outputDirectory.reset();
    m_bOutputDirectorySet = false;
    return safe;
}

void COrbitexPstParser::SetOutputDirectory(std::shared_ptr<platform::COutputFolder> folder,
                                           const std::string& whyNone) {
    FinishComposedExports();
    m_outputDirectory = std::move(folder);
    m_bOutputDirectorySet = true;
    m_strNoOutputReason = whyNone;
}

std::shared_ptr<platform::COutputFolder> COrbitexPstParser::NumberedOutputFolder() {
    if (m_bOutputDirectorySet) return m_outputDirectory;
    if (m_saveOptions.strOutputFolder.empty() || !IsSafeSubFolder(m_strOutputSubFolder)) return nullptr;
    std::string path = m_saveOptions.strOutputFolder + m_strOutputSubFolder;
    if (path.back() != '/') path += '/';
    if (m_optionsOutputFolder == nullptr || m_optionsOutputFolder->Path() != path) {
        std::string error;
        m_optionsOutputFolder = platform::COutputFolder::Open(path, false, error);
    }
    return m_optionsOutputFolder;
}

std::string COrbitexPstParser::GetAppTempFolder() const {
    std::string work = GetWorkFolder();
    if (work.size() < 2) return {};
    work.pop_back();
    const size_t slash = work.rfind('/');
    return slash == std::string::npos ? std::string() : work.substr(0, slash + 1);
}

bool COrbitexPstParser::OpenMboxFile(const std::string& path, std::string* error) {
    // Closed on exec: not handed to the compose helpers.
    std::FILE* file = platform::CreatePrivateFileStream(path, false);
    if (file == nullptr && error != nullptr) *error = "cannot create " + path + ": " + std::strerror(errno);
    SetMboxFile(file);
    return file != nullptr;
}

void COrbitexPstParser::SetMboxFile(std::FILE* file, const std::string& whyNone) {
    CloseMboxFile();
    m_mboxFile = file;
    m_bMboxWriteFailed = 0;
    m_strNoOutputReason = whyNone;
}

bool COrbitexPstParser::ReleaseMboxFile(std::string* error) {
    FinishComposedExports();
    if (m_mboxFile == nullptr) return false;
    m_mboxFile = nullptr;
    if (error != nullptr && m_bMboxWriteFailed) *error = "an MBOX entry that was not written whole could not be cut off";
    return !m_bMboxWriteFailed;
}

bool COrbitexPstParser::CloseMboxFile(std::string* error) {
    std::FILE* file = m_mboxFile;
    const bool whole = ReleaseMboxFile(error);
    if (file == nullptr) return false;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (error != nullptr && !closed) *error = std::string("the MBOX file could not be closed: ") + std::strerror(closeError);
    if (error != nullptr && !whole) *error = "an MBOX entry that was not written whole could not be cut off";
    return closed && whole;
}

void COrbitexPstParser::CountFailedItem(const std::string& reason) {
    ++m_nFailedItems;
    for (ST_EXPORT_FAILURE& failure : m_exportFailures)
        if (failure.reason == reason) {
            ++failure.items;
            return;
        }
    m_exportFailures.push_back(ST_EXPORT_FAILURE{reason, 1});
}

void COrbitexPstParser::CountSavedItem(bool saved, const char* fallback) {
    if (saved) ++m_nExportedItems;
    else CountFailedItem(m_strSaveError.empty() ? std::string(fallback) : m_strSaveError);
    m_strSaveError.clear();
}

std::vector<ST_EXPORT_FAILURE> COrbitexPstParser::TakeExportFailures() {
    std::vector<ST_EXPORT_FAILURE> failures;
    failures.swap(m_exportFailures);
    return failures;
}

std::vector<ST_EXPORT_CUT> COrbitexPstParser::TakeExportCuts() {
    std::vector<ST_EXPORT_CUT> cuts;
    cuts.swap(m_exportCuts);
    return cuts;
}

void COrbitexPstParser::ApplyEngineReply(uint32_t code, const std::vector<uint8_t>& data) {
    if (code == ENGINE_REPLY_SIZE && data.size() == 8) {
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = size << 8 | data[size_t(i)];
        m_nBytesWritten = size;
    }
}

void COrbitexPstParser::ExportItem(uint64_t bidData, uint64_t nid, uint64_t bidSub) {
    const std::string appTemp = GetAppTempFolder();
    const std::string dumpPath = appTemp.empty() ? std::string() : appTemp + kDumpName;
    // After the item: the dump removed when the rendering wrote one, the item's message, its
    // RTF body not written and its files' mode let go.
    struct CDumpRemover {
        const std::string& path;
        std::string& message;
        std::string& rtf;
        uint8_t& written;
        uint8_t& privateFiles;
        ~CDumpRemover() {
            if (written) DeleteNamedFile(path);
            written = 0;
            privateFiles = 0;
            std::string().swap(message);
            std::string().swap(rtf);
        }
    } removeDump{dumpPath, m_exportMessage, m_unwrittenRtf, m_bDumpWritten, m_bItemFilesPrivate};

    ++m_nWalkedItems;
    bool saved = false;
    ST_EXPORT_CUT cut;   // told once the item is saved
    try {
        const ST_ITEM_LOCATOR locator{nid, bidData, bidSub};
        std::string path;
        // A message that needs nothing but memory is built and written ahead, elsewhere.
        ST_MAIL_BUILD_JOB build;
        {
            // The rendering's export mode lasts while it runs, thrown out or not.
            struct ST_EXPORT_RENDERING {
                COrbitexPstParser& reader;
                ~ST_EXPORT_RENDERING() {
                    reader.m_bExporting = 0;
                    reader.m_pMailBuildJob = nullptr;
                }
            } rendering{*this};
            m_pMailBuildJob = ComposesAhead() ? &build : nullptr;
            m_bExporting = 1;
            RenderItem(path, 0, &locator);
        }
        // An item that could not be rendered is a failure, not an empty item; so is one that
        // shows nothing because its properties could not be read.
        if (RenderFailed()) {
            CountFailedItem("the item could not be rendered");
            return;
        }
        if (m_summary.sender.empty() && m_summary.subject.empty() && m_summary.deliveryTime == 0) {
            if (m_strItemDamage.empty()) ++m_nSkippedItems;
            else CountFailedItem("unreadable item: " + m_strItemDamage);
            return;
        }
        if (m_nEmbeddedCutLevel != 0) cut = ST_EXPORT_CUT{nid, m_summary.subject, m_nEmbeddedCutLevel};
        if (build.input.memoryOnly) {
            auto message = std::make_unique<ST_COMPOSED_MESSAGE>();
            message->build = std::move(build);
            // A non-mail item's message is rewritten once it is built, as SaveItemEml would
            // rewrite its file.
            if (IsRewrittenKindText(m_summary.kindText)) {
                ST_ITEM_REWRITE& rewrite = message->build.rewrite;
                rewrite.kind = m_summary.kindText;
                rewrite.itemText = m_summary.itemText;
                rewrite.deliveryTime = m_summary.deliveryTime;
                // An RTF body is the message's body already, as HTML and as its text.
                rewrite.rtfBody = !m_summary.rtfPath.empty();
                if (rewrite.rtfBody) {
                    rewrite.rtfHtml = message->build.body;
                    rewrite.rtfText = message->build.input.alternativeText;
                }
            }
            message->subject = m_summary.subject;
            message->cut = std::move(cut);
            HandInComposed(std::move(message));
            // The item made no file: its message and parts are in memory.
            m_bWorkFilesKnown = 1;
            return;
        }
        // The items handed in before this one are saved first.
        FinishComposedExports();
        // A message that could not be built or completed (the builder then names its body file)
        // is a failure.
        if (path.empty() || !EndsWith(path, ".mht")) {
            CountFailedItem("its message could not be built");
            return;
        }
        // The rendering completed the file with the recipient lists (m_bExporting).

        ShowItemSaved(m_summary.subject);
        saved = ExportsThroughEngine() ? SaveItemViaEngine(path) : SaveItemEml(path);
    } catch (...) {
        if (m_bPumpThrew) {
            CountFailedItem("the export was stopped");
            throw;   // the shell's own exception passes through
        }
        saved = false;
    }
    CountSavedItem(saved, "its output could not be written");
    if (saved && cut.level != 0) m_exportCuts.push_back(std::move(cut));
}

void COrbitexPstParser::ShowItemSaved(const std::string& subject) {
    ++m_nSavedItems;
    if (m_pItemText != nullptr) m_pItemText->SetText(subject);
    char text[64];
    if (m_nItemsToSave != 0 && m_nSavedItems < m_nItemsToSave) {
        std::snprintf(text, sizeof text, "Saving %d of %d", m_nSavedItems, m_nItemsToSave);
        if (m_pStepText != nullptr) m_pStepText->SetText(text);
        if (m_pProgressBar != nullptr)
            m_pProgressBar->SetPos(int(unsigned(m_nSavedItems) * 100u / unsigned(m_nItemsToSave)));
    } else {
        std::snprintf(text, sizeof text, "Saving Deleted Item(s) %d ", m_nSavedItems);
        if (m_pStepText != nullptr) m_pStepText->SetText(text);
        if (m_pProgressBar != nullptr) m_pProgressBar->StepIt();
    }
}

bool COrbitexPstParser::ComposesAhead() const {
    return m_pPreviewView == nullptr && !ExportsThroughEngine() && !m_saveOptions.bPstOutput &&
           m_saveOptions.nOutputKind != OUTPUT_KIND_REWRITE_ONLY;
}

void COrbitexPstParser::SetComposeWorkers(int workers, bool helpers, unsigned builtBeforeHelper) {
    FinishComposedExports();
    m_composer.reset();
    m_nComposeWorkers = workers;
    m_bComposeHelpers = helpers;
    m_nBuiltBeforeHelper = builtBeforeHelper;
}

void COrbitexPstParser::HandInComposed(std::unique_ptr<ST_COMPOSED_MESSAGE> message) {
    if (m_composer == nullptr)
        m_composer = std::make_unique<CMessageComposer>(
            m_nComposeWorkers, m_bComposeHelpers ? platform::ExecutableFolder() + kComposeHelper : std::string(),
            m_nBuiltBeforeHelper);
    // The messages waiting are bounded: the oldest are saved first when they hold enough.
    while (m_composer->Full()) {
        const std::unique_ptr<ST_COMPOSED_MESSAGE> oldest = m_composer->TakeOldest(true);
        if (oldest == nullptr) break;
        SaveComposedMessage(*oldest);
    }
    m_composer->HandIn(std::move(message));
    SaveComposedMessages(false);
}

void COrbitexPstParser::FinishComposedExports() { SaveComposedMessages(true); }

void COrbitexPstParser::SaveComposedMessages(bool wait) {
    if (m_composer == nullptr) return;
    while (const std::unique_ptr<ST_COMPOSED_MESSAGE> message = m_composer->TakeOldest(wait))
        SaveComposedMessage(*message);
}

void COrbitexPstParser::SaveComposedMessage(ST_COMPOSED_MESSAGE& message) {
    // As the item would have been saved had its message been written with it.
    if (message.text.empty()) {
        CountFailedItem("its message could not be built");
        return;
    }
    bool saved = false;
    try {
        ShowItemSaved(message.subject);
        saved = m_nSaveMode == SAVE_MODE_MBOX ? AppendMessageToMbox(message.text) : WriteNumberedEml(message.text);
    } catch (...) {
        saved = false;
    }
    std::string().swap(message.text);
    CountSavedItem(saved, "its output could not be written");
    if (saved && message.cut.level != 0) m_exportCuts.push_back(std::move(message.cut));
}

bool COrbitexPstParser::ExportsThroughEngine() const {
    return m_saveOptions.nOutputKind != OUTPUT_KIND_REWRITE_ONLY && m_saveOptions.bUseEngine;
}

bool COrbitexPstParser::WriteHeldMessage(const std::string& path) {
    if (m_exportMessage.empty()) return true;
    const bool written = platform::WriteWholeFile(path, m_exportMessage);
    std::string().swap(m_exportMessage);
    return written;
}

bool COrbitexPstParser::SaveItemViaEngine(const std::string& path) {
    if (!WriteHeldMessage(path)) return false;
    const std::string work = GetWorkFolder();
    if (work.empty()) return false;
    const std::string eml = work + "EmlFile.Eml";
    DeleteNamedFile(eml);
    if (!CopyFileOver(path, eml)) return false;

    const std::string appTemp = GetAppTempFolder();
    if (appTemp.empty()) return false;
    const std::string summaryPath = appTemp + kSummaryName;
    DeleteNamedFile(summaryPath);
    platform::WriteWholeFile(summaryPath, platform::Utf8ToUtf16LeBytes(m_summary.Format()));

    if (m_saveOptions.bPstOutput) {
        const bool sent = m_engine.SendItem(work, std::string(), SAVE_FORMAT_MSG);
        if (m_saveOptions.nSplitOption != 0) CheckPstSplit();
        return sent;
    }
    m_nSaveFormat = SAVE_FORMAT_MSG;
    const std::string destination = NumberedOutputPath(".msg");
    return !destination.empty() && m_engine.SendItem(work, destination, m_nSaveFormat);
}

bool COrbitexPstParser::SaveItemEml(const std::string& path) {
    const std::string& kind = m_summary.kindText;
    const bool rewritten = IsRewrittenKindText(kind);
    // Only an MBOX entry or an ".eml" copy of a message as built takes it from memory.
    if ((rewritten || m_saveOptions.bPstOutput || m_saveOptions.nOutputKind == OUTPUT_KIND_REWRITE_ONLY) &&
        !WriteHeldMessage(path))
        return false;
    // The rewrite reads the RTF body from its file, which an export that keeps its items' files
    // to itself has not written.
    if (rewritten && !m_unwrittenRtf.empty()) WriteUnwrittenRtf();
    if (rewritten)
        BuildItemEmlWithCdo(GetWorkFolder(), path, m_summary.itemText, m_summary.rtfPath,
                            m_summary.deliveryTime, kind, m_pRichText);
    if (m_saveOptions.nOutputKind == OUTPUT_KIND_REWRITE_ONLY) return true;
    if (m_saveOptions.bPstOutput) return ImportEmlToStore(path);
    // An MBOX entry or ".eml" copy of an item that nobody else followed adds no file to the
    // work folder: the next item removes the item's files by name.
    if (m_bItemFilesPrivate && !rewritten) m_bWorkFilesKnown = 1;
    if (m_nSaveMode == SAVE_MODE_MBOX) return AppendEmlToMbox(path);
    if (!m_exportMessage.empty()) return WriteNumberedEml(m_exportMessage);
    const std::shared_ptr<platform::COutputFolder> folder = NumberedOutputFolder();
    if (folder == nullptr) return NoOutput();
    std::string error;
    if (folder->CopyFile(path, std::to_string(m_nSavedItems) + ".eml", &error)) return true;
    m_strSaveError = "cannot write its .eml file: " + error;
    return false;
}

bool COrbitexPstParser::WriteUnwrittenRtf() {
    const bool written = !m_summary.rtfPath.empty() && platform::WriteWholeFile(m_summary.rtfPath, m_unwrittenRtf);
    std::string().swap(m_unwrittenRtf);
    return written;
}

bool COrbitexPstParser::WriteNumberedEml(const std::string& message) {
    // A private file, complete or not there at all.
    const std::shared_ptr<platform::COutputFolder> folder = NumberedOutputFolder();
    if (folder == nullptr) return NoOutput();
    std::string error;
    if (folder->WriteFile(std::to_string(m_nSavedItems) + ".eml", message, &error)) return true;
    m_strSaveError = "cannot write its .eml file: " + error;
    return false;
}

bool COrbitexPstParser::NoOutput() {
    m_strSaveError = m_strNoOutputReason.empty() ? "no output to write it to" : m_strNoOutputReason;
    return false;
}

std::string COrbitexPstParser::NumberedOutputPath(const char* extension) const {
    const std::string name = std::to_string(m_nSavedItems) + extension;
    if (m_bOutputDirectorySet) return m_outputDirectory != nullptr ? m_outputDirectory->Path() + name : std::string();
    if (m_saveOptions.strOutputFolder.empty() || !IsSafeSubFolder(m_strOutputSubFolder)) return {};
    return m_saveOptions.strOutputFolder + m_strOutputSubFolder + name;
}

bool COrbitexPstParser::AppendEmlToMbox(const std::string& path) {
    // The message comes from memory when the export holds it, else from its file.
    if (!m_exportMessage.empty()) return AppendMessageToMbox(m_exportMessage);
    if (m_mboxFile == nullptr) return NoOutput();
    std::FILE* message = std::fopen(path.c_str(), "rbe");
    if (message == nullptr) {
        m_strSaveError = std::string("cannot read its message: ") + std::strerror(errno);
        return false;
    }
    bool whole = true;
    errno = 0;
    const bool written = WriteMboxEntry(m_mboxFile, nullptr, message, whole);
    const int error = errno;
    std::fclose(message);
    if (!whole) m_bMboxWriteFailed = 1;
    if (!written) m_strSaveError = MboxEntryError(error);
    return written;
}

bool COrbitexPstParser::AppendMessageToMbox(const std::string& message) {
    if (m_mboxFile == nullptr) return NoOutput();
    bool whole = true;
    errno = 0;
    const bool written = WriteMboxEntry(m_mboxFile, &message, nullptr, whole);
    const int error = errno;
    if (!whole) m_bMboxWriteFailed = 1;
    if (!written) m_strSaveError = MboxEntryError(error);
    return written;
}

bool COrbitexPstParser::ImportEmlToStore(const std::string& path) {
    if (m_pStoreImport == nullptr) return false;
    std::FILE* message = std::fopen(path.c_str(), "rbe");
    if (message == nullptr) return false;
    std::unique_ptr<IImportStream> stream;
    uint32_t token = 0;
    if (!m_pStoreImport->BeginImport(stream, token) || stream == nullptr) {
        std::fclose(message);
        return false;
    }
    bool lastWrite = true;
    char chunk[kImportChunk];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, message);
        if (got > 0) lastWrite = stream->Write(chunk, got);
        if (got < sizeof chunk || !lastWrite) break;
    }
    const bool readFailed = std::ferror(message) != 0;
    std::fclose(message);
    if (!lastWrite || readFailed || !m_pStoreImport->CompleteImport(*stream, token)) return false;
    ST_IMPORT_COMMIT commit;
    commit.pToken = &token;
    return m_pStoreImport->Commit(commit);
}

}  // namespace ov
