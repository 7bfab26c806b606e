// Whole-file reads and writes of ordinary files.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Reads a whole regular file into bytes; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// The same for a file of at most limit bytes; false (bytes empty) for a larger one.
bool ReadWholeFileWithin(const std::string& path, uint64_t limit, std::string& bytes);
// Creates path as a private file (mode 0600; a file or link already there is removed first,
// never followed) and writes bytes; false unless every byte reached the file.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

} // namespace platform
