#include "store/render/QuillMimeHandler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/TempFolder.h"
#include "platform/FileIO.h"
#include "store/render/AttachmentFiles.h"
#include "store/render/MimeEmail.h"
#include "store/render/MimeReaders.h"
#include "store/render/RecipientLists.h"
#include "store/render/WorkFolder.h"

namespace ov {

namespace {

// Messages up to this size (before encoding) are left in memory for a caller that takes them
// from there (an export); larger ones go to their file.
constexpr uint64_t kHeldInMemory = 1u << 20;

// The transport header block ends at its first empty line; what follows is no header.
std::string HeaderBlockOnly(const std::string& text) {
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != '\n') continue;
        const size_t next = pos + 1 < text.size() && text[pos + 1] == '\r' ? pos + 2 : pos + 1;
        if (next < text.size() && text[next] == '\n') return text.substr(0, pos + 1);
    }
    return text;
}

// UTF-16LE text up to its first zero unit, as UTF-8.
std::string Utf16FileText(const std::string& bytes) {
    size_t length = 0;
    while (length + 1 < bytes.size() && (bytes[length] != 0 || bytes[length + 1] != 0)) length += 2;
    return platform::Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), length);
}

// Whether a field's text holds an address in angle brackets ("name <address>").
bool HoldsAngleAddress(const std::string& text) {
    const size_t close = text.rfind('>');
    const size_t open = close == std::string::npos ? std::string::npos : text.rfind('<', close);
    return open != std::string::npos && text.find_first_not_of(" \t", open + 1) < close;
}

// Loads the header block into the e-mail object: its fields stay, its parts go.
void LoadHeaderBlock(CMimeEmail& email, const std::string& headerText) {
    if (headerText.empty() || !email.LoadEmlText(HeaderBlockOnly(headerText))) return;
    email.DropAttachments();
    email.DropRelatedItems();
}

// Sets the body; returns the HTML body's bytes (empty in text mode).
std::string SetBody(CMimeEmail& email, const ST_MAIL_BUILD_INPUT& input, const std::string& headerCharset) {
    if (input.textMode && !input.unicode) {
        // An 8-bit body is read in the header block's charset; the header block's Subject stays.
        const std::string charset = headerCharset.empty() ? "ansi" : headerCharset;
        email.AddPlainTextAlternativeBody(input.bodyBytes != nullptr
                                              ? CMimeEmail::TextToUtf8(*input.bodyBytes, charset)
                                              : CMimeEmail::LoadTextFile(input.bodyPath, charset));
        return {};
    }
    std::string bytes;
    if (input.bodyBytes != nullptr) bytes = *input.bodyBytes;
    else if (!platform::ReadWholeFile(input.bodyPath, bytes)) return {};
    email.SetSubject(input.subject);
    if (input.textMode) {
        if (!headerCharset.empty()) email.SetPreferredCharset(headerCharset);
        email.SetTextBody(Utf16FileText(bytes), "text/plain");
        return {};
    }
    email.SetMbHtmlBody(input.bodyCharset.empty() ? MimeCharsetOfCodePage(0) : input.bodyCharset, bytes);
    if (!input.alternativeText.empty()) email.AddPlainTextAlternativeBody(input.alternativeText);
    return bytes;
}

// Adds every attachment file; the header fields go to the part that was just added. Then the
// parts that the HTML body links to by "cid:" move beside it, where the links find them. The
// related parts come before the other attachments in the file, so every part up to the last
// linked one moves: the attachments keep the item's order.
void AddAttachments(CMimeEmail& email, const ST_ATTACHMENT_ARRAYS& attachments, const std::string& html) {
    int lastLinked = -1;
    for (size_t i = 0; i < attachments.paths.size(); ++i) {
        try {
            const std::string& name = i < attachments.names.size() ? attachments.names[i] : std::string();
            const std::string& mimeTag = i < attachments.mimeTags.size() ? attachments.mimeTags[i] : std::string();
            const std::string& contentId =
                i < attachments.contentIds.size() ? attachments.contentIds[i] : std::string();
            std::string guessedType;
            const std::shared_ptr<const std::string> held = i < attachments.data.size() ? attachments.data[i] : nullptr;
            const std::shared_ptr<const IDeferredBytes> later =
                i < attachments.deferred.size() ? attachments.deferred[i] : nullptr;
            const int index = held != nullptr    ? email.AddDataAttachment(attachments.paths[i], held, guessedType)
                              : later != nullptr ? email.AddDeferredAttachment(attachments.paths[i], later, guessedType)
                                                 : email.AddFileAttachment(attachments.paths[i], guessedType);
            if (index < 0) continue;
            if (!mimeTag.empty()) email.AddAttachmentHeader(index, "Content-Type", mimeTag);
            email.AddAttachmentHeader(index, "Content-ID", contentId.empty() ? name : contentId);
            email.AddAttachmentHeader(index, "Content-Disposition", "attachment; filename=" + name);
            if (!contentId.empty() && html.find("cid:" + contentId) != std::string::npos) lastLinked = index;
        } catch (const std::exception&) {
            // This attachment is left out; the others still go in.
        }
    }
    for (int moved = 0; moved <= lastLinked; ++moved) email.MoveAttachmentToRelated(0);
}

void SetDate(CMimeEmail& email, uint64_t fileTime) {
    platform::LocalDateTime local;
    if (fileTime == 0 || !platform::FileTimeToLocal(fileTime, local) || local.year <= 1900) return;
    email.SetDateUnix(platform::FileTimeToUnix(fileTime));
}

// The charset named by a meta tag in the first part of an HTML document, or empty.
std::string MetaCharset(const std::string& html) {
    std::string head = html.substr(0, 65536);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (size_t meta = head.find("<meta"); meta != std::string::npos; meta = head.find("<meta", meta + 5)) {
        const size_t close = head.find('>', meta);
        const std::string tag = head.substr(meta, close == std::string::npos ? std::string::npos : close - meta);
        const size_t at = tag.find("charset=");
        if (at == std::string::npos) continue;
        size_t pos = at + 8;
        while (pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'' || tag[pos] == ' ')) ++pos;
        size_t end = pos;
        while (end < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[end])) || tag[end] == '-' ||
                                    tag[end] == '_' || tag[end] == '.' || tag[end] == ':'))
            ++end;
        if (end > pos) return tag.substr(pos, end - pos);
    }
    return {};
}

// Whether an attachment name looks like an encoded word, which a reader decodes.
bool HasEncodedWordName(const CMimeEmail& email) {
    for (const auto* parts : {&email.Content().related, &email.Content().attachments})
        for (const ST_MIME_PART& part : *parts)
            if (part.strFileName.find("=?") != std::string::npos) return true;
    return false;
}

// The names a reader of the saved file finds for its attachments, in file order: the parts
// beside the HTML body (they are attachments too, by their disposition), then the others.
// A part without a name is left out. A name that looks like an encoded word is read back
// from the file, as a reader would decode it.
std::vector<std::string> AttachmentNamesOf(const CMimeEmail& email, const std::string& path) {
    std::vector<std::string> names;
    if (HasEncodedWordName(email)) {
        GetEmlAttachmentNames(path, names);
        return names;
    }
    for (const auto* parts : {&email.Content().related, &email.Content().attachments})
        for (const ST_MIME_PART& part : *parts)
            if (!part.strFileName.empty()) names.push_back(part.strFileName);
    return names;
}

// Adds the To, Bcc and Cc lists (in that order) to a message.
void AddRecipientLists(CMimeEmail& email, const std::string& to, const std::string& cc, const std::string& bcc) {
    if (!to.empty()) email.AddMultipleTo(to);
    if (!bcc.empty()) email.AddMultipleBcc(bcc);
    if (!cc.empty()) email.AddMultipleCC(cc);
}

// Saves the message, completed with the recipient lists when the build asks for them and given
// the build's last touches: a small one is left in held, when given, in place of the file.
// False when neither a file is left at path nor a message in held; with an empty path, no
// file is written.
bool SaveMessage(CMimeEmail& email, const ST_MAIL_BUILD_INPUT& input, const std::string& path, std::string* held) {
    try {
        if (input.completeRecipients) AddRecipientLists(email, input.to, input.cc, input.bcc);
        if (input.finish != nullptr) (*input.finish)(email);
    } catch (const std::exception&) {
        // The message is saved as far as it got.
    }
    // A build that writes no file holds its message in memory whatever its size (its caller bounds it).
    if (held != nullptr && (input.memoryOnly || email.ContentSizeHint() <= kHeldInMemory)) {
        *held = email.SaveEmlText();
        if (!held->empty()) return true;
    }
    return email.SaveEml(path);
}

} // namespace

bool CanBuildInMemory(const ST_MAIL_BUILD_INPUT& input, const ST_ATTACHMENT_ARRAYS& attachments) {
    if (input.bodyBytes == nullptr) return false;
    // A body's bytes become at most three times as many in UTF-8 (one byte to one character,
    // or a replacement character).
    uint64_t size = 3 * uint64_t(input.bodyBytes->size());
    for (size_t i = 0; i < attachments.Count(); ++i) {
        uint64_t part = 0;
        if (!attachments.DataSize(i, part)) return false;
        size += part;
    }
    return size <= kItemDataInMemory;
}

void MakeMailBuildJob(const ST_MAIL_BUILD_INPUT& input, ST_ATTACHMENT_ARRAYS& attachments, ST_MAIL_BUILD_JOB& job) {
    job.body = *input.bodyBytes;
    job.input = input;
    job.input.bodyBytes = &job.body;
    job.input.messageText = nullptr;
    job.input.memoryOnly = true;
    job.attachments = std::move(attachments);
}

std::string BuildMessageText(const ST_MAIL_BUILD_JOB& job, const std::function<void(CMimeEmail&)>* finish) {
    std::string text;
    ST_MAIL_BUILD_INPUT input = job.input;
    input.bodyBytes = &job.body;
    input.messageText = &text;
    input.memoryOnly = true;
    input.finish = finish;
    try {
        CQuillMimeHandler handler;
        (void)handler.BuildMailMimeFile(input, job.attachments, nullptr);
    } catch (...) {
        text.clear();
    }
    return text;
}

std::string MimeCharsetOfCodePage(unsigned codePage) {
    if (codePage == 0) codePage = platform::GetAnsiCodePage();
    if (codePage >= 1250 && codePage <= 1258) return "windows-" + std::to_string(codePage);
    switch (codePage) {
    case 65001: return "utf-8";
    case 1200: return "utf-16le";
    case 20127: return "us-ascii";
    case 874: return "windows-874";
    case 932: return "shift_jis";
    case 936: return "gbk";
    case 949: return "euc-kr";
    case 950: return "big5";
    default: break;
    }
    std::string name = platform::CodePageName(codePage);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

std::string HtmlBodyCharset(unsigned internetCodePage, const std::string& htmlPath) {
    std::string html;
    if (internetCodePage == 0 && !platform::ReadWholeFile(htmlPath, html)) html.clear();
    return HtmlBodyCharsetOf(internetCodePage, html);
}

std::string HtmlBodyCharsetOf(unsigned internetCodePage, const std::string& html) {
    if (internetCodePage != 0) return MimeCharsetOfCodePage(internetCodePage);
    const std::string declared = MetaCharset(html);
    return declared.empty() ? MimeCharsetOfCodePage(0) : declared;
}

std::string CQuillMimeHandler::BuildMailMimeFile(const ST_MAIL_BUILD_INPUT& input,
                                                 const ST_ATTACHMENT_ARRAYS& attachments,
                                                 std::vector<std::string>* attachmentNames) {
    const std::string mhtPath = input.memoryOnly ? std::string() : input.workFolder + MakeGuidName() + ".mht";
    if (attachmentNames != nullptr) attachmentNames->clear();
    try {
        CMimeEmail email;
        LoadHeaderBlock(email, input.headerText);
        const std::string headerCharset = email.GetCharset();

        // A From with "/" (a directory address) gives way to the sender, unless it holds an
        // address of its own in angle brackets: that one is the address the store has.
        const std::string from = email.GetFrom();
        if (from.empty() || (from.find('/') != std::string::npos && !HoldsAngleAddress(from)))
            email.SetFrom(SenderMailbox(input.sender));
        if (email.GetSubject().empty()) email.SetSubject(input.subject);

        const std::string html = SetBody(email, input, headerCharset);
        AddAttachments(email, attachments, html);
        SetDate(email, input.deliveryTime);
        std::string* held = input.messageText;
        if (held != nullptr) {
            held->clear();
            // Names that a reader decodes are read back from the written file.
            if (attachmentNames != nullptr && HasEncodedWordName(email)) held = nullptr;
        }
        if (SaveMessage(email, input, mhtPath, held)) {
            if (attachmentNames != nullptr) *attachmentNames = AttachmentNamesOf(email, mhtPath);
            return mhtPath;
        }
    } catch (const std::exception&) {
        // Falls through: the preview still has the body file to show.
    }
    return !mhtPath.empty() && platform::FileExists(mhtPath) ? mhtPath : input.bodyPath;
}

}  // namespace ov
