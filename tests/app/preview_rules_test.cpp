// The preview's decisions without a display: where the pane puts its parts, and the page it
// serves to the web view from an item's MIME file.
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/PreviewLayout.h"
#include "app/core/PreviewPage.h"
#include "testkit/TestSupport.h"

using app::CPreviewPage;
using app::LayOutPreview;
using app::ST_PANE_RECT;

TEST(PreviewLayout, PageModeFillsThePaneAndItemModeLeavesRoomForTheHeader) {
    const auto page = LayOutPreview(true, 9, true, false, 800, 400);
    EXPECT_EQ(page.body, (ST_PANE_RECT{14, 14, 772, 312}));
    EXPECT_EQ(page.attachments, ST_PANE_RECT{});
    EXPECT_EQ(page.childText, ST_PANE_RECT{});
    EXPECT_FALSE(page.showHeader);
    EXPECT_EQ(page.caption, (ST_PANE_RECT{10, 340, 600, 15}));

    struct Case {
        int kind;
        bool attachments;
        ST_PANE_RECT body, list, child;
        int line;
    };
    // Mail, a read mail and a sticky note use the full width; journal, task, appointment,
    // contact and distribution list put their labelled text in the left half.
    for (const Case& c : {Case{0, false, {14, 130, 772, 196}, {}, {14, 110, 0, 216}, 95},
                          Case{1, true, {14, 131, 772, 195}, {114, 75, 672, 35}, {14, 131, 0, 195}, 115},
                          Case{10, false, {14, 130, 772, 196}, {}, {14, 110, 0, 216}, 95},
                          Case{6, false, {407, 130, 379, 196}, {}, {14, 110, 393, 216}, 95},
                          Case{7, false, {407, 130, 379, 196}, {}, {14, 110, 393, 216}, 95},
                          Case{8, true, {407, 131, 379, 195}, {114, 75, 672, 35}, {14, 131, 393, 195}, 115},
                          Case{9, false, {407, 130, 379, 196}, {}, {14, 110, 393, 216}, 95},
                          Case{11, false, {407, 130, 379, 196}, {}, {14, 110, 393, 216}, 95}}) {
        SCOPED_TRACE(c.kind);
        const auto layout = LayOutPreview(false, c.kind, c.attachments, false, 800, 400);
        EXPECT_TRUE(layout.showHeader);
        EXPECT_EQ(layout.body, c.body);
        EXPECT_EQ(layout.attachments, c.list);
        EXPECT_EQ(layout.childText, c.child);
        EXPECT_EQ(layout.separatorY, c.line);
        EXPECT_EQ(layout.attachmentsShown, c.attachments);
    }
}

TEST(PreviewLayout, SmallPanesCollapseTheListAndNeverGiveNegativeSizes) {
    // cy - 60 must exceed 115 for the list to show; "Attachments:" is still painted.
    EXPECT_EQ(LayOutPreview(false, 0, true, false, 800, 175).attachments, ST_PANE_RECT{});
    EXPECT_TRUE(LayOutPreview(false, 0, true, false, 800, 175).attachmentsShown);
    EXPECT_GT(LayOutPreview(false, 0, true, false, 800, 176).attachments.height, 0);
    for (int cx : {0, 1, 30, 130}) {
        for (int cy : {0, 1, 60, 100}) {
            for (bool page : {false, true}) {
                const auto layout = LayOutPreview(page, 9, true, true, cx, cy);
                for (const ST_PANE_RECT& r : {layout.body, layout.attachments, layout.childText, layout.caption, layout.busy}) {
                    EXPECT_GE(r.width, 0) << cx << "x" << cy;
                    EXPECT_GE(r.height, 0) << cx << "x" << cy;
                }
            }
        }
    }
    EXPECT_EQ(LayOutPreview(false, 0, false, true, 800, 400).busy, (ST_PANE_RECT{10, 360, 195, 30}));
    EXPECT_EQ(LayOutPreview(false, 0, false, false, 800, 400).busy, ST_PANE_RECT{});
}

TEST(PreviewLayout, TheHiddenButtonsSitAtTheBottomRightAndTheNoticeHasNoSize) {
    for (bool page : {false, true}) {
        const auto layout = LayOutPreview(page, 0, false, false, 800, 400);
        EXPECT_EQ(layout.save, (ST_PANE_RECT{720, 360, 70, 30}));
        EXPECT_EQ(layout.back, (ST_PANE_RECT{640, 360, 70, 30}));
        EXPECT_EQ(layout.notice, ST_PANE_RECT{});
    }
}

TEST(PreviewLayout, TheHeaderShowsForAnItemAndOnlyTheLinesThatFitAboveTheBand) {
    using app::ST_PREVIEW_LAYOUT;
    // A mail with attachments in a tall pane: every line, the grey labels on their lines.
    const ST_PREVIEW_LAYOUT tall = LayOutPreview(false, 0, true, false, 800, 400, 0, 16);
    EXPECT_EQ(tall.subject, (ST_PANE_RECT{21, 21, 758, 16}));
    EXPECT_EQ(tall.from, (ST_PANE_RECT{21, 41, 558, 16}));
    EXPECT_EQ(tall.date, (ST_PANE_RECT{579, 41, 200, 16}));
    EXPECT_EQ(tall.toLabel, (ST_PANE_RECT{21, 60, 758, 16}));
    EXPECT_EQ(tall.to, (ST_PANE_RECT{51, 60, 728, 16}));
    EXPECT_EQ(tall.attachmentsLabel, (ST_PANE_RECT{21, 76, 758, 16}));
    EXPECT_TRUE(tall.separatorShown);
    EXPECT_EQ(LayOutPreview(false, 0, false, false, 800, 400, 0, 16).attachmentsLabel, ST_PANE_RECT{});

    // No item (kind -1, as after a folder switch) and page mode: no header at all.
    for (const ST_PREVIEW_LAYOUT& none : {LayOutPreview(false, -1, false, false, 800, 400, 0, 16),
                                          LayOutPreview(true, 0, true, false, 800, 400, 0, 16)}) {
        EXPECT_FALSE(none.showHeader);
        EXPECT_FALSE(none.separatorShown);
        for (const ST_PANE_RECT& r : {none.subject, none.from, none.date, none.toLabel, none.to, none.attachmentsLabel})
            EXPECT_EQ(r, ST_PANE_RECT{});
    }

    // Short panes: a line shows only whole above the band (cy - 60), the line only inside the
    // white area; the 65-pixel strip under contact cards shows nothing of the header.
    struct Case {
        int cy;
        bool subject, from, to, attachments, separator;
    };
    for (const Case& c : {Case{65, false, false, false, false, false}, Case{96, false, false, false, false, false}, Case{97, true, false, false, false, false},
                          Case{117, true, true, false, false, false}, Case{136, true, true, true, false, false},
                          Case{152, true, true, true, true, false}, Case{183, true, true, true, true, true}}) {
        SCOPED_TRACE(c.cy);
        const ST_PREVIEW_LAYOUT layout = LayOutPreview(false, 0, true, false, 800, c.cy, 0, 16);
        EXPECT_EQ(layout.subject.height > 0, c.subject);
        EXPECT_EQ(layout.from.height > 0, c.from);
        EXPECT_EQ(layout.date.height > 0, c.from);
        EXPECT_EQ(layout.to.height > 0, c.to);
        EXPECT_EQ(layout.toLabel.height > 0, c.to);
        EXPECT_EQ(layout.attachmentsLabel.height > 0, c.attachments);
        EXPECT_EQ(layout.separatorShown, c.separator);
    }
    // A narrow pane gives no negative or inverted line.
    for (int cx : {0, 40, 150, 250}) {
        const ST_PREVIEW_LAYOUT narrow = LayOutPreview(false, 0, true, false, cx, 400, 0, 16);
        for (const ST_PANE_RECT& r : {narrow.subject, narrow.from, narrow.date, narrow.toLabel, narrow.to})
            EXPECT_TRUE(r.width > 0 ? r.x >= 21 && r.x + r.width <= cx - 21 : r == ST_PANE_RECT{}) << cx;
    }
}

namespace {
std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = testsupport::ScratchDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

const char* const kRelatedPage =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "<p>caf=E9 <img src=3D\"cid:logo@x\"><img src=3D\"chart%20one.gif\"></p>\r\n"
    "--b1\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "iVBORw0K\r\n"
    "--b1\r\nContent-Type: image/gif; name=\"chart one.gif\"\r\nContent-Location: http://example.com/a/Chart%20One.gif\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
    "--b1--\r\n";
} // namespace

TEST(PreviewPage, ServesTheRootHtmlBehindAPolicyAndItsPartsByIdAndLocation) {
    CPreviewPage page;
    page.Load(WriteFile("related.mht", kRelatedPage));
    const std::string root = page.RootUrl();
    EXPECT_EQ(root.rfind("ovpage://", 0), 0u);
    EXPECT_TRUE(page.IsRootUrl(root));
    const app::ST_PAGE_RESOURCE html = page.Resource(root);
    ASSERT_TRUE(html.found);
    EXPECT_EQ(html.mimeType, "text/html");
    // The policy comes first, then the body's own charset, then the body as stored.
    EXPECT_EQ(html.data.rfind("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';", 0), 0u);
    EXPECT_EQ(html.data.find("script-src"), std::string::npos) << "scripts fall under default-src 'none'";
    EXPECT_NE(html.data.find("<meta charset=\"iso-8859-1\"><p>caf\xE9"), std::string::npos);

    for (const std::string& url : {std::string("cid:logo@x"), std::string("cid:%3Clogo@x%3E")}) {
        const app::ST_PAGE_RESOURCE logo = page.Resource(url);
        ASSERT_TRUE(logo.found) << url;
        EXPECT_EQ(logo.mimeType, "image/png");
        EXPECT_EQ(logo.data.substr(0, 4), "\x89PNG");
    }
    // A relative link resolves against the root's folder; the location's last segment names it.
    const std::string folder = root.substr(0, root.rfind('/') + 1);
    EXPECT_TRUE(page.Resource(folder + "chart%20one.gif").found);
    EXPECT_EQ(page.Resource(folder + "Chart%20One.gif?x=1").mimeType, "image/gif");
    EXPECT_EQ(page.PartsServed(), 4u);

    // Nothing else is served: other ids, other hosts, other schemes, an earlier load's URLs.
    for (const std::string& url : {std::string("cid:other@x"), std::string("cid:"), std::string("http://example.com/a/Chart%20One.gif"),
                                   folder + "missing.gif", std::string("ovpage://page/999/index.html"), std::string("file:///etc/passwd")})
        EXPECT_FALSE(page.Resource(url).found) << url;
    page.Load(WriteFile("related.mht", kRelatedPage));
    EXPECT_NE(page.RootUrl(), root);
    EXPECT_FALSE(page.IsRootUrl(root));
    EXPECT_FALSE(page.Resource(root).found);
    EXPECT_FALSE(page.Resource(folder + "chart%20one.gif").found);
}

TEST(PreviewPage, StatusPagesPlainBodiesAndUnreadableFiles) {
    CPreviewPage page;
    page.Load(WriteFile("progress.HTML", "<html><body>Scanning</body></html>"));
    EXPECT_NE(page.Resource(page.RootUrl()).data.find("<html><body>Scanning"), std::string::npos);

    // A message with only a plain body is shown as escaped, preformatted text.
    page.Load(WriteFile("plain.mht", "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                     "a <b>not bold</b> & \xC3\xA9\r\n"));
    const std::string plain = page.Resource(page.RootUrl()).data;
    EXPECT_NE(plain.find("a &lt;b&gt;not bold&lt;/b&gt; &amp; \xC3\xA9"), std::string::npos) << plain;
    EXPECT_NE(plain.find("<meta charset=\"utf-8\">"), std::string::npos);

    // A missing or unreadable file, or one that is no message, gives an empty page behind the policy.
    for (const std::string& path : {testsupport::ScratchDir() + "/nowhere.mht", WriteFile("garbage.mht", std::string("\0\xFF\x01", 3)),
                                    testsupport::ScratchDir()}) {
        page.Load(path);
        const app::ST_PAGE_RESOURCE empty = page.Resource(page.RootUrl());
        EXPECT_TRUE(empty.found) << path;
        EXPECT_EQ(empty.data.find("<script"), std::string::npos);
        EXPECT_EQ(empty.data.rfind("<meta http-equiv=\"Content-Security-Policy\"", 0), 0u);
    }
}

TEST(PreviewPage, UrlDecodingLeavesMalformedEscapes) {
    EXPECT_EQ(app::UrlDecode("a%20b%3Cc%3e"), "a b<c>");
    EXPECT_EQ(app::UrlDecode("100%"), "100%");
    EXPECT_EQ(app::UrlDecode("%zz%2"), "%zz%2");
}
