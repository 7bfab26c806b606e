// FILETIME (100-ns intervals since 1601-01-01 UTC) and local dates, in the time zone
// of the process.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct LocalDateTime {
    int year = 0, month = 0, day = 0;      // month 1-12
    int hour = 0, minute = 0, second = 0;
    int dayOfWeek = 0;                     // 0 Sunday
    int milliseconds = 0;
};

// Converts a FILETIME to local time. False for values outside what the platform can
// represent (the caller then shows nothing).
bool FileTimeToLocal(uint64_t fileTime, LocalDateTime& out);
// UTC broken-down form of a FILETIME.
bool FileTimeToUtc(uint64_t fileTime, LocalDateTime& out);
// Seconds since the Unix epoch for a FILETIME (may be negative).
int64_t FileTimeToUnix(uint64_t fileTime);
uint64_t UnixToFileTime(int64_t unixSeconds);

// strftime-style formatting of a local date with the C locale's names
// ("%a %m/%d/%Y %H:%M %p" and the like).
std::string FormatLocal(const LocalDateTime& t, const char* format);

// Sets the TZ variable that local times follow (null: unset, the system's zone). Only for a
// process that runs no other thread, such as a helper.
void SetTimeZoneVariable(const std::string* zone);

} // namespace platform
