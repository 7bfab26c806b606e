// The preview pane below the item list: the selected item's header (subject, From, Date,
// To and "Attachments:", read-only labels that screen readers read), its body as a page or
// as text, the attachment names (a native list whose names flow side by side and whose items screen
// readers read), the labelled
// text of a non-mail item on the left, and a caption with a busy indicator at the bottom.
// Status pages ("progress.html", "completed.html", "SelFolder.mht") fill the whole pane.
// A notice caption laid out at no size and two hidden buttons, Save and Back, complete it:
// their commands go up to the main window as the wizard's Next and Back.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <wx/panel.h>

#include <wx/bitmap.h>

#include "app/core/PreviewLayout.h"
#include "app/core/ShellViews.h"
#include "app/core/Texts.h"

class wxActivityIndicator;
class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace app {

class CCaptionBar;
class CPreviewBody;

class CPreviewView : public wxPanel, public IPreviewPane {
public:
    enum : int { ID_PREVIEW_SAVE = wxID_HIGHEST + 210, ID_PREVIEW_BACK };
    static constexpr const char* kNoticeText = texts::kWebContentNotice;

    explicit CPreviewView(wxWindow* parent);

    // ov::IPreviewView
    void ShowPage(const std::string& path) override;
    void ShowPreviewDocument(const std::string& rtfPath) override;
    void ShowPreviewText(const std::string& text) override;
    void SetAttachmentList(const std::vector<std::string>& names) override;
    void SetToText(const std::string& text) override;
    void SetChildText(const std::string& text) override;
    // IPreviewPane
    void SetHeader(const std::string& from, const std::string& subject, int kind) override;
    void SetDateText(const std::string& text) override;
    void SetCaptionText(const std::string& text) override;
    void ShowProgressAnimation(bool show) override;
    void ShowBodyText(const std::string& text) override;
    void EnableBody(bool enable) override;

    bool IsPageMode() const { return m_bPageMode; }
    const std::string& PagePath() const { return m_strPagePath; }
    const std::string& From() const { return m_strFrom; }
    const std::string& Subject() const { return m_strSubject; }
    const std::string& DateText() const { return m_strDate; }
    const std::string& ToText() const { return m_strTo; }
    std::string BodyText() const;
    std::string CaptionText() const;
    bool BodyShowsText() const;
    int ItemKind() const { return m_nItemKind; }
    bool HasAttachments() const { return m_bHasAttachments; }
    CPreviewBody& Body() { return *m_pBody; }
    wxWindow& AttachmentList() { return *m_pAttachments; }
    // The names given to the attachment list, in its order.
    const std::vector<std::string>& AttachmentNames() const { return m_attachmentNames; }
    // The names the native attachment list holds, read back from it, and the index of its one
    // chosen item (-1 for none or several).
    std::vector<std::string> ListedAttachmentNames() const;
    long ChosenAttachment() const;
    // True once the attachment list has laid out its names and shows some of them.
    bool ShowsAttachmentNames() const;
    // The native widget that shows the attachment names.
    void* AttachmentItemsWidget() const;
    // The header's labels: subject, From, Date, "To:", the To text and "Attachments:".
    enum EHeaderLabel { HEADER_SUBJECT, HEADER_FROM, HEADER_DATE, HEADER_TO_LABEL, HEADER_TO, HEADER_ATTACHMENTS, HEADER_LABEL_COUNT };
    wxStaticText& HeaderLabel(EHeaderLabel which) { return *m_headerLabels[which]; }
    wxTextCtrl& ChildTextBox() { return *m_pChildText; }
    bool IsBusyShown() const { return m_bBusyShown; }
    wxButton& SaveButton() { return *m_pSave; }
    wxButton& BackButton() { return *m_pBack; }
    CCaptionBar& NoticeCaption() { return *m_pNotice; }
    // True when a part of the pane is laid out inside it (collapsed parts are parked outside).
    bool ShowsPart(const wxWindow& part) const;

private:
    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent& event);
    void Relayout();
    ST_PREVIEW_LAYOUT CurrentLayout();
    // The header labels' texts and places for the layout.
    void PlaceHeader(const ST_PREVIEW_LAYOUT& layout);
    // The icon of a file name in the attachment list, made on first use.
    const wxBitmap& AttachmentImage(const std::string& name);
    // Where the "Attachments:" label ends, measured once.
    int AttachmentsLabelRight();

    CPreviewBody* m_pBody = nullptr;
    wxWindow* m_pAttachments = nullptr;
    void* m_pAttachmentFlow = nullptr;   // the native list inside m_pAttachments, null without one
    wxStaticText* m_headerLabels[HEADER_LABEL_COUNT] = {};
    std::vector<std::string> m_attachmentNames;
    wxTextCtrl* m_pChildText = nullptr;
    CCaptionBar* m_pCaption = nullptr;
    CCaptionBar* m_pNotice = nullptr;
    wxButton* m_pSave = nullptr;
    wxButton* m_pBack = nullptr;
    wxActivityIndicator* m_pBusy = nullptr;
    std::string m_strFrom = "From", m_strTo = "To", m_strSubject, m_strDate = "Date";
    std::string m_strPagePath;
    int m_nItemKind = 0;
    bool m_bHasAttachments = false;
    bool m_bPageMode = true;
    bool m_bBusyShown = false;
    int m_nLabelRight = 0;
    int m_nLineHeight = 0;
    std::map<std::string, wxBitmap> m_iconImages;   // by lower-case extension
};

} // namespace app
