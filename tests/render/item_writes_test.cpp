// What one rendered item may write: attachment data that several entries name is written
// once, and the attachment data of one item never exceeds what the store holds.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "store/OrbitexPstParser.h"
#include "store/ports/ItemGrid.h"
#include "store/render/MimeReaders.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"

using namespace ov;
using pstbuild::ST_PROP;
using pstbuild::ST_SUBNODE;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFolderNid = 0x8022;
constexpr uint32_t kMessageNid = 0x200024;

ST_SUBNODE Attachment(uint32_t index, const std::string& name, ST_PROP data) {
    return ST_SUBNODE{(index << 5) | 0x05,
                      pstbuild::PcData({std::move(data), pstbuild::UnicodeProp(0x3001, name)})};
}

// A store of one message (kMessageNid, in an Inbox) with a plain body and these attachments.
void AddOneMessage(pstbuild::CPstBuilder& builder, const std::string& subject, std::vector<ST_SUBNODE> attachments) {
    builder.AddMessageStore("Store");
    builder.AddRootFolder();
    builder.AddFolder(kFolderNid, pstbuild::NID_ROOT_FOLDER, "Inbox", "IPF.Note", 1);
    builder.AddMessage(kMessageNid, kFolderNid,
                       {pstbuild::UnicodeProp(0x001A, "IPM.Note"), pstbuild::UnicodeProp(0x0037, subject),
                        pstbuild::UnicodeProp(0x1000, "body")},
                       std::move(attachments));
}

uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
void SetLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The entries (node id, data block id, subnode block id) of a Unicode SLBLOCK.
std::vector<uint8_t*> SubnodeEntries(std::vector<uint8_t>& file, const pstbuild::ST_LAYOUT& layout, uint64_t bidSub) {
    std::vector<uint8_t*> entries;
    const pstbuild::ST_BLOCK_INFO* block = layout.Block(bidSub);
    if (block == nullptr) return entries;
    uint8_t* sl = file.data() + block->offset;
    const unsigned count = unsigned(sl[2] | (sl[3] << 8));
    for (unsigned i = 0; i < count; ++i) entries.push_back(sl + 8 + 24 * i);
    return entries;
}

bool IsAttachmentEntry(const uint8_t* entry) { return (Le64(entry) & 0x1F) == 0x05; }

enum class ERepeat {
    Entries,   // every further attachment entry names the first attachment itself
    Data,      // further attachments of their own whose data subnode names the first one's data
};

// A store whose one message has an attachment of dataSize bytes and `copies` further
// attachment entries that all point back at it.
std::string BuildRepeatingStore(const std::string& name, size_t dataSize, unsigned copies, ERepeat repeat) {
    std::vector<uint8_t> data(dataSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);
    std::vector<ST_SUBNODE> attachments{
        Attachment(1, "data.bin", pstbuild::InSubnode(pstbuild::BinaryProp(0x3701, data)))};
    for (unsigned i = 0; i < copies; ++i) {
        const std::vector<uint8_t> own{'c', 'o', 'p', 'y', uint8_t('0' + i % 10)};
        ST_PROP value = pstbuild::BinaryProp(0x3701, own);
        if (repeat == ERepeat::Data) value = pstbuild::InSubnode(value);
        attachments.push_back(Attachment(2 + i, "copy" + std::to_string(i) + ".bin", value));
    }
    pstbuild::CPstBuilder builder({pstbuild::EVariant::Unicode, pstbuild::ECrypt::None});
    AddOneMessage(builder, "Repeats", std::move(attachments));
    std::vector<uint8_t> file = builder.Build();
    const pstbuild::ST_LAYOUT& layout = builder.Layout();

    std::vector<uint8_t*> entries;
    for (uint8_t* entry : SubnodeEntries(file, layout, layout.Node(kMessageNid)->bidSub))
        if (IsAttachmentEntry(entry)) entries.push_back(entry);
    EXPECT_EQ(entries.size(), copies + 1);
    uint8_t* first = entries.front();
    const std::vector<uint8_t*> firstOwn = SubnodeEntries(file, layout, Le64(first + 16));
    EXPECT_EQ(firstOwn.size(), 1u);
    for (size_t i = 1; i < entries.size(); ++i) {
        if (repeat == ERepeat::Entries) {
            std::memcpy(entries[i] + 8, first + 8, 16);
            continue;
        }
        for (uint8_t* own : SubnodeEntries(file, layout, Le64(entries[i] + 16))) SetLe64(own + 8, Le64(firstOwn[0] + 8));
    }
    const std::string path = testsupport::ScratchDir() + "/" + name + ".pst";
    EXPECT_TRUE(pstbuild::WriteBytes(path, file));
    return path;
}

// The decoded bytes of the attachment parts of a MIME file.
std::vector<std::string> AttachmentBytes(const std::string& path) {
    std::vector<std::string> parts;
    GMimeStream* stream = g_mime_stream_file_open(path.c_str(), "rb", nullptr);
    if (stream == nullptr) return parts;
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (message != nullptr) {
        GMimePartIter* iter = g_mime_part_iter_new(GMIME_OBJECT(message));
        do {
            GMimeObject* object = g_mime_part_iter_get_current(iter);
            if (object == nullptr || !GMIME_IS_PART(object) || !g_mime_part_is_attachment(GMIME_PART(object))) continue;
            GMimeStream* bytes = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(object)), bytes);
            GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(bytes));
            parts.emplace_back(reinterpret_cast<const char*>(array->data), array->len);
            g_object_unref(bytes);
        } while (g_mime_part_iter_next(iter));
        g_mime_part_iter_free(iter);
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return parts;
}

struct ST_RENDERED {
    std::string mimePath;
    uint64_t storeSize = 0;
    unsigned dataFiles = 0;          // files of the work folder that hold the attachment's data
    uint64_t otherFileBytes = 0;     // every file but the MIME file
    std::vector<size_t> attachmentSizes;
    std::vector<std::string> attachmentData;   // the decoded bytes of the MIME file's attachments
    std::map<std::string, std::string> files;  // the work folder's other files, by name
    std::vector<std::string> names;
    std::vector<std::string> notPrivate;   // files of the work folder open to anyone but us
};

ST_RENDERED Render(const std::string& store, size_t dataSize) {
    ST_RENDERED result;
    const std::string work = testsupport::ScratchDir() + "/writes-" + fs::path(store).stem().string() + "/";
    COrbitexPstParser reader(work);
    EXPECT_TRUE(reader.OpenSourceFile(store));
    result.storeSize = reader.File().GetLength();
    uint64_t bidData = 0, bidSub = 0;
    EXPECT_TRUE(reader.FindNode(kMessageNid, bidData, bidSub));
    const ST_ITEM_LOCATOR item{kMessageNid, bidData, bidSub};
    reader.RenderItem(result.mimePath, 0, &item);
    for (const auto& entry : fs::directory_iterator(work)) {
        if ((entry.symlink_status().permissions() & fs::perms::all) != (fs::perms::owner_read | fs::perms::owner_write))
            result.notPrivate.push_back(entry.path().filename().string());
        if (entry.path().string() == result.mimePath) continue;
        result.otherFileBytes += entry.file_size();
        if (entry.file_size() == dataSize) ++result.dataFiles;
        std::ifstream in(entry.path(), std::ios::binary);
        result.files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    result.attachmentData = AttachmentBytes(result.mimePath);
    for (const std::string& bytes : result.attachmentData) result.attachmentSizes.push_back(bytes.size());
    GetEmlAttachmentNames(result.mimePath, result.names);
    return result;
}

} // namespace

// A damaged store whose attachment entries all name one large attachment: the attachment is
// written once, and what the item writes of it stays within the store's size however many
// entries there are.
TEST(ItemWrites, EntriesNamingOneLargeAttachmentWriteItOnce) {
    constexpr size_t kDataSize = 200 * 1024;
    for (const ERepeat repeat : {ERepeat::Entries, ERepeat::Data}) {
        SCOPED_TRACE(repeat == ERepeat::Entries ? "same entry" : "same data");
        const std::string store = BuildRepeatingStore(repeat == ERepeat::Entries ? "repeat-entries" : "repeat-data",
                                                      kDataSize, 60, repeat);
        const ST_RENDERED r = Render(store, kDataSize);
        ASSERT_FALSE(r.mimePath.empty());
        EXPECT_EQ(r.dataFiles, 1u);
        EXPECT_LE(r.otherFileBytes, r.storeSize);
        EXPECT_TRUE(r.notPrivate.empty()) << "work files must be 0600: " << r.notPrivate.front();
        ASSERT_FALSE(r.attachmentSizes.empty());
        uint64_t inMime = 0;
        for (size_t size : r.attachmentSizes) {
            EXPECT_EQ(size, kDataSize);   // listed whole or not at all
            inMime += size;
        }
        EXPECT_LE(inMime, r.storeSize);
        EXPECT_EQ(r.names.front(), "data.bin");
    }
}

// Entries that share small data in a sound-sized item all stay listed, sharing one file.
TEST(ItemWrites, SharedSmallDataStaysListedForEveryEntry) {
    constexpr size_t kDataSize = 3000;
    for (const ERepeat repeat : {ERepeat::Entries, ERepeat::Data}) {
        SCOPED_TRACE(repeat == ERepeat::Entries ? "same entry" : "same data");
        const std::string store =
            BuildRepeatingStore(repeat == ERepeat::Entries ? "share-entries" : "share-data", kDataSize, 3, repeat);
        const ST_RENDERED r = Render(store, kDataSize);
        EXPECT_EQ(r.dataFiles, 1u);
        EXPECT_EQ(r.attachmentSizes, std::vector<size_t>(4, kDataSize));
        const std::vector<std::string> expected =
            repeat == ERepeat::Entries ? std::vector<std::string>(4, "data.bin")
                                       : std::vector<std::string>{"data.bin", "copy0.bin", "copy1.bin", "copy2.bin"};
        EXPECT_EQ(r.names, expected);
    }
}

// In a store whose blocks are compressed, a sound attachment may be larger than the whole
// file: it is written whole.
TEST(ItemWrites, ACompressedAttachmentLargerThanTheStoreIsWrittenWhole) {
    constexpr size_t kDataSize = 4 * 1024 * 1024;
    const std::vector<uint8_t> data(kDataSize, 'a');
    pstbuild::CPstBuilder builder({pstbuild::EVariant::FourK, pstbuild::ECrypt::None});
    AddOneMessage(builder, "Large", {Attachment(1, "log.txt", pstbuild::InSubnode(pstbuild::BinaryProp(0x3701, data)))});
    const std::string store = testsupport::ScratchDir() + "/compressed-large.pst";
    ASSERT_TRUE(pstbuild::WriteBytes(store, builder.Build()));
    const ST_RENDERED r = Render(store, kDataSize);
    ASSERT_LT(r.storeSize, kDataSize);
    EXPECT_EQ(r.attachmentSizes, std::vector<size_t>{kDataSize});
}

// The preview's attachments are files in the work folder, whether the item's message was built
// from a copy held in memory (small data) or from the file itself (large data), and the
// message carries the same bytes as the files.
TEST(ItemWrites, PreviewAttachmentsAreFilesAndTheMessageCarriesTheirBytes) {
    const auto pattern = [](size_t size, uint8_t seed) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 13 + i / 509);
        return bytes;
    };
    const std::vector<uint8_t> small = pattern(70000, 1), large = pattern(kAttachmentInMemory + 4097, 2);
    pstbuild::CPstBuilder builder({pstbuild::EVariant::Unicode, pstbuild::ECrypt::None});
    AddOneMessage(builder, "Two parts",
                  {Attachment(1, "small.bin", pstbuild::InSubnode(pstbuild::BinaryProp(0x3701, small))),
                   Attachment(2, "large.bin", pstbuild::InSubnode(pstbuild::BinaryProp(0x3701, large)))});
    const std::string store = testsupport::ScratchDir() + "/two-parts.pst";
    ASSERT_TRUE(pstbuild::WriteBytes(store, builder.Build()));
    const ST_RENDERED r = Render(store, 0);
    ASSERT_FALSE(r.mimePath.empty());
    const std::string smallText(small.begin(), small.end()), largeText(large.begin(), large.end());
    EXPECT_EQ(r.files.count("small.bin") != 0 ? r.files.at("small.bin") : "missing", smallText);
    EXPECT_EQ(r.files.count("large.bin") != 0 ? r.files.at("large.bin") : "missing", largeText);
    EXPECT_EQ(r.attachmentData, (std::vector<std::string>{smallText, largeText}));
    EXPECT_EQ(r.names, (std::vector<std::string>{"small.bin", "large.bin"}));
}
