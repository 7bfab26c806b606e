// The benchmark's store of one mail with many small attachments, written small: the mail is
// listed and its preview names every attachment, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/OrbitexPstParser.h"
#include "store/ports/PreviewView.h"
#include "testkit/ManyAttachments.h"
#include "testkit/TestSupport.h"
#include "testkit/ViewRecorders.h"

using namespace ov;

namespace {

class CNamesPreview final : public IPreviewView {
public:
    void ShowPage(const std::string&) override {}
    void ShowPreviewDocument(const std::string&) override {}
    void ShowPreviewText(const std::string&) override {}
    void SetAttachmentList(const std::vector<std::string>& list) override { names = list; }
    void SetToText(const std::string&) override {}
    void SetChildText(const std::string&) override {}
    std::vector<std::string> names;
};

} // namespace

TEST(ManyAttachmentsStore, TheMailIsListedAndItsPreviewNamesEveryAttachment) {
    const std::string path = testsupport::ScratchDir() + "/many-attachments-small.pst";
    ST_MANY_ATTACHMENTS_OPTIONS options;
    options.attachments = 1200;
    ASSERT_TRUE(WriteManyAttachmentsStore(path, options));
    options.attachments = 0;
    EXPECT_FALSE(WriteManyAttachmentsStore(path + ".none", options));

    COrbitexPstParser reader(testsupport::ScratchDir() + "/many-attachments-work/");
    ASSERT_TRUE(reader.OpenSourceFile(path));
    recorders::ST_VIEWS views;
    views.Scan(reader, path);
    const HTREEITEM inbox = views.tree.Find(views.root, "Top of Personal Folders/Inbox");
    ASSERT_NE(inbox, 0u);
    views.List(reader, inbox);
    ASSERT_EQ(views.grid.rows.size(), 1u);

    CNamesPreview preview;
    reader.SetPreviewView(&preview);
    uint64_t bidData = 0, bidSub = 0;
    ASSERT_TRUE(reader.FindNode(kManyAttachmentsMailNid, bidData, bidSub));
    const ST_ITEM_LOCATOR mail{kManyAttachmentsMailNid, bidData, bidSub};
    std::string mimePath;
    reader.RenderItem(mimePath, 0, &mail);
    ASSERT_EQ(preview.names.size(), 1200u);
    EXPECT_EQ(preview.names.front(), "note00001.txt");
    EXPECT_EQ(preview.names.back(), "note01200.txt");
}
