// The preview pane in the real window: pages with their inline images, rich text, plain
// text, attachment names, labelled text of non-mail items, and untrusted pages kept from
// running scripts, fetching from the network and navigating away.
#include <algorithm>
#include <dlfcn.h>
#include <filesystem>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/uiaction.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "app/core/FolderTreeModel.h"
#include "app/core/Planner.h"
#include "app/gui/ItemGridCtrl.h"
#include "app/gui/ListView.h"
#include "app/gui/PreviewBody.h"
#include "app/gui/PreviewView.h"
#include "gui_support.h"
#include "shell_stores.h"
#include "platform/CodePage.h"
#include "testkit/PstBuilder.h"
#include "testkit/TestSupport.h"

using namespace guitest;
using pstbuild::ST_PROP;
using pstbuild::ST_SUBNODE;

namespace {

// Builds small Unicode PST stores and drives the real main window against them and against corpus
// stores, checking what the preview pane shows for each item and how it lays itself out.
// WritePreviewStore fills one folder with mails made by Mail and Attachment; ST_PREVIEW_WINDOW
// lists a folder with List, then selects a row with Show or ShowRow, which waits on the body's
// page and text counters before any check reads the pane. CListener gives the untrusted page a
// real loopback port to point at, so a connection it makes shows up as a count rather than a
// timeout. Several tests need the sample corpus and skip without it, and one changes the
// process-wide ANSI code page for the duration of its window.
constexpr uint32_t kInbox = 0x8042;
const std::string kPng("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00"
                       "\x08\x08\x02\x00\x00\x00\x4B\x6D\x29\xDC\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9C\x63\x60\x68"
                       "\xF8\x8F\x1D\x0D\x2D\x09\x00\x2A\x33\x5F\xC1\x6A\x46\x60\x96\x00\x00\x00\x00\x49\x45\x4E\x44"
                       "\xAE\x42\x60\x82",
                       73);

// Copies the string byte for byte, so embedded zero bytes in data such as kPng survive.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Builds one attachment subnode; the name is written into both 0x3001 and 0x3707, and the content
// id property is added only when one is given, so only the page's inline image gets one.
ST_SUBNODE Attachment(uint32_t index, const std::string& name, const std::string& data, const std::string& type,
                      const std::string& contentId = std::string()) {
    std::vector<ST_PROP> props{pstbuild::BinaryProp(0x3701, Bytes(data)), pstbuild::UnicodeProp(0x370E, type),
                               pstbuild::UnicodeProp(0x3001, name), pstbuild::UnicodeProp(0x3707, name)};
    if (!contentId.empty()) props.push_back(pstbuild::UnicodeProp(0x3712, contentId));
    // The subnode id puts the index above the low five bits: index 3 gives (3 << 5) | 0x05 = 0x65.
    return ST_SUBNODE{(index << 5) | 0x05, pstbuild::PcData(std::move(props))};
}

// Common mail properties first, then the caller's body properties appended in order; callers pass
// either RTF plus plain text, plain text alone or an HTML body.
std::vector<ST_PROP> Mail(const std::string& subject, std::vector<ST_PROP> bodies) {
    std::vector<ST_PROP> props{pstbuild::UnicodeProp(0x001A, "IPM.Note"), pstbuild::UnicodeProp(0x0037, subject),
                               pstbuild::UnicodeProp(0x0C1A, "Ann Lee"), pstbuild::UnicodeProp(0x0E04, "Bo Chan")};
    props.insert(props.end(), bodies.begin(), bodies.end());
    return props;
}

// One folder "Inbox": an RTF body, a plain text body, three attachments, a contact, an HTML
// page with an inline image, a script and a remote image at port, and a page that refreshes
// itself every second.
std::string WritePreviewStore(const std::string& name, int port) {
    pstbuild::CPstBuilder b({pstbuild::EVariant::Unicode, pstbuild::ECrypt::Permute});
    b.AddMessageStore("Store");
    b.AddRootFolder();
    b.AddFolder(kInbox, pstbuild::NID_ROOT_FOLDER, "Inbox", "IPF.Note", 5);
    // Every remote reference in the page points at this port, so the listener sees any fetch or
    // navigation the page manages to make.
    const std::string remote = "http://127.0.0.1:" + std::to_string(port);
    const std::string html =
        "<html><head><title>Original</title><link rel=\"stylesheet\" href=\"" + remote + "/style.css\">"
        "<script>document.title = 'Changed';</script></head>"
        "<body onload=\"document.title = 'Loaded'\"><p>Inline <img src=\"cid:pic@1\" width=\"40\" height=\"40\"></p>"
        "<p>Remote <img src=\"" + remote + "/remote.png\"></p><a id=\"away\" href=\"" + remote + "/away\">away</a>"
        "<img src=\"nothing.png\" onerror=\"document.title = 'Error'\"></body></html>";
    b.AddMessage(0x200024, kInbox,
                 Mail("rich", {pstbuild::BinaryProp(0x1009, pstbuild::UncompressedRtfValue("{\\rtf1\\ansi{\\colortbl;\\red200\\green0\\blue0;}"
                                                                      "Plain {\\b Bold} {\\cf1 Red}\\par second line}")),
                               pstbuild::UnicodeProp(0x1000, "fallback text")}));
    b.AddMessage(0x200044, kInbox, Mail("plain", {pstbuild::UnicodeProp(0x1000, "First line\r\nSecond line")}));
    b.AddMessage(0x200064, kInbox, Mail("three", {pstbuild::UnicodeProp(0x1000, "three attachments")}),
                 {Attachment(1, "alpha.txt", "a", "text/plain"), Attachment(2, "beta.pdf", "%PDF-1.4", "application/pdf"),
                  Attachment(3, "gamma", "g", "application/octet-stream")});
    b.AddMessage(0x200084, kInbox,
                 {pstbuild::UnicodeProp(0x001A, "IPM.Contact"), pstbuild::UnicodeProp(0x0037, "Jane Doe"),
                  pstbuild::UnicodeProp(0x3001, "Jane Doe"), pstbuild::UnicodeProp(0x3A06, "Jane"),
                  pstbuild::UnicodeProp(0x3A11, "Doe"), pstbuild::UnicodeProp(0x3A16, "Acme Works")});
    b.AddMessage(0x2000A4, kInbox, Mail("page", {pstbuild::BinaryProp(0x1013, Bytes(html))}),
                 {Attachment(1, "pic.png", kPng, "image/png", "pic@1")});
    b.AddMessage(0x2000C4, kInbox,
                 Mail("refresh", {pstbuild::BinaryProp(0x1013, Bytes("<html><head><meta http-equiv=\"refresh\" content=\"1\">"
                                                                     "</head><body><p>Refreshing</p></body></html>"))}));
    return testsupport::WriteScratchFile(name, b.Build());
}

// A TCP listener on 127.0.0.1 that counts the connections made to it.
class CListener {
public:
    // Binds to port 0 so the system picks a free port, then reads it back with getsockname; if any
    // step fails the port stays 0, which callers check before use.
    CListener() {
        // Non-blocking, so accept in Accepted returns at once when no connection is waiting
        // instead of hanging the test.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~CListener() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Port() const { return m_port; }
    int Accepted() {
        // Drains every pending connection, closing each and counting it; the count accumulates
        // across calls and no connection is ever read.
        for (int client; (client = ::accept(m_fd, nullptr, nullptr)) >= 0; ++m_accepted) ::close(client);
        return m_accepted;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_accepted = 0;
};

// A window with a store scanned and its folders at hand.
struct ST_PREVIEW_WINDOW : ST_WINDOW {
    app::CPreviewView& Preview() { return frame->PreviewView(); }
    app::CPreviewBody& Body() { return frame->PreviewView().Body(); }
    app::CItemGridCtrl& Grid() { return frame->ListView().GridCtrl(); }

    // Lists a folder (path below the root) and waits for its rows.
    void List(const std::string& path) {
        const ov::HTREEITEM folder = Folder(path);
        ASSERT_NE(folder, 0u) << path;
        // With no slash rfind gives npos and npos + 1 wraps to 0, so "Inbox" keeps the whole
        // string; "A/B/Inbox" gives "Inbox".
        const std::string name = path.substr(path.rfind('/') + 1);
        ClickFolder(folder);
        // The caption starts with the folder name and " (" once the listing is done; rfind(prefix,
        // 0) == 0 tests that prefix.
        ASSERT_TRUE(RunUntil([&] { return Preview().CaptionText().rfind(name + " (", 0) == 0 && Idle(); })) << path;
    }
    // Selects the row with that subject and waits until its body is shown.
    void Show(const std::string& subject) {
        // Linear search that stops at the first row whose subject cell matches exactly; a missing
        // subject fails the assertion and returns.
        const app::CItemRows& rows = Grid().Rows();
        long row = -1;
        for (size_t i = 0; i < rows.Count() && row < 0; ++i)
            if (rows.Row(i).cells[ov::GRID_COL_SUBJECT].text == subject) row = long(i);
        ASSERT_GE(row, 0) << subject;
        ShowRow(row);
    }
    void ShowRow(long row) {
        // Counters are taken before the selection so the wait below needs a new page load or a new
        // text, not one left from the previous item.
        const unsigned pages = Body().PagesLoaded(), texts = Body().TextsShown();
        Grid().SelectRow(row);
        Grid().EnsureRowVisible(row);
        ASSERT_TRUE(RunUntil([&] { return (Body().PagesLoaded() > pages || Body().TextsShown() > texts) && Idle(); },
                             std::chrono::seconds(30)))
            << "row " << row;
        Settle();
    }
    std::vector<std::string> AttachmentNames() {
        const std::vector<std::string> names = Preview().ListedAttachmentNames();
        // Both the listed and the full name lists must agree, so this helper only fits mails with
        // fewer names than the list holds at once.
        EXPECT_EQ(names, Preview().AttachmentNames());
        return names;
    }
    wxRect BodyRect() { return Body().GetRect(); }
    wxRect ChildRect() { return Preview().ChildTextBox().GetRect(); }
};

// The styles of the text view at the first occurrence of a word.
wxTextAttr StyleOf(wxTextCtrl& rich, const std::string& word) {
    // Find returns -1 when the word is absent; the style is then left default and only the
    // expectation fails.
    const long at = long(rich.GetValue().Find(wxString::FromUTF8(word)));
    wxTextAttr attr;
    EXPECT_GE(at, 0) << word;
    // Reads the style one character into the word rather than at its first position.
    if (at >= 0) rich.GetStyle(at + 1, attr);
    return attr;
}

} // namespace

TEST(Preview, BuiltStoreShowsRichTextPlainTextAttachmentsAndLabelledText) {
    ST_PREVIEW_WINDOW window;
    // A fixed port is enough here, since this test never checks network traffic.
    window.ScanStore(WritePreviewStore("preview-kinds.pst", 9));
    window.List("Inbox");

    window.Show("rich");
    app::CPreviewBody& body = window.Body();
    EXPECT_FALSE(body.ShowsPage());
    // The RTF groups and the \par become plain text with one newline; the plain text fallback body
    // is not used.
    EXPECT_EQ(body.Text(), "Plain Bold Red\nsecond line");
    wxTextCtrl& rich = *body.RichText();
    EXPECT_EQ(StyleOf(rich, "Bold").GetFontWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_NE(StyleOf(rich, "Plain").GetFontWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(StyleOf(rich, "Red").GetTextColour(), wxColour(200, 0, 0));
    EXPECT_EQ(window.Preview().Subject(), "rich");
    EXPECT_FALSE(window.Preview().IsPageMode());
    Screenshot(*window.frame, "preview-rich-text");

    window.Show("plain");
    EXPECT_FALSE(body.ShowsPage());
    // Only the first 22 characters are compared, and the CR LF pair is expected as a single
    // newline.
    EXPECT_EQ(body.Text().substr(0, 22), "First line\nSecond line");
    Screenshot(*window.frame, "preview-plain-text");

    // Three attachments A, B, C are listed C, B, A; a name without a dot gets ".msg".
    window.Show("three");
    EXPECT_EQ(window.AttachmentNames(), (std::vector<std::string>{"gamma.msg", "beta.pdf", "alpha.txt"}));
    EXPECT_TRUE(window.Preview().HasAttachments());
    EXPECT_TRUE(window.Preview().ShowsPart(window.Preview().AttachmentList()));
    EXPECT_GT(window.Preview().AttachmentList().GetSize().y, 0);
    // The body starts below the attachment list, which takes vertical space once names are listed.
    EXPECT_GE(window.BodyRect().y, 3 * 7 + 110);
    Screenshot(*window.frame, "preview-three-attachments");

    // A contact in a mail folder: its labelled text on the left, the body on the right.
    window.Show("Jane Doe");
    EXPECT_EQ(window.Preview().ItemKind(), 9);
    const std::string labelled = window.Preview().ChildTextBox().GetValue().utf8_string();
    EXPECT_NE(labelled.find("Acme Works"), std::string::npos) << labelled;
    // For non-mail items the labelled text box takes the left part, pushing the body into the
    // right half.
    EXPECT_GE(window.BodyRect().x, window.Preview().GetClientSize().x / 2);
    EXPECT_GT(window.ChildRect().width, 100);
    EXPECT_TRUE(RunUntil([&] { return ShowsInk(window.Preview().ChildTextBox()); }, std::chrono::seconds(10)));
    // The contact has no attachments, so the list is empty and hidden.
    EXPECT_TRUE(window.AttachmentNames().empty());
    EXPECT_FALSE(window.Preview().ShowsPart(window.Preview().AttachmentList()));
    Screenshot(*window.frame, "preview-contact");

    // An RTF file that is missing or damaged never breaks the view: a missing one leaves the
    // previous text, a damaged one shows what can be read of it.
    body.ShowText("previous text");
    EXPECT_FALSE(body.LoadRtfFile(testsupport::ScratchDir() + "/missing.Rtf"));
    EXPECT_FALSE(body.ShowsPage());
    EXPECT_EQ(body.Text(), "previous text");
    const std::string damaged = testsupport::WriteScratchFile(
        "damaged.Rtf", Bytes("{\\rtf1 {\\b open {{{ groups \\bin999999999 \\u-"));
    EXPECT_TRUE(body.LoadRtfFile(damaged));
    EXPECT_EQ(body.Text().rfind("open", 0), 0u) << body.Text();

    // A 100 KB document is shown whole.
    std::string large = "{\\rtf1\\ansi ";
    for (int i = 0; large.size() < 100 * 1024; ++i) large += "{\\b line} " + std::to_string(i) + " of a long document\\par ";
    large += "the end}";
    EXPECT_TRUE(body.LoadRtfFile(testsupport::WriteScratchFile("large.Rtf", Bytes(large))));
    const std::string shown = body.Text();
    EXPECT_EQ(shown.rfind("line 0 of a long document\n", 0), 0u);
    // The last seven characters prove nothing was cut off at the end.
    EXPECT_EQ(shown.substr(shown.size() - 7), "the end");

    // The previous item's work files are gone: the work folder holds one item at a time.
    const std::string work = window.frame->WorkFolder();
    window.Show("plain");
    size_t rtfFiles = 0;
    // RTF files loaded from the scratch folder above are not under the work folder; this counts
    // only what showing items left there.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work))
        if (entry.path().extension() == ".Rtf") ++rtfFiles;
    EXPECT_EQ(rtfFiles, 0u);
}

TEST(Preview, AnUntrustedPageRunsNoScriptFetchesNothingAndStaysPut) {
    CListener listener;
    ASSERT_GT(listener.Port(), 0);
    // The store's page points at the listener, so any stylesheet, image or link fetch becomes an
    // accepted connection.
    const std::string store = WritePreviewStore("preview-page.pst", listener.Port());
    std::string work;
    {
        ST_PREVIEW_WINDOW window;
        window.ScanStore(store);
        work = window.frame->WorkFolder();
        window.List("Inbox");
        window.Show("page");
        app::CPreviewBody& body = window.Body();
        ASSERT_TRUE(body.ShowsPage());
        wxWebView& web = *body.WebView();
        const wxString url = web.GetCurrentURL();
        // The page is served under its own ovpage scheme rather than loaded from a file or the
        // network.
        EXPECT_TRUE(url.StartsWith("ovpage://")) << url;
        // The inline image was served from the item's MIME file.
        EXPECT_TRUE(RunUntil([&] { return body.Page().PartsServed() > 0; }, std::chrono::seconds(10)));
        EXPECT_TRUE(RunUntil([&] { return ShowsInk(web); }, std::chrono::seconds(10)));
        Screenshot(*window.frame, "preview-untrusted-page");

        // A link (or any other navigation) is refused; the page stays.
        const unsigned refused = body.NavigationsRefused();
        // Navigation is forced from outside the page; the body must refuse it and count the
        // refusal.
        web.LoadURL(wxString::Format("http://127.0.0.1:%d/away", listener.Port()));
        EXPECT_TRUE(RunUntil([&] { return body.NavigationsRefused() > refused; }, std::chrono::seconds(10)));
        Settle();
        EXPECT_EQ(web.GetCurrentURL(), url);
        // The title is still the one in the page's head, so neither the inline script, onload nor
        // onerror ran.
        EXPECT_EQ(web.GetCurrentTitle(), "Original");
        // Zero connections means the stylesheet, the remote image and the refused navigation never
        // reached the network.
        EXPECT_EQ(listener.Accepted(), 0);

        // A page that asks to be loaded again every second is loaded once.
        window.Show("refresh");
        const unsigned refusals = body.NavigationsRefused();
        EXPECT_TRUE(RunUntil([&] { return body.NavigationsRefused() > refusals; }, std::chrono::seconds(10)));
        // The refresh request is refused, so the root page was served exactly once.
        EXPECT_EQ(body.Page().RootServed(), 1u);
        Screenshot(*window.frame, "preview-refresh-refused");

        // Keys that would leave or close the page are swallowed before the page sees them.
        for (int key : {WXK_BACK, WXK_RETURN, WXK_ESCAPE}) {
            wxKeyEvent press(wxEVT_CHAR_HOOK);
            press.m_keyCode = key;
            press.SetEventObject(&web);
            // ProcessWindowEvent returning true means the body handled the key in the char hook,
            // so the page never receives it.
            EXPECT_TRUE(body.ProcessWindowEvent(press)) << key;
        }
    }
    // Nothing of the preview is left once the window is gone.
    EXPECT_FALSE(std::filesystem::exists(work)) << work;
}

TEST(Preview, SampleStoresShowPagesAndAttachments) {
    OV_REQUIRE_CORPUS();
    {
        ST_PREVIEW_WINDOW window;
        window.ScanStore(testsupport::CorpusFile("tika_testPST_variousBodyTypes.pst"));
        window.List("Top of Outlook data file/Inbox/tmp");
        // Only the first four rows of this folder are checked.
        for (long row = 0; row < 4; ++row) {
            window.ShowRow(row);
            // "original email" and its first forward are HTML, the others RTF.
            EXPECT_EQ(window.Body().ShowsPage(), row < 2) << row;
            if (window.Body().ShowsPage()) EXPECT_TRUE(RunUntil([&] { return ShowsInk(*window.Body().WebView()); }));
            else {
                // The forwarded header's lines are broken where the RTF breaks them.
                const std::string text = window.Body().Text();
                // The text must start with the forwarded header's first line, with each later
                // header field on its own line.
                EXPECT_EQ(text.rfind("From: Allison", 0), 0u) << text;
                EXPECT_NE(text.find("\nSent: "), std::string::npos) << text;
                EXPECT_NE(text.find("\nTo: "), std::string::npos) << text;
            }
            Screenshot(*window.frame, "preview-tika-" + std::to_string(row));
        }
    }
    {
        ST_PREVIEW_WINDOW window;
        window.ScanStore(testsupport::CorpusFile("enron.pst"));
        // Its mails carry their text as Unicode text, which the rich text control shows.
        window.List("Top of Personal Folders/lokay-m/MLOKAY (Non-Privileged)/TW-Commercial Group");
        // Every row of the folder is shown, and each must give non-empty rich text rather than a
        // page.
        for (long row = 0; row < window.Grid().GetItemCount(); ++row) {
            window.ShowRow(row);
            EXPECT_FALSE(window.Body().ShowsPage()) << row;
            EXPECT_FALSE(window.Body().Text().empty()) << row;
        }
        Screenshot(*window.frame, "preview-enron");
    }
    {
        ST_PREVIEW_WINDOW window;
        window.ScanStore(testsupport::CorpusFile("rubymsg_msgInMsgInMsg.pst"));
        window.List("Outlook データ ファイルのトップ");
        window.ShowRow(0);
        const std::vector<std::string> names = window.AttachmentNames();
        EXPECT_FALSE(names.empty());
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) {
            // The size check comes first so compare never starts before the string's beginning.
            return n.size() > 4 && n.compare(n.size() - 4, 4, ".eml") == 0;
        })) << testing::PrintToString(names);
        Screenshot(*window.frame, "preview-nested-messages");
    }
}

TEST(Preview, NonMailItemsShowTheirLabelledTextAndAppointmentsMoveThePlanner) {
    OV_REQUIRE_CORPUS();
    ST_PREVIEW_WINDOW window;
    window.ScanStore(testsupport::CorpusFile("hughbe_hughbe_Outlook.pst"));
    struct Case {
        const char* folder;
        int kind;
        const char* shot;
    };
    // Each case gives the folder, the item kind its first row must report, and the screenshot
    // name.
    for (const Case& c : {Case{"Top of Personal Folders/Tasks", 7, "preview-task"},
                          Case{"Top of Personal Folders/Journal", 6, "preview-journal"},
                          Case{"Top of Personal Folders/Calendar", 8, "preview-appointment"}}) {
        SCOPED_TRACE(c.folder);
        // The planner date is taken before listing so the appointment case can show that showing
        // it moved the date.
        const platform::LocalDateTime before = window.frame->ListView().Planner().CurrentDate();
        window.List(c.folder);
        window.ShowRow(0);
        EXPECT_EQ(window.Preview().ItemKind(), c.kind);
        EXPECT_FALSE(window.Preview().ChildTextBox().GetValue().empty());
        EXPECT_GE(window.BodyRect().x, window.Preview().GetClientSize().x / 2);
        EXPECT_TRUE(RunUntil([&] { return ShowsInk(window.Preview().ChildTextBox()); }, std::chrono::seconds(10)));
        if (c.kind == 8) {
            const platform::LocalDateTime& now = window.frame->ListView().Planner().CurrentDate();
            EXPECT_EQ(now.year, 2021);
            // The date must differ in year, month or day from before, so landing on the same date
            // would fail.
            EXPECT_TRUE(now.year != before.year || now.month != before.month || now.day != before.day);
        }
        Screenshot(*window.frame, c.shot);
    }
    // Mail uses the full width again.
    window.List("Top of Personal Folders/Drafts");
    window.ShowRow(0);
    // Back on mail, the body's left edge returns to 14, the same offset a status page uses at its
    // top, and the labelled text box is hidden.
    EXPECT_EQ(window.BodyRect().x, 14);
    EXPECT_FALSE(window.Preview().ShowsPart(window.Preview().ChildTextBox()));
}

TEST(Preview, JapaneseTextUnderAJapaneseCodePage) {
    OV_REQUIRE_CORPUS();
    // The code page is set before the window exists and reset after it is destroyed, so the
    // store's non-Unicode text is decoded under it.
    platform::SetAnsiCodePage(932);
    {
        ST_PREVIEW_WINDOW window;
        window.ScanStore(testsupport::CorpusFile("rubymsg_nonUnicodeCP932.pst"));
        window.List("Outlook データ ファイルのトップ");
        window.ShowRow(0);
        EXPECT_NE(window.Preview().Subject().find("日本語"), std::string::npos) << window.Preview().Subject();
        // Its RTF body, in the code page its font table names.
        EXPECT_FALSE(window.Body().ShowsPage());
        // The RTF body is decoded under the code page named in its font table.
        EXPECT_NE(window.Body().Text().find("日本語 Non Unicode 本文"), std::string::npos) << window.Body().Text();
        Screenshot(*window.frame, "preview-japanese");
    }
    platform::SetAnsiCodePage(0);
}

TEST(Preview, StatusPagesFillThePaneAndTheBusyAnimationRunsWhileListing) {
    ST_PREVIEW_WINDOW window;
    // No store is scanned yet; the first page comes from the window's start.
    app::CPreviewBody& body = window.Body();
    // "SelFolder.mht" is loaded at the start (under the wizard), through the same path as an
    // item's page.
    ASSERT_TRUE(RunUntil([&] { return body.PagesLoaded() > 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(window.Preview().IsPageMode());
    // Status pages are shown with the web view's context menu turned off.
    EXPECT_FALSE(body.WebView()->IsContextMenuEnabled());

    // After the scan, "completed.html".
    window.ScanStore(shelltest::WriteShellStore("preview-status.pst", 400));
    wxWebView& web = *body.WebView();
    // Waits until the view has reached the page object's root URL and finished loading, so the
    // checks below read the completed page.
    ASSERT_TRUE(RunUntil([&] { return web.GetCurrentURL().utf8_string() == body.Page().RootUrl() && !web.IsBusy(); },
                         std::chrono::seconds(10)));
    EXPECT_NE(body.Page().Resource(body.Page().RootUrl()).data.find("<html"), std::string::npos);
    EXPECT_TRUE(window.Preview().IsPageMode());
    EXPECT_TRUE(body.ShowsPage());
    // Without attachments or labelled text the body starts at the pane's top offset.
    EXPECT_EQ(window.BodyRect().y, 14) << "a status page fills the pane";
    EXPECT_TRUE(RunUntil([&] { return ShowsInk(*body.WebView()); }, std::chrono::seconds(10)));
    Screenshot(window.Preview(), "preview-completed-page");

    bool busyWhileListing = false;
    // The callback runs while the listing is under way, sampling whether the busy animation is on.
    window.During([&] { busyWhileListing = window.Preview().IsBusyShown(); });
    window.List("Top of Personal Folders/Alpha");
    EXPECT_TRUE(busyWhileListing);
    EXPECT_FALSE(window.Preview().IsBusyShown());
}

// A mail with many attachments: the list holds its names a thousand at a time, and the keys
// reach the rest; a new mail's names replace them all.
TEST(Preview, ManyAttachmentNamesAreHeldAThousandAtATimeAndTheKeysReachTheRest) {
    ST_PREVIEW_WINDOW window;
    window.ScanStore(WritePreviewStore("preview-many-attachments.pst", 9));
    window.List("Inbox");
    window.Show("three");
    app::CPreviewView& preview = window.Preview();
    std::vector<std::string> names;
    // Even i gives ".pdf" and odd i ".txt", so the last name is "file-2499.txt".
    for (int i = 0; i < 2500; ++i) names.push_back("file-" + std::to_string(i) + (i % 2 ? ".txt" : ".pdf"));
    // The list reverses the names, as with the three-attachment mail, so the front is the last
    // name given.
    preview.SetAttachmentList(names);
    Settle();
    const std::vector<std::string>& all = preview.AttachmentNames();
    ASSERT_EQ(all.size(), 2500u);
    EXPECT_EQ(all.front(), "file-2499.txt");
    // Only the first thousand names are placed in the list widget; the rest are held until the
    // keys reach them.
    EXPECT_EQ(preview.ListedAttachmentNames(), std::vector<std::string>(all.begin(), all.begin() + 1000));
    // The names are laid out in an idle moment of the toolkit's; the picture waits for them.
    RunUntil([&] { return preview.ShowsAttachmentNames(); }, std::chrono::seconds(10));
    Settle();
    Screenshot(*window.frame, "preview-many-attachments");

    using FocusFn = void (*)(void*);
    // The GTK functions are looked up at run time, and focus goes straight to the item widget so
    // the simulated keys reach it.
    const auto grabFocus = reinterpret_cast<FocusFn>(::dlsym(RTLD_DEFAULT, "gtk_widget_grab_focus"));
    ASSERT_NE(grabFocus, nullptr);
    ASSERT_NE(preview.AttachmentItemsWidget(), nullptr);
    grabFocus(preview.AttachmentItemsWidget());
    Settle();
    wxUIActionSimulator keys;
    // Each End key at the end of the held names brings in the next thousand, or what is left: 1000
    // to 2000, then 2000 to all 2500.
    for (const size_t held : {size_t(2000), size_t(2500)}) {
        keys.Char(WXK_END);
        EXPECT_TRUE(RunUntil([&] { return preview.ListedAttachmentNames().size() == held; }, std::chrono::seconds(20)))
            << preview.ListedAttachmentNames().size();
    }
    // Once all names are held, End chooses the last one, index 2499.
    keys.Char(WXK_END);
    EXPECT_TRUE(RunUntil([&] { return preview.ChosenAttachment() == 2499; }, std::chrono::seconds(20)))
        << preview.ChosenAttachment();
    EXPECT_EQ(preview.ListedAttachmentNames(), all);
    // The list has scrolled to the chosen name's line.
    using AdjustmentFn = void* (*)(void*);
    using ValueFn = double (*)(void*);
    const auto adjustment = reinterpret_cast<AdjustmentFn>(::dlsym(RTLD_DEFAULT, "gtk_scrollable_get_vadjustment"));
    const auto value = reinterpret_cast<ValueFn>(::dlsym(RTLD_DEFAULT, "gtk_adjustment_get_value"));
    const auto upper = reinterpret_cast<ValueFn>(::dlsym(RTLD_DEFAULT, "gtk_adjustment_get_upper"));
    ASSERT_TRUE(adjustment != nullptr && value != nullptr && upper != nullptr);
    void* scrolled = adjustment(preview.AttachmentItemsWidget());
    // Scrolled near the bottom means the adjustment's value is within 100 of its upper bound.
    EXPECT_TRUE(RunUntil([&] { return value(scrolled) > upper(scrolled) - 100; }, std::chrono::seconds(20)))
        << value(scrolled) << " of " << upper(scrolled);
    Screenshot(*window.frame, "preview-many-attachments-end");

    // A new list replaces all names, adds ".msg" to a name without a dot and clears the chosen
    // index to -1.
    preview.SetAttachmentList({"only"});
    EXPECT_EQ(preview.ListedAttachmentNames(), std::vector<std::string>{"only.msg"});
    EXPECT_EQ(preview.ChosenAttachment(), -1);
}
