// The private work folder of one store reader and the directory helpers around it.
#pragma once
#include <string>

namespace ov {

// Creates every directory along the path; false for an empty path or one without '/'.
bool CreateDirectoryTree(const std::string& path);
// Deletes a folder with everything in it (symbolic links are removed, never followed).
bool DeleteDirectoryTree(const std::string& folder);
// The folder to use: the given one, or "tempjj32125/" under the private temp path; created.
std::string GetTempWorkFolder(const std::string& workFolder);
// Empties the work folder; the folder itself remains (made again when it went). onlyOwnFiles:
// the caller knows that nothing but the files the engine made went into it since it was last
// emptied, so a held folder can be emptied by their names (platform::EmptyFolderOfMadeFiles).
void RemoveTempWorkFolder(const std::string& workFolder, bool onlyOwnFiles = false);
// Holds the work folder open while a reader uses it: it is checked once, not at every file,
// and its files are made and removed through the open folder. Each successful hold is matched
// by one release.
bool HoldWorkFolder(const std::string& workFolder);
void ReleaseWorkFolder(const std::string& workFolder);
// A new GUID in registry form (38 characters).
std::string MakeGuidName();
// Deletes the named file when the path is not empty.
void DeleteNamedFile(const std::string& path);

}  // namespace ov
