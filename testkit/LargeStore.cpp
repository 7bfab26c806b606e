#include "testkit/LargeStore.h"

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "testkit/PstBuilder.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"

namespace {

using namespace pstbuild;

constexpr uint32_t kTopFolderNid = 0x8022;
constexpr uint32_t kDeletedItemsNid = 0x8062;
constexpr uint32_t kFirstOwnFolderIndex = 0x404;    // folder node ids after the fixed ones
constexpr uint32_t kFirstMessageIndex = 0x10000;
constexpr unsigned kFolderCount = 200;              // listed folders, "Top of Personal Folders" included
constexpr unsigned kContactCount = 500;
constexpr unsigned kAttachmentEvery = 20;
constexpr uint64_t kMaxMessages = 1000000;   // the builder keeps the whole file in memory
constexpr uint64_t kFirstDelivery = 0x01D4A1A2B3C4D5E6ull;   // early 2019
constexpr uint64_t kSecond = 10000000ull;                    // FILETIME units
constexpr size_t kAttachmentPool = 256 * 1024;
enum : uint32_t { kNidTypeFolder = 0x02, kNidTypeMessage = 0x04, kNidTypeAttachment = 0x05 };
enum : uint16_t { kIpmSubTreeEntryId = 0x35E0, kIpmWastebasketEntryId = 0x35E3, kSubfolders = 0x360A };

// Named properties the contacts use (PSETID_Address) and the appointment times
// (PSETID_Appointment); the store-local id of entry i is 0x8000 + i.
const char kAddressSet[] = "{00062004-0000-0000-C000-000000000046}";
const char kAppointmentSet[] = "{00062002-0000-0000-C000-000000000046}";
enum : uint16_t { kEmail1Address = 0x8000, kEmail1DisplayName, kEmail1AddressType, kFileUnder };

struct ST_NAME { const char* display; const char* ascii; };
const ST_NAME kFirstNames[] = {
    {"Anna", "anna"}, {"Benjamin", "benjamin"}, {"Carla", "carla"}, {"David", "david"}, {"Elena", "elena"},
    {"Frank", "frank"}, {"Grace", "grace"}, {"Hugo", "hugo"}, {"Ines", "ines"}, {"Jonas", "jonas"},
    {"Karin", "karin"}, {"Luis", "luis"}, {"Maya", "maya"}, {"Nils", "nils"}, {"Olga", "olga"},
    {"Pedro", "pedro"}, {"Rosa", "rosa"}, {"Sven", "sven"}, {"Theresa", "theresa"}, {"Victor", "victor"},
    {"Wilhelmina", "wilhelmina"}, {"Xavier", "xavier"}, {"Yasmin", "yasmin"}, {"Zoltan", "zoltan"},
    {"Jos\xC3\xA9", "jose"}, {"Fran\xC3\xA7oise", "francoise"}, {"S\xC3\xB8ren", "soren"},
    {"Bartholomew", "bartholomew"}, {"Christopher", "christopher"}, {"Margaret", "margaret"}};
const ST_NAME kLastNames[] = {
    {"Meyer", "meyer"}, {"Lopez", "lopez"}, {"Chen", "chen"}, {"Novak", "novak"}, {"Schmidt", "schmidt"},
    {"Rossi", "rossi"}, {"Dubois", "dubois"}, {"Silva", "silva"}, {"Kowalski", "kowalski"},
    {"Jensen", "jensen"}, {"Okafor", "okafor"}, {"Tanaka", "tanaka"}, {"Moreau", "moreau"}, {"Becker", "becker"},
    {"M\xC3\xBCller", "mueller"}, {"Haas", "haas"}, {"Fitzgerald-Hamilton", "fitzgerald-hamilton"},
    {"van der Berg", "vanderberg"}, {"O'Connor", "oconnor"}, {"Papadopoulos", "papadopoulos"},
    {"Nakamura", "nakamura"}, {"Andersson", "andersson"}, {"Ivanova", "ivanova"}, {"Abernathy", "abernathy"}};
const char* const kDomains[] = {"example.com", "example.org", "mail.example.net", "corp.example",
                                "sales.northwind-logistics.example", "contoso-engineering.example",
                                "eu.fabrikam-consulting.example", "lists.example.org"};
const char* const kNameSuffixes[] = {"", "", "", "", " (Finance)", " | Northwind Logistics", " - Sales Team",
                                     " (External)", " [Customer Support]"};
const char* const kSubjectWords[] = {
    "Quarterly", "report", "meeting", "notes", "invoice", "travel", "plans", "project", "update", "contract",
    "draft", "budget", "review", "team", "lunch", "release", "schedule", "customer", "feedback", "shipping",
    "status", "offsite", "agenda", "for", "Monday", "Q3", "final", "next", "steps", "action", "needed",
    "approval", "request", "about", "the", "warehouse", "migration", "onboarding", "new", "hires", "renewal",
    "of", "licence", "pricing", "proposal", "minutes", "from", "call", "with", "vendor"};
const char* const kSubjectPrefixes[] = {"", "", "", "", "RE: ", "RE: ", "FW: ", "AW: "};
const char* const kWords[] = {
    "the", "schedule", "budget", "please", "review", "attached", "numbers", "client", "meeting", "we",
    "should", "discuss", "before", "Friday", "thanks", "project", "draft", "agreed", "changes", "team",
    "report", "deadline", "next", "week", "update", "call", "plan", "shipment", "invoice", "a", "of", "to",
    "and", "in", "that", "is", "for", "on", "with", "as", "this", "be", "at", "our", "have", "will",
    "warehouse", "figures", "forecast", "quarter", "contract", "supplier", "approval", "timeline"};
const char* const kFolderTopics[] = {"Clients", "Projects", "Vendors", "Finance", "Hiring", "Legal", "Events",
                                     "Travel"};
const char* const kFolderWords[] = {"Acme", "Northwind", "Contoso", "Fabrikam", "Litware", "Tailspin",
                                    "Wingtip", "Adatum", "Proseware", "Woodgrove", "Alpine", "Coho"};

struct ST_ATTACHMENT_KIND { const char* extension; const char* mimeTag; };
const ST_ATTACHMENT_KIND kAttachmentKinds[] = {
    {".pdf", "application/pdf"}, {".jpg", "image/jpeg"}, {".png", "image/png"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".zip", "application/zip"}};

// splitmix64: the same sequence on every platform and library.
class CRandom {
public:
    explicit CRandom(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t Below(uint64_t n) { return Next() % n; }
    uint64_t Between(uint64_t low, uint64_t high) { return low + Below(high - low + 1); }
    bool OneIn(uint64_t n) { return Below(n) == 0; }
    template <typename T, size_t N>
    const T& Pick(const T (&list)[N]) { return list[Below(N)]; }

private:
    uint64_t m_state;
};

struct ST_PERSON {
    std::string name;      // display name
    std::string address;   // SMTP address
};

struct ST_FOLDER_PLAN {
    uint32_t nid = 0, parent = 0;
    std::string name, containerClass;
    uint32_t items = 0;
    bool big = false;        // one of the 20,000-mail folders (at the default size)
    bool spread = false;     // takes a share of the remaining mails
};

std::string HexText(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string MailDate(uint64_t fileTime) {
    platform::LocalDateTime utc;
    if (!platform::FileTimeToUtc(fileTime, utc)) return "";
    return platform::FormatLocal(utc, "%a, %d %b %Y %H:%M:%S +0000");
}

class CLargeStoreWriter {
public:
    CLargeStoreWriter(EVariant variant, ECrypt crypt, uint64_t messages)
        : m_builder(Options(variant, crypt)), m_messages(messages), m_rng(0x0B1657035E5ull) {
        m_pool.resize(kAttachmentPool);
        for (uint8_t& byte : m_pool) byte = uint8_t(m_rng.Next() >> 56);
    }

    bool Write(const std::string& path) {
        // The store names its top folder and its deleted items folder, as readers that start
        // from the message store expect.
        m_builder.AddMessageStore("Personal Folders", {EntryIdProp(kIpmSubTreeEntryId, kTopFolderNid),
                                                       EntryIdProp(kIpmWastebasketEntryId, kDeletedItemsNid)});
        AddNameToIdMap();
        m_builder.AddRootFolder("", {BoolProp(kSubfolders, true)});
        PlanFolders();
        for (const ST_FOLDER_PLAN& folder : m_folders) {
            const bool hasSubfolders = std::any_of(m_folders.begin(), m_folders.end(),
                                                   [&](const ST_FOLDER_PLAN& f) { return f.parent == folder.nid; });
            m_builder.AddFolder(folder.nid, folder.parent, folder.name, folder.containerClass, folder.items,
                                {BoolProp(kSubfolders, hasSubfolders)});
        }
        AddMails();
        AddContacts();
        return m_builder.WriteFile(path);
    }

    uint64_t FileSize() const { return m_builder.Layout().fileSize; }
    size_t FolderCount() const { return m_folders.size(); }
    uint64_t AttachmentCount() const { return m_attachments; }

private:
    // Every folder gets its tables, so that other readers can walk the store too.
    static ST_BUILD_OPTIONS Options(EVariant variant, ECrypt crypt) {
        ST_BUILD_OPTIONS options;
        options.variant = variant;
        options.crypt = crypt;
        options.folderTables = true;
        return options;
    }
    ST_PROP Text(uint16_t id, const std::string& utf8) const {
        if (m_builder.Options().variant == EVariant::Ansi) return String8Prop(id, platform::Utf8ToCodePage(utf8, 1252));
        return UnicodeProp(id, utf8);
    }
    std::vector<uint8_t> EightBit(const std::string& utf8) const {
        const std::string bytes =
            m_builder.Options().variant == EVariant::Ansi ? platform::Utf8ToCodePage(utf8, 1252) : utf8;
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    uint32_t NextMessageNid() { return uint32_t((kFirstMessageIndex + m_nextMessage++) << 5 | kNidTypeMessage); }

    void AddNameToIdMap() {
        const GUID16 address = ParseGuid(kAddressSet), appointment = ParseGuid(kAppointmentSet);
        m_builder.AddNameToIdMap({{0x8083, address, 0}, {0x8080, address, 1}, {0x8082, address, 2},
                                  {0x8005, address, 3}, {0x820D, appointment, 4}, {0x820E, appointment, 5}});
    }

    // ---- folders ----------------------------------------------------------------------

    uint32_t AddPlan(uint32_t parent, std::string name, std::string containerClass, bool big, bool spread,
                     uint32_t nid = 0) {
        if (nid == 0) nid = (kFirstOwnFolderIndex + uint32_t(m_folders.size())) << 5 | kNidTypeFolder;
        m_folders.push_back({nid, parent, std::move(name), std::move(containerClass), 0, big, spread});
        return nid;
    }

    void PlanFolders() {
        AddPlan(NID_ROOT_FOLDER, "Top of Personal Folders", "", false, false, kTopFolderNid);
        AddPlan(kTopFolderNid, "Deleted Items", "IPF.Note", true, false, kDeletedItemsNid);
        const uint32_t inbox = AddPlan(kTopFolderNid, "Inbox", "IPF.Note", true, false);
        AddPlan(kTopFolderNid, "Sent Items", "IPF.Note", true, false);
        const uint32_t archive = AddPlan(kTopFolderNid, "Archive", "IPF.Note", true, false);
        for (const char* name : {"Outbox", "Drafts", "Junk E-mail"}) AddPlan(kTopFolderNid, name, "IPF.Note", false, true);
        AddPlan(kTopFolderNid, "Calendar", "IPF.Appointment", false, false);
        m_contactsIndex = m_folders.size();
        AddPlan(kTopFolderNid, "Contacts", "IPF.Contact", false, false);
        AddPlan(kTopFolderNid, "Journal", "IPF.Journal", false, false);
        AddPlan(kTopFolderNid, "Notes", "IPF.StickyNote", false, false);
        AddPlan(kTopFolderNid, "Tasks", "IPF.Task", false, false);

        // Topic folders under Inbox and Archive, their subfolders, and every fifth subfolder
        // nested one level deeper under the one before it.
        std::vector<uint32_t> topics;
        for (size_t t = 0; t < std::size(kFolderTopics); ++t)
            topics.push_back(AddPlan(t % 2 ? archive : inbox, kFolderTopics[t], "IPF.Note", false, true));
        for (unsigned k = 0; m_folders.size() < kFolderCount; ++k) {
            const uint32_t topic = topics[k % topics.size()];
            const uint32_t parent = k % 5 == 4 ? m_folders.back().nid : topic;
            AddPlan(parent, std::string(kFolderWords[k % std::size(kFolderWords)]) + " " + std::to_string(2015 + k % 9) +
                                "-" + std::to_string(k),
                    "IPF.Note", false, true);
        }
        DistributeMails();
        m_folders[m_contactsIndex].items = kContactCount;
    }

    // A tenth of the mails in each big folder, the rest over the spread folders by uneven
    // weights (some of them 0: empty folders).
    void DistributeMails() {
        const uint64_t perBig = m_messages / 10;
        uint64_t left = m_messages, weights = 0;
        for (ST_FOLDER_PLAN& f : m_folders) {
            if (f.big) {
                f.items = uint32_t(perBig);
                left -= perBig;
            }
            if (f.spread) weights += Weight(f);
        }
        uint64_t given = 0;
        for (ST_FOLDER_PLAN& f : m_folders) {
            if (!f.spread) continue;
            f.items = uint32_t(left * Weight(f) / weights);
            given += f.items;
        }
        for (size_t i = 0; weights && given < left; i = (i + 1) % m_folders.size()) {
            if (m_folders[i].spread && Weight(m_folders[i])) {
                ++m_folders[i].items;
                ++given;
            }
        }
    }
    static uint64_t Weight(const ST_FOLDER_PLAN& f) { return f.nid * 7919u % 13u; }

    // ---- mails ------------------------------------------------------------------------

    // The mails arrive in date order, each in a folder drawn at random from what is left.
    void AddMails() {
        std::vector<uint32_t> order;
        order.reserve(m_messages);
        for (const ST_FOLDER_PLAN& f : m_folders)
            if (f.big || f.spread) order.insert(order.end(), f.items, f.nid);
        for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[m_rng.Below(i)]);
        uint64_t delivery = kFirstDelivery;
        for (uint32_t folder : order) {
            delivery += m_rng.Between(1, 1800) * kSecond;
            AddMail(folder, delivery);
        }
    }

    ST_PERSON Person() {
        const ST_NAME& first = m_rng.Pick(kFirstNames);
        const ST_NAME& last = m_rng.Pick(kLastNames);
        return {std::string(first.display) + " " + last.display + m_rng.Pick(kNameSuffixes),
                std::string(first.ascii) + "." + last.ascii + "@" + m_rng.Pick(kDomains)};
    }

    // 30 to 80 characters.
    std::string Subject() {
        const size_t length = m_rng.Between(30, 80);
        std::string text = m_rng.Pick(kSubjectPrefixes);
        while (text.size() < length) {
            if (!text.empty() && text.back() != ' ') text += ' ';
            text += m_rng.Pick(kSubjectWords);
        }
        if (text.size() > 80) {
            const size_t cut = text.rfind(' ', 80);
            text.resize(cut == std::string::npos ? 80 : cut);
        }
        if (m_rng.OneIn(4)) text += " #" + std::to_string(m_rng.Between(1000, 99999));
        return text;
    }

    std::vector<std::string> Paragraphs(size_t length) {
        std::vector<std::string> paragraphs;
        size_t total = 0;
        while (total < length) {
            std::string p;
            for (uint64_t s = m_rng.Between(2, 5); s > 0; --s) {
                std::string sentence = m_rng.Pick(kWords);
                if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = char(sentence[0] - 'a' + 'A');
                for (uint64_t w = m_rng.Between(5, 16); w > 0; --w) sentence += std::string(" ") + m_rng.Pick(kWords);
                p += sentence + ". ";
            }
            total += p.size();
            paragraphs.push_back(std::move(p));
        }
        return paragraphs;
    }

    // Mostly a few hundred bytes, some up to 4 KB.
    size_t BodyLength() { return m_rng.OneIn(3) ? m_rng.Between(1500, 4000) : m_rng.Between(300, 1500); }

    static std::string PlainBody(const std::vector<std::string>& paragraphs, const ST_PERSON& from) {
        std::string body = "Hello,\r\n\r\n";
        for (const std::string& p : paragraphs) body += p + "\r\n\r\n";
        return body + "Best regards,\r\n" + from.name + "\r\n" + from.address + "\r\n";
    }

    std::string HtmlBody(const std::vector<std::string>& paragraphs, const ST_PERSON& from) const {
        const bool ansi = m_builder.Options().variant == EVariant::Ansi;
        std::string html = std::string("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                           (ansi ? "windows-1252" : "utf-8") + "\"></head>\r\n<body>\r\n<p>Hello,</p>\r\n";
        for (const std::string& p : paragraphs) html += "<p>" + p + "</p>\r\n";
        return html + "<p>Best regards,<br>" + from.name + "</p>\r\n</body></html>\r\n";
    }

    std::string TransportHeaders(const ST_PERSON& from, const std::string& to, const std::string& subject,
                                 uint64_t sent, uint64_t delivery) {
        const std::string domain = from.address.substr(from.address.find('@') + 1);
        const std::string id = HexText(m_rng.Next());
        return "Received: from mx" + std::to_string(m_rng.Between(1, 9)) + ".example.net (mx.example.net [192.0.2." +
               std::to_string(m_rng.Between(1, 254)) + "]) by mail.example.com with ESMTPS id " + id.substr(0, 12) +
               "; " + MailDate(delivery) + "\r\nReceived: from outbound." + domain + " by mx.example.net with SMTP; " +
               MailDate(sent) + "\r\nFrom: \"" + from.name + "\" <" + from.address + ">\r\nTo: " + to +
               "\r\nSubject: " + subject + "\r\nDate: " + MailDate(sent) + "\r\nMessage-ID: <" + id + "@" + domain +
               ">\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b1_" + id +
               "\"\r\nX-Mailer: Example Mailer 4.2\r\n\r\n";
    }

    ST_RECIPIENT Recipient(const ST_PERSON& person) const {
        ST_RECIPIENT r;
        const std::vector<uint8_t> name = EightBit(person.name);
        r.name.assign(name.begin(), name.end());
        r.address = person.address;
        return r;
    }

    ST_SUBNODE Attachment(uint32_t& size) {
        const ST_ATTACHMENT_KIND& kind = m_rng.Pick(kAttachmentKinds);
        const std::string name = m_rng.Pick(kFolderWords) + std::string("_") + m_rng.Pick(kSubjectWords) + "_" +
                                 std::to_string(m_rng.Between(1, 999)) + kind.extension;
        size = uint32_t(m_rng.Between(10 * 1024, 120 * 1024));
        const size_t start = m_rng.Below(kAttachmentPool - size);
        std::vector<uint8_t> data(m_pool.data() + start, m_pool.data() + start + size);
        ++m_attachments;
        return {1 << 5 | kNidTypeAttachment,
                PcData({Text(0x3001, name), Text(0x3707, name), Text(0x370E, kind.mimeTag), Int32Prop(0x0E20, size),
                        Int32Prop(0x3705, 1), BinaryProp(0x3701, std::move(data))})};
    }

    void AddMail(uint32_t folder, uint64_t delivery) {
        const ST_PERSON from = Person(), to = Person();
        const std::string toText = to.name + " <" + to.address + ">";
        const std::string subject = Subject();
        const uint64_t sent = delivery - m_rng.Between(5, 3600) * kSecond;
        const bool attached = m_rng.OneIn(kAttachmentEvery);
        const std::vector<std::string> paragraphs = Paragraphs(BodyLength());
        const std::string body = PlainBody(paragraphs, from);
        std::vector<ST_PROP> props = {
            Text(0x001A, "IPM.Note"), Text(0x0037, subject), Text(0x0C1A, from.name), Text(0x0C1E, "SMTP"),
            Text(0x0C1F, from.address), Text(0x0042, from.name), Text(0x0E04, toText), TimeProp(0x0039, sent),
            TimeProp(0x0E06, delivery), Int32Prop(0x0E07, (m_rng.OneIn(4) ? 0 : 0x01) | (attached ? 0x10 : 0)),
            Int32Prop(0x0017, uint32_t(m_rng.OneIn(10) ? 2 : m_rng.OneIn(20) ? 0 : 1)), Text(0x1000, body)};
        if (m_rng.OneIn(4)) props.push_back(BinaryProp(0x1013, EightBit(HtmlBody(paragraphs, from))));
        if (m_rng.OneIn(3)) props.push_back(Text(0x007D, TransportHeaders(from, toText, subject, sent, delivery)));
        // Its recipient, and its attachment (the builder adds the attachment table).
        std::vector<ST_SUBNODE> subnodes = {m_builder.RecipientTable({Recipient(to)})};
        uint32_t attachmentSize = 0;
        if (attached) subnodes.push_back(Attachment(attachmentSize));
        props.push_back(Int32Prop(0x0E08, uint32_t(body.size() * 2 + attachmentSize + 1024)));
        m_builder.AddMessage(NextMessageNid(), folder, std::move(props), std::move(subnodes));
    }

    // ---- contacts ---------------------------------------------------------------------

    void AddContacts() {
        const uint32_t folder = m_folders[m_contactsIndex].nid;
        for (unsigned i = 0; i < kContactCount; ++i) {
            const ST_NAME& first = m_rng.Pick(kFirstNames);
            const ST_NAME& last = m_rng.Pick(kLastNames);
            const std::string display = std::string(first.display) + " " + last.display;
            const std::string address = std::string(first.ascii) + "." + last.ascii + "@" + m_rng.Pick(kDomains);
            const std::string phone = "+1 555 " + std::to_string(m_rng.Between(1000000, 9999999));
            m_builder.AddMessage(
                NextMessageNid(), folder,
                {Text(0x001A, "IPM.Contact"), Text(0x0037, display), Text(0x3001, display),
                 Text(0x3A06, first.display), Text(0x3A11, last.display),
                 Text(0x3A16, std::string(m_rng.Pick(kFolderWords)) + " Ltd."), Text(0x3A17, "Account Manager"),
                 Text(0x3A08, phone), Text(0x3A1C, "+1 555 " + std::to_string(m_rng.Between(1000000, 9999999))),
                 Int32Prop(0x0E07, 0x01), Text(kEmail1Address, address), Text(kEmail1DisplayName, display + " (" + address + ")"),
                 Text(kEmail1AddressType, "SMTP"), Text(kFileUnder, std::string(last.display) + ", " + first.display)});
        }
    }

    CPstBuilder m_builder;
    uint64_t m_messages;
    CRandom m_rng;
    std::vector<uint8_t> m_pool;   // attachment bytes: slices of one random buffer
    std::vector<ST_FOLDER_PLAN> m_folders;
    size_t m_contactsIndex = 0;
    uint64_t m_nextMessage = 0;
    uint64_t m_attachments = 0;
};

bool ParseVariant(const std::string& text, EVariant& variant, ECrypt& crypt) {
    // Personal stores are usually encoded; the 4K variant is stored with compressed blocks.
    if (text == "ansi") variant = EVariant::Ansi, crypt = ECrypt::Permute;
    else if (text == "unicode") variant = EVariant::Unicode, crypt = ECrypt::Permute;
    else if (text == "4k") variant = EVariant::FourK, crypt = ECrypt::None;
    else return false;
    return true;
}

} // namespace

bool WriteLargeStore(const std::string& path, const ST_LARGE_STORE_OPTIONS& options) {
    EVariant variant;
    ECrypt crypt;
    if (!ParseVariant(options.variant, variant, crypt)) {
        std::fprintf(stderr, "ovbench: unknown variant \"%s\" (ansi, unicode or 4k)\n", options.variant.c_str());
        return false;
    }
    if (options.messages > kMaxMessages) {
        std::fprintf(stderr, "ovbench: at most %llu messages\n", static_cast<unsigned long long>(kMaxMessages));
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        CLargeStoreWriter writer(variant, crypt, options.messages);
        if (!writer.Write(path)) {
            std::fprintf(stderr, "ovbench: cannot write %s\n", path.c_str());
            return false;
        }
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        std::printf("large store: %s, %llu mails, %u contacts, %llu attachments, %zu folders, %llu bytes, "
                    "written in %.1f s\n",
                    options.variant.c_str(), static_cast<unsigned long long>(options.messages), kContactCount,
                    static_cast<unsigned long long>(writer.AttachmentCount()), writer.FolderCount(),
                    static_cast<unsigned long long>(writer.FileSize()), seconds.count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ovbench: cannot build the store: %s\n", e.what());
        return false;
    }
    return true;
}
