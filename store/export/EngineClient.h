// The client of the companion engine: a separate program beside ours that writes Outlook
// message files and output stores. The client starts it with a unique title, reaches it by
// that title and sends it three kinds of command.
//
// Transport: the engine listens on a Unix socket named "<title>.sock" in the user's private
// temporary folder (platform::GetUserTempPath: the engine runs as the same user, with the same
// environment, so it finds the same folder; the per-process folders inside it are private to
// one process and would not do). "Finding the engine" is connecting to that socket. One send
// is one connection: the client writes the command code, the block size (both 32-bit
// little-endian) and the block; the engine answers with frames of a 32-bit code, a 32-bit size
// and that many bytes. A frame with code 0 and size 4 is the answer (a 32-bit result, non-zero
// when the command was accepted); frames before it are replies for the reply handler. The
// close request is code 16 with no block and gets no answer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/ports/EngineReplies.h"

namespace ov {

enum : uint32_t {
    ENGINE_CMD_START = 1124,
    ENGINE_CMD_FOLDER = 1125,
    ENGINE_CMD_ITEM = 1126,
    ENGINE_CMD_CLOSE = 16,
    ENGINE_REPLY_SIZE = 3,
    ENGINE_REPLY_NAMES = 4,
};
enum : uint32_t { ENGINE_START_BLOCK_SIZE = 3042, ENGINE_FOLDER_BLOCK_SIZE = 10004, ENGINE_ITEM_BLOCK_SIZE = 1204 };
enum : int32_t { SAVE_FORMAT_MSG = 3 };
enum : int32_t {
    ENGINE_FOLDER_MAIL = 1, ENGINE_FOLDER_TASKS = 2, ENGINE_FOLDER_CONTACTS = 3,
    ENGINE_FOLDER_CALENDAR = 4, ENGINE_FOLDER_NOTES = 5, ENGINE_FOLDER_JOURNAL = 6,
};

// The engine's file name in the folder of our executable.
extern const char kEngineProgramName[];

// The command blocks, byte for byte. Texts are UTF-16LE with a terminating zero; the unused
// bytes of a field are zero. False when a text does not fit its field (nothing is cut).
bool MakeEngineStartBlock(const std::string& outputFolder, const std::string& storeName, std::vector<uint8_t>& block);
bool MakeEngineFolderBlock(const std::string& folderPath, int32_t type, std::vector<uint8_t>& block);
bool MakeEngineItemBlock(const std::string& workFolder, const std::string& destination, int32_t format,
                         std::vector<uint8_t>& block);

// The engine folder type of a container class (upper-cased, first of "IPF.NOTE", "IPF.TASK",
// "IPF.CONTACT", "IPF.APPOINT", "IPF.STICKY", "IPF.JOURNA" it contains; else mail).
int32_t GetFolderTypeFromClass(const std::string& containerClass);

class C1QuillOutlookComunicator {
public:
    C1QuillOutlookComunicator() = default;
    virtual ~C1QuillOutlookComunicator() = default;
    C1QuillOutlookComunicator(const C1QuillOutlookComunicator&) = delete;
    C1QuillOutlookComunicator& operator=(const C1QuillOutlookComunicator&) = delete;

    // Starts a new engine under a new title and sends it the start command; false when the
    // engine is missing, cannot be reached within 3.5 seconds or refuses the command.
    bool StartEngine(const std::string& outputFolder, const std::string& storeName);
    bool SendFolder(std::string folderPath, int32_t type);
    bool SendItem(const std::string& workFolder, const std::string& destination, int32_t format);
    // Asks the current engine to finish and end; nothing when none was started.
    void CloseEngine();
    bool SendCopyData(const std::string& title, uint32_t code, const std::vector<uint8_t>& block);

    const std::string& WindowTitle() const { return m_strWindowTitle; }
    void SetReplyHandler(IEngineReplyHandler* handler) { m_pReplyHandler = handler; }
    // The folder that holds the engine program (with a closing '/'); our executable's by default.
    void SetEngineFolder(const std::string& folder) { m_strEngineFolder = folder; }
    // The socket of the engine of that title.
    static std::string SocketPathOf(const std::string& title);

private:
    // Connects to the engine of that title: at once, then up to three more times a second apart.
    static int FindWindowWithRetry(const std::string& title);

    std::string m_strWindowTitle;
    std::string m_strEngineFolder;
    IEngineReplyHandler* m_pReplyHandler = nullptr;   // borrowed
};

}  // namespace ov
