// The main window's hidden rich text control: it takes an RTF document, keeps its text and
// gives that text back. The window hands it to every store reader it makes.
#pragma once
#include <string>

#include <wx/textctrl.h>

#include "store/ports/RichText.h"

namespace app {

class CRichText : public wxTextCtrl, public ov::IRichTextControl {
public:
    static constexpr int kControlId = 2000;
    explicit CRichText(wxWindow* parent);
    // ov::IRichTextControl
    void SetTextRTF(const std::string& rtf) override;
    std::string GetText() const override;
};

} // namespace app
