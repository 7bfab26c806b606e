#include "store/render/WorkFolder.h"

#include "platform/Guid.h"
#include "platform/HeldFolder.h"
#include "platform/TempFolder.h"

namespace ov {

bool CreateDirectoryTree(const std::string& path) {
    if (path.empty() || path.find('/') == std::string::npos) return false;
    // The folder is nearly always there already: one look instead of a mkdir per level.
    if (!platform::DirectoryExists(path)) platform::CreateDirectories(path);
    return true;
}

bool DeleteDirectoryTree(const std::string& folder) {
    if (folder.empty()) return false;
    return platform::RemoveTree(folder, true);
}

std::string GetTempWorkFolder(const std::string& workFolder) {
    if (!workFolder.empty()) {
        // A held folder is made again, should it go, when its next file is created.
        if (!platform::IsHeldFolder(workFolder)) CreateDirectoryTree(workFolder);
        return workFolder;
    }
    std::string temp = platform::GetTempPath();
    if (temp.empty()) return {};
    if (temp.back() != '/') temp += '/';
    temp += "tempjj32125/";
    CreateDirectoryTree(temp);
    return temp;
}

void RemoveTempWorkFolder(const std::string& workFolder, bool onlyOwnFiles) {
    if (workFolder.empty()) return;
    if (onlyOwnFiles) platform::EmptyFolderOfMadeFiles(workFolder);
    else platform::EmptyFolder(workFolder);
}

bool HoldWorkFolder(const std::string& workFolder) { return platform::HoldFolder(workFolder); }

void ReleaseWorkFolder(const std::string& workFolder) { platform::ReleaseFolder(workFolder); }

std::string MakeGuidName() { return platform::NewGuidText(); }

void DeleteNamedFile(const std::string& path) {
    if (!path.empty()) platform::DeleteFile(path);
}

}  // namespace ov
