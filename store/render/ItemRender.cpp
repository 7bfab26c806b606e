// Rendering of one item: its MIME file (body, attachments, embedded messages) and the
// preview operations that show it.
#include <cstdio>
#include <iterator>

#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "store/render/ItemDetails.h"
#include "store/ports/ItemGrid.h"
#include "store/render/MimeReaders.h"
#include "store/OrbitexPstParser.h"
#include "store/ltp/PropTags.h"
#include "store/render/QuillMimeHandler.h"
#include "store/render/RecipientLists.h"
#include "store/render/WorkFolder.h"
#include "store/items/ItemKinds.h"
#include "store/ports/PreviewView.h"
#include "store/render/AttachmentArrays.h"

namespace ov {

namespace {


// Four tabs and three blanks, UTF-16LE: the body of a message that has none.
constexpr uint8_t kPlaceholderBody[] = {'\t', 0, '\t', 0, '\t', 0, '\t', 0, ' ', 0, ' ', 0, ' ', 0};

size_t CharacterCount(const std::string& utf8) {
    size_t count = 0;
    for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
    return count;
}

// The body the builder reads in memory: also written to its file when the builder, unable to
// write the message, names that file instead. The path returned; empty when the named body file
// cannot be written.
std::string WithBodyFileWhenNamed(const std::string& built, const ST_MAIL_BUILD_INPUT& input) {
    if (input.bodyBytes == nullptr || built != input.bodyPath) return built;
    return platform::WriteWholeFile(input.bodyPath, *input.bodyBytes) ? built : std::string();
}

// The sender a message's From is made of: the sender text, or, when that holds no address
// (a directory address is left out of it), the sender's name with the address the store has.
std::string MessageSender(const ST_PROPERTY_LIST& props, const std::string& senderText) {
    if (senderText.find('<') != std::string::npos || senderText.find('@') != std::string::npos) return senderText;
    const std::string address = props.GetString(PROP_SENDER_ADDRESS);
    if (address.empty() || address.find_first_of("<>") != std::string::npos) return senderText;
    return props.GetString(PROP_SENDER_NAME) + "<" + address + ">";
}

} // namespace

std::string COrbitexPstParser::BuildMessageFile(const ST_PROPERTY_LIST& props, const ST_SUBNODE_LIST& subnodes,
                                                bool renderedItem, std::string* held) {
    CItemWriteScope writes = ItemWriteScope();
    ST_ITEM_DETAILS details;
    FillItemDetails(props, details);
    if (renderedItem) m_details = ST_ITEM_DETAILS();
    if (m_bRenderPending) {
        m_bRenderPending = 0;
        if (!details.htmlBody.empty()) m_bItemHasHtml = 1;
    }

    ST_ATTACHMENT_ARRAYS attachments;
    CollectAttachments(subnodes, attachments, renderedItem ? &m_previewNamesOnly : nullptr);
    const std::string recipients = ScanRecipients(subnodes);
    if (CharacterCount(recipients) > CharacterCount(details.displayTo)) details.displayTo = recipients;

    if (renderedItem) {
        m_strPreviewTo = details.displayTo;
        m_strPreviewCc = details.displayCc;
        m_strPreviewBcc = details.displayBcc;
        m_strPreviewRtfPath.clear();
        const ST_ITEM_SUMMARY& s = details.summary;
        m_summary.deliveryTime = s.deliveryTime;
        m_summary.messageClass = s.messageClass;
        m_summary.messageFlags = s.messageFlags;
        m_summary.subject = s.subject;
        m_summary.sender = details.sender;
        m_summary.iconIndex = s.iconIndex;
        m_summary.importance = s.importance;
    }

    ST_MAIL_BUILD_INPUT input;
    input.workFolder = GetWorkFolder();
    if (input.workFolder.empty()) return {};
    // The body goes to the builder in memory where it can take it; a body read from its file
    // (text, RTF) is written, and only the one chosen.
    const std::string placeholder(reinterpret_cast<const char*>(kPlaceholderBody), sizeof kPlaceholderBody);
    // The text body goes to the builder in memory; its file is written only where others read it.
    std::string textBody;
    // Without an HTML body, the RTF body is the message's body, as HTML: a text body beside it
    // is often no more than its first 255 characters. Its RTF file is written for the preview
    // and the companion engine.
    ST_RTF_BODY rtfBody;
    if (!details.htmlBody.empty()) {
        input.bodyPath = NewWorkFile(".html");
        input.bodyCharset = HtmlBodyCharsetOf(props.GetInt32(PROP_INTERNET_CODE_PAGE), details.htmlBody);
        input.bodyBytes = &details.htmlBody;
    } else if (ReadRtfBody(props, details, !m_bItemFilesPrivate, rtfBody,
                           renderedItem && m_bItemFilesPrivate ? &m_unwrittenRtf : nullptr)) {
        input.bodyPath = NewWorkFile(".html");
        input.bodyCharset = "utf-8";
        input.bodyBytes = &rtfBody.html;
        input.alternativeText = std::move(rtfBody.plainText);
        if (renderedItem) {
            m_strPreviewRtfPath = details.rtfBodyPath;
            m_summary.rtfPath = details.rtfBodyPath;
        }
    } else if (WriteTextBodyFile(props, details, &textBody, !m_bItemFilesPrivate)) {
        input.bodyPath = details.textBodyPath;
        input.textMode = true;
        input.unicode = details.textBodyUnicode != 0;
        if (!textBody.empty()) input.bodyBytes = &textBody;
    } else {
        input.bodyPath = NewWorkFile(".txt");
        input.bodyBytes = &placeholder;
        input.bodyCharset = "utf-16le";
    }
    if (input.bodyPath.empty()) return {};
    if (renderedItem) {
        m_details.textBodyPath = details.textBodyPath;
        m_details.textBodyId = details.textBodyId;
        m_details.textBodyUnicode = details.textBodyUnicode;
    }
    input.deliveryTime = details.summary.deliveryTime;
    input.sender = MessageSender(props, details.sender);
    input.subject = details.subject;
    input.headerText = details.transportHeaders;
    if (renderedItem && m_bExporting) {
        // The recipient lists get their addresses from the recipient table.
        const std::vector<ST_RECIPIENT> table = ReadRecipientTable(m_ndb, subnodes);
        input.completeRecipients = true;
        input.to = NormaliseRecipientList(m_strPreviewTo, table);
        input.cc = NormaliseRecipientList(m_strPreviewCc, table);
        input.bcc = NormaliseRecipientList(m_strPreviewBcc, table);
        // With no preview to show the file, the export takes the message from memory.
        if (m_pPreviewView == nullptr) input.messageText = &m_exportMessage;
        // An export that writes its messages ahead takes the build of one that needs no file
        // (a non-mail item's last touches go with it: ExportItem).
        if (input.messageText != nullptr && m_pMailBuildJob != nullptr && CanBuildInMemory(input, attachments)) {
            MakeMailBuildJob(input, attachments, *m_pMailBuildJob);
            return {};
        }
    } else if (!renderedItem && held != nullptr) {
        input.messageText = held;
    }

    CQuillMimeHandler handler;
    return WithBodyFileWhenNamed(
        handler.BuildMailMimeFile(input, attachments, renderedItem ? &m_previewAttachmentNames : nullptr), input);
}

std::string& COrbitexPstParser::RenderItem(std::string& path, int /*kind: taken from the message class*/,
                                            const ST_ITEM_LOCATOR* locator) {
    // The rendering's exception boundary: an item that cannot be rendered gives no file.
    m_bPumpThrew = false;
    m_bRenderFailed = false;
    try {
        return RenderItemSteps(path, locator);
    } catch (...) {
        if (m_bPumpThrew) throw;
        m_bRenderFailed = true;
        m_ndb.Damage().Record(EDamage::RenderFailed, locator ? locator->bidData : 0);
        // A build taken for later belongs to an item that gives no message.
        if (m_pMailBuildJob != nullptr) *m_pMailBuildJob = ST_MAIL_BUILD_JOB();
        m_renderChain.clear();
        m_renderedMessages.clear();
        path.clear();
        return path;
    }
}

std::string& COrbitexPstParser::RenderItemSteps(std::string& path, const ST_ITEM_LOCATOR* locator) {
    RemoveTempWorkFolder(GetWorkFolder(), m_bWorkFilesKnown != 0);
    m_bWorkFilesKnown = 0;
    // Only an export that neither the preview nor the companion engine follows keeps in memory
    // what its build alone reads back; everything else finds its files as before.
    m_bItemFilesPrivate = m_bExporting && m_pPreviewView == nullptr && !ExportsThroughEngine() ? 1 : 0;
    m_exportMessage.clear();
    std::string().swap(m_unwrittenRtf);
    m_summary.Reset();
    m_strItemDamage.clear();
    m_nEmbeddedCutLevel = 0;
    path.clear();
    if (locator == nullptr) return path;
    CItemWriteScope writes = ItemWriteScope();

    ST_SUBNODE_LIST subnodes;
    ReadSubnodeList(locator->bidSub, subnodes);
    ST_PROPERTY_LIST props;
    // What the store's damage cost the item's own properties, an export counts it by.
    const CDamageTally before = m_ndb.Damage();
    LoadNodeProperties(locator->bidData, props, subnodes, nullptr);
    for (size_t i = 0; i < size_t(EDamage::Count) && m_strItemDamage.empty(); ++i)
        if (m_ndb.Damage().Count(EDamage(i)) != before.Count(EDamage(i))) m_strItemDamage = DamageName(EDamage(i));
    // The property dump is read by the companion engine only: no other export writes it.
    if (m_bExporting && ExportsThroughEngine() && !GetAppTempFolder().empty()) {
        m_bDumpWritten = 1;
        props.WriteToFile(GetAppTempFolder() + "11comtextjj.tProp", m_namedProps);
    }

    m_bRenderPending = 1;
    m_bItemHasHtml = 0;
    m_previewAttachmentNames.clear();
    m_previewNamesOnly.clear();
    m_renderChain.assign(1, uint32_t(locator->bidSub) & ~uint32_t(1));
    m_renderedMessages.clear();
    path = BuildMessageFile(props, subnodes, true);
    m_renderChain.clear();
    m_renderedMessages.clear();

    if (m_pPreviewView != nullptr) ShowRenderedBody(path, props);
    // The view keeps a list of its own: the names of an item's attachments, which may be many
    // thousands, are not held beyond its preview.
    std::vector<std::string>().swap(m_previewAttachmentNames);
    std::vector<std::string>().swap(m_previewNamesOnly);
    ShowItemText(props, locator->bidSub);
    return path;
}

void COrbitexPstParser::ShowRenderedBody(const std::string& mimePath, const ST_PROPERTY_LIST& props) {
    if (!m_strPreviewRtfPath.empty()) {
        m_pPreviewView->ShowPreviewDocument(m_strPreviewRtfPath);
    } else if (!m_bItemHasHtml && !m_details.textBodyPath.empty() && m_details.textBodyUnicode) {
        // The text body file holds the value's bytes: they are taken from the value itself.
        std::vector<uint8_t> storage;
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        if (props.GetValueView(m_details.textBodyId, storage, bytes, length))
            m_pPreviewView->ShowPreviewText(Utf16TextLines(bytes, length));
        else
            m_pPreviewView->ShowPreviewText(ReadTextFile(m_details.textBodyPath));
    } else {
        m_pPreviewView->ShowPage(mimePath);
    }
    // The names are known from building the MIME file; a body file shown in its place is read.
    const bool built = mimePath.size() > 4 && mimePath.compare(mimePath.size() - 4, 4, ".mht") == 0;
    if (!built) {
        m_previewAttachmentNames.clear();
        GetEmlAttachmentNames(mimePath, m_previewAttachmentNames);
    }
    // Then the attachments that the file does not hold, past as many as one preview takes.
    m_previewAttachmentNames.insert(m_previewAttachmentNames.end(), std::make_move_iterator(m_previewNamesOnly.begin()),
                                    std::make_move_iterator(m_previewNamesOnly.end()));
    m_pPreviewView->SetAttachmentList(m_previewAttachmentNames);
    m_pPreviewView->SetToText(m_strPreviewTo);
}

void COrbitexPstParser::ShowItemText(const ST_PROPERTY_LIST& props, uint64_t bidSub) {
    const int kind = GetItemTypeFromMessageClass(props.GetString(PROP_MESSAGE_CLASS));
    std::string text;
    switch (kind) {
    case ITEM_KIND_JOURNAL: text = JournalToText(props); m_summary.kindText = "JOURNAL"; break;
    case ITEM_KIND_TASK: text = TaskToText(props); m_summary.kindText = "TASK"; break;
    case ITEM_KIND_APPOINTMENT: text = AppointmentToText(props); m_summary.kindText = "CALENDER"; break;
    case ITEM_KIND_CONTACT:
    case ITEM_KIND_DIST_LIST: text = ContactToText(props, bidSub); m_summary.kindText = "CONTACT"; break;
    default: return;
    }
    m_summary.itemText = text;
    if (m_pPreviewView != nullptr) m_pPreviewView->SetChildText(text);
    platform::LocalDateTime start;
    if (kind == ITEM_KIND_APPOINTMENT && m_pPlannerView != nullptr &&
        platform::FileTimeToLocal(m_ftAppointmentStart, start))
        m_pPlannerView->GoToDate(start, true);
}

}  // namespace ov
