// What the shell's driver asks of the main window's panes and of the window itself. The
// widgets implement these; tests implement them with recording objects.
#pragma once
#include <string>

#include "app/core/Prompt.h"
#include "store/ports/CardGrid.h"
#include "store/ports/FolderTree.h"
#include "store/ports/ItemGrid.h"
#include "store/ports/PreviewView.h"
#include "store/ports/RichText.h"
#include "store/ports/ShellPorts.h"

namespace app {

class CPlanner;

// The item list view: item grid, contact cards and planner.
class IListPane {
public:
    virtual ~IListPane() = default;
    virtual ov::IItemGrid& Grid() = 0;
    virtual ov::ICardGrid& Cards() = 0;
    virtual CPlanner& Planner() = 0;
    // Chooses the grid (or the cards, for a contacts folder) for the next listing.
    virtual void SetFolder(const std::string& name, bool calendar, int kind) = 0;
    // The number of rows (or cards) listed; the list's own caption takes it.
    virtual int UpdateItemCount() = 0;
    virtual void SetListing(bool listing) = 0;
    virtual void EnableGrid(bool enable) = 0;
    virtual void FocusGrid() = 0;
    // Lays the rows out again and redraws them.
    virtual void RelayoutGrid() = 0;
};

// The mail preview view: the engine's preview operations and the shell's own.
class IPreviewPane : public ov::IPreviewView {
public:
    virtual void SetHeader(const std::string& from, const std::string& subject, int kind) = 0;
    virtual void SetDateText(const std::string& text) = 0;
    virtual void SetCaptionText(const std::string& text) = 0;
    virtual void ShowProgressAnimation(bool show) = 0;
    // A status text in the body (the body shows text, not a page).
    virtual void ShowBodyText(const std::string& text) = 0;
    virtual void EnableBody(bool enable) = 0;
};

// The progress dialog of a scan.
class IProgressPane {
public:
    virtual ~IProgressPane() = default;
    virtual ov::IStatusLine& FolderLine() = 0;
    virtual ov::IStatusLine& StepLine() = 0;
    virtual ov::IStatusLine& ItemLine() = 0;
    virtual ov::IProgressBar& Bar() = 0;
    // Empties the three lines and sets the bar to 0.
    virtual void ClearLines() = 0;
    // Shown: marks the dialog as meant to be seen, shows it with the caption "Scanning
    // Process". Hidden: clears the mark and hides it.
    virtual void ShowScanning(bool show) = 0;
};

// The navigation pane below the folder tree.
class INavigationPane {
public:
    virtual ~INavigationPane() = default;
    // Hides the folder list and shows the "No item to display" text.
    virtual void ShowEmptyText() = 0;
    virtual void EnablePane(bool enable) = 0;
};

// The main window itself.
class IShellHost {
public:
    virtual ~IShellHost() = default;
    virtual IPrompt& Prompt() = 0;
    virtual void ShowWizard(bool show) = 0;
    // Asks the wizard to check its path again (it answers with OnWizardNext when it passes).
    virtual void PostWizardCheck() = 0;
    virtual std::string WizardSelectedPath() const = 0;
    virtual bool WizardAdvanced() const = 0;
    // Queues a folder choice for the driver's OnFolderSelected.
    virtual void PostFolderSelected(ov::HTREEITEM item) = 0;
    // Dispatches the pending events of the window system (user input, paint, queued calls).
    virtual void DispatchPending() = 0;
    // Destroys the main window once the current event handler has returned.
    virtual void CloseFrame() = 0;
    virtual void SetListLayout(bool expanded) = 0;
    // The folder of the status pages, with a closing '/'.
    virtual std::string PagesFolder() const = 0;
    // The private work folder of the store reader, with a closing '/'.
    virtual std::string WorkFolder() const = 0;
    // The hidden rich text control handed to each new store reader (none by default).
    virtual ov::IRichTextControl* RichTextControl() { return nullptr; }
};

} // namespace app
