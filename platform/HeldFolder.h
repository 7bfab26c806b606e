// Work folders held open: checked (and made when missing) once instead of at every file, their
// files created relative to the open folder, and emptied through it.
#pragma once
#include <string>

namespace platform {

// Holds folder (a path that ends with '/') open for this process: made (mode 0700, with the
// folders above it) when missing, then kept open. Files that CPrivateFile, WriteWholeFile or
// CreatePrivateFileStream create directly in it are created relative to the open folder; should
// the folder have gone meanwhile, it is made again first. Holds nest: every successful
// HoldFolder is matched by one ReleaseFolder. False when the folder cannot be made or opened (a
// link in its place is never followed); the folder then works by its path, as any other.
bool HoldFolder(const std::string& folder);
void ReleaseFolder(const std::string& folder);
// True while folder is held.
bool IsHeldFolder(const std::string& folder);

// Deletes everything inside folder (links are removed, never followed) and keeps the folder,
// made again when it is missing. A held folder is emptied through its open descriptor: one
// look at its path tells that it is still the folder held (else it is opened again), and one
// reading of it finds every name, those of files made by other means or left over from an
// earlier run included. True when it was emptied.
bool EmptyFolder(const std::string& folder);
// The same, for a caller that knows nothing but files created through the held folder went into
// it since it was last emptied: those are removed by name, without reading the folder. The
// folder is read as EmptyFolder reads it when it is not held, held more than once (another
// holder may have put files there), not emptied by reading since it was held, its path names
// another folder now, too many files were made to keep their names, or a name cannot be removed.
bool EmptyFolderOfMadeFiles(const std::string& folder);

// For the platform's own file calls: creates the file at path relative to its held folder.
// Returns false when path does not lie directly in a held folder (fd untouched); else true,
// with fd the new descriptor or -1 (errno set).
bool CreateInHeldFolder(const std::string& path, bool replace, int access, int& fd);

} // namespace platform
