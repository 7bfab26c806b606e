#include "app/core/PreviewLayout.h"

#include <algorithm>

namespace app {

bool ShowsLabelledText(int kind) { return kind == 6 || kind == 7 || kind == 8 || kind == 9 || kind == 11; }

ST_PREVIEW_LAYOUT LayOutPreview(bool pageMode, int kind, bool hasAttachments, bool busy, int cx, int cy,
                                int labelRight, int lineHeight) {
    const int m = kPreviewMargin;
    const int bottom = cy - kPreviewBand - 2 * m;
    auto span = [](int left, int top, int right, int lower) {
        return ST_PANE_RECT{left, top, std::max(0, right - left), std::max(0, lower - top)};
    };
    ST_PREVIEW_LAYOUT layout;
    layout.caption = ST_PANE_RECT{10, cy - kPreviewBand, std::max(0, cx - 200), 15};
    if (busy) layout.busy = ST_PANE_RECT{10, cy - 40, 195, 30};
    layout.save = ST_PANE_RECT{cx - 80, cy - 40, 70, 30};
    layout.back = ST_PANE_RECT{cx - 160, cy - 40, 70, 30};
    if (pageMode) {
        layout.body = span(2 * m, 2 * m, cx - 2 * m, bottom);
        return layout;
    }
    layout.showHeader = kind >= 0;
    const int left = ShowsLabelledText(kind) ? cx / 2 + m : 2 * m;
    if (hasAttachments) {
        layout.attachmentsShown = true;
        layout.separatorY = 115;
        layout.body = span(left, 3 * m + 110, cx - 2 * m, bottom);
        const int listLeft = std::max(2 * m + 100, labelRight + 4);
        if (cy - kPreviewBand > 115) layout.attachments = ST_PANE_RECT{listLeft, 75, std::max(0, cx - 2 * m - listLeft), 35};
        layout.childText = span(2 * m, 3 * m + 110, left, bottom);
    } else {
        layout.body = span(left, 5 * m + 95, cx - 2 * m, bottom);
        layout.childText = span(2 * m, 5 * m + 75, left, bottom);
    }
    if (!layout.showHeader) return layout;
    const int band = cy - kPreviewBand;
    layout.separatorShown = layout.separatorY < band - m;
    auto line = [&](int x, int y, int right) {
        x = std::max(x, 3 * m);
        if (y + lineHeight > band || right <= x) return ST_PANE_RECT{};
        return ST_PANE_RECT{x, y, right - x, lineHeight};
    };
    layout.subject = line(3 * m, 3 * m, cx - 3 * m);
    layout.from = line(3 * m, 3 * m + 20, cx - 3 * m - 200);
    layout.date = line(cx - 3 * m - 200, 3 * m + 20, cx - 3 * m);
    layout.toLabel = line(3 * m, 3 * m + 39, cx - 3 * m);
    layout.to = line(3 * m + 30, 3 * m + 39, cx - 3 * m);
    if (layout.attachmentsShown) layout.attachmentsLabel = line(3 * m, 3 * m + 55, cx - 3 * m);
    return layout;
}

} // namespace app
