#include "app/gui/RichText.h"

#include "store/render/RtfReader.h"

namespace app {

CRichText::CRichText(wxWindow* parent)
    : wxTextCtrl(parent, kControlId, wxString(), wxPoint(0, 0), wxDefaultSize,
                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2) {
    Hide();
}

void CRichText::SetTextRTF(const std::string& rtf) { ChangeValue(wxString::FromUTF8(ov::RtfToPlainText(rtf))); }

std::string CRichText::GetText() const { return GetValue().utf8_string(); }

} // namespace app
