/*
 * Loads a MIME file or header text into a throwaway e-mail object and reads attachment names or
 * the From field from it; any exception ends the read, keeping what was gathered.
 */
#include "store/render/MimeReaders.h"

#include <cstdio>

#include "store/render/MimeEmail.h"

namespace ov {

void GetEmlAttachmentNames(const std::string& path, std::vector<std::string>& names) {
    try {
        CMimeEmail email;
        // A failed load leaves the object empty, so the count is zero and nothing is appended.
        email.LoadEml(path);
        const int count = email.GetNumAttachments();
        for (int i = 0; i < count; ++i) {
            std::string name = email.GetAttachmentFilename(i);
            if (!name.empty()) names.push_back(std::move(name));
        }
    } catch (...) {
        // The names found so far stay in the list.
    }
}

std::string GetFromOfMimeHeader(const std::string& headerText) {
    if (headerText.empty()) return {};
    std::string from;
    try {
        CMimeEmail email;
        // Text that does not parse leaves from empty.
        if (email.LoadEmlText(headerText)) from = email.GetFrom();
    } catch (...) {
        from.clear();
    }
    return from;
}

}  // namespace ov
