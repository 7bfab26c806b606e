// Folders that an export writes into, held open: what goes into them is created relative to
// the open folder, so that the length of the path above it does not matter and no symbolic
// link put in the way inside it is followed. Files are private (mode 0600), folders too (0700).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A file being written that takes its name only once it is complete: until then it has no name
// at all (or, on a file system without unnamed files, a hidden temporary one in its folder,
// which the next file made for that name replaces), so that a process killed while writing it
// leaves nothing under its name. Discarded when it is destroyed without being published.
class CPendingFile {
public:
    ~CPendingFile();
    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;

    // The stream to write, closed on exec.
    std::FILE* Stream() const { return m_stream; }
    // Writes out what the stream holds and gives the file its name, replacing no entry that
    // took the name meanwhile; closes the stream either way. False, with the reason in error,
    // when the file could not be completed or named: it is then discarded.
    bool Publish(std::string& error);

private:
    friend class COutputFolder;
    CPendingFile(int folder, std::string folderPath, std::string name, std::string temporary, std::FILE* stream);
    void Discard();

    int m_folder = -1;             // the folder, a descriptor of its own
    std::string m_folderPath;      // for messages
    std::string m_name;
    std::string m_temporary;       // empty: the file has no name yet
    std::FILE* m_stream = nullptr;
};

class COutputFolder {
public:
    ~COutputFolder();
    COutputFolder(const COutputFolder&) = delete;
    COutputFolder& operator=(const COutputFolder&) = delete;

    // Opens the folder at path; with create, makes it first (and the folders above it) when it
    // is missing. Null, with the reason in error, when it cannot be opened. A link in its place
    // is followed only when it belongs to the user who runs the export (or to root): a user
    // may well name the folder by a link of their own, but one that another user made, in a
    // shared folder such as /tmp above all, is refused. (Links above the folder's own name are
    // the system's to follow, as for any path the user gives.)
    static std::shared_ptr<COutputFolder> Open(const std::string& path, bool create, std::string& error);

    // The folder's path, ending with '/' (for messages; nothing is opened through it).
    const std::string& Path() const { return m_path; }
    // The longest name, in bytes, of an entry of this folder.
    size_t NameMax() const { return m_nameMax; }

    // Makes the new folder name in this one and opens it. Null when it cannot be made: taken
    // then says that the name was in use already (by anything, a link included); otherwise
    // error says why.
    std::shared_ptr<COutputFolder> MakeFolder(const std::string& name, bool& taken, std::string& error) const;
    // Creates the new file name for writing, as a C stream that is closed on exec. Null when it
    // cannot be made, with taken and error as MakeFolder gives them: an existing file is never
    // replaced nor opened.
    std::FILE* CreateFile(const std::string& name, bool& taken, std::string& error) const;
    // Starts the new private file name as a pending file, which appears under its name only
    // once it is published. Null when it cannot be started, with taken and error as MakeFolder
    // gives them (an entry of that name is never replaced nor opened).
    std::unique_ptr<CPendingFile> CreatePending(const std::string& name, bool& taken, std::string& error) const;
    // Writes bytes to the file name, complete or not at all: they go to a temporary file of
    // this folder first, which takes the name (replacing an entry of that name) only once
    // every byte is written. False when the file could not be written, with the system's
    // reason in error when it is given.
    bool WriteFile(const std::string& name, std::string_view bytes, std::string* error = nullptr) const;
    // The same with the bytes of the file at path.
    bool CopyFile(const std::string& path, const std::string& name, std::string* error = nullptr) const;

private:
    COutputFolder(int fd, std::string path);
    // Creates a temporary file for name, lets write fill the descriptor, then renames it.
    template <typename Write>
    bool WriteThroughTemporary(const std::string& name, std::string* error, Write&& write) const;

    int m_fd = -1;
    std::string m_path;
    size_t m_nameMax = 255;
};

// Cuts a stream's file back to size bytes and leaves the stream positioned at its end, its
// error cleared (an entry that was not written whole is taken out again). False when the file
// could not be cut.
bool CutStream(std::FILE* stream, uint64_t size);

}  // namespace platform
