// The message builder: turns one message of the store into a MIME file in the work folder,
// which the preview opens as an MHTML page.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/render/AttachmentArrays.h"

namespace ov {

class CMimeEmail;

// What the builder is given for one message.
struct ST_MAIL_BUILD_INPUT {
    std::string workFolder;       // ends with '/'
    std::string bodyPath;         // the body file
    bool textMode = false;        // the body is a plain-text body (else it is the HTML body)
    bool unicode = false;         // text mode: the body file holds UTF-16LE text
    std::string bodyCharset;      // HTML mode: the charset the body file's bytes are in
    std::string alternativeText;  // HTML mode: the same text as plain text (UTF-8) beside it, or empty
    // The body file's bytes when they are in memory already (else the file is read); the file
    // itself need not exist then.
    const std::string* bodyBytes = nullptr;
    uint64_t deliveryTime = 0;    // FILETIME of the Date field; 0 leaves it as the headers have it
    std::string sender;           // From when the header block has no usable From
    std::string subject;
    std::string headerText;       // the transport header block (UTF-8), may be empty
    // An exported message: it is completed with the recipient lists (comma-separated address
    // lists, NormaliseRecipientList), each recipient that the header block names already left out.
    bool completeRecipients = false;
    std::string to, cc, bcc;
    // A caller that can take the message from memory (an export, or the build of an item that
    // attaches it): a message small enough to be completed in memory is left here instead of
    // being written, and the returned path names no file. Without it (or for a larger message)
    // the file is written as always.
    std::string* messageText = nullptr;
    // Nothing is written to a file: the message is left in messageText or not saved at all.
    bool memoryOnly = false;
    // Last touches, given the message just before it is written; null: none. Not carried to
    // the compose helper.
    const std::function<void(CMimeEmail&)>* finish = nullptr;
};

// The last touches an exported non-mail item's message gets once it is built (the kind in
// its subject, its date, bodies from its RTF body or its labelled text).
struct ST_ITEM_REWRITE {
    std::string kind;          // "JOURNAL", "TASK", "CALENDER" or "CONTACT"; empty: none
    std::string itemText;      // the item's labelled text (item records)
    bool rtfBody = false;      // it has an RTF body: rtfHtml and rtfText, that body as HTML and as text
    std::string rtfHtml, rtfText;
    uint64_t deliveryTime = 0;
};

// A message's build handed to another thread, with everything it reads held in memory.
struct ST_MAIL_BUILD_JOB {
    ST_MAIL_BUILD_INPUT input;   // memoryOnly, its body bytes in body
    std::string body;
    ST_ATTACHMENT_ARRAYS attachments;
    ST_ITEM_REWRITE rewrite;     // applied to the built message, when it names a kind
};

// Whether the message can be built from memory alone: its body and every attachment's data
// are held, and together they are within what one item keeps in memory (kItemDataInMemory).
bool CanBuildInMemory(const ST_MAIL_BUILD_INPUT& input, const ST_ATTACHMENT_ARRAYS& attachments);
// Makes a job of a message that CanBuildInMemory allows; the attachments are taken over.
void MakeMailBuildJob(const ST_MAIL_BUILD_INPUT& input, ST_ATTACHMENT_ARRAYS& attachments, ST_MAIL_BUILD_JOB& job);
// The message of a job as the builder leaves it in memory; empty when it cannot be built.
// finish, when given, is applied as ST_MAIL_BUILD_INPUT::finish is. Safe on any thread: it
// reads and writes no file.
std::string BuildMessageText(const ST_MAIL_BUILD_JOB& job, const std::function<void(CMimeEmail&)>* finish = nullptr);

class CQuillMimeHandler {
public:
    CQuillMimeHandler() = default;
    virtual ~CQuillMimeHandler() = default;
    CQuillMimeHandler(const CQuillMimeHandler&) = delete;
    CQuillMimeHandler& operator=(const CQuillMimeHandler&) = delete;

    // Writes work folder + GUID + ".mht" (or leaves the message in input.messageText). Returns
    // its path; when it could not be written, the body path. attachmentNames, when given,
    // receives the non-empty attachment file names of the written file in file order (empty
    // when none was written).
    std::string BuildMailMimeFile(const ST_MAIL_BUILD_INPUT& input, const ST_ATTACHMENT_ARRAYS& attachments,
                                  std::vector<std::string>* attachmentNames = nullptr);
};

// The MIME charset name of a Windows code page ("windows-1252", "shift_jis", "utf-8", ...).
std::string MimeCharsetOfCodePage(unsigned codePage);

// The charset an HTML body is stored in: the message's Internet code page when it has one
// (non-zero), else the charset its meta tag declares, else the system code page.
std::string HtmlBodyCharset(unsigned internetCodePage, const std::string& htmlPath);
// The same for the HTML body's bytes.
std::string HtmlBodyCharsetOf(unsigned internetCodePage, const std::string& html);

}  // namespace ov
