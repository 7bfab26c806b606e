// The program's message boxes and desktop links on wxWidgets. A box runs its own loop until it
// is answered, so the handlers of buttons and menu commands open theirs only after they have
// returned (the wizard's Next and Browse, the progress dialog's Stop, closing, About): whoever
// pressed the button, a screen reader included, gets its answer before the box shows.
#pragma once
#include "app/core/Prompt.h"

namespace app {

class CMessageBoxPrompt final : public IPrompt {
public:
    void Notice(const std::string& text) override;
    bool Confirm(const std::string& text) override;
};

class CBrowserLinks final : public ILinkOpener {
public:
    void OpenUrl(const std::string& url) override;
    void OpenDocument(const std::string& path) override;
};

} // namespace app
