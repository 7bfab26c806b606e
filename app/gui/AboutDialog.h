// The About box: product name and version, the maker's web site and two mail addresses.
#pragma once
#include <wx/dialog.h>

#include "app/core/Prompt.h"

namespace app {

class CAboutDialog : public wxDialog {
public:
    CAboutDialog(wxWindow* parent, ILinkOpener& links);
};

class CMdcText;

// The application's own About box, of the plain form a new program starts with: its picture,
// name and version, a copyright line, a text box made by its class name, and OK. The main
// window's About command always shows the box above, so nothing opens this one.
class CAppAboutDialog : public wxDialog {
public:
    explicit CAppAboutDialog(wxWindow* parent);
    // The text box (null when it could not be made).
    CMdcText* TextBox() const { return m_pText; }

private:
    CMdcText* m_pText = nullptr;
};

// What the application object does with the About command when the main window leaves it
// alone: the box above, modal.
void ShowApplicationAbout(wxWindow* parent);

} // namespace app
