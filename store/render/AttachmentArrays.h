// The attachments of one rendered message: parallel lists, the same index describing one
// attachment.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "store/render/DeferredBytes.h"

namespace ov {

struct ST_ATTACHMENT_ARRAYS {
    std::vector<std::string> mimeTags;    // 0x370E
    std::vector<std::string> names;       // display or file name; ".eml" added for a message
    std::vector<std::string> paths;       // file in the work folder holding the data
    std::vector<std::string> contentIds;  // 0x3712
    // The data itself when it is held in memory: then the path names its file, which was not
    // made when the item's files are private (see ExtractAttachment).
    std::vector<std::shared_ptr<const std::string>> data;
    // Or data that is read only when the message is built (see ExtractAttachment).
    std::vector<std::shared_ptr<const IDeferredBytes>> deferred;

    void Add(const std::string& mimeTag, const std::string& name, const std::string& path,
             const std::string& contentId, std::shared_ptr<const std::string> held = nullptr,
             std::shared_ptr<const IDeferredBytes> later = nullptr) {
        mimeTags.push_back(mimeTag);
        names.push_back(name);
        paths.push_back(path);
        contentIds.push_back(contentId);
        data.push_back(std::move(held));
        deferred.push_back(std::move(later));
    }
    size_t Count() const { return paths.size(); }
    // The size of attachment i's data when a build takes it without its file (held, or read
    // when the message is built); false when the data is in its file only.
    bool DataSize(size_t i, uint64_t& size) const {
        if (i < data.size() && data[i] != nullptr) size = data[i]->size();
        else if (i < deferred.size() && deferred[i] != nullptr) size = deferred[i]->Size();
        else return false;
        return true;
    }
};

}  // namespace ov
