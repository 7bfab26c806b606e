// Message files and MBOX files of the export as GMime reads them on its own (not through
// our e-mail object).
#pragma once
#include <fcntl.h>
#include <gmime/gmime.h>

#include <mutex>
#include <string>
#include <vector>

namespace parsedmail {

struct ST_ATTACHMENT {
    std::string name, bytes;
};

struct ST_MAIL {
    std::string from, to, subject;
    int64_t date = 0;   // Unix time, 0 without a Date field
    std::string plain, html;
    std::vector<ST_ATTACHMENT> attachments;
};

inline std::string Take(char* text) {
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

inline std::string Content(GMimeDataWrapper* content) {
    if (content == nullptr) return {};
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, mem);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    std::string bytes(reinterpret_cast<const char*>(array->data), array->len);
    g_object_unref(mem);
    return bytes;
}

inline void CollectPart(GMimeObject* part, ST_MAIL& mail) {
    if (GMIME_IS_MULTIPART(part)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(part);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            CollectPart(g_mime_multipart_get_part(multipart, i), mail);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(part)) {
        const char* name = g_mime_object_get_content_disposition_parameter(part, "filename");
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        mail.attachments.push_back(
            {name ? name : "", message ? Take(g_mime_object_to_string(GMIME_OBJECT(message), nullptr)) : ""});
        return;
    }
    if (!GMIME_IS_PART(part)) return;
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    const bool attachment = disposition && g_mime_content_disposition_is_attachment(disposition);
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (!attachment && GMIME_IS_TEXT_PART(part) && g_mime_content_type_is_type(type, "text", "plain")) {
        mail.plain = Take(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
        return;
    }
    if (!attachment && GMIME_IS_TEXT_PART(part) && g_mime_content_type_is_type(type, "text", "html")) {
        mail.html = Take(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
        return;
    }
    const char* name = g_mime_part_get_filename(GMIME_PART(part));
    mail.attachments.push_back({name ? name : "", Content(g_mime_part_get_content(GMIME_PART(part)))});
}

inline ST_MAIL FromMessage(GMimeMessage* message) {
    ST_MAIL mail;
    // The From field as written: a sender without an address has no mailbox to parse.
    const char* from = g_mime_object_get_header(GMIME_OBJECT(message), "From");
    mail.from = from ? from : "";
    InternetAddressList* to = g_mime_message_get_to(message);
    mail.to = to ? Take(internet_address_list_to_string(to, nullptr, FALSE)) : std::string();
    const char* subject = g_mime_message_get_subject(message);
    mail.subject = subject ? subject : "";
    GDateTime* date = g_mime_message_get_date(message);
    mail.date = date ? g_date_time_to_unix(date) : 0;
    GMimeObject* body = g_mime_message_get_mime_part(message);
    if (body != nullptr) CollectPart(body, mail);
    return mail;
}

// Every message of a file: one for a message file, all of them for an MBOX file.
inline std::vector<ST_MAIL> ReadMessages(const std::string& path, bool mbox) {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    std::vector<ST_MAIL> mails;
    GMimeStream* stream = g_mime_stream_fs_open(path.c_str(), O_RDONLY, 0, nullptr);
    if (stream == nullptr) return mails;
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    while (!g_mime_parser_eos(parser)) {
        GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
        if (message == nullptr) break;
        mails.push_back(FromMessage(message));
        g_object_unref(message);
        if (!mbox) break;
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return mails;
}

} // namespace parsedmail
