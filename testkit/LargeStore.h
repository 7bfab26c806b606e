// A large store for the benchmark, written by the test builder: by default 200,000 mails in
// 200 folders (four of them with 20,000 mails each, the rest spread), with varied subjects,
// senders, dates and bodies (plain text, some HTML, some transport headers), each mail with its
// recipient table, one mail in 20 with an attachment and its attachment table, standard folders
// with their container classes and a contacts folder.
// At the default size 1.8 GB (Unicode), 1.3 GB (ANSI) or 1.1 GB (4K, compressed blocks).
// The same options always give the same bytes.
#pragma once
#include <cstdint>
#include <string>

struct ST_LARGE_STORE_OPTIONS {
    uint64_t messages = 200000;
    std::string variant = "unicode";   // "ansi", "unicode" or "4k"
};

// Writes the store to path and prints its size and counts; false when the builder is not part
// of this build, the options are not usable or the file cannot be written.
bool WriteLargeStore(const std::string& path, const ST_LARGE_STORE_OPTIONS& options = {});
