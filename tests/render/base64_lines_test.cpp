// The base64 a written part carries is the text GMime's own encoder gives for its bytes,
// whether the part was encoded up front (held in memory, or a file read whole) or streamed
// through GMime's filter while the message was written (a file too large to read whole).
#include <gtest/gtest.h>
#include <gmime/gmime.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/render/MimeEmail.h"
#include "store/render/mime/Base64Lines.h"
#include "testkit/TestSupport.h"

using namespace ov;

namespace {

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    return bytes;
}

std::string GMimeBase64(const std::vector<uint8_t>& bytes) {
    std::string out(bytes.size() * 2 + 16, '\0');
    int state = 0;
    guint32 save = 0;
    const size_t length = g_mime_encoding_base64_encode_close(bytes.data(), bytes.size(),
                                                              reinterpret_cast<unsigned char*>(out.data()), &state, &save);
    out.resize(length);
    return out;
}

std::string OurBase64(const std::vector<uint8_t>& bytes) {
    std::string out(Base64LinesSize(bytes.size()), '\0');
    EncodeBase64Lines(bytes.data(), bytes.size(), out.data());
    return out;
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(Base64Lines, SameTextAsGMimeAtEveryLineAndPaddingEdge) {
    std::vector<size_t> sizes;
    for (size_t size = 0; size <= 240; ++size) sizes.push_back(size);
    for (size_t lines : {10u, 1000u, 20000u})
        for (size_t size : {lines * kBase64LineBytes - 1, lines * kBase64LineBytes, lines * kBase64LineBytes + 1})
            sizes.push_back(size);
    for (size_t size : sizes) {
        const std::vector<uint8_t> bytes = Pattern(size);
        EXPECT_EQ(OurBase64(bytes), GMimeBase64(bytes)) << size << " bytes";
    }
}

TEST(Base64Lines, WrittenPartsCarryGMimesEncodingWhereverTheirBytesAre) {
    struct Case {
        const char* name;
        size_t size;
        bool inFile;
    };
    const Case cases[] = {
        {"empty", 0, false},
        {"one", 1, false},
        {"line", kBase64LineBytes, false},
        {"held", 300001, false},
        {"file read whole", 1000003, true},
        {"file streamed", (4u << 20) + 5, true},   // too large to read whole: encoded as written
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Pattern(c.size);
        CMimeEmail email;
        email.SetSubject(c.name);
        email.AddPlainTextAlternativeBody("body");
        std::string type;
        if (c.inFile) {
            const std::string path = testsupport::WriteScratchFile("part.bin", bytes);
            ASSERT_EQ(email.AddFileAttachment(path, type), 0) << c.name;
        } else {
            const std::string path = testsupport::ScratchDir() + "/part.bin";
            ASSERT_EQ(email.AddDataAttachment(path, std::string(bytes.begin(), bytes.end()), type), 0) << c.name;
        }
        const std::string written = email.SaveEmlText();
        ASSERT_FALSE(written.empty()) << c.name;
        const std::string expected = "\r\n\r\n" + WithCrLf(GMimeBase64(bytes)) + "\r\n--";
        EXPECT_NE(written.find(expected), std::string::npos) << c.name;
    }
}

}  // namespace
