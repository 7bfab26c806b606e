#include "platform/DateTime.h"

#include <cstdlib>
#include <ctime>
#include <locale.h>

namespace platform {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kEpochDifference = 11644473600; // seconds from 1601-01-01 to 1970-01-01
// The largest FILETIME the system converts (the sign bit must be clear).
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

using BreakDown = struct tm* (*)(const time_t*, struct tm*);

bool Convert(uint64_t fileTime, BreakDown breakDown, LocalDateTime& out) {
    if (fileTime > kMaxFileTime) return false;
    const time_t seconds = time_t(FileTimeToUnix(fileTime));
    struct tm parts {};
    if (breakDown(&seconds, &parts) == nullptr) return false;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.dayOfWeek = parts.tm_wday;
    out.milliseconds = int((fileTime % kTicksPerSecond) / 10000);
    return true;
}

int DayOfYear(int year, int month, int day) {
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int m = month >= 1 && month <= 12 ? month : 1;
    return kBefore[m - 1] + day - 1 + (leap && m > 2 ? 1 : 0);
}

locale_t CLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

} // namespace

int64_t FileTimeToUnix(uint64_t fileTime) { return int64_t(fileTime / kTicksPerSecond) - kEpochDifference; }

uint64_t UnixToFileTime(int64_t unixSeconds) {
    if (unixSeconds < -kEpochDifference) return 0;
    const uint64_t seconds = uint64_t(unixSeconds + kEpochDifference);
    if (seconds > kMaxFileTime / kTicksPerSecond) return kMaxFileTime;
    return seconds * kTicksPerSecond;
}

bool FileTimeToLocal(uint64_t fileTime, LocalDateTime& out) { return Convert(fileTime, ::localtime_r, out); }

bool FileTimeToUtc(uint64_t fileTime, LocalDateTime& out) { return Convert(fileTime, ::gmtime_r, out); }

std::string FormatLocal(const LocalDateTime& t, const char* format) {
    if (format == nullptr || *format == '\0') return {};
    struct tm parts {};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    parts.tm_wday = t.dayOfWeek;
    parts.tm_yday = DayOfYear(t.year, t.month, t.day);
    parts.tm_isdst = -1;
    // Out-of-range fields would index the C library's name tables: keep them in range.
    if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_wday < 0 || parts.tm_wday > 6) return {};
    std::string buffer(128, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        size_t n = CLocale() ? ::strftime_l(buffer.data(), buffer.size(), format, &parts, CLocale())
                             : ::strftime(buffer.data(), buffer.size(), format, &parts);
        if (n > 0) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

void SetTimeZoneVariable(const std::string* zone) {
    const char* current = std::getenv("TZ");
    if (zone == nullptr ? current == nullptr : current != nullptr && *zone == current) return;
    if (zone != nullptr) ::setenv("TZ", zone->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

} // namespace platform
