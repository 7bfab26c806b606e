// The private per-user temporary folder that stands in for the system temporary path.
#pragma once
#include <string>

namespace platform {

// Returns this process's private temporary folder with a closing '/': a subfolder of the
// user's folder (see GetTempPathUnder) under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp (the
// first of them that names a usable folder), claimed on the first call as
// GetProcessTempPathUnder describes. Where the user's folder under that base is not ours
// (someone else made it, or put a link or a file there), a fresh private folder of our own
// under the same base takes its place. Empty when no private folder can be had there (the
// base the user chose is kept to): TempPathProblem then says why, and stderr says it too.
std::string GetTempPath();
// Why the last call of GetTempPath found no folder; empty when it found one.
std::string TempPathProblem();
// For tests of what callers do without a private temporary folder: while refused,
// GetTempPath finds none.
void RefuseTempPathForTests(bool refuse);
// The user's private folder under a base directory, "orbitex-<uid>/", created (mode 0700) when
// missing. A folder that is a symbolic link, is owned by someone else or is open to others is
// refused: the result is then empty, or with freshWhenTaken a new private folder
// "orbitex-<uid>-XXXXXX/" of ours under base (one made earlier is used again).
std::string GetTempPathUnder(const std::string& base, bool freshWhenTaken = false);
// This process's own subfolder of userFolder (a private folder that ends with '/'), created on
// the first call for that folder and marked by the lock file "owner.lock" in it, which the
// process holds until it ends (and removes the subfolder at a normal exit). The first call
// also removes every subfolder whose owner is gone: its lock can be taken, or it has none.
// Empty when no subfolder can be made.
std::string GetProcessTempPathUnder(const std::string& userFolder);

// Creates every directory along the path (mode 0700); true when the path exists as a
// directory afterwards.
bool CreateDirectories(const std::string& path);

// Deletes everything inside folder (never following symbolic links: a link is removed,
// not its target) and, when removeSelf, the folder itself. True when the final removal
// (or, without removeSelf, the emptying) succeeded.
bool RemoveTree(const std::string& folder, bool removeSelf);

// Deletes everything inside the open directory dirFd, read from its start, as RemoveTree does
// (for the platform's own use); depth counts the folders above it that are being emptied.
bool EmptyDirectory(int dirFd, int depth);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& path);

} // namespace platform
