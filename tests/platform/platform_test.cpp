/*
 * Tests for the platform layer: exclusive opening and 64-bit seeking and reading through CFile641,
 * the per-user private temp folder and how it reacts to names planted in its place, tree removal
 * and directory creation, processor feature checks, version-4 GUID text, and conversions between
 * locales, code pages, UTF-16 and UTF-8, and FILETIME values. The helpers in the anonymous
 * namespace build raw byte strings, make scratch folders with an exact mode, and check the shape
 * of GUID text. Tests that change TMPDIR, XDG_RUNTIME_DIR or TZ put the old values back when they
 * finish. Cases that need root to plant another user's folder are skipped otherwise.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/CpuFeatures.h"
#include "platform/DateTime.h"
#include "platform/File641.h"
#include "platform/Guid.h"
#include "platform/TempFolder.h"
#include "testkit/TestSupport.h"

using namespace platform;

namespace {

// Each int is narrowed to char, so values from 0x80 to 0xFF become bytes with the high bit set,
// and a zero stays in the string, which a string literal would end at.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

// CreateDirectories makes every missing level, but only the last level is then given the exact
// mode by chmod, whatever mode it was made with. Neither result is checked, and the path is
// returned without a closing slash.
std::string MakeFolder(const std::string& name, mode_t mode) {
    std::string path = testsupport::ScratchDir() + "/" + name;
    CreateDirectories(path);
    ::chmod(path.c_str(), mode);
    return path;
}

// Creates or truncates the file and writes one byte; the temporary stream is closed at the end of
// the statement.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// "{XXXXXXXX-XXXX-4XXX-[89AB]XXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits.
bool IsVersion4GuidText(const std::string& s) {
    // 38 characters are 32 hex digits, 4 dashes and 2 braces. Index 15 is the first digit of the
    // third group (the version) and index 20 the first of the fourth (the variant).
    if (s.size() != 38 || s.front() != '{' || s.back() != '}' || s[15] != '4') return false;
    if (std::string("89AB").find(s[20]) == std::string::npos) return false;
    // Indices 1 to 36 lie between the braces; dashes sit at 9, 14, 19 and 24, and every other
    // place must be an upper-case hex digit, so lower case is refused.
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        const bool hex = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F');
        if (dash ? s[i] != '-' : !hex) return false;
    }
    return true;
}

} // namespace

// ---- file access ----------------------------------------------------------------------------

TEST(PlatformFile, SecondOpenFailsWhileFirstIsOpenAndWorksAfterClose) {
    // The first object holds the file open, so a second object's Open fails and leaves it closed;
    // once the first is closed the same path opens.
    const std::string path = testsupport::WriteScratchFile("locked.bin", {1, 2, 3});
    CFile641 first, second;
    ASSERT_TRUE(first.Open(path));
    EXPECT_FALSE(second.Open(path));
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_TRUE(second.Open(path));
}

TEST(PlatformFile, RefusesMissingFilesAndDirectories) {
    CFile641 file;
    EXPECT_FALSE(file.Open(testsupport::ScratchDir() + "/missing.bin"));
    EXPECT_FALSE(file.Open(testsupport::ScratchDir()));
    // After failed opens there is no file: the length reads as 0 and Seek gives kSeekFailed
    // instead of a position.
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.Seek(0, CFile641::begin), CFile641::kSeekFailed);
}

TEST(PlatformFile, SeekReadAndReadAtAtAndPastTheEnd) {
    const std::string path = testsupport::WriteScratchFile("ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    CFile641 file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.GetLength(), 10u);

    uint8_t buf[16] = {};
    EXPECT_EQ(file.Seek(8, CFile641::begin), 8u);
    // Seek returns the new position; from 8 in a 10-byte file only bytes 8 and 9 remain.
    EXPECT_EQ(file.Read(buf, 4), 2u); // short at the end
    EXPECT_EQ(buf[0], 8);
    EXPECT_EQ(buf[1], 9);
    EXPECT_EQ(file.Seek(0, CFile641::current), 10u);
    EXPECT_EQ(file.Read(buf, 4), 0u);

    // The distance is unsigned but taken as signed: uint64_t(-3) from the end of 10 bytes lands at
    // 7.
    EXPECT_EQ(file.Seek(uint64_t(-3), CFile641::end), 7u); // negative distance from the end
    EXPECT_EQ(file.Read(buf, 1), 1u);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(file.Seek(100, CFile641::begin), 100u); // beyond the end is a valid position
    EXPECT_EQ(file.Read(buf, 1), 0u);

    // From 100, a step back of 101 would give -1; from the end, 11 back of 10 would also give -1.
    // A distance near the top of the range and the unknown origin 7 fail as well.
    EXPECT_EQ(file.Seek(uint64_t(-101), CFile641::current), CFile641::kSeekFailed);
    EXPECT_EQ(file.Seek(uint64_t(-11), CFile641::end), CFile641::kSeekFailed);
    EXPECT_EQ(file.Seek(~uint64_t(0) - 5, CFile641::begin), CFile641::kSeekFailed);
    EXPECT_EQ(file.Seek(0, 7), CFile641::kSeekFailed);
    EXPECT_EQ(file.Seek(0, CFile641::current), 100u); // failures leave the position alone

    // ReadAt reads at an absolute offset: from 9 only one byte is left, from 10 none, and the
    // largest offset gives 0 rather than wrapping around.
    EXPECT_EQ(file.ReadAt(3, buf, 4), 4u);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(file.ReadAt(9, buf, 4), 1u);
    EXPECT_EQ(file.ReadAt(10, buf, 4), 0u);
    EXPECT_EQ(file.ReadAt(~uint64_t(0), buf, 4), 0u);
    EXPECT_EQ(file.Seek(0, CFile641::current), 100u); // ReadAt does not move the position
}

// ---- private temp folder --------------------------------------------------------------------

TEST(PlatformTempFolder, CreatesPrivateFolderNamedForTheUser) {
    // The base is made readable by others, like a shared temp folder; the user's folder under it
    // is named with the effective user id and returned with a closing slash.
    const std::string base = MakeFolder("base-ok", 0755);
    const std::string temp = GetTempPathUnder(base);
    ASSERT_EQ(temp, base + "/orbitex-" + std::to_string(geteuid()) + "/");
    struct stat st {};
    // lstat, not stat, so a link at that name would show as a link and fail the mode check.
    ASSERT_EQ(lstat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A closing slash on the base gives the same path, with no doubled slash.
    EXPECT_EQ(GetTempPathUnder(base + "/"), temp); // existing folder is reused
}

TEST(PlatformTempFolder, RefusesSymlinkAndOpenFolder) {
    const std::string base = MakeFolder("base-bad", 0755);
    const std::string target = MakeFolder("elsewhere", 0700);
    const std::string name = base + "/orbitex-" + std::to_string(geteuid());
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    // A link at the user's name is refused, even one pointing at a private folder.
    EXPECT_EQ(GetTempPathUnder(base), "");

    ASSERT_EQ(unlink(name.c_str()), 0);
    ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
    // A folder that gives the group read access is refused; once it is back to 0700 it is
    // accepted.
    ASSERT_EQ(chmod(name.c_str(), 0750), 0);
    EXPECT_EQ(GetTempPathUnder(base), "");
    ASSERT_EQ(chmod(name.c_str(), 0700), 0);
    EXPECT_EQ(GetTempPathUnder(base), name + "/");
}

TEST(PlatformTempFolder, FollowsXdgRuntimeDirThenTmpdir) {
    const std::string xdg = MakeFolder("xdg", 0700);
    const std::string tmp = MakeFolder("tmpdir", 0700);
    const char* oldXdg = getenv("XDG_RUNTIME_DIR");
    const char* oldTmp = getenv("TMPDIR");
    // The values are copied, because setenv may invalidate the pointers getenv returned.
    const std::string savedXdg = oldXdg ? oldXdg : "", savedTmp = oldTmp ? oldTmp : "";
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    // rfind with position 0 tests only for a prefix: XDG_RUNTIME_DIR is preferred while it names a
    // usable folder.
    EXPECT_EQ(GetTempPath().rfind(xdg + "/", 0), 0u);
    setenv("XDG_RUNTIME_DIR", (xdg + "/missing").c_str(), 1); // unusable: falls through
    EXPECT_EQ(GetTempPath().rfind(tmp + "/", 0), 0u);
    oldXdg ? setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    oldTmp ? setenv("TMPDIR", savedTmp.c_str(), 1) : unsetenv("TMPDIR");
}

// A name planted where the user's folder goes under $TMPDIR (or $XDG_RUNTIME_DIR) is left
// alone: a fresh private folder of ours under the same base takes its place, and files can be
// made in it.
TEST(PlatformTempFolder, APlantedNameUnderTmpdirGivesAFreshPrivateFolder) {
    const char* oldXdg = getenv("XDG_RUNTIME_DIR");
    const char* oldTmp = getenv("TMPDIR");
    const std::string savedXdg = oldXdg ? oldXdg : "", savedTmp = oldTmp ? oldTmp : "";
    const std::string target = MakeFolder("planted-target", 0700);
    const std::string stem = "/orbitex-" + std::to_string(geteuid());
    // Each case names what is planted, the variable that points at the base, and a function that
    // plants it at the user's name.
    struct Case {
        const char* what;
        const char* variable;
        void (*plant)(const std::string& name, const std::string& target);
    };
    const Case cases[] = {
        {"a link to a folder", "TMPDIR", [](const std::string& n, const std::string& t) { ASSERT_EQ(symlink(t.c_str(), n.c_str()), 0); }},
        {"a dangling link", "TMPDIR", [](const std::string& n, const std::string& t) { ASSERT_EQ(symlink((t + "/none").c_str(), n.c_str()), 0); }},
        {"a file", "TMPDIR", [](const std::string& n, const std::string&) { Touch(n); }},
        {"a folder open to others", "TMPDIR", [](const std::string& n, const std::string&) {
             ASSERT_EQ(mkdir(n.c_str(), 0700), 0);
             ASSERT_EQ(chmod(n.c_str(), 0777), 0);
         }},
        {"another user's folder", "XDG_RUNTIME_DIR", [](const std::string& n, const std::string&) {
             ASSERT_EQ(mkdir(n.c_str(), 0700), 0);
             ASSERT_EQ(chown(n.c_str(), 65534, 65534), 0);
         }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changing a folder's owner needs root, so this case is skipped for other users.
        if (std::string(c.what) == "another user's folder" && geteuid() != 0) continue;   // needs root to plant
        // A fresh base per case, numbered so cases do not share one, and writable by all like a
        // shared temp folder.
        const std::string base = MakeFolder("planted-base-" + std::to_string(++number), 0777);
        const std::string planted = base + stem;
        c.plant(planted, target);
        // Both variables are cleared so only the case's variable can choose the base.
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("TMPDIR");
        setenv(c.variable, base.c_str(), 1);
        const std::string temp = GetTempPath();
        // The path starts with the planted name followed by a dash, so a new name beside the
        // planted one is used, and TempPathProblem reports nothing.
        ASSERT_EQ(temp.rfind(base + stem + "-", 0), 0u) << temp;
        EXPECT_EQ(TempPathProblem(), "");
        // A private folder of ours, in which a file of ours can be made.
        const std::string user = temp.substr(0, temp.find('/', base.size() + stem.size()));
        struct stat st {};
        ASSERT_EQ(lstat(user.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        // No group or other permission bits at all, and lstat ensures this is a real folder, not a
        // link.
        EXPECT_EQ(st.st_mode & 077, 0u);
        Touch(temp + "work.bin");
        EXPECT_TRUE(FileExists(temp + "work.bin"));
        // The planted name is left as it was, and nothing went into the link's target.
        ASSERT_EQ(lstat(planted.c_str(), &st), 0);
        EXPECT_TRUE(std::filesystem::is_empty(target));
    }
    oldXdg ? setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    oldTmp ? setenv("TMPDIR", savedTmp.c_str(), 1) : unsetenv("TMPDIR");
}

TEST(PlatformTempFolder, RemoveTreeDeletesLinksNotTheirTargets) {
    const std::string outside = MakeFolder("outside", 0700);
    Touch(outside + "/keep.txt");
    // Only the deepest level gets mode 0700; tree and tree/sub are made by CreateDirectories.
    const std::string tree = MakeFolder("tree/sub/deeper", 0700);
    Touch(tree + "/a.bin");
    const std::string root = testsupport::ScratchDir() + "/tree";
    Touch(root + "/b.bin");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/sub/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (root + "/filelink").c_str()), 0);

    // With false the named folder stays and only its contents go, the link into the outside folder
    // included, while the outside file is kept.
    EXPECT_TRUE(RemoveTree(root + "/", false));
    EXPECT_TRUE(DirectoryExists(root));
    EXPECT_FALSE(DirectoryExists(root + "/sub"));
    EXPECT_TRUE(FileExists(outside + "/keep.txt"));

    // The folder itself given as a link: the link goes, the target stays.
    const std::string link = testsupport::ScratchDir() + "/folderlink";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    // A link given as the folder itself is refused when the folder is to be kept, and removed, as
    // a link only, when it is not.
    EXPECT_FALSE(RemoveTree(link, false));
    EXPECT_TRUE(RemoveTree(link, true));
    EXPECT_TRUE(FileExists(outside + "/keep.txt"));

    EXPECT_TRUE(RemoveTree(root, true));
    EXPECT_FALSE(DirectoryExists(root));
    // Removing a folder that is already gone, or an empty path, reports failure.
    EXPECT_FALSE(RemoveTree(root, true));
    EXPECT_FALSE(RemoveTree("", true));
}

TEST(PlatformTempFolder, CreateDirectoriesMakesOnlyTheMissingLevels) {
    const std::string base = testsupport::ScratchDir() + "/tree";
    Touch(testsupport::ScratchDir() + "/a-file");
    struct Case { std::string path; bool made; };
    const Case cases[] = {
        {base + "/a/b/c", true},                          // three missing levels
        {base + "/a/b/c", true},                          // already there
        {base + "/a/d/", true},                           // a closing slash
        {base + "/a/e//", true},
        {testsupport::ScratchDir() + "/a-file", false},   // a file in the way
        {testsupport::ScratchDir() + "/a-file/below", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // A path that already exists counts as made, closing slashes are accepted, and a file at
        // or above the path makes it fail; each case checks the result and the folder.
        EXPECT_EQ(CreateDirectories(c.path), c.made) << c.path;
        EXPECT_EQ(DirectoryExists(c.path), c.made) << c.path;
    }
}

// ---- processor features -----------------------------------------------------------------------

// The loader's answers agree with the compiler's own probe of the processor.
TEST(PlatformCpu, FeaturesMatchTheCompilersProbe) {
#if defined(__x86_64__)
    // On x86-64, carryless multiply is reported only with both PCLMUL and SSE4.1, and the wide
    // byte permute only with AVX-512 F, BW and VBMI; elsewhere both report false.
    EXPECT_EQ(CpuHasCarrylessMultiply(), __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"));
    EXPECT_EQ(CpuHasWideBytePermute(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                           __builtin_cpu_supports("avx512vbmi"));
#else
    EXPECT_FALSE(CpuHasCarrylessMultiply());
    EXPECT_FALSE(CpuHasWideBytePermute());
#endif
}

// ---- GUID text ------------------------------------------------------------------------------

TEST(PlatformGuid, RegistryFormVersion4AndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string guid = NewGuidText();
        ASSERT_TRUE(IsVersion4GuidText(guid)) << guid;
        seen.insert(guid);
    }
    // The set drops duplicates, so a size of 1000 means every GUID differed.
    EXPECT_EQ(seen.size(), 1000u);
    // A single lower-case digit fails the checker, so upper case is really being tested.
    EXPECT_FALSE(IsVersion4GuidText("{0F8FAD5B-D9CB-469F-A165-70867728950e}"));
}

// ---- code pages -----------------------------------------------------------------------------

TEST(PlatformCodePage, LocaleTable) {
    const struct {
        const char* locale;
        unsigned codePage;
    } cases[] = {
        {"ja_JP.UTF-8", 932},     {"zh_CN.GB18030", 936},  {"zh_SG", 936},          {"zh_TW.UTF-8", 950},
        {"zh_HK", 950},           {"zh_MO", 950},          {"zh-Hant", 950},        {"ko_KR.EUC-KR", 949},
        {"ru_RU.UTF-8", 1251},    {"uk_UA", 1251},         {"bg_BG", 1251},         {"sr_RS", 1251},
        {"sr_RS@latin", 1250},    {"sr-Latn-RS", 1250},    {"kk_KZ", 1251},         {"pl_PL.UTF-8", 1250},
        {"cs_CZ", 1250},          {"hu_HU", 1250},         {"bs_BA", 1250},         {"el_GR.UTF-8", 1253},
        {"tr_TR", 1254},          {"az_AZ", 1254},         {"uz_UZ@cyrillic", 1251}, {"he_IL", 1255},
        {"ar_EG", 1256},          {"fa_IR", 1256},         {"ur_PK", 1256},         {"lt_LT", 1257},
        {"lv_LV", 1257},          {"et_EE", 1257},         {"vi_VN", 1258},         {"th_TH.UTF-8", 874},
        {"en_US.UTF-8", 1252},    {"de_DE@euro", 1252},    {"C", 1252},             {"POSIX", 1252},
        {"", 1252},
    };
    // The territory decides the code page, not the codeset suffix: ja_JP.UTF-8 gives 932.
    // Modifiers and script tags such as @latin and Latn move Serbian to 1250, and C, POSIX, an
    // empty locale and unlisted ones such as en_US give 1252.
    for (const auto& c : cases) EXPECT_EQ(CodePageForLocale(c.locale), c.codePage) << c.locale;
}

TEST(PlatformCodePage, OverrideAndNames) {
    // The set code page is what GetAnsiCodePage reports and what AnsiToUtf8 converts by, so these
    // two bytes come out as Cyrillic letters.
    SetAnsiCodePage(1251);
    EXPECT_EQ(GetAnsiCodePage(), 1251u);
    EXPECT_EQ(AnsiToUtf8(Bytes({0xCF, 0xF0})), "\xD0\x9F\xD1\x80"); // "Пр"
    SetAnsiCodePage(0);
    // Code page numbers map to the names iconv uses.
    EXPECT_EQ(CodePageName(932), "CP932");
    EXPECT_EQ(CodePageName(65001), "UTF-8");
    EXPECT_EQ(CodePageName(28592), "ISO-8859-2");
}

TEST(PlatformCodePage, RoundTripsCp932AndCp1251) {
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abc \xEF\xBD\xB1"; // 日本語 abc ｱ
    const std::string sjis = Utf8ToCodePage(japanese, 932);
    // In code page 932 each of the three kanji takes two bytes and the halfwidth katakana one,
    // while ASCII passes through unchanged.
    EXPECT_EQ(sjis, Bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}) + " abc " + Bytes({0xB1}));
    EXPECT_EQ(CodePageToUtf8(sjis.data(), sjis.size(), 932), japanese);

    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"; // Привет
    const std::string cp1251 = Utf8ToCodePage(russian, 1251);
    EXPECT_EQ(cp1251, Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}));
    EXPECT_EQ(CodePageToUtf8(cp1251.data(), cp1251.size(), 1251), russian);
}

TEST(PlatformCodePage, BadBytesBecomeReplacementAndConversionGoesOn) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string bytes;
        unsigned codePage;
        std::string utf8;
    } cases[] = {
        {Bytes({'a', 0x81, 'b'}), 1252, "a" + fffd + "b"},          // undefined in 1252
        {Bytes({'a', 0x82, ' '}), 932, "a" + fffd + " "},          // lead byte without a valid trail
        {Bytes({'x', 0x93}), 932, "x" + fffd},                       // cut short at the end
        {Bytes({'o', 'k', 0xC3}), 65001, "ok" + fffd},               // cut UTF-8 sequence
        {Bytes({0xED, 0xA0, 0x80}), 65001, fffd + fffd + fffd},      // encoded surrogate
        {Bytes({'q', 0xE9}), 99999, "q\xC3\xA9"},                    // unknown code page: 1252
    };
    // Each bad byte or cut sequence gives one replacement character and the rest still converts;
    // the encoded surrogate gives one per byte, and the unknown code page falls back to 1252,
    // where 0xE9 is é.
    for (const auto& c : cases)
        EXPECT_EQ(CodePageToUtf8(c.bytes.data(), c.bytes.size(), c.codePage), c.utf8) << c.codePage;
    // The other way, a character the code page lacks becomes a question mark, and a null pointer
    // gives an empty result whatever the length.
    EXPECT_EQ(Utf8ToCodePage("a\xE6\x97\xA5z", 1252), "a?z");
    EXPECT_EQ(CodePageToUtf8(nullptr, 5, 1252), "");
}

TEST(PlatformCodePage, AsciiTextConvertsAsIconvConvertsIt) {
    // ASCII text is taken as it is where the code page keeps every ASCII character; code pages
    // that do not (a yen sign for the backslash, shift sequences) still go through iconv.
    std::string everyCharacter;
    // Every ASCII character but NUL.
    for (int c = 1; c < 0x80; ++c) everyCharacter += char(c);
    // The last texts contain sequences that change meaning in stateful encodings such as UTF-7 and
    // ISO-2022, which are in the list below.
    const std::string texts[] = {"Quarterly report", everyCharacter, "a\\b~c", "1+2-3", "+ACQ-", "\x1b$B", "\x0e\x0f"};
    for (unsigned codePage : {1252u, 1250u, 1251u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 874u, 932u, 936u, 949u,
                              950u, 28591u, 28595u, 20127u, 20866u, 10000u, 65000u, 50220u, 51932u, 54936u}) {
        const std::string name = CodePageName(codePage);
        iconv_t cd = ::iconv_open("UTF-8", name.c_str());
        // Code pages whose names this iconv does not know are skipped.
        if (cd == reinterpret_cast<iconv_t>(-1)) continue;
        for (const std::string& text : texts) {
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Four output bytes per input byte plus slack is room enough for any UTF-8 this
            // produces.
            std::string in = text, out(4 * text.size() + 16, '\0');
            char* from = in.data();
            char* to = out.data();
            size_t inLeft = in.size(), outLeft = out.size();
            // The second call, with no input, flushes any pending shift sequence; a text either
            // call fails on is skipped.
            if (::iconv(cd, &from, &inLeft, &to, &outLeft) == size_t(-1) ||
                ::iconv(cd, nullptr, nullptr, &to, &outLeft) == size_t(-1))
                continue;   // a text the code page does not hold: replacement characters, tested elsewhere
            // Trims the buffer to the bytes iconv wrote.
            out.resize(out.size() - outLeft);
            EXPECT_EQ(CodePageToUtf8(text.data(), text.size(), codePage), out) << name << ": " << text;
        }
        ::iconv_close(cd);
    }
}

TEST(PlatformCodePage, Utf16OddLengthSurrogatesAndRoundTrip) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string grin = "\xF0\x9F\x98\x80"; // U+1F600
    const struct {
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {Bytes({'A', 0, 'B'}), "A"},                               // odd trailing byte ignored
        {Bytes({0x3D, 0xD8, 0x00, 0xDE}), grin},                    // surrogate pair
        {Bytes({0x3D, 0xD8, 'x', 0}), fffd + "x"},                  // high surrogate alone
        {Bytes({0x00, 0xDE, 'y', 0}), fffd + "y"},                  // low surrogate alone
        {Bytes({'z', 0, 0x3D, 0xD8}), "z" + fffd},                  // high surrogate at the end
        {Bytes({0xE5, 0x65, 0xE5, 0x65, 0x00, 0xDE}), "\xE6\x97\xA5\xE6\x97\xA5" + fffd},  // three bytes a unit
        // ASCII runs, taken four units at a time, ending inside a group and at its edge
        {Bytes({'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0}), "abcdefgh"},
        {Bytes({'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 0x00, 0x01}), "abcde\xC4\x80"},   // U+0100
        {Bytes({'a', 0, 'b', 0, 'c', 0, 0x80, 0, 'd', 0}), "abc\xC2\x80" "d"},          // U+0080
        {Bytes({'a', 0, 'b', 0, 'c', 0, 'd', 0, 0x3D, 0xD8, 0x00, 0xDE, 'f', 0}), "abcd" + grin + "f"},
        {Bytes({'a', 0, 0, 0, 'b', 0}), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.utf8);

    const std::string mixed = "a\xC3\xA9\xE6\x97\xA5" + grin;
    // Through UTF-16 and back unchanged; in little-endian bytes a, é and 日 take one unit each and
    // the emoji a surrogate pair, 5 units or 10 bytes.
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(mixed)), mixed);
    const std::string le = Utf8ToUtf16LeBytes(mixed);
    EXPECT_EQ(le.size(), 10u);
    EXPECT_EQ(Utf16LeToUtf8(reinterpret_cast<const uint8_t*>(le.data()), le.size()), mixed);
    // A byte that can never start UTF-8 gives one replacement unit.
    EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, u'\xFFFD'));
}

// ---- FILETIME ---------------------------------------------------------------------------------

class PlatformDateTime : public ::testing::Test {
protected:
    // TZ is pinned to UTC so local conversions give fixed answers; whether TZ was set is kept so
    // TearDown can restore or unset it.
    void SetUp() override {
        const char* tz = getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_oldTz = tz;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library read TZ again after setenv.
        tzset();
    }
    void TearDown() override {
        m_hadTz ? setenv("TZ", m_oldTz.c_str(), 1) : unsetenv("TZ");
        tzset();
    }
    void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

TEST_F(PlatformDateTime, ConvertsKnownInstants) {
    // FILETIME counts 100 ns ticks, so 1234567 ticks add 0.1234567 s, which reads as 123 ms;
    // dayOfWeek counts from Sunday as 0, so Tuesday is 2, and %p gives PM even beside the 24-hour
    // %H.
    const uint64_t march5 = UnixToFileTime(1709647620) + 1234567; // 2024-03-05 14:07:00.123 UTC
    LocalDateTime t;
    ASSERT_TRUE(FileTimeToLocal(march5, t));
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.hour, 14);
    EXPECT_EQ(t.minute, 7);
    EXPECT_EQ(t.dayOfWeek, 2);
    EXPECT_EQ(t.milliseconds, 123);
    EXPECT_EQ(FormatLocal(t, "%a %m/%d/%Y %H:%M %p"), "Tue 03/05/2024 14:07 PM");

    // JST-9 is POSIX TZ syntax for nine hours ahead of UTC: 14 + 9 = 23. FileTimeToUtc ignores the
    // zone.
    UseZone("JST-9");
    ASSERT_TRUE(FileTimeToLocal(march5, t));
    EXPECT_EQ(t.hour, 23);
    ASSERT_TRUE(FileTimeToUtc(march5, t));
    EXPECT_EQ(t.hour, 14);
}

TEST_F(PlatformDateTime, EdgesOfTheRange) {
    LocalDateTime t;
    // Tick zero is 1601-01-01; the Unix epoch is 11644473600 seconds later, which is
    // 116444736000000000 ticks.
    ASSERT_TRUE(FileTimeToLocal(0, t));
    EXPECT_EQ(t.year, 1601);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.dayOfWeek, 1); // a Monday
    EXPECT_EQ(FileTimeToUnix(0), -11644473600);
    EXPECT_EQ(UnixToFileTime(0), 116444736000000000u);

    // The largest signed 64-bit tick count still converts, to the year 30828; any value with the
    // top bit set is refused.
    ASSERT_TRUE(FileTimeToUtc(0x7FFFFFFFFFFFFFFFull, t));
    EXPECT_EQ(t.year, 30828);
    EXPECT_FALSE(FileTimeToLocal(0x8000000000000000ull, t));
    EXPECT_FALSE(FileTimeToLocal(~uint64_t(0), t));
}

TEST_F(PlatformDateTime, FormatRefusesFieldsOutsideTheNameTables) {
    LocalDateTime t;
    t.month = 13;
    // Month 13 and weekday -1 fall outside the name tables, so FormatLocal returns an empty string
    // rather than a name.
    EXPECT_EQ(FormatLocal(t, "%b"), "");
    t.month = 1;
    t.dayOfWeek = -1;
    EXPECT_EQ(FormatLocal(t, "%a"), "");
}
