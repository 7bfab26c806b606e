// Where the preview pane puts its parts for a client size: the body, the attachment list and
// the labelled-text box, and where the header is painted. Plain numbers, so tests check the
// layout without a display.
#pragma once

namespace app {

struct ST_PANE_RECT {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ST_PANE_RECT&) const = default;
};

struct ST_PREVIEW_LAYOUT {
    ST_PANE_RECT body;          // the page or the rich text
    ST_PANE_RECT attachments;   // zero size when collapsed
    ST_PANE_RECT childText;     // labelled text on the left; zero width for mail and notes
    ST_PANE_RECT caption;       // the title caption along the bottom
    ST_PANE_RECT busy;          // the busy animation (zero size unless shown)
    ST_PANE_RECT save, back;    // the Save and Back buttons (kept hidden)
    ST_PANE_RECT notice;        // the notice caption: always zero size
    bool showHeader = false;    // item mode with an item: the header is shown
    bool attachmentsShown = false;
    int separatorY = 95;        // the grey line under the header
    bool separatorShown = false;   // the line lies inside the white area above the band
    // The header's texts, each on one line: zero size when the header is not shown or the
    // line does not fit whole above the bottom band (no cut-off text over the caption).
    ST_PANE_RECT subject, from, date, toLabel, to, attachmentsLabel;
};

// The item kinds whose labelled text is shown on the left: journal entry, task, appointment,
// contact and distribution list.
bool ShowsLabelledText(int kind);

// pageMode: a status page fills the pane. kind: the shown item's kind, or -1 when no item is
// shown (no header then). hasAttachments: the last attachment list was not empty. busy: the
// busy animation is shown. labelRight: where the "Attachments:" label ends; the list starts
// after it when the desktop's font makes it wider than usual. lineHeight: the height of one
// line of the header's texts.
ST_PREVIEW_LAYOUT LayOutPreview(bool pageMode, int kind, bool hasAttachments, bool busy, int cx, int cy,
                                int labelRight = 0, int lineHeight = 16);

// The margin unit of the pane and the height of its bottom band.
inline constexpr int kPreviewMargin = 7;
inline constexpr int kPreviewBand = 60;

} // namespace app
