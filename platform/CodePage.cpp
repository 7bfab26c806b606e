#include "platform/CodePage.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
std::atomic<unsigned> g_ansiOverride{0};

// ---- UTF-8 and UTF-16 by hand -------------------------------------------------------------

// Decodes one character at pos and advances past it; an invalid or cut sequence gives
// U+FFFD and advances one byte.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t length = 0;
    char32_t c = 0, minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    }
    if (length == 0 || pos + length > s.size()) {
        ++pos;
        return kReplacement;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(s[pos + i]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return c;
}

// Writes c as UTF-8 at out; the position after it.
char* PutUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

template <typename UnitAt>
std::string Utf16UnitsToUtf8(size_t count, UnitAt unitAt) {
    // A unit gives at most three bytes (a pair of them four): room for all of them first, then
    // the string is cut to what was written (and its spare room given back when it is large).
    std::string out(count * 3, '\0');
    char* end = out.data();
    for (size_t i = 0; i < count; ++i) {
        const char32_t u = unitAt(i);
        if (u < 0x80) {
            *end++ = char(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                end = PutUtf8(end, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        end = PutUtf8(end, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    out.resize(size_t(end - out.data()));
    if (out.capacity() > 2 * out.size() + 64) out.shrink_to_fit();
    return out;
}

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) AppendUtf8(out, DecodeUtf8(s, pos));
    return out;
}

// ---- iconv ------------------------------------------------------------------------------

// One converter per direction and code page, kept for the thread's life, with whether it
// turns each ASCII character into itself.
class CIconvCache {
public:
    ~CIconvCache() {
        for (auto& entry : m_open)
            if (entry.second.cd != Invalid()) ::iconv_close(entry.second.cd);
    }
    iconv_t Get(const std::string& to, const std::string& from, bool* asciiAsItIs = nullptr) {
        auto [it, inserted] = m_open.try_emplace(from + '>' + to, ST_CONVERTER{Invalid(), false});
        if (inserted) {
            it->second.cd = ::iconv_open(to.c_str(), from.c_str());
            if (it->second.cd != Invalid()) it->second.asciiAsItIs = KeepsAscii(it->second.cd);
        }
        if (it->second.cd != Invalid()) ::iconv(it->second.cd, nullptr, nullptr, nullptr, nullptr); // reset state
        if (asciiAsItIs != nullptr) *asciiAsItIs = it->second.asciiAsItIs;
        return it->second.cd;
    }
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    struct ST_CONVERTER {
        iconv_t cd;
        bool asciiAsItIs;
    };
    // Whether each of the characters 1 to 127, converted on its own from the initial state,
    // gives itself: then a text of them converts to itself (a character that shifts the state
    // gives nothing on its own).
    static bool KeepsAscii(iconv_t cd) {
        for (int code = 1; code < 0x80; ++code) {
            const char c = char(code);
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char in[1] = {c}, out[8];
            char* from = in;
            char* to = out;
            size_t inLeft = 1, outLeft = sizeof out;
            if (::iconv(cd, &from, &inLeft, &to, &outLeft) == size_t(-1) || inLeft != 0) return false;
            if (::iconv(cd, nullptr, nullptr, &to, &outLeft) == size_t(-1)) return false;
            if (to != out + 1 || out[0] != c) return false;
        }
        return true;
    }

    std::map<std::string, ST_CONVERTER> m_open;
};

iconv_t Converter(const std::string& to, const std::string& from, bool* asciiAsItIs = nullptr) {
    thread_local CIconvCache cache;
    return cache.Get(to, from, asciiAsItIs);
}

// ASCII without a zero byte.
bool IsPlainAscii(std::string_view text) {
    for (char c : text)
        if (uint8_t(static_cast<unsigned char>(c) - 1) >= 0x7F) return false;
    return true;
}

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Runs the converter over the input. A stretch that does not convert is replaced by
// `replacement` and skipped (skip(pos) tells how many bytes), and conversion goes on.
template <typename Skip>
std::string RunIconv(iconv_t cd, std::string_view input, std::string_view replacement, Skip skip) {
    std::string out;
    char buffer[1024];
    size_t pos = 0;
    while (pos < input.size()) {
        char* in = const_cast<char*>(input.data() + pos);
        size_t inLeft = input.size() - pos;
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
        const int error = rc == size_t(-1) ? errno : 0;
        out.append(buffer, size_t(dst - buffer));
        pos = input.size() - inLeft;
        if (error == 0 || error == E2BIG) continue;
        out += replacement; // EILSEQ (no such character) or EINVAL (cut short at the end)
        pos += error == EINVAL ? inLeft : skip(pos);
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &dst, &dstLeft); // flush any shift state
    out.append(buffer, size_t(dst - buffer));
    return out;
}

bool IsUtf8CodePage(unsigned codePage) { return codePage == 65001; }

unsigned ResolveCodePage(unsigned codePage) {
    // 0-3: the ANSI, OEM, Macintosh and thread code pages; all are taken as ANSI here.
    return codePage <= 3 ? GetAnsiCodePage() : codePage;
}

// ---- locale to code page ------------------------------------------------------------------

struct ST_LOCALE_PARTS {
    std::string language, script, region, modifier;
};

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// "zh_TW.Big5@mod", "sr-Latn-RS", "uz_UZ.UTF-8@cyrillic" -> language, script, region, modifier.
ST_LOCALE_PARTS SplitLocale(std::string_view locale) {
    ST_LOCALE_PARTS parts;
    const size_t at = locale.find('@');
    if (at != std::string_view::npos) {
        parts.modifier = Lower(locale.substr(at + 1));
        locale = locale.substr(0, at);
    }
    locale = locale.substr(0, locale.find('.'));
    size_t start = 0;
    for (int index = 0; start <= locale.size(); ++index) {
        size_t end = locale.find_first_of("_-", start);
        if (end == std::string_view::npos) end = locale.size();
        const std::string piece = Lower(locale.substr(start, end - start));
        if (index == 0) parts.language = piece;
        else if (piece.size() == 4) parts.script = piece;
        else if (parts.region.empty()) parts.region = piece;
        start = end + 1;
    }
    return parts;
}

bool OneOf(const std::string& value, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (value == name) return true;
    return false;
}

// Languages written in both Latin and Cyrillic letters: which code page the script picks.
unsigned ForLatinOrCyrillic(const ST_LOCALE_PARTS& p, unsigned latin, bool cyrillicByDefault) {
    const bool latinNamed = p.script == "latn" || p.modifier == "latin";
    const bool cyrillicNamed = p.script == "cyrl" || p.modifier == "cyrillic";
    if (cyrillicNamed || (cyrillicByDefault && !latinNamed)) return 1251;
    return latin;
}

} // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

unsigned CodePageForLocale(std::string_view locale) {
    const ST_LOCALE_PARTS p = SplitLocale(locale);
    const std::string& lang = p.language;
    if (lang == "ja") return 932;
    if (lang == "ko") return 949;
    if (lang == "zh") {
        if (p.script == "hant" || OneOf(p.region, {"tw", "hk", "mo"})) return 950;
        return 936;
    }
    if (lang == "sr") return ForLatinOrCyrillic(p, 1250, true);
    if (lang == "bs") return ForLatinOrCyrillic(p, 1250, false);
    if (lang == "az" || lang == "uz") return ForLatinOrCyrillic(p, 1254, false);
    if (OneOf(lang, {"ru", "uk", "be", "bg", "mk", "kk", "ky", "mn", "tt", "ba", "tg", "sah"})) return 1251;
    if (OneOf(lang, {"pl", "cs", "sk", "hu", "sl", "hr", "ro", "sq", "tk", "hsb", "dsb"})) return 1250;
    if (lang == "el") return 1253;
    if (lang == "tr") return 1254;
    if (lang == "he" || lang == "iw") return 1255;
    if (OneOf(lang, {"ar", "fa", "ur", "ps", "ug", "ckb"})) return 1256;
    if (OneOf(lang, {"lt", "lv", "et"})) return 1257;
    if (lang == "vi") return 1258;
    if (lang == "th") return 874;
    return 1252;
}

unsigned GetAnsiCodePage() {
    if (unsigned forced = g_ansiOverride.load()) return forced;
    static const unsigned detected = [] {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0') return CodePageForLocale(value);
        }
        return 1252u;
    }();
    return detected;
}

void SetAnsiCodePage(unsigned codePage) { g_ansiOverride.store(codePage); }

std::string CodePageName(unsigned codePage) {
    codePage = ResolveCodePage(codePage);
    switch (codePage) {
    case 65001: return "UTF-8";
    case 65000: return "UTF-7";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932:
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 50220:
    case 50221:
    case 50222: return "ISO-2022-JP";
    case 54936: return "GB18030";
    case 10000: return "MACINTOSH";
    default: break;
    }
    if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage); // CP932, CP936, CP949, CP950, CP125x, CP874, CP437...
}

std::string CodePageToUtf8(const char* bytes, size_t length, unsigned codePage) {
    if (bytes == nullptr || length == 0) return {};
    const std::string_view input(bytes, length);
    codePage = ResolveCodePage(codePage);
    if (IsUtf8CodePage(codePage)) return SanitizeUtf8(input);
    if (codePage == 1200) return Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(bytes), length);
    // Most text is ASCII, which most code pages keep as it is; the code page of the thread's
    // last text is the one asked for again, as a rule.
    thread_local unsigned lastCodePage = 0;
    thread_local bool lastKeepsAscii = false;
    if (codePage == lastCodePage && lastKeepsAscii && IsPlainAscii(input)) return std::string(input);
    bool asciiAsItIs = false;
    iconv_t cd = Converter("UTF-8", CodePageName(codePage), &asciiAsItIs);
    if (cd == CIconvCache::Invalid()) cd = Converter("UTF-8", "CP1252", &asciiAsItIs); // unknown code page
    if (cd == CIconvCache::Invalid()) return SanitizeUtf8(input);
    lastCodePage = codePage;
    lastKeepsAscii = asciiAsItIs;
    if (asciiAsItIs && IsPlainAscii(input)) return std::string(input);
    return RunIconv(cd, input, "\xEF\xBF\xBD", [](size_t) { return size_t(1); });
}

std::string Utf8ToCodePage(std::string_view utf8, unsigned codePage) {
    if (utf8.empty()) return {};
    codePage = ResolveCodePage(codePage);
    const std::string clean = SanitizeUtf8(utf8);
    if (IsUtf8CodePage(codePage)) return clean;
    iconv_t cd = Converter(CodePageName(codePage), "UTF-8");
    if (cd == CIconvCache::Invalid()) cd = Converter("CP1252", "UTF-8");
    if (cd == CIconvCache::Invalid()) return clean;
    return RunIconv(cd, clean, "?", [&clean](size_t pos) {
        return Utf8SequenceLength(static_cast<unsigned char>(clean[pos]));
    });
}

std::string Utf16LeToUtf8(const uint8_t* bytes, size_t byteLength) {
    if (bytes == nullptr) return {};
    const size_t count = byteLength / 2;
    // Most text is ASCII: its leading run is found four units at a time and copied byte by
    // byte; the rest, from its first other unit on, is converted unit by unit.
    size_t ascii = 0;
    for (; ascii + 4 <= count; ascii += 4) {
        uint64_t four = 0;
        std::memcpy(&four, bytes + 2 * ascii, 8);
        if ((four & 0xFF80FF80FF80FF80ull) != 0) break;
    }
    while (ascii < count && bytes[2 * ascii] < 0x80 && bytes[2 * ascii + 1] == 0) ++ascii;
    std::string out(ascii, '\0');
    for (size_t i = 0; i < ascii; ++i) out[i] = char(bytes[2 * i]);
    if (ascii == count) return out;
    const uint8_t* rest = bytes + 2 * ascii;
    return out + Utf16UnitsToUtf8(count - ascii, [rest](size_t i) {
        return char32_t(rest[2 * i] | (rest[2 * i + 1] << 8));
    });
}

std::string Utf16ToUtf8(std::u16string_view s) {
    return Utf16UnitsToUtf8(s.size(), [s](size_t i) { return char32_t(s[i]); });
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t c = DecodeUtf8(utf8, pos);
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string Utf8ToUtf16LeBytes(std::string_view utf8) {
    const std::u16string units = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

} // namespace platform
