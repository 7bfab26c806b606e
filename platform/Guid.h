#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
// A new random GUID in registry form: 38 characters, braces, upper-case hexadecimal,
// e.g. "{0F8FAD5B-D9CB-469F-A165-70867728950E}".
std::string NewGuidText();
// Random bytes from the same per-thread pool (one kernel call fills it for many uses).
void RandomBytes(uint8_t* bytes, size_t count);
} // namespace platform
