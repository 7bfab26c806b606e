#include "testkit/ManyAttachments.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "testkit/PstBuilder.h"

namespace {

using namespace pstbuild;

constexpr uint32_t kTopFolderNid = 0x8022;
constexpr uint32_t kInboxNid = 0x8042;
constexpr uint32_t kMaxAttachments = 1u << 24;   // the builder keeps the whole file in memory
enum : uint32_t { kNidTypeAttachment = 0x05 };

// Attachment i: a short text file, named and filled after its number.
ST_SUBNODE Attachment(uint32_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "note%05u.txt", i + 1);
    char text[32];
    const int length = std::snprintf(text, sizeof text, "attachment %u\r\n", i + 1);
    return {(i + 1) << 5 | kNidTypeAttachment,
            PcData({UnicodeProp(0x3001, name), UnicodeProp(0x370E, "text/plain"), Int32Prop(0x3705, 1),
                    BinaryProp(0x3701, std::vector<uint8_t>(text, text + length))})};
}

}  // namespace

bool WriteManyAttachmentsStore(const std::string& path, const ST_MANY_ATTACHMENTS_OPTIONS& options) {
    if (options.attachments == 0 || options.attachments > kMaxAttachments) return false;
    try {
        CPstBuilder builder;
        builder.AddMessageStore("Personal Folders");
        builder.AddRootFolder();
        builder.AddFolder(kTopFolderNid, NID_ROOT_FOLDER, "Top of Personal Folders", "", 0);
        builder.AddFolder(kInboxNid, kTopFolderNid, "Inbox", "IPF.Note", 1);
        std::vector<ST_SUBNODE> attachments;
        attachments.reserve(options.attachments);
        for (uint32_t i = 0; i < options.attachments; ++i) attachments.push_back(Attachment(i));
        builder.AddMessage(kManyAttachmentsMailNid, kInboxNid,
                           {UnicodeProp(0x001A, "IPM.Note"), UnicodeProp(0x0037, "Many attachments"),
                            UnicodeProp(0x0C1A, "Sender"), UnicodeProp(0x1000, "One mail, many small files.")},
                           std::move(attachments));
        if (!builder.WriteFile(path)) return false;
        std::printf("store: %s\nsize: %llu bytes\nattachments: %u\n", path.c_str(),
                    static_cast<unsigned long long>(builder.Layout().fileSize), options.attachments);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot write the store: %s\n", error.what());
        return false;
    }
}
