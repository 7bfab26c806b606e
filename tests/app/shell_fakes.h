// Recording stand-ins for the main window and its panes, so that the shell's driver runs
// its decisions without a display, and stores the tests build for it.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/core/FolderTreeModel.h"
#include "app/core/ItemRows.h"
#include "app/core/Planner.h"
#include "app/core/ShellDriver.h"
#include "app/core/ViewRules.h"

namespace shelltest {

// Answers questions from a script (Yes when it runs dry) and keeps every text shown.
class CScriptedPrompt : public app::IPrompt {
public:
    void Notice(const std::string& text) override { texts.push_back(text); }
    bool Confirm(const std::string& text) override {
        texts.push_back(text);
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> texts;
    std::deque<bool> answers;
};

class CFakeList : public app::IListPane, public ov::IItemGrid, public ov::ICardGrid {
public:
    ov::IItemGrid& Grid() override { return *this; }
    ov::ICardGrid& Cards() override { return *this; }
    app::CPlanner& Planner() override { return planner; }
    void SetFolder(const std::string& name, bool, int kind) override {
        folders.push_back(name);
        showsCards = kind == ov::FOLDER_KIND_CONTACTS;
    }
    int UpdateItemCount() override { return rows.Count() != 0 ? int(rows.Count()) : int(cards.size()); }
    void SetListing(bool value) override { listing = value; }
    void EnableGrid(bool enable) override { enabled = enable; }
    void FocusGrid() override {}
    void RelayoutGrid() override {}
    // ov::IItemGrid
    size_t GetRowCount() const override { return rows.Count(); }
    void AddRow(const ov::ST_GRID_ROW& row, bool) override { rows.Append(row); }
    void RemoveAll() override { rows.Clear(); }
    void Invalidate() override {}
    // ov::ICardGrid
    void AddGridTextRow(const std::string& text) override { cards.push_back(text); }
    void ResetCards() override { cards.clear(); }
    int GetCardCount() const override { return int(cards.size()); }

    app::CItemRows rows;
    std::vector<std::string> cards;
    app::CPlanner planner;
    std::vector<std::string> folders;   // every SetFolder, in order
    bool showsCards = false, listing = false, enabled = true;
};

class CFakePreview : public app::IPreviewPane {
public:
    void ShowPage(const std::string& path) override { Log("page " + path); }
    void ShowPreviewDocument(const std::string& path) override { Log("rtf " + path); }
    void ShowPreviewText(const std::string& text) override { Log("text " + text); }
    void SetAttachmentList(const std::vector<std::string>& names) override { Log("attachments " + std::to_string(names.size())); }
    void SetToText(const std::string& text) override { to = text; }
    void SetChildText(const std::string& text) override { Log("child " + text); }
    void SetHeader(const std::string& f, const std::string& s, int k) override {
        from = f;
        subject = s;
        kind = k;
    }
    void SetDateText(const std::string& text) override { date = text; }
    void SetCaptionText(const std::string& text) override { caption = text; }
    void ShowProgressAnimation(bool show) override { busy = show; }
    void ShowBodyText(const std::string& text) override { body = text; }
    void EnableBody(bool) override {}
    void Log(const std::string& call) { calls.push_back(call); }

    std::vector<std::string> calls;
    std::string from, subject, to, date, caption, body;
    int kind = 0;
    bool busy = false;
};

class CFakeLine : public ov::IStatusLine {
public:
    void SetText(const std::string& value) override {
        text = value;
        if (!value.empty()) history.push_back(value);
    }
    std::string text;
    std::vector<std::string> history;
};

class CFakeProgress : public app::IProgressPane, public ov::IProgressBar {
public:
    ov::IStatusLine& FolderLine() override { return folder; }
    ov::IStatusLine& StepLine() override { return step; }
    ov::IStatusLine& ItemLine() override { return item; }
    ov::IProgressBar& Bar() override { return *this; }
    void ClearLines() override {
        folder.SetText("");
        step.SetText("");
        item.SetText("");
        position = 0;
    }
    void ShowScanning(bool show) override {
        shown = show;
        ++(show ? shows : hides);
    }
    void SetPos(int value) override {
        position = value;
        if (value > highest) highest = value;
    }
    CFakeLine folder, step, item;
    int position = 0, highest = 0, shows = 0, hides = 0;
    bool shown = false;
};

// The main window: posted calls wait for the next dispatch; the test's hook stands for the
// user acting while an operation pumps.
class CFakeHost : public app::IShellHost {
public:
    app::IPrompt& Prompt() override { return prompt; }
    void ShowWizard(bool show) override { wizardShown = show; }
    void PostWizardCheck() override {
        posted.push_back([this] {
            std::string selected;
            if (driver->CheckWizardNext(wizardText, selected)) {
                selectedPath = selected;
                posted.push_back([this] { driver->OnNextStep(); });
            }
        });
    }
    std::string WizardSelectedPath() const override { return selectedPath; }
    bool WizardAdvanced() const override { return advanced; }
    void PostFolderSelected(ov::HTREEITEM item) override {
        posted.push_back([this, item] { driver->OnFolderSelected(item); });
    }
    void DispatchPending() override {
        ++dispatches;
        if (onDispatch) onDispatch(dispatches);
        RunPosted();
    }
    void CloseFrame() override { ++closes; }
    void SetListLayout(bool expanded) override { listExpanded = expanded; }
    std::string PagesFolder() const override { return "/opt/viewer/res/"; }
    std::string WorkFolder() const override { return workFolder; }
    ov::IRichTextControl* RichTextControl() override { return richText; }

    // Runs what was posted, including what those calls post in turn.
    void RunPosted() {
        while (!posted.empty()) {
            auto call = std::move(posted.front());
            posted.pop_front();
            call();
        }
    }
    // The wizard's Next button with a path typed in.
    void ClickWizardNext(const std::string& path) {
        wizardText = path;
        std::string selected;
        if (driver->CheckWizardNext(path, selected)) {
            selectedPath = selected;
            posted.push_back([this] { driver->OnNextStep(); });
        }
        RunPosted();
    }

    app::CShellDriver* driver = nullptr;
    CScriptedPrompt prompt;
    std::deque<std::function<void()>> posted;
    std::function<void(int)> onDispatch;
    std::string wizardText, selectedPath, workFolder;
    ov::IRichTextControl* richText = nullptr;
    bool advanced = false, wizardShown = true, listExpanded = false;
    int dispatches = 0, closes = 0;
};

// The whole shell without a window.
// The item at a "/"-joined path of names below root (the last of equal names), or 0.
inline ov::HTREEITEM FolderAtPath(const app::CFolderTreeModel& tree, ov::HTREEITEM root, const std::string& path) {
    ov::HTREEITEM at = root;
    size_t start = 0;
    while (at != 0) {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        ov::HTREEITEM next = 0;
        for (ov::HTREEITEM child : tree.Children(at))
            if (tree.GetItemText(child) == name) next = child;
        at = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return at;
}

struct ST_SHELL {
    CFakeHost host;
    app::CFolderTreeModel tree;
    CFakeList list;
    CFakePreview preview;
    CFakeProgress progress;
    app::CShellDriver driver{host, tree, list, preview, progress};

    explicit ST_SHELL(const std::string& workFolder) {
        host.driver = &driver;
        host.workFolder = workFolder;
        driver.SetPumpInterval(std::chrono::milliseconds(0));
    }
    // The folder item at a "/"-joined path of names below the store item, or 0.
    ov::HTREEITEM Folder(const std::string& path) const { return FolderAtPath(tree, driver.RootItem(), path); }
};

} // namespace shelltest
