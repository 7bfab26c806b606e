#include "store/export/ComposeRequest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "store/ndb/Endian.h"

namespace ov {

namespace {

constexpr uint32_t kRequestForm = 0x4F435632;   // the form of this request, checked first

class CRequestWriter {
public:
    void Number(uint64_t value) {
        uint8_t bytes[8];
        WriteLe64(bytes, value);
        m_bytes.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    void Text(std::string_view text) {
        Number(text.size());
        m_bytes.append(text);
    }
    std::string& Bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

class CRequestReader {
public:
    explicit CRequestReader(std::string_view bytes) : m_bytes(bytes) {}
    bool Number(uint64_t& value) {
        if (m_bytes.size() - m_at < 8) return false;
        value = ReadLe64(reinterpret_cast<const uint8_t*>(m_bytes.data() + m_at));
        m_at += 8;
        return true;
    }
    bool Flag(bool& value) {
        uint64_t number = 0;
        if (!Number(number) || number > 1) return false;
        value = number != 0;
        return true;
    }
    bool Text(std::string& text) {
        uint64_t size = 0;
        if (!Number(size) || size > m_bytes.size() - m_at) return false;
        text.assign(m_bytes.substr(m_at, size_t(size)));
        m_at += size_t(size);
        return true;
    }
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

} // namespace

ST_COMPOSE_SETTINGS CurrentComposeSettings() {
    ST_COMPOSE_SETTINGS settings;
    settings.ansiCodePage = platform::GetAnsiCodePage();
    if (const char* zone = std::getenv("TZ")) {
        settings.hasTimeZone = true;
        settings.timeZone = zone;
    }
    return settings;
}

void ApplyComposeSettings(const ST_COMPOSE_SETTINGS& settings) {
    platform::SetAnsiCodePage(settings.ansiCodePage);
    platform::SetTimeZoneVariable(settings.hasTimeZone ? &settings.timeZone : nullptr);
}

std::string WriteComposeRequest(const ST_COMPOSE_SETTINGS& settings, const ST_MAIL_BUILD_JOB& job) {
    CRequestWriter out;
    const ST_MAIL_BUILD_INPUT& in = job.input;
    out.Number(kRequestForm);
    out.Number(settings.ansiCodePage);
    out.Number(settings.hasTimeZone);
    out.Text(settings.timeZone);
    for (const std::string* text : {&in.workFolder, &in.bodyPath, &in.bodyCharset, &in.alternativeText, &in.sender,
                                    &in.subject, &in.headerText, &in.to, &in.cc, &in.bcc, &job.body})
        out.Text(*text);
    out.Number(in.textMode);
    out.Number(in.unicode);
    out.Number(in.completeRecipients);
    out.Number(in.deliveryTime);
    const ST_ATTACHMENT_ARRAYS& parts = job.attachments;
    out.Number(parts.Count());
    for (size_t i = 0; i < parts.Count(); ++i) {
        for (const auto* list : {&parts.mimeTags, &parts.names, &parts.contentIds})
            out.Text(i < list->size() ? std::string_view((*list)[i]) : std::string_view());
        out.Text(parts.paths[i]);
        if (i < parts.data.size() && parts.data[i] != nullptr) {
            out.Text(*parts.data[i]);
        } else if (i < parts.deferred.size() && parts.deferred[i] != nullptr) {
            // Data left in the store goes as the bytes it holds: the helper has no store.
            out.Text(parts.deferred[i]->ReadWhole());
        } else {
            out.Text(std::string_view());
        }
    }
    return std::move(out.Bytes());
}

bool ReadComposeRequest(std::string_view bytes, ST_COMPOSE_SETTINGS& settings, ST_MAIL_BUILD_JOB& job) {
    CRequestReader in(bytes);
    job = ST_MAIL_BUILD_JOB();
    ST_MAIL_BUILD_INPUT& input = job.input;
    uint64_t form = 0, codePage = 0, count = 0;
    if (!in.Number(form) || form != kRequestForm || !in.Number(codePage) || codePage > 0xFFFF ||
        !in.Flag(settings.hasTimeZone) || !in.Text(settings.timeZone))
        return false;
    settings.ansiCodePage = unsigned(codePage);
    for (std::string* text : {&input.workFolder, &input.bodyPath, &input.bodyCharset, &input.alternativeText,
                              &input.sender, &input.subject, &input.headerText, &input.to, &input.cc, &input.bcc,
                              &job.body})
        if (!in.Text(*text)) return false;
    if (!in.Flag(input.textMode) || !in.Flag(input.unicode) || !in.Flag(input.completeRecipients) ||
        !in.Number(input.deliveryTime) || !in.Number(count))
        return false;
    // Each attachment takes at least its five lengths.
    if (count > bytes.size() / 40) return false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string mimeTag, name, contentId, path;
        auto data = std::make_shared<std::string>();
        if (!in.Text(mimeTag) || !in.Text(name) || !in.Text(contentId) || !in.Text(path) || !in.Text(*data))
            return false;
        job.attachments.Add(mimeTag, name, path, contentId, std::move(data));
    }
    input.bodyBytes = &job.body;
    input.memoryOnly = true;
    return in.AtEnd();
}

}  // namespace ov
