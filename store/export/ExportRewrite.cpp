#include "store/export/ExportRewrite.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/PrivateFile.h"
#include "platform/TempFolder.h"
#include "store/export/ItemRecords.h"
#include "store/render/MimeEmail.h"
#include "store/render/RtfHtml.h"

namespace ov {

namespace {

const char* const kDateLabels[] = {"START TIME", "END TIME", "START DATE", "DUE DATE", "WEDDING_ANNIVERSARY",
                                   "BIRTHDAY"};

bool IsDateLabel(const std::string& label) {
    for (const char* date : kDateLabels)
        if (label == date) return true;
    return false;
}

// Writes the message and CR LF to the end of path (created when missing), through the part
// file in the work folder. False when nothing was written.
bool AppendStreamToFile(const std::string& workFolder, const std::string& path, const CMimeEmail& email) {
    const std::string part = workFolder + "temp12as.part";
    platform::DeleteFile(part);
    if (!email.SaveEml(part)) return false;
    std::string bytes;
    if (!platform::ReadWholeFile(part, bytes) || bytes.empty()) return false;
    bytes += "\r\n";
    std::string existing;
    if (platform::FileExists(path) && !platform::ReadWholeFile(path, existing)) return false;
    return platform::WriteWholeFile(path, existing + bytes);
}

} // namespace

bool CompleteEmlRecipients(const std::string& path, const std::string& to, const std::string& cc,
                           const std::string& bcc, const std::vector<ST_RECIPIENT>& recipients) {
    const std::string toList = NormaliseRecipientList(to, recipients);
    const std::string ccList = NormaliseRecipientList(cc, recipients);
    const std::string bccList = NormaliseRecipientList(bcc, recipients);
    try {
        CMimeEmail email;
        if (!email.LoadEml(path)) return false;
        if (!toList.empty()) email.AddMultipleTo(toList);
        if (!bccList.empty()) email.AddMultipleBcc(bccList);
        if (!ccList.empty()) email.AddMultipleCC(ccList);
        if (toList.empty() && bccList.empty() && ccList.empty()) return true;
        // The loaded message reads its parts from the file it holds open, which stays readable
        // while a new file takes its name.
        return email.SaveEml(path);
    } catch (...) {
        return false;
    }
}

std::string EmptyIfBlank(const std::string& text) {
    for (unsigned char c : text) {
        switch (c) {
        case '\r': case '\n': case '\t': case ' ': case '.': case '&': case '#': case '0': case ';': case 0x01:
            continue;
        default:
            return text;
        }
    }
    return {};
}

std::string FileTimeTextToDate(const std::string& text) {
    // Leading digits only (after blanks and a sign), 0 when there are none.
    const uint64_t fileTime = uint64_t(std::strtoll(text.c_str(), nullptr, 10));
    platform::LocalDateTime date;
    if (!platform::FileTimeToLocal(fileTime, date) || date.year <= 1900) return {};
    return platform::FormatLocal(date, "%a %m/%d/%Y %H:%M %p");
}

std::string FormatItemPropertyList(const std::string& list) {
    std::string result;
    const int count = CountItemRecords(list);
    for (int i = 0; i < count; ++i) {
        std::string label, value;
        SplitItemRecord(GetItemRecord(list, i), label, value);
        if (IsDateLabel(label)) value = FileTimeTextToDate(value);
        result += "<ITEM>" + label + " : " + value + "</ITEM>\r\n";
    }
    return result;
}

namespace {

// Text put into an HTML body: markup characters written as entities, so that a "<" or "&" of
// the item's text stays text.
std::string EscapeHtmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The records of an item list as HTML paragraphs, each record's text escaped.
std::string ItemListParagraphs(const std::string& itemList) {
    std::string html;
    const int count = CountItemRecords(itemList);
    for (int i = 0; i < count; ++i) html += "<p>" + EscapeHtmlText(GetItemRecord(itemList, i)) + "</p>\r\n";
    return html;
}

// Gives a loaded non-mail item's message its kind in the subject, its date and its bodies.
// True when the message keeps a body of its own: the item list then goes to the side file,
// as extraInformation (when asked for) gives it; false when the list became its bodies.
bool RewriteLoadedItem(CMimeEmail& email, const std::string& itemList, const ST_RTF_BODY* rtf, uint64_t deliveryTime,
                       const std::string& kind, std::string* extraInformation) {
    email.SetSubject(kind + ":" + email.GetSubject());
    if (email.HasHeaderField("Date")) {
        platform::LocalDateTime date;
        const bool valid = platform::FileTimeToLocal(deliveryTime, date) && date.year > 1900;
        email.SetDateUnix(valid ? platform::FileTimeToUnix(deliveryTime) : int64_t(std::time(nullptr)));
    }
    // The RTF body as HTML (its formats kept), and its text; a blank text counts as no body.
    if (rtf != nullptr) {
        email.SetTextBody(EmptyIfBlank(rtf->plainText).empty() ? std::string() : rtf->html, "text/html");
        email.SetTextBody(rtf->plainText, "text/plain");
    }
    if (EmptyIfBlank(email.GetPlainBody()).empty() && EmptyIfBlank(email.GetHtmlBodyText()).empty()) {
        const std::string paragraphs = ReplaceAll(ReplaceAll(itemList, "<ITEM>", "<p>"), "</ITEM>", "</p>");
        email.SetTextBody("<html><body>" + ItemListParagraphs(itemList) + "</body></html>", "text/html");
        email.SetTextBody(paragraphs, "text/plain");
        return false;
    }
    // The side file holds the list without marks, one CR LF a line.
    if (extraInformation != nullptr) *extraInformation = ReplaceAll(ReplaceAll(itemList, "<ITEM>", ""), "</ITEM>", "");
    return true;
}

} // namespace

bool BuildItemEmlWithCdo(const std::string& workFolder, const std::string& path, std::string itemList,
                         const std::string& rtfPath, uint64_t deliveryTime, const std::string& kind,
                         IRichTextControl* richText) {
    itemList = FormatItemPropertyList(itemList);
    try {
        CMimeEmail email;
        if (!email.LoadEml(path)) return false;
        // An RTF body file that cannot be read gives an empty text.
        std::string rtf;
        if (!rtfPath.empty()) platform::ReadWholeFile(rtfPath, rtf);
        ST_RTF_BODY rtfBody = rtfPath.empty() ? ST_RTF_BODY() : ConvertRtfBody(rtf);
        if (richText != nullptr && !rtfPath.empty()) {
            richText->SetTextRTF(rtf);
            rtfBody.plainText = richText->GetText();
        }
        std::string extraInformation;
        if (RewriteLoadedItem(email, itemList, rtfPath.empty() ? nullptr : &rtfBody, deliveryTime, kind,
                              &extraInformation) &&
            !platform::WriteWholeFile(workFolder + "ExtraInformation.txt", extraInformation))
            return false;
        const std::string kept = path + "_";
        if (std::rename(path.c_str(), kept.c_str()) != 0) return false;
        if (!AppendStreamToFile(workFolder, path, email)) {
            platform::DeleteFile(path);
            std::rename(kept.c_str(), path.c_str());
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

void RewriteItem(CMimeEmail& email, const ST_ITEM_REWRITE& rewrite) {
    // Nobody reads the side file of an export like this: it is not made.
    ST_RTF_BODY rtf;
    rtf.html = rewrite.rtfHtml;
    rtf.plainText = rewrite.rtfText;
    (void)RewriteLoadedItem(email, FormatItemPropertyList(rewrite.itemText), rewrite.rtfBody ? &rtf : nullptr,
                            rewrite.deliveryTime, rewrite.kind, nullptr);
}

std::string RewriteItemMessage(const std::string& message, const ST_ITEM_REWRITE& rewrite) {
    try {
        CMimeEmail email;
        if (!email.LoadEmlText(message)) return message;
        RewriteItem(email, rewrite);
        std::string rewritten = email.SaveEmlText();
        if (rewritten.empty()) return message;
        return rewritten + "\r\n";
    } catch (...) {
        return message;
    }
}

}  // namespace ov
