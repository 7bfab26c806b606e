// The e-mail object: one Internet message held in memory, loaded from and saved to a
// MIME file. The message builder and the MIME readers use it. GMime does the parsing and
// the writing in a module of its own (MimeModule.h), loaded on the first use of this object,
// so no GMime type appears here. When the module cannot be loaded (said once on stderr),
// every member that needs it acts as if the file could not be read or written: loads and
// saves fail, texts that need converting or cleaning come back empty.
//
// Text crosses this object as UTF-8 in both directions; there is no ANSI mode to switch
// away from. Every value that reaches a header field is encoded (RFC 2047, RFC 2231) or
// quoted by the writer, and line breaks and other control characters in it are folded
// into a blank first, so no value can start a header field of its own. A Content-ID keeps
// its characters (a "cid:" reference must match them) inside its angle brackets.
//
// Attachment fields: "Content-Type", "Content-ID" and "Content-Disposition" ("attachment;
// filename=" and the name as it stands: blanks, ";" and any character belong to the name)
// describe the part; any other field name adds that field to the part.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/render/DeferredBytes.h"

namespace ov {

// The content of a part of a loaded file, read from that file only when it is written.
struct ST_MIME_SOURCE;

// One attachment or related item of a message. Its content is the first of: the file at
// dataPath, the loaded part it came from (source), the bytes read when it is written
// (deferredData), the bytes in memory (Bytes()). Files, loaded parts and deferred bytes stream
// into the written file without being held in memory.
struct ST_MIME_PART {
    std::string strContentType;   // "type/subtype", possibly with parameters
    std::string strFileName;      // the name given in Content-Disposition (or Content-Type)
    std::string strContentId;     // without angle brackets
    std::string strDisposition;   // "attachment" or "inline"
    std::vector<std::pair<std::string, std::string>> extraHeaders;  // other fields, in order
    std::string data;             // the decoded bytes
    std::shared_ptr<const std::string> sharedData;   // or the decoded bytes held elsewhere, shared
    std::string dataPath;         // a file holding the decoded bytes
    std::shared_ptr<const ST_MIME_SOURCE> source;
    std::shared_ptr<const IDeferredBytes> deferredData;

    // The bytes held in memory: the shared ones when there are, else data.
    const std::string& Bytes() const { return sharedData ? *sharedData : data; }
    // How many bytes the part holds when it has neither a file nor a loaded part: deferred or in memory.
    uint64_t DataSize() const { return deferredData ? deferredData->Size() : Bytes().size(); }
};

// Everything one message holds, as the e-mail object keeps it between load and save.
struct ST_MIME_CONTENT {
    // Top-level header fields other than MIME-Version and Content-*, decoded, in file order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string strCharset;            // charset of the loaded message
    std::string strPreferredCharset;   // charset to write the plain-text body in
    bool bHasPlain = false;
    bool bHasHtml = false;
    std::string strPlainBody;          // UTF-8
    std::string strHtmlBody;           // bytes in strHtmlCharset
    std::string strHtmlCharset;
    std::vector<ST_MIME_PART> related;       // parts of the HTML body (multipart/related)
    std::vector<ST_MIME_PART> attachments;
};

class CMimeEmail {
public:
    CMimeEmail();

    // ---- files ----------------------------------------------------------------------------
    // Replaces the content with the file's message; false (object left empty) when there is none.
    bool LoadEml(const std::string& path);
    // Writes the message as a MIME file with CRLF line ends, streaming the attachments' bytes
    // into it; false when it cannot be written. The file is created private (any file or link
    // at path is replaced, never followed); on failure nothing stays there.
    bool SaveEml(const std::string& path) const;
    // LoadEml for a message held in memory.
    bool LoadEmlText(const std::string& text);
    // The message as SaveEml writes it, in memory; empty when it cannot be written.
    std::string SaveEmlText() const;
    // About how many bytes the bodies and parts hold before they are encoded; a part read from
    // a loaded file counts as too large to hold in memory.
    uint64_t ContentSizeHint() const;
    // Reads a text file in the named charset ("ansi": the system code page) as UTF-8.
    static std::string LoadTextFile(const std::string& path, const std::string& charset);
    // Bytes in the named charset as UTF-8 (as LoadTextFile converts a file's bytes).
    static std::string TextToUtf8(const std::string& bytes, const std::string& charset);

    // ---- header fields --------------------------------------------------------------------
    // The From field as display name and address (decoded), or its text when it holds no address.
    std::string GetFrom() const;
    // Sets the From field: an address list, or a plain text written as an encoded phrase.
    void SetFrom(const std::string& from);
    // The decoded Subject, empty when there is none.
    std::string GetSubject() const;
    void SetSubject(const std::string& subject);
    // Sets Date from Unix time (FILETIME: platform::FileTimeToUnix) as local time with zone offset.
    void SetDateUnix(int64_t unixSeconds);
    // True when the message has a header field of that name (case-insensitive).
    bool HasHeaderField(const std::string& name) const { return FindHeader(name) != nullptr; }
    // Removes every header field of that name (case-insensitive).
    void RemoveHeaderField(const std::string& name);
    // Append the addresses of a comma-separated list to To, Cc or Bcc, each but those whose
    // address or display name one of To, Cc and Bcc holds already; false when none parses.
    bool AddMultipleTo(const std::string& list) { return AddRecipients("To", list); }
    bool AddMultipleCC(const std::string& list) { return AddRecipients("Cc", list); }
    bool AddMultipleBcc(const std::string& list) { return AddRecipients("Bcc", list); }
    // The bodies of the loaded message: the plain text (UTF-8) and the HTML bytes; empty when absent.
    const std::string& GetPlainBody() const { return m_content.strPlainBody; }
    const std::string& GetHtmlBody() const { return m_content.strHtmlBody; }
    // Everything the loaded message holds (bodies, related items, attachments), read only.
    const ST_MIME_CONTENT& Content() const { return m_content; }
    // The decoded bytes of a part, wherever they are held (file, loaded part or data); at most
    // limit bytes; empty when they cannot be read.
    static std::string ReadPartData(const ST_MIME_PART& part, size_t limit);
    // The HTML body as UTF-8 text (converted from its charset).
    std::string GetHtmlBodyText() const;
    // The charset of the loaded message (its Content-Type, else its first text body); may be empty.
    std::string GetCharset() const { return m_content.strCharset; }
    // The charset to write the plain-text body in when the text fits it (else UTF-8).
    void SetPreferredCharset(const std::string& charset) { m_content.strPreferredCharset = charset; }

    // ---- bodies ---------------------------------------------------------------------------
    // Sets the plain-text body that stands beside an HTML body (multipart/alternative).
    void AddPlainTextAlternativeBody(const std::string& text) { SetTextBody(text, "text/plain"); }
    // Sets the body of that content type: "text/html" the HTML body, anything else the plain one.
    void SetTextBody(const std::string& text, const std::string& contentType);
    // Sets the HTML body to these bytes unchanged, declared in the given charset.
    void SetMbHtmlBody(const std::string& charset, const std::string& bytes);

    // ---- attachments and related items ----------------------------------------------------
    // Attaches a file (type application/octet-stream until set); its position, or -1 when
    // unreadable. Its bytes are read when the message is saved, not here.
    int AddFileAttachment(const std::string& path, std::string& contentType);
    // The same for data held in memory, named by the path of the file it would be in.
    int AddDataAttachment(const std::string& path, std::string data, std::string& contentType);
    // The same for data that stays where it is held: the message shares it, unmoved and uncopied.
    int AddDataAttachment(const std::string& path, std::shared_ptr<const std::string> data, std::string& contentType);
    // The same for data that is read only when the message is written.
    int AddDeferredAttachment(const std::string& path, std::shared_ptr<const IDeferredBytes> data,
                              std::string& contentType);
    // Sets a field of attachment `index` (see below); false for a bad index or field name.
    bool AddAttachmentHeader(int index, const std::string& name, const std::string& value);
    int GetNumAttachments() const { return int(m_content.attachments.size()); }
    // The file name of attachment `index`, empty when it has none or the index is out of range.
    std::string GetAttachmentFilename(int index) const;
    void DropAttachments() { m_content.attachments.clear(); }
    void DropRelatedItems() { m_content.related.clear(); }
    // Moves attachment `index` beside the HTML body (multipart/related), where the body's "cid:"
    // links find it; it keeps its fields. Later attachments move up one. False for a bad index.
    bool MoveAttachmentToRelated(int index) {
        if (index < 0 || index >= GetNumAttachments()) return false;
        m_content.related.push_back(std::move(m_content.attachments[size_t(index)]));
        m_content.attachments.erase(m_content.attachments.begin() + index);
        return true;
    }

private:
    // An attachment of the bytes in dataPath's file, or of data when dataPath is empty; its
    // file name is the last component of namingPath (dataPath when empty).
    int AddPart(const std::string& dataPath, std::string data, std::string& contentType,
                const std::string& namingPath = std::string());
    bool AddRecipients(const char* field, const std::string& list);
    const std::string* FindHeader(const std::string& name) const;
    void SetHeader(const std::string& name, const std::string& value);

    ST_MIME_CONTENT m_content;
};

}  // namespace ov
