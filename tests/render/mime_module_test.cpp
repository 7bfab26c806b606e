// The e-mail object when its GMime module cannot be loaded: every member gives an empty
// result or failure, and the reason is said on stderr, instead of a crash. Each case runs in
// a fresh process (the module is loaded once per process), pointed at a folder without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Module.h"
#include "platform/TempFolder.h"
#include "store/render/MimeEmail.h"
#include "testkit/TestSupport.h"

using namespace ov;

namespace {

const char kMessage[] = "From: Ann <ann@example.com>\r\nSubject: hi\r\n\r\nbody\r\n";

// Exits 0 when every member of an e-mail object without its module acts as on an unreadable
// file; the number of the first member that did not, otherwise.
[[noreturn]] void UseEmailWithoutModule(const std::string& savePath) {
    platform::SetModuleFolder(testsupport::ScratchDir() + "/no-such-folder");
    CMimeEmail email;
    int failed = 0;
    const auto expect = [&failed](int number, bool ok) {
        if (!ok && failed == 0) failed = number;
    };
    expect(1, !email.LoadEmlText(kMessage) && email.GetPlainBody().empty());
    expect(2, !email.LoadEml(savePath));
    email.SetSubject("subject");
    expect(3, email.GetSubject().empty());
    expect(4, !email.AddMultipleTo("bob@example.com") && !email.HasHeaderField("To"));
    email.SetDateUnix(0);
    expect(5, !email.HasHeaderField("Date"));
    email.SetTextBody("text", "text/plain");
    expect(6, !email.SaveEml(savePath) && !platform::FileExists(savePath));
    expect(7, email.SaveEmlText().empty());
    expect(8, CMimeEmail::TextToUtf8("abc", "utf-8").empty());
    ST_MIME_PART part;
    part.data = "bytes";
    expect(9, CMimeEmail::ReadPartData(part, 100).empty());
    CMimeEmail second;   // the module is looked for once
    expect(10, !second.LoadEmlText(kMessage));
    std::exit(failed);
}

TEST(MimeModule, MissingModuleGivesEmptyResultsAndSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string savePath = testsupport::ScratchDir() + "/without-module.eml";
    EXPECT_EXIT(UseEmailWithoutModule(savePath), ::testing::ExitedWithCode(0),
                "The MIME module cannot be loaded \\(.*libovmime\\.so.*\\)");
}

}  // namespace
