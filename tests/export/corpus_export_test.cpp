// Every folder of every sample store exported to numbered message files and to MBOX files,
// read back by GMime and compared with the folder listing, the node index and readpst.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "store/OrbitexPstParser.h"
#include "store/items/ItemKinds.h"
#include "store/ports/ItemGrid.h"
#include "store/export/StoreExport.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"
#include "tests/export/parsed_mail.h"

using namespace ov;
namespace fs = std::filesystem;

namespace {

struct ST_LISTED {
    std::string subject, from, date;
    int kind = 0;
    bool card = false;
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string KindPrefix(int kind) {
    switch (kind) {
    case ITEM_KIND_JOURNAL: return "JOURNAL:";
    case ITEM_KIND_TASK: return "TASK:";
    case ITEM_KIND_APPOINTMENT: return "CALENDER:";
    case ITEM_KIND_CONTACT:
    case ITEM_KIND_DIST_LIST: return "CONTACT:";
    default: return "";
    }
}

// The numbered message files of one folder, in number order.
std::vector<std::string> NumberedFiles(const std::string& folder) {
    std::vector<std::pair<long, std::string>> numbered;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".eml")
            numbered.emplace_back(std::stol(entry.path().stem().string()), entry.path().string());
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> paths;
    for (auto& n : numbered) paths.push_back(n.second);
    return paths;
}

// How many messages a strict MBOX reader finds: a "From " line starts one only at the start of
// the file or after an empty line. formail counts them too where it is installed; -1 when the
// two differ or CR LF line ends are mixed in.
long StrictMboxCount(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find("\r\n") != std::string::npos) return -1;
    long count = 0;
    bool afterEmpty = true;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        if (afterEmpty && bytes.compare(start, 5, "From ") == 0) ++count;
        afterEmpty = end - start == 1 && bytes[start] == '\n';
        start = end;
    }
    static const bool formail = std::system("command -v formail >/dev/null 2>&1") == 0;
    if (formail && !bytes.empty()) {
        const std::string counted = path + ".formail";
        if (std::system(("formail -s sh -c 'cat >/dev/null; echo x' < '" + path + "' > '" + counted + "'").c_str()) != 0) return -1;
        std::ifstream lines(counted);
        long formailCount = 0;
        for (std::string line; std::getline(lines, line);) ++formailCount;
        fs::remove(counted);
        if (formailCount != count) return -1;
    }
    return count;
}

TEST(CorpusExport, EveryFolderToMessageFilesAndMboxMatchesTheListing) {
    OV_REQUIRE_CORPUS();
    size_t stores = 0, messages = 0, nonMail = 0, attachments = 0;
    for (const auto& entry : fs::directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".pst" && ext != ".ost") continue;
        // A copy of our own: the stores are opened locked, and other programs may hold them.
        const std::string path = testsupport::CorpusFile(entry.path().filename().string());
        SCOPED_TRACE(path);
        const std::string out = testsupport::ScratchDir() + "/corpus-" + entry.path().stem().string() + "/";
        COrbitexPstParser reader(out + "work/");
        ASSERT_TRUE(reader.OpenSourceFile(path));
        recorders::ST_VIEWS views;
        views.Scan(reader, path);
        ++stores;

        // The listing first, as the shell shows it.
        std::vector<std::vector<ST_LISTED>> listed;
        for (HTREEITEM item : views.tree.Descendants(views.root)) {
            views.List(reader, item);
            std::vector<ST_LISTED> rows;
            for (const ST_GRID_ROW& row : views.grid.rows) {
                ST_LISTED l;
                l.subject = row.cells[GRID_COL_SUBJECT].text;
                l.from = row.cells[GRID_COL_FROM].text;
                l.date = row.cells[GRID_COL_DATE].text;
                l.kind = row.cells[GRID_COL_ICON].image;
                rows.push_back(l);
            }
            for (size_t i = 0; i < views.cards.cards.size(); ++i) rows.push_back(ST_LISTED{"", "", "", ITEM_KIND_CONTACT, true});
            listed.push_back(rows);
        }

        const ST_STORE_EXPORT eml = ExportStore(reader, views.tree, views.root, EExportTarget::Eml, out + "eml/");
        const ST_STORE_EXPORT mbox = ExportStore(reader, views.tree, views.root, EExportTarget::Mbox, out + "mbox/");
        EXPECT_EQ(eml.failed, 0);
        EXPECT_EQ(mbox.failed, 0);
        // Every item that a folder's walk hands over is counted once: the walk hands over the
        // messages that the node index files under the folder.
        std::map<uint64_t, int32_t> messagesByFolder;
        reader.ForEachNbtEntry([&](uint64_t nid, uint64_t, uint64_t, uint64_t parent) {
            if (NidType(nid) == NID_TYPE_NORMAL_MESSAGE) ++messagesByFolder[parent];
        });
        for (const ST_STORE_EXPORT* result : {&eml, &mbox}) {
            EXPECT_EQ(result->walked, result->exported + result->skipped + result->failed);
            for (const ST_FOLDER_EXPORT& folder : result->folders) {
                SCOPED_TRACE(folder.treePath);
                EXPECT_EQ(folder.error, "");
                EXPECT_EQ(folder.walked, folder.exported + folder.skipped + folder.failed);
                const int i = reader.FindFolderIndexByTreeItem(folder.item);
                ASSERT_GE(i, 0);
                EXPECT_EQ(folder.walked, messagesByFolder[uint64_t(reader.Folders().nids[size_t(i)])]);
            }
        }
        ASSERT_EQ(eml.folders.size(), listed.size());
        for (size_t f = 0; f < listed.size(); ++f) {
            SCOPED_TRACE(eml.folders[f].treePath);
            const std::vector<ST_LISTED>& rows = listed[f];
            EXPECT_EQ(size_t(eml.folders[f].exported), rows.size());
            EXPECT_EQ(size_t(mbox.folders[f].exported), rows.size());
            const std::vector<std::string> files = NumberedFiles(eml.folders[f].output);
            const std::vector<parsedmail::ST_MAIL> fromMbox = parsedmail::ReadMessages(mbox.folders[f].output, true);
            ASSERT_EQ(files.size(), rows.size());
            ASSERT_EQ(fromMbox.size(), rows.size());
            if (!rows.empty()) {
                EXPECT_EQ(StrictMboxCount(mbox.folders[f].output), long(rows.size()));
            }
            for (size_t i = 0; i < rows.size(); ++i) {
                SCOPED_TRACE(files[i]);
                const std::vector<parsedmail::ST_MAIL> one = parsedmail::ReadMessages(files[i], false);
                ASSERT_EQ(one.size(), 1u);
                const parsedmail::ST_MAIL& mail = one[0];
                const parsedmail::ST_MAIL& boxed = fromMbox[i];
                EXPECT_EQ(mail.subject, boxed.subject);
                EXPECT_EQ(mail.from, boxed.from);
                EXPECT_EQ(mail.date, boxed.date);
                ASSERT_EQ(mail.attachments.size(), boxed.attachments.size());
                for (size_t a = 0; a < mail.attachments.size(); ++a) {
                    EXPECT_EQ(mail.attachments[a].name, boxed.attachments[a].name);
                    // A message attached as a file is rendered anew for each export, with new
                    // part boundaries of the same length.
                    if (EndsWith(mail.attachments[a].name, ".eml")) {
                        EXPECT_EQ(mail.attachments[a].bytes.size(), boxed.attachments[a].bytes.size());
                    } else {
                        EXPECT_TRUE(mail.attachments[a].bytes == boxed.attachments[a].bytes) << mail.attachments[a].name;
                    }
                }
                attachments += mail.attachments.size();
                ++messages;
                const ST_LISTED& row = rows[i];
                const std::string prefix = KindPrefix(row.kind);
                if (!prefix.empty()) {
                    ++nonMail;
                    EXPECT_EQ(mail.subject.substr(0, prefix.size()), prefix);
                    // Without a body of its own the item's labelled text is the body, as paragraphs.
                    if (mail.plain.rfind("<p>", 0) == 0) {
                        EXPECT_NE(mail.plain.find(" : "), std::string::npos);
                        EXPECT_EQ(mail.html.rfind("<html><body><p>", 0), 0u);
                    }
                }
                if (row.card) continue;
                // Header fields lose their trailing blanks.
                const std::string rowSubject = row.subject.substr(0, row.subject.find_last_not_of(' ') + 1);
                EXPECT_TRUE(EndsWith(rowSubject, mail.subject.substr(prefix.size()))) << row.subject << " | " << mail.subject;
                if (!row.from.empty()) {
                    EXPECT_FALSE(mail.from.empty()) << row.from;
                }
                if (!row.date.empty() && mail.date != 0) {
                    platform::LocalDateTime local;
                    ASSERT_TRUE(platform::FileTimeToLocal(platform::UnixToFileTime(mail.date), local));
                    EXPECT_EQ(platform::FormatLocal(local, "%a %m/%d/%Y %H:%M %p"), row.date);
                }
            }
        }
    }
    std::printf("exported %zu messages (%zu non-mail items, %zu attachments) of %zu stores\n", messages, nonMail,
                attachments, stores);
}

}  // namespace

namespace {

// How many items readpst wrote into each folder of its recursive output, by the folder's path
// below the store: messages of its "mbox" file, events, cards and journal entries of the others.
std::map<std::string, size_t> ReadpstCounts(const std::string& dir) {
    std::map<std::string, size_t> counts;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        const char* mark = name == "mbox"           ? "From "
                           : name == "calendar"     ? "BEGIN:VEVENT"
                           : name == "contacts"     ? "BEGIN:VCARD"
                           : name == "journal"      ? "BEGIN:VJOURNAL"
                                                    : nullptr;
        if (mark == nullptr) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t count = 0;
        for (size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + 1))
            count += at == 0 || bytes[at - 1] == '\n';
        // The path below readpst's top folder, which stands for the store's top of its folders.
        const std::string folder = fs::relative(entry.path().parent_path(), dir).string();
        const size_t slash = folder.find('/');
        counts[slash == std::string::npos ? std::string() : folder.substr(slash + 1)] += count;
    }
    return counts;
}

// The node id of the store's top of its folders (the message store's IPM subtree entry id).
uint64_t IpmSubtreeNid(COrbitexPstParser& reader) {
    uint64_t bidData = 0, bidSub = 0;
    if (!reader.FindNode(0x21, bidData, bidSub)) return 0;
    ST_SUBNODE_LIST subnodes;
    reader.ReadSubnodeList(bidSub, subnodes);
    ST_PROPERTY_LIST props;
    reader.LoadNodeProperties(bidData, props, subnodes, nullptr);
    const std::vector<uint8_t> entryId = props.GetValueBytes(0x35E0);
    if (entryId.size() < 24) return 0;
    return uint64_t(entryId[20]) | uint64_t(entryId[21]) << 8 | uint64_t(entryId[22]) << 16 | uint64_t(entryId[23]) << 24;
}

// How many distribution lists the node index files under a folder.
size_t DistributionLists(COrbitexPstParser& reader, int64_t folderNid) {
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    reader.ForEachNbtEntry([&](uint64_t nid, uint64_t bidData, uint64_t bidSub, uint64_t parent) {
        if (NidType(nid) == NID_TYPE_NORMAL_MESSAGE && parent == uint64_t(folderNid)) blocks.emplace_back(bidData, bidSub);
    });
    size_t lists = 0;
    for (const auto& [bidData, bidSub] : blocks) {
        ST_SUBNODE_LIST subnodes;
        reader.ReadSubnodeList(bidSub, subnodes);
        ST_PROPERTY_LIST props;
        reader.LoadNodeProperties(bidData, props, subnodes, nullptr);
        lists += GetItemTypeFromMessageClass(props.GetString(0x001A)) == ITEM_KIND_DIST_LIST;
    }
    return lists;
}

} // namespace

// readpst writes no distribution lists; where it writes a folder's items, the MBOX file holds
// as many messages once those are set aside.
TEST(CorpusExport, MboxMessageCountsEqualReadpstsPerFolder) {
    OV_REQUIRE_CORPUS();
    if (std::system("readpst -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "readpst (pst-utils) is not installed";
    size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".pst" && ext != ".ost") continue;
        const std::string path = testsupport::CorpusFile(entry.path().filename().string());
        SCOPED_TRACE(path);
        const std::string out = testsupport::ScratchDir() + "/readpst-" + entry.path().stem().string() + "/";
        fs::remove_all(out);
        ASSERT_TRUE(fs::create_directories(out + "readpst"));
        const std::string command = "readpst -r -D -q -o '" + out + "readpst' '" + path + "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) continue;   // a store readpst does not read
        const std::map<std::string, size_t> theirs = ReadpstCounts(out + "readpst");

        COrbitexPstParser reader(out + "work/");
        ASSERT_TRUE(reader.OpenSourceFile(path));
        recorders::ST_VIEWS views;
        views.Scan(reader, path);
        const ST_STORE_EXPORT mbox = ExportStore(reader, views.tree, views.root, EExportTarget::Mbox, out + "mbox/");
        // readpst's top folder stands for the top of the store's folders: the message store's
        // IPM subtree, else the folder of that name whose subfolders readpst's paths find.
        const auto below = [&](const std::string& topPath) {
            std::map<std::string, const ST_FOLDER_EXPORT*> folders;
            for (const ST_FOLDER_EXPORT& folder : mbox.folders) {
                if (folder.treePath == topPath) folders[""] = &folder;
                else if (folder.treePath.rfind(topPath + "/", 0) == 0) folders[folder.treePath.substr(topPath.size() + 1)] = &folder;
            }
            return folders;
        };
        std::map<std::string, const ST_FOLDER_EXPORT*> ours;
        size_t found = 0;
        for (size_t i = 0; i < reader.Folders().Count(); ++i) {
            if (reader.Folders().nids[i] != int64_t(IpmSubtreeNid(reader)) && reader.Folders().displayNames[i] != "IPM_SUBTREE")
                continue;
            const std::map<std::string, const ST_FOLDER_EXPORT*> candidate = below(views.tree.Path(reader.Folders().treeItems[i]));
            size_t matches = 0;
            for (const auto& [folderPath, count] : theirs) matches += count != 0 && candidate.count(folderPath) != 0;
            if (matches > found || ours.empty()) {
                ours = candidate;
                found = matches;
            }
        }
        ASSERT_FALSE(ours.empty());
        for (const auto& [folderPath, count] : theirs) {
            if (count == 0) continue;   // a folder whose items readpst does not write
            SCOPED_TRACE(folderPath);
            const auto it = ours.find(folderPath);
            ASSERT_NE(it, ours.end());
            const int folder = reader.FindFolderIndexByTreeItem(it->second->item);
            ASSERT_GE(folder, 0);
            EXPECT_EQ(size_t(it->second->exported), count + DistributionLists(reader, reader.Folders().nids[size_t(folder)]));
            EXPECT_EQ(parsedmail::ReadMessages(it->second->output, true).size(), size_t(it->second->exported));
            ++compared;
        }
    }
    EXPECT_GT(compared, 15u);
    std::printf("compared %zu folders with readpst\n", compared);
}
