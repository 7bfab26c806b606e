// A rich text control of the shell that the store engine may borrow: it takes an RTF document
// and gives back its plain text. The main window keeps one, hidden, for the store reader.
#pragma once
#include <string>

namespace ov {

class IRichTextControl {
public:
    virtual ~IRichTextControl() = default;
    // Replaces the control's content by the RTF document.
    virtual void SetTextRTF(const std::string& rtf) = 0;
    // The content as plain UTF-8 text.
    virtual std::string GetText() const = 0;
};

}  // namespace ov
