// The GMime half of the e-mail object, built as the shared module libovmime.so: reading a
// MIME file into an ST_MIME_CONTENT, writing one from it, and the header and charset helpers
// that need GMime. The engine reaches it only through the table of MimeModule.h.
#include <gmime/gmime.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "store/render/MimeEmail.h"
#include "store/render/MimeModule.h"
#include "store/render/mime/Base64Lines.h"

namespace ov {

namespace {

// Deepest nesting of multiparts that a loaded file may have; deeper parts are skipped.
constexpr int kMaxPartDepth = 32;
// How far into a file the start of its header fields is looked for.
constexpr size_t kHeadScanBytes = 65536;

// What the engine lends the module; set before the table is handed out.
const ST_MIME_HOST* g_host = nullptr;

struct ST_GOBJECT_UNREF {
    void operator()(void* object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GRef = std::unique_ptr<T, ST_GOBJECT_UNREF>;

struct ST_GFREE {
    void operator()(void* memory) const { g_free(memory); }
};
using GText = std::unique_ptr<char, ST_GFREE>;

std::string TakeText(char* text) {
    GText owner(text);
    return text != nullptr ? std::string(text) : std::string();
}

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

bool EqualsNoCase(const std::string& a, const char* b) { return g_ascii_strcasecmp(a.c_str(), b) == 0; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return g_ascii_strncasecmp(text.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A value for a header field: valid UTF-8, every run of control characters (CR and LF
// among them) folded into one blank, no blanks at either end.
std::string CleanHeaderText(const std::string& value) {
    const std::string valid = TakeText(g_utf8_make_valid(value.data(), gssize(value.size())));
    std::string out;
    out.reserve(valid.size());
    bool inControl = false;
    for (char c : valid) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            if (!inControl) out += ' ';
            inControl = true;
            continue;
        }
        inControl = false;
        out += c;
    }
    return Trim(out);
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
        return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
    });
}

bool IsAddressField(const std::string& name) {
    for (const char* field : {"From", "To", "Cc", "Bcc", "Reply-To", "Sender"})
        if (EqualsNoCase(name, field)) return true;
    return false;
}

// A CR that ends no line cannot travel as 7-bit text.
bool HasBareCr(const std::string& text) {
    for (size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', cr + 1))
        if (cr + 1 == text.size() || text[cr + 1] != '\n') return true;
    return false;
}

GRef<InternetAddressList> ParseAddresses(const std::string& text) {
    GRef<InternetAddressList> list(internet_address_list_parse(nullptr, text.c_str()));
    if (list && internet_address_list_length(list.get()) == 0) list.reset();
    return list;
}

// A stream that appends what is written to a string: the text is made where it is kept, with
// no memory stream growing in steps and no copy out of it at the end.
struct OvStringWriter {
    GMimeStream parent;
    std::string* text;
};
struct OvStringWriterClass {
    GMimeStreamClass parent_class;
};

G_DEFINE_TYPE(OvStringWriter, ov_string_writer, GMIME_TYPE_STREAM)

ssize_t StringWriterWrite(GMimeStream* stream, const char* bytes, size_t size) {
    reinterpret_cast<OvStringWriter*>(stream)->text->append(bytes, size);
    stream->position += gint64(size);
    return ssize_t(size);
}

int StringWriterFlush(GMimeStream*) { return 0; }

void ov_string_writer_class_init(OvStringWriterClass* klass) {
    GMIME_STREAM_CLASS(klass)->write = StringWriterWrite;
    GMIME_STREAM_CLASS(klass)->flush = StringWriterFlush;
}

void ov_string_writer_init(OvStringWriter* writer) { writer->text = nullptr; }

// A string writer appending to text, which outlives it.
GRef<GMimeStream> NewStringWriter(std::string& text) {
    auto* writer = static_cast<OvStringWriter*>(g_object_new(ov_string_writer_get_type(), nullptr));
    g_mime_stream_construct(GMIME_STREAM(writer), 0, -1);
    writer->text = &text;
    return GRef<GMimeStream>(GMIME_STREAM(writer));
}

// How every message is written: CR LF line ends. Made once and only read after that.
GMimeFormatOptions* WriteOptions() {
    static GMimeFormatOptions* const options = [] {
        GMimeFormatOptions* made = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(made, GMIME_NEWLINE_FORMAT_DOS);
        return made;
    }();
    return options;
}

// Writes object to stream with CR LF line ends; the bytes written, or -1.
ssize_t WriteObject(GMimeObject* object, GMimeStream* stream) {
    return g_mime_object_write_to_stream(object, WriteOptions(), stream);
}

// The object as MIME text with CRLF line ends.
std::string SerializeObject(GMimeObject* object) {
    std::string text;
    if (WriteObject(object, NewStringWriter(text).get()) < 0) return {};
    return text;
}

} // namespace

// A part of a loaded file: its content stays in the file until it is written.
struct ST_MIME_SOURCE {
    explicit ST_MIME_SOURCE(GMimeObject* loaded) : object(loaded) { g_object_ref(object); }
    ~ST_MIME_SOURCE() { g_object_unref(object); }
    ST_MIME_SOURCE(const ST_MIME_SOURCE&) = delete;
    ST_MIME_SOURCE& operator=(const ST_MIME_SOURCE&) = delete;
    GMimeObject* object;
};

namespace {

// ---- reading ---------------------------------------------------------------------------------

std::string DecodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) return {};
    std::string bytes;
    if (g_mime_data_wrapper_write_to_stream(content, NewStringWriter(bytes).get()) < 0) return {};
    return bytes;
}

std::string ContentIdOf(GMimeObject* object) {
    std::string id = CleanHeaderText(Text(g_mime_object_get_header(object, "Content-Id")));
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = Trim(id.substr(1, id.size() - 2));
    return id;
}

ST_MIME_PART ReadPart(GMimeObject* object, const char* defaultDisposition) {
    ST_MIME_PART part;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    part.strContentType = TakeText(g_mime_content_type_get_mime_type(type));
    const std::string charset = Text(g_mime_content_type_get_parameter(type, "charset"));
    if (IsToken(charset)) part.strContentType += "; charset=" + charset;
    const std::string disposition = Text(g_mime_object_get_disposition(object));
    part.strDisposition = IsToken(disposition) ? disposition : defaultDisposition;
    part.strContentId = ContentIdOf(object);
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const std::string name = Text(g_mime_header_get_name(header));
        if (EqualsNoCase(name, "Content-Type") || EqualsNoCase(name, "Content-Disposition") ||
            EqualsNoCase(name, "Content-Id") || EqualsNoCase(name, "Content-Transfer-Encoding"))
            continue;
        part.extraHeaders.emplace_back(name, CleanHeaderText(Text(g_mime_header_get_value(header))));
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        part.strFileName = CleanHeaderText(Text(g_mime_object_get_content_disposition_parameter(object, "filename")));
        if (part.strFileName.empty())
            part.strFileName = CleanHeaderText(Text(g_mime_object_get_content_type_parameter(object, "name")));
        if (inner != nullptr) {
            part.source = std::make_shared<ST_MIME_SOURCE>(object);
        }
    } else {
        part.strFileName = CleanHeaderText(Text(g_mime_part_get_filename(GMIME_PART(object))));
        if (g_mime_part_get_content(GMIME_PART(object)) != nullptr) {
            part.source = std::make_shared<ST_MIME_SOURCE>(object);
        }
    }
    return part;
}

// Fills the bodies, related items and attachments of a message from its MIME tree.
class CMimeTreeReader {
public:
    explicit CMimeTreeReader(ST_MIME_CONTENT& content) : m_content(content) {}

    void Walk(GMimeObject* object, int depth) {
        if (object == nullptr || depth > kMaxPartDepth) return;
        if (GMIME_IS_MULTIPART(object)) WalkMultipart(GMIME_MULTIPART(object), depth);
        else if (GMIME_IS_MESSAGE_PART(object)) m_content.attachments.push_back(ReadPart(object, "attachment"));
        else if (GMIME_IS_PART(object) && !TakeBody(GMIME_PART(object)))
            m_content.attachments.push_back(ReadPart(object, "attachment"));
    }

private:
    void WalkMultipart(GMimeMultipart* multipart, int depth) {
        const bool related = g_mime_content_type_is_type(
            g_mime_object_get_content_type(GMIME_OBJECT(multipart)), "multipart", "related");
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            if (related && i > 0 && GMIME_IS_PART(child) && !IsAttachment(child))
                m_content.related.push_back(ReadPart(child, "inline"));
            else
                Walk(child, depth + 1);
        }
    }

    static bool IsAttachment(GMimeObject* object) {
        const char* disposition = g_mime_object_get_disposition(object);
        return disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
    }

    // Takes a text part as the plain or HTML body when it is one; true when it was taken
    // (an empty body counts as none and is dropped).
    bool TakeBody(GMimePart* part) {
        GMimeObject* object = GMIME_OBJECT(part);
        if (!GMIME_IS_TEXT_PART(part) || IsAttachment(object) || g_mime_part_get_filename(part) != nullptr)
            return false;
        GMimeContentType* type = g_mime_object_get_content_type(object);
        const bool plain = g_mime_content_type_is_type(type, "text", "plain");
        const bool html = g_mime_content_type_is_type(type, "text", "html");
        if ((plain && m_content.bHasPlain) || (html && m_content.bHasHtml) || (!plain && !html)) return false;
        const std::string charset = Text(g_mime_content_type_get_parameter(type, "charset"));
        // A plain body is taken as text (its bytes are decoded only when the text is empty:
        // there is text only where there are bytes).
        std::string text = plain ? TakeText(g_mime_text_part_get_text(GMIME_TEXT_PART(part))) : std::string();
        const std::string bytes = plain && !text.empty() ? std::string() : DecodedContent(part);
        if (text.empty() && bytes.empty()) return true;
        if (m_content.strCharset.empty() && IsToken(charset)) m_content.strCharset = charset;
        if (plain) {
            m_content.strPlainBody = std::move(text);
            m_content.bHasPlain = true;
        } else {
            m_content.strHtmlBody = bytes;
            m_content.strHtmlCharset = IsToken(charset) ? charset : std::string();
            m_content.bHasHtml = true;
        }
        return true;
    }

    ST_MIME_CONTENT& m_content;
};

// Where the header fields of a message start. A transport header block may open with blank
// lines or a line of plain text, which would end the header section at once; such lines
// within the first 64 KB are passed over.
gint64 FirstFieldOffset(std::string_view head) {
    head = head.substr(0, kHeadScanBytes);
    for (size_t pos = 0; pos < head.size();) {
        const size_t end = std::min(head.find('\n', pos), head.size());
        const size_t colon = head.find(':', pos);
        if (colon < end) {
            const std::string name(head.substr(pos, colon - pos));
            if (IsFieldName(name.substr(0, name.find_last_not_of(" \t") + 1))) return gint64(pos);
        }
        pos = end + 1;
    }
    return 0;
}

gint64 FirstFieldOffsetOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(kHeadScanBytes, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    return FirstFieldOffset(head);
}

// The message in source from its first header field on.
bool ParseMessage(GMimeStream* source, gint64 firstField, ST_MIME_CONTENT& content) {
    GRef<GMimeStream> stream(g_mime_stream_substream(source, firstField, -1));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) return false;

    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const std::string name = Text(g_mime_header_get_name(header));
        if (StartsWithNoCase(name, "Content-") || EqualsNoCase(name, "MIME-Version")) continue;
        content.headers.emplace_back(name, CleanHeaderText(Text(g_mime_header_get_value(header))));
    }
    GMimeObject* body = g_mime_message_get_mime_part(message.get());
    if (body != nullptr) {
        const std::string charset = Text(g_mime_object_get_content_type_parameter(body, "charset"));
        if (IsToken(charset)) content.strCharset = charset;
    }
    CMimeTreeReader(content).Walk(body, 0);
    return true;
}

bool ParseMessageFile(const std::string& path, ST_MIME_CONTENT& content) {
    GError* error = nullptr;
    GRef<GMimeStream> file(g_mime_stream_file_open(path.c_str(), "rb", &error));
    if (!file) {
        g_clear_error(&error);
        return false;
    }
    return ParseMessage(file.get(), FirstFieldOffsetOfFile(path), content);
}

bool ParseMessageText(const std::string& text, ST_MIME_CONTENT& content) {
    GRef<GMimeStream> memory(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    return ParseMessage(memory.get(), FirstFieldOffset(text), content);
}

// ---- writing ---------------------------------------------------------------------------------

// The decoded bytes of a loaded part, read from its file as they are needed.
GMimeStream* DecodedStream(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    GMimeStream* raw = wrapper != nullptr ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    if (raw == nullptr) return g_mime_stream_mem_new();
    g_mime_stream_reset(raw);
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
    if (encoding != GMIME_CONTENT_ENCODING_BASE64 && encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE &&
        encoding != GMIME_CONTENT_ENCODING_UUENCODE) {
        g_object_ref(raw);
        return raw;
    }
    GMimeStream* filtered = g_mime_stream_filter_new(raw);
    GRef<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), decoder.get());
    return filtered;
}

// How much of its attached messages' files one message being written holds in memory (other
// parts are encoded block by block, SetBase64Content): a file up to kPartInMemory bytes is
// read in one go while the message's total stays within kPartsInMemory; larger files (and the
// rest) are read from the file as they are parsed.
constexpr uint64_t kPartInMemory = 4u << 20;
constexpr uint64_t kPartsInMemory = 32u << 20;

struct ST_MEMORY_BUDGET {
    uint64_t left = kPartsInMemory;
};

// The whole file at path in a memory stream, or null when it does not fit the budget (or
// cannot be read: then it is read as a file stream is).
GMimeStream* FileInMemory(const std::string& path, ST_MEMORY_BUDGET* budget) {
    if (budget == nullptr) return nullptr;
    std::string bytes;
    if (!g_host->readFileWithin(path, std::min(kPartInMemory, budget->left), bytes)) return nullptr;
    budget->left -= bytes.size();
    return g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
}

// The bytes of a part's content as a stream: its file, its loaded part or its bytes in memory.
// A file that cannot be opened gives no bytes. With a budget, a small file is read into memory.
GRef<GMimeStream> ContentStream(const ST_MIME_PART& source, ST_MEMORY_BUDGET* budget = nullptr) {
    if (!source.dataPath.empty()) {
        if (GMimeStream* memory = FileInMemory(source.dataPath, budget)) return GRef<GMimeStream>(memory);
        GError* error = nullptr;
        GRef<GMimeStream> file(g_mime_stream_file_open(source.dataPath.c_str(), "rb", &error));
        g_clear_error(&error);
        if (!file) file.reset(g_mime_stream_mem_new());
        return file;
    }
    if (source.source && GMIME_IS_PART(source.source->object))
        return GRef<GMimeStream>(DecodedStream(GMIME_PART(source.source->object)));
    if (source.deferredData) {
        // Read now, whole: only an attached message's part or a reader of a part's bytes asks.
        const std::string bytes = source.deferredData->ReadWhole();
        return GRef<GMimeStream>(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    }
    return GRef<GMimeStream>(g_mime_stream_mem_new_with_buffer(source.Bytes().data(), source.Bytes().size()));
}

void SetPartStream(GMimePart* part, GMimeStream* stream, GMimeContentEncoding encoding) {
    GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, encoding);
}

// A stream that reads as the base64 text of a part's bytes (Base64Lines.h), with CR LF line
// ends: the text GMime's encoding and newline filters would write for them. The bytes are
// encoded a block at a time as they are read, from memory, from their file or from where they
// are deferred to (DeferredBytes.h), so that a part costs one block of memory whatever its size,
// and writing it copies the text out as it stands.
struct OvBase64Reader {
    GMimeStream parent;
    const char* bytes;    // the bytes in memory (they outlive the stream), or null
    size_t size;
    char* path;           // else the file they are read from, opened while it is read
    FILE* file;
    // else the bytes read as they are encoded (a new std::shared_ptr, owned), and their reader
    // while they are read
    std::shared_ptr<const IDeferredBytes>* deferred;
    IDeferredBytes::IReader* deferredReader;
    size_t taken;         // bytes of memory encoded so far
    gboolean drained;     // every byte is encoded
    char* text;           // encoded text not yet read: text[read, used); held while it is read
    size_t used, read;
    guint8* input;        // a block of the file's bytes, held while the file is read
};
struct OvBase64ReaderClass {
    GMimeStreamClass parent_class;
};

// Whole lines per block: every block but the last encodes to complete lines, so the blocks'
// texts follow on as the text of all the bytes at once.
constexpr size_t kEncodeBlockBytes = 72 * kBase64LineBytes;

G_DEFINE_TYPE(OvBase64Reader, ov_base64_reader, GMIME_TYPE_STREAM)

void Base64ReaderRelease(OvBase64Reader* reader) {
    if (reader->file != nullptr) std::fclose(reader->file);
    reader->file = nullptr;
    delete reader->deferredReader;
    reader->deferredReader = nullptr;
    g_free(reader->text);
    reader->text = nullptr;
    g_free(reader->input);
    reader->input = nullptr;
}

// Encodes the next block; false when every byte was encoded already.
bool Base64ReaderFill(OvBase64Reader* reader) {
    if (reader->drained) return false;
    // The buffers are made on the first read and let go after the last: a message with many
    // parts holds one part's buffers and one open file at a time.
    if (reader->text == nullptr) reader->text = static_cast<char*>(g_malloc(Base64LinesSize(kEncodeBlockBytes, true)));
    const guint8* block = nullptr;
    size_t count = 0;
    if (reader->path != nullptr) {
        if (reader->input == nullptr) reader->input = static_cast<guint8*>(g_malloc(kEncodeBlockBytes));
        if (reader->file == nullptr) reader->file = std::fopen(reader->path, "rbe");
        if (reader->file != nullptr) count = std::fread(reader->input, 1, kEncodeBlockBytes, reader->file);
        block = reader->input;
    } else if (reader->deferred != nullptr) {
        if (reader->input == nullptr) reader->input = static_cast<guint8*>(g_malloc(kEncodeBlockBytes));
        if (reader->deferredReader == nullptr) reader->deferredReader = (*reader->deferred)->Open().release();
        while (count < kEncodeBlockBytes) {
            const size_t got = reader->deferredReader->Read(reader->input + count, kEncodeBlockBytes - count);
            if (got == 0) break;
            count += got;
        }
        block = reader->input;
    } else {
        count = std::min(kEncodeBlockBytes, reader->size - reader->taken);
        block = reinterpret_cast<const guint8*>(reader->bytes) + reader->taken;
        reader->taken += count;
    }
    // A short block is the last one (a file that cannot be read further ends there).
    reader->drained = count < kEncodeBlockBytes;
    EncodeBase64Lines(block, count, reader->text, true);
    reader->used = Base64LinesSize(count, true);
    reader->read = 0;
    return reader->used > 0;
}

ssize_t Base64ReaderRead(GMimeStream* stream, char* out, size_t size) {
    auto* reader = reinterpret_cast<OvBase64Reader*>(stream);
    size_t done = 0;
    while (done < size) {
        if (reader->read == reader->used && !Base64ReaderFill(reader)) break;
        const size_t take = std::min(size - done, reader->used - reader->read);
        std::memcpy(out + done, reader->text + reader->read, take);
        reader->read += take;
        done += take;
    }
    if (reader->drained && reader->read == reader->used) Base64ReaderRelease(reader);
    stream->position += gint64(done);
    return ssize_t(done);
}

gboolean Base64ReaderEos(GMimeStream* stream) {
    const auto* reader = reinterpret_cast<OvBase64Reader*>(stream);
    return reader->drained && reader->read == reader->used;
}

int Base64ReaderReset(GMimeStream* stream) {
    auto* reader = reinterpret_cast<OvBase64Reader*>(stream);
    Base64ReaderRelease(reader);
    reader->taken = 0;
    reader->drained = FALSE;
    reader->used = reader->read = 0;
    return 0;
}

void Base64ReaderFinalize(GObject* object) {
    auto* reader = reinterpret_cast<OvBase64Reader*>(object);
    Base64ReaderRelease(reader);
    g_free(reader->path);
    delete reader->deferred;
    G_OBJECT_CLASS(ov_base64_reader_parent_class)->finalize(object);
}

void ov_base64_reader_class_init(OvBase64ReaderClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = Base64ReaderFinalize;
    GMIME_STREAM_CLASS(klass)->read = Base64ReaderRead;
    GMIME_STREAM_CLASS(klass)->eos = Base64ReaderEos;
    GMIME_STREAM_CLASS(klass)->reset = Base64ReaderReset;
}

void ov_base64_reader_init(OvBase64Reader* reader) {
    reader->bytes = nullptr;
    reader->size = 0;
    reader->path = nullptr;
    reader->file = nullptr;
    reader->deferred = nullptr;
    reader->deferredReader = nullptr;
    reader->taken = 0;
    reader->drained = FALSE;
    reader->text = nullptr;
    reader->used = reader->read = 0;
    reader->input = nullptr;
}

OvBase64Reader* NewBase64Reader() {
    auto* reader = static_cast<OvBase64Reader*>(g_object_new(ov_base64_reader_get_type(), nullptr));
    g_mime_stream_construct(GMIME_STREAM(reader), 0, -1);
    return reader;
}

// The base64 text of bytes held in memory, which must outlive the stream (a built message is
// written before the content it was built from goes).
GMimeStream* Base64OfMemory(const std::string& bytes) {
    OvBase64Reader* reader = NewBase64Reader();
    reader->bytes = bytes.data();
    reader->size = bytes.size();
    return GMIME_STREAM(reader);
}

// The base64 text of a file's bytes; a file that cannot be read gives no text, as it gives no
// bytes to GMime's own file stream.
GMimeStream* Base64OfFile(const std::string& path) {
    OvBase64Reader* reader = NewBase64Reader();
    reader->path = g_strdup(path.c_str());
    return GMIME_STREAM(reader);
}

// The base64 text of bytes read as they are encoded.
GMimeStream* Base64OfDeferred(std::shared_ptr<const IDeferredBytes> bytes) {
    OvBase64Reader* reader = NewBase64Reader();
    reader->deferred = new std::shared_ptr<const IDeferredBytes>(std::move(bytes));
    return GMIME_STREAM(reader);
}

// Gives the part the source's bytes as base64 text (its file's or its own), which writing
// copies out as it stands; a part of a loaded file is left to GMime's encoding filter.
void SetBase64Content(GMimePart* part, const ST_MIME_PART& source) {
    if (source.dataPath.empty() && source.source) {
        SetPartStream(part, ContentStream(source).get(), GMIME_CONTENT_ENCODING_BASE64);
        return;
    }
    GRef<GMimeStream> encoded(!source.dataPath.empty() ? Base64OfFile(source.dataPath)
                              : source.deferredData   ? Base64OfDeferred(source.deferredData)
                                                      : Base64OfMemory(source.Bytes()));
    // The part says base64 in its header field, but is told it holds binary content, as its
    // content stream does: GMime then writes the text as it is, without running a newline
    // filter over text whose lines end in CR LF already. Nothing but writing reads the part.
    GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(encoded.get(), GMIME_CONTENT_ENCODING_BINARY));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    part->encoding = GMIME_CONTENT_ENCODING_BINARY;
}

// Text that needs no transfer encoding, told in one quick pass: printable ASCII, tabs and line
// ends only, no line anywhere near the 998-byte limit, and no "From " anywhere (at the start of
// a line it would be quoted). GMime gives such text no encoding; anything else is left to it.
bool IsPlainSevenBit(const std::string& bytes) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    const char* text = bytes.data();
    const size_t size = bytes.size();
    // A byte must be checked one by one when its word holds an 8-bit byte, a DEL or a control
    // character (line ends and tabs among them).
    const auto byteIsPlain = [](unsigned char u) { return (u >= 0x20 && u < 0x7F) || u == '\t' || u == '\r' || u == '\n'; };
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text + at, 8);
        const uint64_t control = (word - 0x20 * kOnes) & ~word & kHigh;
        const uint64_t del = ((word ^ 0x7F * kOnes) - kOnes) & ~(word ^ 0x7F * kOnes) & kHigh;
        if (((word & kHigh) | control | del) == 0) continue;
        for (size_t i = at; i < at + 8; ++i)
            if (!byteIsPlain(static_cast<unsigned char>(text[i]))) return false;
    }
    for (; at < size; ++at)
        if (!byteIsPlain(static_cast<unsigned char>(text[at]))) return false;
    for (size_t lineStart = 0; lineStart < size;) {
        const void* end = std::memchr(text + lineStart, '\n', size - lineStart);
        const size_t lineEnd = end != nullptr ? size_t(static_cast<const char*>(end) - text) : size;
        if (lineEnd - lineStart > 900) return false;
        lineStart = lineEnd + 1;
    }
    return bytes.find("From ") == std::string::npos;
}

// The transfer encoding that g_mime_part_get_best_content_encoding gives for these bytes under
// the 7-bit constraint, from the same filter run over the bytes where they lie (GMime would
// copy them through a chain of streams first).
GMimeContentEncoding BestEncoding(const std::string& bytes) {
    if (IsPlainSevenBit(bytes)) return GMIME_CONTENT_ENCODING_DEFAULT;
    GRef<GMimeFilter> best(g_mime_filter_best_new(GMIME_FILTER_BEST_ENCODING));
    char* out = nullptr;
    size_t outLength = 0;
    size_t outPrespace = 0;
    // The filter only counts what it is shown; it hands the bytes on untouched.
    g_mime_filter_filter(best.get(), const_cast<char*>(bytes.data()), bytes.size(), 0, &out, &outLength, &outPrespace);
    char end[] = "";
    g_mime_filter_complete(best.get(), end, 0, 0, &out, &outLength, &outPrespace);
    return g_mime_filter_best_encoding(GMIME_FILTER_BEST(best.get()), GMIME_ENCODING_CONSTRAINT_7BIT);
}

void SetPartContent(GMimePart* part, const std::string& bytes, GMimeContentEncoding encoding) {
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    if (encoding == GMIME_CONTENT_ENCODING_DEFAULT) {
        // Plain 7-bit text comes back as DEFAULT (no transfer encoding).
        encoding = BestEncoding(bytes);
        if (encoding <= GMIME_CONTENT_ENCODING_7BIT && HasBareCr(bytes)) encoding = GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    }
    g_mime_part_set_content_encoding(part, encoding);
}

GMimeObject* NewTextPart(const char* subtype, const std::string& bytes, const std::string& charset) {
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    if (IsToken(charset)) g_mime_text_part_set_charset(part, charset.c_str());
    SetPartContent(GMIME_PART(part), bytes, GMIME_CONTENT_ENCODING_DEFAULT);
    return GMIME_OBJECT(part);
}

// The plain-text body in the preferred charset when every character fits it, else in UTF-8.
GMimeObject* NewPlainPart(const ST_MIME_CONTENT& content) {
    const std::string text = TakeText(g_utf8_make_valid(content.strPlainBody.data(), gssize(content.strPlainBody.size())));
    const std::string& preferred = content.strPreferredCharset;
    if (IsToken(preferred) && !EqualsNoCase(preferred, "utf-8")) {
        gsize written = 0;
        GError* error = nullptr;
        GText converted(g_convert(text.data(), gssize(text.size()), g_mime_charset_iconv_name(preferred.c_str()),
                                  "UTF-8", nullptr, &written, &error));
        g_clear_error(&error);
        if (converted && std::char_traits<char>::find(converted.get(), written, '\0') == nullptr)
            return NewTextPart("plain", std::string(converted.get(), written), preferred);
    }
    return NewTextPart("plain", text, "utf-8");
}

// A charset whose text is no 8-bit text (UTF-16, UTF-32): its NUL bytes and byte order cannot
// travel in a text part that a mail reader shows.
bool IsWideCharset(const std::string& charset) {
    for (const char* wide : {"utf-16", "utf-32", "ucs-2", "ucs-4", "unicode"})
        if (StartsWithNoCase(charset, wide)) return true;
    return false;
}

bool ToUtf8(const std::string& bytes, const std::string& charset, std::string& text);

// The HTML body in its own charset; one in a wide charset is converted to UTF-8 (bytes that do
// not convert stay as they were, in their charset).
GMimeObject* NewHtmlPart(const ST_MIME_CONTENT& content) {
    const std::string& charset = content.strHtmlCharset;
    std::string converted;
    if (IsWideCharset(charset) && ToUtf8(content.strHtmlBody, charset, converted))
        return NewTextPart("html", converted, "utf-8");
    return NewTextPart("html", content.strHtmlBody, charset);
}

// A message/rfc822 part holding the attached message, or null when its bytes are no message.
GMimeObject* NewMessagePart(const ST_MIME_PART& source, ST_MEMORY_BUDGET* budget) {
    GRef<GMimeStream> stream;
    if (source.source && GMIME_IS_MESSAGE_PART(source.source->object)) {
        // An attached message of a loaded file is written as it was read back.
        GMimeMessage* loaded = g_mime_message_part_get_message(GMIME_MESSAGE_PART(source.source->object));
        const std::string bytes = loaded != nullptr ? SerializeObject(GMIME_OBJECT(loaded)) : std::string();
        stream.reset(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    } else {
        stream = ContentStream(source, budget);
    }
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GRef<GMimeMessage> inner(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!inner) return nullptr;
    GMimeMessagePart* part = g_mime_message_part_new_with_message("rfc822", inner.get());
    return GMIME_OBJECT(part);
}

// A loaded part whose content is base64 already is written as it was read: decoding it and
// encoding it again would give the same text. False (nothing set) for any other content.
bool SetEncodedContent(GMimePart* part, const ST_MIME_PART& source) {
    if (!source.dataPath.empty() || !source.source || !GMIME_IS_PART(source.source->object)) return false;
    GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(source.source->object));
    if (wrapper == nullptr || g_mime_data_wrapper_get_stream(wrapper) == nullptr ||
        g_mime_data_wrapper_get_encoding(wrapper) != GMIME_CONTENT_ENCODING_BASE64)
        return false;
    g_mime_part_set_content(part, wrapper);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return true;
}

// One attachment or related item. Its content type falls back to application/octet-stream
// when it names a multipart or an attached message whose bytes do not parse.
GMimeObject* NewAttachmentPart(const ST_MIME_PART& source, ST_MEMORY_BUDGET* budget) {
    GRef<GMimeContentType> type(g_mime_content_type_parse(nullptr, source.strContentType.c_str()));
    GMimeObject* object = nullptr;
    if (g_mime_content_type_is_type(type.get(), "message", "rfc822")) object = NewMessagePart(source, budget);
    if (object == nullptr) {
        if (g_mime_content_type_is_type(type.get(), "multipart", "*") ||
            g_mime_content_type_is_type(type.get(), "message", "rfc822"))
            type.reset(g_mime_content_type_new("application", "octet-stream"));
        GMimePart* part = g_mime_part_new();
        g_mime_object_set_content_type(GMIME_OBJECT(part), type.get());
        if (source.source && GMIME_IS_MESSAGE_PART(source.source->object)) {
            // A loaded attached message that no longer parses: its bytes as they were read back.
            GMimeMessage* loaded =
                g_mime_message_part_get_message(GMIME_MESSAGE_PART(source.source->object));
            SetPartContent(part, loaded != nullptr ? SerializeObject(GMIME_OBJECT(loaded)) : std::string(),
                           GMIME_CONTENT_ENCODING_BASE64);
        } else if (!SetEncodedContent(part, source)) {
            SetBase64Content(part, source);
        }
        object = GMIME_OBJECT(part);
    }
    GRef<GMimeContentDisposition> disposition(g_mime_content_disposition_new());
    g_mime_content_disposition_set_disposition(disposition.get(), source.strDisposition.c_str());
    if (!source.strFileName.empty()) {
        g_mime_content_disposition_set_parameter(disposition.get(), "filename", source.strFileName.c_str());
        g_mime_object_set_content_type_parameter(object, "name", source.strFileName.c_str());
    }
    g_mime_object_set_content_disposition(object, disposition.get());
    if (!source.strContentId.empty()) g_mime_object_set_content_id(object, source.strContentId.c_str());
    // The part's transfer encoding is its own (SetBase64Content); a field that named another
    // would change it.
    for (const auto& [name, value] : source.extraHeaders)
        if (!EqualsNoCase(name, "Content-Transfer-Encoding"))
            g_mime_object_append_header(object, name.c_str(), value.c_str(), "utf-8");
    return object;
}

// A new multipart boundary: "=-" and 20 characters of base64 from 15 random bytes, the form
// GMime gives its own; drawn from the engine's random pool, so that no multipart opens the
// system's random device.
std::string NewBoundary() {
    guchar random[15];
    g_host->randomBytes(random, sizeof random);
    return "=-" + TakeText(g_base64_encode(random, sizeof random));
}

// A multipart of that subtype that takes over the given parts, in order.
GMimeObject* Wrap(const char* subtype, const std::vector<GMimeObject*>& parts) {
    // Made as g_mime_multipart_new_with_subtype makes it, with our boundary in place of the
    // one it would draw from the random device.
    auto* multipart = static_cast<GMimeMultipart*>(g_object_new(GMIME_TYPE_MULTIPART, nullptr));
    GRef<GMimeContentType> type(g_mime_content_type_new("multipart", subtype));
    g_mime_object_set_content_type(GMIME_OBJECT(multipart), type.get());
    g_mime_multipart_set_boundary(multipart, NewBoundary().c_str());
    for (GMimeObject* part : parts) {
        g_mime_multipart_add(multipart, part);
        g_object_unref(part);
    }
    return GMIME_OBJECT(multipart);
}

// How the parts' contents are written: attached messages within the memory budget.
struct ST_BUILD_OPTIONS {
    ST_MEMORY_BUDGET budget;
};

// The given first part followed by one part per attachment or related item.
std::vector<GMimeObject*> WithParts(GMimeObject* first, const std::vector<ST_MIME_PART>& parts,
                                    ST_BUILD_OPTIONS& options) {
    std::vector<GMimeObject*> objects{first};
    for (const ST_MIME_PART& part : parts) objects.push_back(NewAttachmentPart(part, &options.budget));
    return objects;
}

// The body tree: [mixed: [alternative: plain, [related: html, items...]], attachments...].
// Levels with a single member are left out.
GMimeObject* BuildBody(const ST_MIME_CONTENT& content, ST_BUILD_OPTIONS& options) {
    GMimeObject* plain = content.bHasPlain ? NewPlainPart(content) : nullptr;
    GMimeObject* html = content.bHasHtml ? NewHtmlPart(content) : nullptr;
    if (plain == nullptr && html == nullptr) plain = NewTextPart("plain", std::string(), std::string());
    if (!content.related.empty()) {
        GMimeObject*& root = html != nullptr ? html : plain;
        root = Wrap("related", WithParts(root, content.related, options));
    }
    GMimeObject* body = html != nullptr ? html : plain;
    if (plain != nullptr && html != nullptr) body = Wrap("alternative", {plain, html});
    if (!content.attachments.empty())
        body = Wrap("mixed", WithParts(body, content.attachments, options));
    return body;
}

// The field just appended to the list.
GMimeHeader* LastHeader(GMimeHeaderList* headers) {
    return g_mime_header_list_get_header_at(headers, g_mime_header_list_get_count(headers) - 1);
}

// Appends "name:raw" to fields with CR LF line ends; raw is a value as GMime formats it, its
// lines ending in LF (as GMime's own writer turns them into CR LF).
void AppendFieldText(std::string& fields, const std::string& name, const char* raw) {
    fields += name;
    fields += ':';
    for (const char* c = raw; *c != '\0'; ++c) {
        if (*c == '\n' && (c == raw || c[-1] != '\r')) fields += '\r';
        fields += *c;
    }
}

// Fields whose value is a list of message ids (obsolete forms allow words among them).
bool IsMessageIdListField(const std::string& name) {
    return EqualsNoCase(name, "References") || EqualsNoCase(name, "In-Reply-To");
}

// Fields whose value may not be empty: addresses, message ids, the return path.
bool IsStructuredField(const std::string& name) {
    return IsAddressField(name) || IsMessageIdListField(name) || EqualsNoCase(name, "Message-ID") ||
           EqualsNoCase(name, "Return-Path");
}

// The message ids of a list that holds nothing else: "<...>" items between blanks, commas and
// comments. False (ids left as they were) for a value that holds anything else or no id.
bool MessageIdList(const std::string& value, std::vector<std::string>& ids) {
    ids.clear();
    for (size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (c == ' ' || c == '\t' || c == ',') {
            ++i;
        } else if (c == '(') {
            int depth = 0;
            for (; i < value.size(); ++i) {
                if (value[i] == '\\') ++i;
                else if (value[i] == '(') ++depth;
                else if (value[i] == ')' && --depth == 0) break;
            }
            if (i >= value.size()) return false;
            ++i;
        } else if (c == '<') {
            const size_t close = value.find('>', i);
            if (close == std::string::npos || close == i + 1 || value.find('<', i + 1) < close) return false;
            ids.push_back(value.substr(i, close + 1 - i));
            i = close + 1;
        } else {
            return false;
        }
    }
    return !ids.empty();
}

// Where a field's lines are folded: its first line counts the field's name and colon.
constexpr size_t kFoldAt = 78;

// A list of message ids, blank-separated and folded between ids as GMime folds them (LF line ends).
std::string MessageIdListValue(const std::string& name, const std::vector<std::string>& ids) {
    std::string raw;
    size_t column = name.size() + 1;
    for (size_t i = 0; i < ids.size(); ++i) {
        const bool fold = i > 0 && column + ids[i].size() + 1 >= kFoldAt;
        raw += fold ? "\n\t" : " ";
        column = fold ? 1 : column + 1;
        raw += ids[i];
        column += ids[i].size();
    }
    return raw + "\n";
}

// A value as it stands, with no encoded words: its lines folded only at the blanks it holds.
std::string AsHeldValue(const std::string& name, const std::string& value) {
    std::string raw;
    size_t column = name.size() + 1;
    size_t start = 0;
    for (bool first = true;; first = false) {
        const size_t blank = value.find(' ', start);
        const size_t end = blank == std::string::npos ? value.size() : blank;
        const size_t length = end - start;
        const bool fold = !first && length > 0 && column + length + 1 > kFoldAt;
        raw += fold ? "\n " : " ";
        column = fold ? 1 : column + 1;
        raw.append(value, start, length);
        column += length;
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return raw + "\n";
}

std::string PhraseFieldValue(const std::string& name, const std::string& value);

// The value of a field of message ids: every id the value holds, in order; a value that is no
// list of ids as it stands (its non-ASCII words as encoded words, which its phrases may be).
std::string MessageIdFieldValue(const std::string& name, const std::string& value) {
    std::vector<std::string> ids;
    if (MessageIdList(value, ids)) return MessageIdListValue(name, ids);
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? AsHeldValue(name, value) : PhraseFieldValue(name, value);
}

bool IsAtext(char c) {
    return g_ascii_isalnum(c) || std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

// Whether text is a dot-atom: atext runs joined by single dots.
bool IsDotAtom(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string::npos) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || IsAtext(c); });
}

std::string QuotedString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// An address as a mailbox writes it: a local part that is no dot-atom (blanks, specials) quoted.
std::string AddrSpecText(const std::string& address) {
    const size_t at = address.rfind('@');
    const std::string local = at == std::string::npos ? address : address.substr(0, at);
    const bool quoted = local.size() >= 2 && local.front() == '"' && local.back() == '"';
    if (quoted || IsDotAtom(local)) return address;
    return QuotedString(local) + (at == std::string::npos ? std::string() : address.substr(at));
}

// A display name as a mailbox writes it: as it stands when it is words of atext, else quoted,
// or as encoded words when it is not ASCII.
std::string DisplayNameText(const std::string& name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return TakeText(g_mime_utils_header_encode_phrase(nullptr, name.c_str(), "utf-8"));
    const bool atoms = std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || IsAtext(c); });
    return atoms ? name : QuotedString(name);
}

// Splits a list at the commas outside quotes, angle brackets and comments.
std::vector<std::string> SplitListEntries(const std::string& value) {
    std::vector<std::string> entries;
    std::string entry;
    bool quoted = false;
    int angle = 0, comment = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size() && (quoted || comment > 0)) {
            entry += c;
            entry += value[++i];
            continue;
        }
        if (c == '"' && comment == 0) quoted = !quoted;
        else if (!quoted && c == '(') ++comment;
        else if (!quoted && c == ')' && comment > 0) --comment;
        else if (!quoted && comment == 0 && c == '<') ++angle;
        else if (!quoted && comment == 0 && c == '>' && angle > 0) --angle;
        if (c == ',' && !quoted && angle == 0 && comment == 0) {
            entries.push_back(Trim(entry));
            entry.clear();
            continue;
        }
        entry += c;
    }
    entries.push_back(Trim(entry));
    return entries;
}

std::string Unquoted(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
    std::string plain;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

// A field's value of mailboxes written out ("name <addr>" or "<addr>"), comma-separated and
// folded before an entry that would reach past the fold column.
std::string MailboxListValue(const std::string& name, const std::vector<std::string>& mailboxes) {
    std::string raw;
    size_t column = name.size() + 1;
    for (size_t i = 0; i < mailboxes.size(); ++i) {
        const bool fold = i > 0 && column + mailboxes[i].size() + 2 > kFoldAt;
        raw += i == 0 ? " " : fold ? ",\n\t" : ", ";
        column = fold ? 1 : column + (i == 0 ? 1 : 2);
        raw += mailboxes[i];
        column += mailboxes[i].size();
    }
    return raw + "\n";
}

// An address list that GMime's parser refuses (a display name with "@" or "/" left unquoted, an
// address with blanks in its local part), written from its "name <address>" entries with the
// name quoted and the local part quoted where they need it. Entries without an address are
// words of the next entry's name (a "Last, First" name cut at its comma). Empty when an entry
// of the list gives no address.
std::string LenientAddressValue(const std::string& name, const std::string& value) {
    std::vector<std::string> mailboxes;
    std::string words;   // entries without an address, waiting for the next one's name
    for (const std::string& entry : SplitListEntries(value)) {
        if (entry.empty()) continue;
        const size_t open = entry.rfind('<');
        std::string display, address;
        if (!entry.empty() && entry.back() == '>' && open != std::string::npos) {
            display = Trim(Unquoted(Trim(entry.substr(0, open))));
            address = Trim(entry.substr(open + 1, entry.size() - open - 2));
        } else if (entry.find('@') != std::string::npos && entry.find_first_of(" \t\"") == std::string::npos) {
            address = entry;
        }
        if (address.empty() || address.find_first_of("<>") != std::string::npos) {
            words += (words.empty() ? "" : ", ") + entry;
            continue;
        }
        if (!words.empty()) display = words + (display.empty() ? "" : ", " + display);
        words.clear();
        const std::string addrSpec = "<" + AddrSpecText(address) + ">";
        mailboxes.push_back(display.empty() ? addrSpec : DisplayNameText(display) + " " + addrSpec);
    }
    if (!words.empty() || mailboxes.empty()) return {};
    return MailboxListValue(name, mailboxes);
}

std::string PhraseFieldValue(const std::string& name, const std::string& value) {
    // A field meant for addresses whose text holds none: written as an encoded phrase.
    const std::string encoded = TakeText(g_mime_utils_header_encode_text(nullptr, value.c_str(), "utf-8"));
    const std::string folded =
        TakeText(g_mime_utils_unstructured_header_fold(nullptr, nullptr, (name + ": " + encoded).c_str()));
    return folded.substr(std::min(folded.size(), name.size() + 1));
}

// A domain that the IDN conversion gives back unchanged: ASCII with no encoded label.
bool IsPlainDomain(const char* domain) {
    for (const char* c = domain; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80 || g_ascii_strncasecmp(c, "xn--", 4) == 0) return false;
    return true;
}

// Gives each mailbox of the list with a plain domain its ASCII form at once, so that writing
// the list does not run the IDN conversion (whose result would be the same address).
void SkipPlainIdn(InternetAddressList* list) {
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            SkipPlainIdn(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            auto* mailbox = INTERNET_ADDRESS_MAILBOX(address);
            if (mailbox->idn_addr == nullptr && mailbox->addr != nullptr && mailbox->at > 0 &&
                IsPlainDomain(mailbox->addr + mailbox->at + 1))
                mailbox->idn_addr = g_strdup(mailbox->addr);
        }
    }
}

// Whether GMime would write the list so that a reader takes some of its entries for one: an
// address without "@" and without a name is written as a bare word, which a reader joins to the
// name of a later entry written with a name ("Watson, Kimberly, Ann <a@x>" reads as one entry).
bool WrittenListMerges(InternetAddressList* list) {
    bool bareWord = false;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_MAILBOX(address)) return false;   // groups: left to GMime
        const char* name = internet_address_get_name(address);
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        const bool named = name != nullptr && *name != '\0';
        if (named && bareWord) return true;
        if (!named && addr != nullptr && std::strchr(addr, '@') == nullptr) bareWord = true;
    }
    return false;
}

// Such a list written with every address in angle brackets, so that each entry stays its own.
std::string BracketedListValue(const std::string& name, InternetAddressList* list) {
    std::vector<std::string> mailboxes;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        const std::string display = Text(internet_address_get_name(address));
        const std::string addr = Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        mailboxes.push_back((display.empty() ? std::string() : DisplayNameText(display) + " ") + "<" + addr + ">");
    }
    return MailboxListValue(name, mailboxes);
}

// An address field's value, as GMime's own address formatting writes it.
std::string AddressFieldValue(const std::string& name, InternetAddressList* list) {
    if (WrittenListMerges(list)) return BracketedListValue(name, list);
    SkipPlainIdn(list);
    // The name and colon stay in front while the list is written, for the folding to count them.
    GString* text = g_string_new(name.c_str());
    g_string_append_c(text, ':');
    const size_t prefix = text->len;
    g_string_append_c(text, ' ');
    internet_address_list_encode(list, nullptr, text);
    std::string value(text->str + prefix, text->len - prefix);
    g_string_free(text, TRUE);
    return value;
}

// Fields of a list that nothing listens to, kept to format values with: one field per name,
// given each new value in turn, so that no field object is made and dropped per value.
class CFieldFormatter {
public:
    CFieldFormatter() : m_fields(g_mime_header_list_new(nullptr)) {}

    // The value as GMime formats it for a field of that name (LF line ends).
    std::string Format(const std::string& name, const std::string& value) {
        // A field given a value anew has the value trimmed first, as a new field has not.
        const bool trimmed = value.empty() || (!g_ascii_isspace(value.front()) && !g_ascii_isspace(value.back()));
        if (trimmed) {
            for (const auto& [fieldName, field] : m_byName) {
                if (fieldName != name) continue;
                g_mime_header_set_value(field, nullptr, value.c_str(), "utf-8");
                return Text(g_mime_header_get_raw_value(field));
            }
        }
        if (!trimmed || m_byName.size() >= kMaxNames) {
            GRef<GMimeHeaderList> once(g_mime_header_list_new(nullptr));
            g_mime_header_list_append(once.get(), name.c_str(), value.c_str(), "utf-8");
            return Text(g_mime_header_get_raw_value(LastHeader(once.get())));
        }
        g_mime_header_list_append(m_fields.get(), name.c_str(), value.c_str(), "utf-8");
        GMimeHeader* field = LastHeader(m_fields.get());
        m_byName.emplace_back(name, field);
        return Text(g_mime_header_get_raw_value(field));
    }

private:
    static constexpr size_t kMaxNames = 64;
    GRef<GMimeHeaderList> m_fields;
    std::vector<std::pair<std::string, GMimeHeader*>> m_byName;   // fields of m_fields
};

// One formatter per thread: messages are written on several threads at once.
std::string FormattedValue(const std::string& name, const std::string& value) {
    thread_local CFieldFormatter formatter;
    return formatter.Format(name, value);
}

// A field's value as it is written (LF line ends): message ids and the return path as the
// value holds them, address lists as GMime formats them (or, where its parser refuses them,
// with every address they hold), anything else by GMime's formatter for that field.
std::string FieldValue(const std::string& name, const std::string& value) {
    if (IsMessageIdListField(name)) return MessageIdFieldValue(name, value);
    if (EqualsNoCase(name, "Return-Path")) return AsHeldValue(name, value);
    if (!IsAddressField(name)) return FormattedValue(name, value);
    if (GRef<InternetAddressList> list = ParseAddresses(value)) return AddressFieldValue(name, list.get());
    const std::string lenient = LenientAddressValue(name, value);
    return lenient.empty() ? PhraseFieldValue(name, value) : lenient;
}

// A message made ready to be written: the text of its header fields (CR LF line ends) and a
// GMime message holding the body, written after them, which adds the MIME-Version field and
// ends the body as a message's body is ended. GMime's message is not given the other fields:
// it would format every value when it is set and again when it is written, and read each one
// back into its own address lists and dates on the way.
struct ST_BUILT_MESSAGE {
    std::string fields;
    GRef<GMimeMessage> message;
};

// Fields that a GMime message would treat as its own or pass to its body.
bool IsMimeField(const std::string& name) { return StartsWithNoCase(name, "Content-") || EqualsNoCase(name, "MIME-Version"); }

ST_BUILT_MESSAGE BuildMessage(const ST_MIME_CONTENT& content) {
    ST_BUILT_MESSAGE built;
    built.message.reset(g_mime_message_new(FALSE));
    GMimeObject* object = GMIME_OBJECT(built.message.get());
    const bool mimeFields =
        std::any_of(content.headers.begin(), content.headers.end(), [](const auto& field) { return IsMimeField(field.first); });
    if (mimeFields) {
        // Such fields are left to GMime's message.
        GMimeHeaderList* list = g_mime_object_get_header_list(object);
        for (const auto& [name, value] : content.headers) {
            if (IsStructuredField(name) && Trim(value).empty()) continue;
            g_mime_object_append_header(object, name.c_str(), value.c_str(), "utf-8");
            if (IsMessageIdListField(name) || EqualsNoCase(name, "Return-Path"))
                g_mime_header_set_raw_value(LastHeader(list), FieldValue(name, value).c_str());
        }
    } else {
        // Each value is formatted once, by GMime's formatter for its field.
        built.fields.reserve(1024);
        for (const auto& [name, value] : content.headers)
            if (!IsStructuredField(name) || !Trim(value).empty())
                AppendFieldText(built.fields, name, FieldValue(name, value).c_str());
    }
    ST_BUILD_OPTIONS options;
    GMimeObject* body = BuildBody(content, options);
    g_mime_message_set_mime_part(built.message.get(), body);
    g_object_unref(body);
    return built;
}

// Writes the message to stream; the bytes written, or -1.
ssize_t WriteBuilt(const ST_BUILT_MESSAGE& built, GMimeStream* stream) {
    if (g_mime_stream_write(stream, built.fields.data(), built.fields.size()) != ssize_t(built.fields.size())) return -1;
    const ssize_t body = WriteObject(GMIME_OBJECT(built.message.get()), stream);
    return body < 0 ? -1 : ssize_t(built.fields.size()) + body;
}

// ---- the file a large message is written to ------------------------------------------------

// A stream that gathers what is written into large blocks and hands each to the sink
// (GMime's own buffered stream passes blocks of 4 KB on).
struct OvBlockWriter {
    GMimeStream parent;
    IMimeSink* sink;
    guint8* buffer;
    size_t used;
    gboolean failed;
};
struct OvBlockWriterClass {
    GMimeStreamClass parent_class;
};

constexpr size_t kWriteBlock = 256u << 10;

G_DEFINE_TYPE(OvBlockWriter, ov_block_writer, GMIME_TYPE_STREAM)

int BlockWriterFlush(GMimeStream* stream) {
    auto* writer = reinterpret_cast<OvBlockWriter*>(stream);
    if (writer->used > 0 && !writer->failed) writer->failed = !writer->sink->Append(writer->buffer, writer->used);
    writer->used = 0;
    return writer->failed ? -1 : 0;
}

ssize_t BlockWriterWrite(GMimeStream* stream, const char* bytes, size_t size) {
    auto* writer = reinterpret_cast<OvBlockWriter*>(stream);
    if (writer->failed) return -1;
    for (size_t done = 0; done < size;) {
        const size_t take = std::min(size - done, kWriteBlock - writer->used);
        std::memcpy(writer->buffer + writer->used, bytes + done, take);
        writer->used += take;
        done += take;
        if (writer->used == kWriteBlock && BlockWriterFlush(stream) != 0) return -1;
    }
    stream->position += gint64(size);
    return ssize_t(size);
}

void BlockWriterFinalize(GObject* object) {
    g_free(reinterpret_cast<OvBlockWriter*>(object)->buffer);
    G_OBJECT_CLASS(ov_block_writer_parent_class)->finalize(object);
}

void ov_block_writer_class_init(OvBlockWriterClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = BlockWriterFinalize;
    GMIME_STREAM_CLASS(klass)->write = BlockWriterWrite;
    GMIME_STREAM_CLASS(klass)->flush = BlockWriterFlush;
}

void ov_block_writer_init(OvBlockWriter* writer) {
    writer->sink = nullptr;
    writer->buffer = static_cast<guint8*>(g_malloc(kWriteBlock));
    writer->used = 0;
    writer->failed = FALSE;
}

// A block writer appending to the sink.
GMimeStream* NewBlockWriter(IMimeSink& sink) {
    auto* writer = static_cast<OvBlockWriter*>(g_object_new(ov_block_writer_get_type(), nullptr));
    g_mime_stream_construct(GMIME_STREAM(writer), 0, -1);
    writer->sink = &sink;
    return GMIME_STREAM(writer);
}

// ---- the header and charset helpers ------------------------------------------------------

// The local time zone, made again only when TZ changes: GLib looks the zone up anew on every
// conversion to local time otherwise.
GTimeZone* LocalTimeZone() {
    static std::mutex mutex;
    static GTimeZone* zone = nullptr;
    static std::string zoneTz;
    static bool zoneTzSet = false;
    const char* tz = g_getenv("TZ");
    std::lock_guard<std::mutex> guard(mutex);
    if (zone == nullptr || zoneTzSet != (tz != nullptr) || (tz != nullptr && zoneTz != tz)) {
        if (zone != nullptr) g_time_zone_unref(zone);
        zone = g_time_zone_new_local();
        zoneTzSet = tz != nullptr;
        zoneTz = tz != nullptr ? tz : "";
    }
    return g_time_zone_ref(zone);
}

// Unix time as local time, as g_date_time_new_from_unix_local gives it.
GDateTime* NewLocalDateTime(int64_t unixSeconds) {
    GDateTime* utc = g_date_time_new_from_unix_utc(unixSeconds);
    if (utc == nullptr) return nullptr;
    GTimeZone* zone = LocalTimeZone();
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_time_zone_unref(zone);
    g_date_time_unref(utc);
    return local;
}

// ---- the table ---------------------------------------------------------------------------

bool ParseFile(const std::string& path, ST_MIME_CONTENT& content) { return ParseMessageFile(path, content); }

bool ParseText(const std::string& text, ST_MIME_CONTENT& content) { return ParseMessageText(text, content); }

// About how long the written message is: its fields, its bodies and its parts held in memory
// as they are encoded (a part in a file is not counted).
size_t ExpectedSize(const ST_MIME_CONTENT& content) {
    size_t size = 2048 + content.strPlainBody.size() + content.strHtmlBody.size();
    for (const auto& [name, value] : content.headers) size += name.size() + value.size() + 4;
    for (const auto* parts : {&content.related, &content.attachments})
        for (const ST_MIME_PART& part : *parts) size += 512 + size_t(part.DataSize() / 3 * 4 + part.DataSize() / 50);
    return size + size / 16;
}

// The built message as text; empty when it cannot be written.
std::string WriteBuiltText(const ST_BUILT_MESSAGE& built, const ST_MIME_CONTENT& content) {
    std::string text;
    text.reserve(ExpectedSize(content));
    if (WriteBuilt(built, NewStringWriter(text).get()) <= 0) return {};
    return text;
}

bool Write(const ST_MIME_CONTENT& content, bool inMemory, IMimeSink& sink) {
    const ST_BUILT_MESSAGE message = BuildMessage(content);
    if (inMemory) {
        // Written in memory first, then to the sink in one go.
        const std::string text = WriteBuiltText(message, content);
        if (text.empty()) return false;
        return sink.Open() && sink.Append(text.data(), text.size());
    }
    if (!sink.Open()) return false;
    // Straight to the sink in large blocks.
    GRef<GMimeStream> blocks(NewBlockWriter(sink));
    const ssize_t written = WriteBuilt(message, blocks.get());
    const bool flushed = g_mime_stream_flush(blocks.get()) == 0;
    return flushed && written > 0;
}

std::string WriteText(const ST_MIME_CONTENT& content) {
    return WriteBuiltText(BuildMessage(content), content);
}

bool ToUtf8(const std::string& bytes, const std::string& charset, std::string& text) {
    if (!IsToken(charset) || EqualsNoCase(charset, "ansi")) return false;
    gsize written = 0;
    GError* error = nullptr;
    GText converted(g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", g_mime_charset_iconv_name(charset.c_str()),
                              nullptr, &written, &error));
    g_clear_error(&error);
    if (!converted) return false;
    text.assign(converted.get(), written);
    return true;
}

bool FormatAddresses(const std::string& text, std::string& formatted) {
    GRef<InternetAddressList> list = ParseAddresses(text);
    if (!list) return false;
    formatted = CleanHeaderText(TakeText(internet_address_list_to_string(list.get(), nullptr, FALSE)));
    return true;
}

void AppendMailboxes(InternetAddressList* list, std::vector<std::pair<std::string, std::string>>& mailboxes) {
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            AppendMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), mailboxes);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const char* name = internet_address_get_name(address);
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
            mailboxes.emplace_back(CleanHeaderText(name != nullptr ? name : ""), addr != nullptr ? addr : "");
        }
    }
}

bool ParseMailboxes(const std::string& text, std::vector<std::pair<std::string, std::string>>& mailboxes) {
    mailboxes.clear();
    GRef<InternetAddressList> list = ParseAddresses(text);
    if (!list) return false;
    AppendMailboxes(list.get(), mailboxes);
    return true;
}

std::string FormatDate(int64_t unixSeconds) {
    GDateTime* local = NewLocalDateTime(unixSeconds);
    if (local == nullptr) return {};
    std::string date = TakeText(g_mime_utils_header_format_date(local));
    g_date_time_unref(local);
    return date;
}

std::string ReadPartData(const ST_MIME_PART& part, size_t limit) {
    GRef<GMimeStream> stream = ContentStream(part);
    std::string bytes;
    if (!stream) return bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        const ssize_t got = g_mime_stream_read(stream.get(), buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (got <= 0) break;
        bytes.append(buffer, size_t(got));
    }
    return bytes;
}

constexpr ST_MIME_FUNCTIONS kFunctions{
    ParseFile, ParseText, Write, WriteText, ToUtf8, CleanHeaderText, FormatAddresses, ParseMailboxes, FormatDate,
    ReadPartData,
};

} // namespace

}  // namespace ov

// The module's one entry point: starts GMime and hands out the table.
extern "C" __attribute__((visibility("default"))) const ov::ST_MIME_FUNCTIONS* OV_MIME_MODULE_ENTRY(
    const ov::ST_MIME_HOST* host) {
    if (host == nullptr || host->readFileWithin == nullptr || host->randomBytes == nullptr) return nullptr;
    static std::once_flag once;
    std::call_once(once, [host] {
        ov::g_host = host;
        g_mime_init();
    });
    return &ov::kFunctions;
}
