#include "store/render/MimeEmail.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Guid.h"
#include "platform/Module.h"
#include "platform/PrivateFile.h"
#include "platform/TempFolder.h"
#include "store/render/MimeModule.h"
#include "store/render/RecipientLists.h"

namespace ov {

namespace {

// Messages whose content is about this size or less are written in memory, then to their file.
constexpr uint64_t kWrittenInMemory = 1u << 20;

const ST_MIME_HOST kHost{&platform::ReadWholeFileWithin, &platform::RandomBytes};

const ST_MIME_FUNCTIONS* LoadMimeModule() {
    std::string error;
    void* entry = platform::FindModuleSymbol(kMimeModuleFile, kMimeModuleEntry, error);
    const ST_MIME_FUNCTIONS* functions =
        entry != nullptr ? reinterpret_cast<MimeModuleEntry>(entry)(&kHost) : nullptr;
    if (functions != nullptr) return functions;
    if (entry != nullptr) error = std::string(kMimeModuleFile) + " refused the program's host functions";
    std::fprintf(stderr, "The MIME module cannot be loaded (%s): messages can be neither read nor written.\n",
                 error.c_str());
    return nullptr;
}

// The module's table, loaded on first use; null (said once on stderr) when it cannot be loaded.
// Without it every member that needs it acts as if the file could not be read or written.
const ST_MIME_FUNCTIONS* Mime() {
    static const ST_MIME_FUNCTIONS* const functions = LoadMimeModule();
    return functions;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; a.c_str()[i] != '\0' && b[i] != '\0'; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return a.c_str()[i] == b[i];
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i] != '\0'; ++i)
        if (i >= text.size() || LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
    return true;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A field name of RFC 5322: printable ASCII without blanks and colons.
bool IsFieldName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c > 0x20 && c < 0x7F && c != ':';
    });
}

// A charset name or disposition type: letters, digits and a few marks only.
bool IsToken(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alnum || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
    });
}

std::string CleanHeaderText(const std::string& value) {
    return Mime() != nullptr ? Mime()->cleanHeaderText(value) : std::string();
}

// A private file at path, made when the message is ready to be written.
class CFileSink : public IMimeSink {
public:
    explicit CFileSink(const std::string& path) : m_path(path) {}
    bool Open() override { return m_opened = m_file.Create(m_path, true); }
    bool Append(const void* bytes, size_t size) override { return m_file.Append(bytes, size); }
    // Closes the file; when it is not complete, nothing stays at the path.
    bool Finish(bool complete) {
        if (!m_opened) return false;
        const bool saved = m_file.Close() && complete;
        if (!saved) platform::DeleteFile(m_path);
        return saved;
    }

private:
    std::string m_path;
    platform::CPrivateFile m_file;
    bool m_opened = false;
};

} // namespace

CMimeEmail::CMimeEmail() { Mime(); }

bool CMimeEmail::LoadEml(const std::string& path) {
    m_content = ST_MIME_CONTENT();
    if (path.empty() || Mime() == nullptr) return false;
    ST_MIME_CONTENT loaded;
    if (!Mime()->parseFile(path, loaded)) return false;
    m_content = std::move(loaded);
    return true;
}

bool CMimeEmail::LoadEmlText(const std::string& text) {
    m_content = ST_MIME_CONTENT();
    if (Mime() == nullptr) return false;
    ST_MIME_CONTENT loaded;
    if (!Mime()->parseText(text, loaded)) return false;
    m_content = std::move(loaded);
    return true;
}

bool CMimeEmail::SaveEml(const std::string& path) const {
    if (path.empty() || Mime() == nullptr) return false;
    CFileSink sink(path);
    const bool written = Mime()->write(m_content, ContentSizeHint() <= kWrittenInMemory, sink);
    return sink.Finish(written);
}

std::string CMimeEmail::SaveEmlText() const { return Mime() != nullptr ? Mime()->writeText(m_content) : std::string(); }

uint64_t CMimeEmail::ContentSizeHint() const {
    uint64_t size = m_content.strPlainBody.size() + m_content.strHtmlBody.size();
    for (const auto* parts : {&m_content.related, &m_content.attachments}) {
        for (const ST_MIME_PART& part : *parts) {
            if (!part.dataPath.empty()) size += platform::FileSize(part.dataPath);
            else if (part.source) size = UINT64_MAX / 2;   // read from a loaded file: not known here
            else size += part.DataSize();
        }
    }
    return size;
}

std::string CMimeEmail::LoadTextFile(const std::string& path, const std::string& charset) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) return {};
    return TextToUtf8(bytes, charset);
}

std::string CMimeEmail::GetHtmlBodyText() const {
    const std::string& charset = m_content.strHtmlCharset;
    return TextToUtf8(m_content.strHtmlBody, charset.empty() ? std::string("utf-8") : charset);
}

std::string CMimeEmail::TextToUtf8(const std::string& bytes, const std::string& charset) {
    if (Mime() == nullptr) return {};
    std::string text;
    if (Mime()->toUtf8(bytes, charset, text)) return text;
    // The system code page, also for text that is not valid in the named charset.
    return platform::CodePageToUtf8(bytes.data(), bytes.size(), 0);
}

const std::string* CMimeEmail::FindHeader(const std::string& name) const {
    for (const auto& [field, value] : m_content.headers)
        if (EqualsNoCase(field, name.c_str())) return &value;
    return nullptr;
}

void CMimeEmail::SetHeader(const std::string& name, const std::string& value) {
    auto& headers = m_content.headers;
    auto first = std::find_if(headers.begin(), headers.end(),
                              [&](const auto& field) { return EqualsNoCase(field.first, name.c_str()); });
    if (first == headers.end()) {
        headers.emplace_back(name, value);
        return;
    }
    first->second = value;
    headers.erase(std::remove_if(std::next(first), headers.end(),
                                 [&](const auto& field) { return EqualsNoCase(field.first, name.c_str()); }),
                  headers.end());
}

void CMimeEmail::RemoveHeaderField(const std::string& name) {
    std::erase_if(m_content.headers, [&](const auto& field) { return EqualsNoCase(field.first, name.c_str()); });
}

std::string CMimeEmail::GetFrom() const {
    const std::string* from = FindHeader("From");
    if (from == nullptr) return {};
    std::string formatted;
    if (Mime() == nullptr || !Mime()->formatAddresses(*from, formatted)) return *from;
    return formatted;
}

void CMimeEmail::SetFrom(const std::string& from) { SetHeader("From", CleanHeaderText(from)); }

std::string CMimeEmail::GetSubject() const {
    const std::string* subject = FindHeader("Subject");
    return subject != nullptr ? *subject : std::string();
}

void CMimeEmail::SetSubject(const std::string& subject) { SetHeader("Subject", CleanHeaderText(subject)); }

void CMimeEmail::SetDateUnix(int64_t unixSeconds) {
    const std::string date = Mime() != nullptr ? Mime()->formatDate(unixSeconds) : std::string();
    if (!date.empty()) SetHeader("Date", date);
}

namespace {

using Mailbox = std::pair<std::string, std::string>;   // display name, address

std::string LowerAsciiText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), LowerAscii);
    return text;
}

// An address as addresses are compared: without quotes, ASCII letters lowered.
std::string AddressKey(const std::string& address) {
    std::string key = LowerAsciiText(address);
    std::erase(key, '"');
    return key;
}

// Whether name is one of the comma-separated pieces of the display name whose key is heldKey:
// a row of the recipient table that holds a piece of a "Last, First" name.
bool IsPieceOf(const std::string& name, const std::string& heldKey) {
    if (heldKey.find(',') == std::string::npos) return false;
    size_t start = 0;
    for (size_t comma = heldKey.find(','); start <= heldKey.size(); comma = heldKey.find(',', start)) {
        if (comma == std::string::npos) comma = heldKey.size();
        if (DisplayNameKey(heldKey.substr(start, comma - start)) == name) return true;
        start = comma + 1;
    }
    return false;
}

// An Internet address (local@domain) or a directory address (/o=...): more than a name.
bool IsRealAddress(const std::string& address) {
    const size_t at = address.find('@');
    return (at != std::string::npos && at > 0 && at + 1 < address.size()) || (!address.empty() && address[0] == '/');
}

// Whether one of held is mailbox: the same address, the same display name, or, for a mailbox
// whose address is no more than a name, a display name of which mailbox's name is a piece.
bool Holds(const std::vector<Mailbox>& held, const Mailbox& mailbox) {
    const std::string name = DisplayNameKey(mailbox.first), address = AddressKey(mailbox.second);
    const bool piecesCount = !IsRealAddress(mailbox.second);
    return std::any_of(held.begin(), held.end(), [&](const Mailbox& h) {
        if (!address.empty() && AddressKey(h.second) == address) return true;
        const std::string heldName = DisplayNameKey(h.first);
        return !name.empty() && (heldName == name || (piecesCount && IsPieceOf(name, heldName)));
    });
}

// A list's mailboxes as a list text that parses back into the same entries: an address
// without a name in angle brackets, so that it is never read as a word of the next entry's name.
std::string ListText(const std::vector<Mailbox>& mailboxes) {
    std::string text;
    for (const Mailbox& mailbox : mailboxes) {
        if (!text.empty()) text += ", ";
        text += MailboxText(mailbox.first, mailbox.second);
    }
    return text;
}

} // namespace

bool CMimeEmail::AddRecipients(const char* field, const std::string& list) {
    std::vector<Mailbox> adding;
    if (Mime() == nullptr || !Mime()->parseMailboxes(CleanHeaderText(list), adding)) return false;
    // The recipients the message names already, in any of its recipient fields.
    std::vector<Mailbox> held;
    for (const char* name : {"To", "Cc", "Bcc"}) {
        std::vector<Mailbox> more;
        const std::string* value = FindHeader(name);
        if (value != nullptr && Mime()->parseMailboxes(*value, more)) held.insert(held.end(), more.begin(), more.end());
    }
    std::vector<Mailbox> kept;
    for (const Mailbox& mailbox : adding) {
        if (Holds(held, mailbox)) continue;
        held.push_back(mailbox);
        kept.push_back(mailbox);
    }
    if (kept.empty()) return true;
    std::string value = ListText(kept);
    const std::string* existing = FindHeader(field);
    if (existing != nullptr && !Trim(*existing).empty()) {
        // The field's own entries stay as they are written, unless the added ones would be read
        // as part of them: the field's entries are then written one by one as well.
        std::vector<Mailbox> own, joined;
        const bool parsed = Mime()->parseMailboxes(*existing, own);
        if (!parsed || !Mime()->parseMailboxes(*existing + ", " + value, joined) ||
            joined.size() == own.size() + kept.size())
            value = *existing + ", " + value;
        else
            value = ListText(own) + ", " + value;
    }
    SetHeader(field, value);
    return true;
}

void CMimeEmail::SetTextBody(const std::string& text, const std::string& contentType) {
    if (EqualsNoCase(Trim(contentType), "text/html")) {
        SetMbHtmlBody("utf-8", text);
        return;
    }
    m_content.strPlainBody = text;
    m_content.bHasPlain = true;
}

void CMimeEmail::SetMbHtmlBody(const std::string& charset, const std::string& bytes) {
    m_content.strHtmlBody = bytes;
    m_content.strHtmlCharset = IsToken(charset) ? charset : std::string();
    m_content.bHasHtml = true;
}

int CMimeEmail::AddFileAttachment(const std::string& path, std::string& contentType) {
    if (path.empty() || !platform::FileExists(path)) return -1;
    std::FILE* readable = std::fopen(path.c_str(), "rbe");
    if (readable == nullptr) return -1;
    std::fclose(readable);
    return AddPart(path, std::string(), contentType);
}

int CMimeEmail::AddDataAttachment(const std::string& path, std::string data, std::string& contentType) {
    if (path.empty()) return -1;
    return AddPart(std::string(), std::move(data), contentType, path);
}

int CMimeEmail::AddDataAttachment(const std::string& path, std::shared_ptr<const std::string> data,
                                  std::string& contentType) {
    if (path.empty() || data == nullptr) return -1;
    const int index = AddPart(std::string(), std::string(), contentType, path);
    m_content.attachments[size_t(index)].sharedData = std::move(data);
    return index;
}

int CMimeEmail::AddDeferredAttachment(const std::string& path, std::shared_ptr<const IDeferredBytes> data,
                                      std::string& contentType) {
    if (path.empty() || data == nullptr) return -1;
    const int index = AddPart(std::string(), std::string(), contentType, path);
    m_content.attachments[size_t(index)].deferredData = std::move(data);
    return index;
}

int CMimeEmail::AddPart(const std::string& dataPath, std::string data, std::string& contentType,
                        const std::string& namingPath) {
    ST_MIME_PART part;
    part.dataPath = dataPath;
    part.data = std::move(data);
    const std::string& path = namingPath.empty() ? dataPath : namingPath;
    const auto slash = path.find_last_of('/');
    part.strFileName = CleanHeaderText(slash == std::string::npos ? path : path.substr(slash + 1));
    part.strContentType = "application/octet-stream";
    part.strDisposition = "attachment";
    contentType = part.strContentType;
    m_content.attachments.push_back(std::move(part));
    return GetNumAttachments() - 1;
}

bool CMimeEmail::AddAttachmentHeader(int index, const std::string& name, const std::string& value) {
    if (index < 0 || index >= GetNumAttachments() || !IsFieldName(name)) return false;
    ST_MIME_PART& part = m_content.attachments[size_t(index)];
    const std::string clean = CleanHeaderText(value);
    if (EqualsNoCase(name, "Content-Type")) {
        if (!clean.empty()) part.strContentType = clean;
    } else if (EqualsNoCase(name, "Content-ID")) {
        std::string id;
        std::copy_if(clean.begin(), clean.end(), std::back_inserter(id), [](char c) { return c != '<' && c != '>'; });
        part.strContentId = Trim(id);
    } else if (EqualsNoCase(name, "Content-Disposition")) {
        // "attachment; filename=" and the name as it stands: everything after "filename=" is
        // the name, blanks and semicolons included.
        const auto semicolon = clean.find(';');
        const std::string type = Trim(clean.substr(0, semicolon));
        if (IsToken(type)) {
            part.strDisposition = type;
            std::transform(type.begin(), type.end(), part.strDisposition.begin(), LowerAscii);
        }
        const std::string rest = semicolon == std::string::npos ? std::string() : Trim(clean.substr(semicolon + 1));
        if (StartsWithNoCase(rest, "filename=")) {
            std::string fileName = Trim(rest.substr(9));
            if (fileName.size() >= 2 && fileName.front() == '"' && fileName.back() == '"')
                fileName = fileName.substr(1, fileName.size() - 2);
            part.strFileName = fileName;
        }
    } else if (!EqualsNoCase(name, "Content-Transfer-Encoding") && !clean.empty()) {
        part.extraHeaders.emplace_back(name, clean);
    }
    return true;
}

std::string CMimeEmail::GetAttachmentFilename(int index) const {
    if (index < 0 || index >= GetNumAttachments()) return {};
    return m_content.attachments[size_t(index)].strFileName;
}

std::string CMimeEmail::ReadPartData(const ST_MIME_PART& part, size_t limit) {
    return Mime() != nullptr ? Mime()->readPartData(part, limit) : std::string();
}

}  // namespace ov
