// What the message builder needs of one message before it renders it: header texts, the
// summary values and the paths of its body files.
#pragma once
#include <cstdint>
#include <string>

namespace ov {

// The summary of the item being rendered; a reset gives empty texts, zero numbers and the
// kind text "EMAIL".
struct ST_ITEM_SUMMARY {
    std::string kindText = "EMAIL";   // "EMAIL", "JOURNAL", "TASK", "CALENDER" or "CONTACT"
    std::string rtfPath;              // the RTF body path when the RTF body was chosen
    uint64_t deliveryTime = 0;        // FILETIME of 0x0E06
    std::string messageClass;         // 0x001A
    uint32_t messageFlags = 0;        // 0x0E07
    std::string subject;              // 0x0037 without its prefix marker
    std::string itemText;             // labelled text of a non-mail item
    std::string sender;
    uint32_t iconIndex = 0;           // 0x1080
    uint32_t importance = 0;          // 0x0017

    void Reset() { *this = ST_ITEM_SUMMARY(); }
    // The summary text handed to the companion engine: kind, RTF path ("NO"), delivery time,
    // message class ("IPM.Note"), flags, icon index and importance, one per CR LF line, then
    // the item text as it stands.
    std::string Format() const;
};

struct ST_ITEM_DETAILS {
    std::string sender;
    std::string displayTo;            // 0x0E04
    std::string displayCc;            // 0x0E03
    std::string displayBcc;           // 0x0E02
    // The bodies' files are written only when a reader needs them (WriteTextBodyFile,
    // WriteRtfBodyFile); the HTML body travels in memory.
    std::string textBodyPath;         // the chosen plain text body's file, or empty
    uint16_t textBodyId = 0;          // the property it holds
    std::string htmlBody;             // the HTML body's bytes as stored; empty when there is none
    std::string rtfBodyPath;          // the decompressed RTF body, or empty
    std::string transportHeaders;     // 0x007D
    std::string subject;              // 0x0037 without its prefix marker
    std::string dateText;             // 0x0E06 as date text
    uint8_t textBodyUnicode = 0;      // 1: the text body file holds UTF-16LE, 0: 8-bit text
    ST_ITEM_SUMMARY summary;
};

// Reads a UTF-16LE text file line by line: each line loses its line end (LF or CR LF) and is
// followed by CR LF, the last line too, so that every line ends in exactly one CR LF. UTF-8
// result; empty when the file cannot be opened.
std::string ReadTextFile(const std::string& path);
// The same for UTF-16LE text in memory.
std::string Utf16TextLines(const uint8_t* bytes, size_t length);

}  // namespace ov
