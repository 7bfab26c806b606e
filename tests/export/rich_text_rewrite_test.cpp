// The rewrite of a non-mail item's message with the shell's rich text control: the control is
// handed the RTF body and its text becomes the message's plain body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "platform/TempFolder.h"
#include "store/export/ExportRewrite.h"
#include "testkit/TestSupport.h"
#include "tests/export/parsed_mail.h"

using namespace ov;

namespace {

class CRecordingRichText : public IRichTextControl {
public:
    void SetTextRTF(const std::string& rtf) override { documents.push_back(rtf); }
    std::string GetText() const override { return text; }
    std::vector<std::string> documents;
    std::string text;
};

} // namespace

TEST(NonMailRewrite, TheRichTextControlGivesTheRtfBodysPlainText) {
    const std::string work = testsupport::ScratchDir() + "/rewrite-rich-text/";
    ASSERT_TRUE(platform::CreateDirectories(work));
    const std::string message = "From: a@example.org\r\nSubject: Chores\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n\r\nold\r\n";
    const std::string rtf = "{\\rtf1\\ansi Hello {\\b you}}";
    ASSERT_TRUE(platform::WriteWholeFile(work + "body.rtf", rtf));
    const std::string list = "<ITEM>SUBJECT : x</ITEM>\r\n";

    CRecordingRichText control;
    control.text = "Hello from the control";
    ASSERT_TRUE(platform::WriteWholeFile(work + "item.mht", message));
    EXPECT_TRUE(BuildItemEmlWithCdo(work, work + "item.mht", list, work + "body.rtf", 0, "TASK", &control));
    EXPECT_EQ(control.documents, std::vector<std::string>{rtf});
    std::vector<parsedmail::ST_MAIL> mails = parsedmail::ReadMessages(work + "item.mht", false);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].plain.find("Hello from the control"), std::string::npos) << mails[0].plain;
    EXPECT_NE(mails[0].html.find("<b>you</b>"), std::string::npos) << "the HTML keeps the RTF's formats";

    // A control whose text is blank: the RTF body counts as none and the labelled text is the body.
    control.text = " . \r\n";
    ASSERT_TRUE(platform::WriteWholeFile(work + "blank.mht",
                                         "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n\r\n"));
    EXPECT_TRUE(BuildItemEmlWithCdo(work, work + "blank.mht", list, work + "body.rtf", 0, "TASK", &control));
    mails = parsedmail::ReadMessages(work + "blank.mht", false);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].html.find("<p>SUBJECT : x</p>"), std::string::npos) << mails[0].html;

    // Without an RTF body the control is not asked.
    ASSERT_TRUE(platform::WriteWholeFile(work + "plain.mht", message));
    EXPECT_TRUE(BuildItemEmlWithCdo(work, work + "plain.mht", list, "", 0, "TASK", &control));
    EXPECT_EQ(control.documents.size(), 2u);
}
