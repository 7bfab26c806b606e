// The folder view: a caption band over the folder tree with check boxes. The engine fills
// the tree through the model; the tree is the toolkit's native tree view, so that screen
// readers read every folder's name and state. A click on a folder's name, a folder chosen by
// assistive technology, or the release of Up or Down chooses it (CFolderTreeInput decides).
// Letters typed in the tree move its selection to a folder they name, choosing nothing.
#pragma once
#include <functional>
#include <vector>

#include <wx/dataview.h>
#include <wx/panel.h>

#include "app/core/FolderTreeInput.h"
#include "app/core/FolderTreeModel.h"

namespace app {

class CCaptionBar;

class CFolderView : public wxPanel, public CFolderTreeModel {
public:
    // Columns of the tree: the check box, and the folder's picture and name.
    enum : unsigned { COLUMN_CHECK = 0, COLUMN_FOLDER = 1 };

    // post: a click's choice (queued); send: a key's choice (handled at once).
    CFolderView(wxWindow* parent, std::function<void(ov::HTREEITEM)> post, std::function<void(ov::HTREEITEM)> send);
    ~CFolderView() override;

    wxDataViewCtrl* TreeCtrl() const { return m_pTree; }
    void EnableTree(bool enable) override;
    void FocusTree() override;
    // The tree control's item of a handle, and back (an invalid item stands for none).
    static wxDataViewItem ItemOf(ov::HTREEITEM item);
    static ov::HTREEITEM HandleOf(const wxDataViewItem& item);
    // Makes the folder the tree's current item, scrolled into view; chooses nothing.
    void SelectCaret(ov::HTREEITEM item);
    // The tree's current folder, or 0.
    ov::HTREEITEM CaretItem() const;

protected:
    void OnInserted(ov::HTREEITEM item, ov::HTREEITEM parent, size_t before) override;
    void OnBold(ov::HTREEITEM item) override;
    void OnExpand(ov::HTREEITEM item) override;
    void OnCheck(ov::HTREEITEM item, bool checked) override;
    void OnDeleted(ov::HTREEITEM item, ov::HTREEITEM parent) override;
    void OnDeletedAll() override;

private:
    class CModel;
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnSelectionChanged(wxDataViewEvent& event);
    void OnActivated(wxDataViewEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);
    // The part of a row the point (in the tree's coordinates) lies on, and the row's folder.
    ETreeHit HitTest(const wxPoint& point, ov::HTREEITEM& item) const;
    // What made the change being reported now.
    ETreeInputSource Source() const;
    // Does what the input's answer says; false when the tree is not to see the input.
    bool Apply(const CFolderTreeInput::ST_ACTION& action);
    // Moves the tree's cursor and selection to a folder shown, choosing nothing.
    void MoveCaret(ov::HTREEITEM item);

    std::function<void(ov::HTREEITEM)> m_post, m_send;
    CCaptionBar* m_pCaption = nullptr;
    wxDataViewCtrl* m_pTree = nullptr;
    CModel* m_pModel = nullptr;   // owned by the tree control
    CFolderTreeInput m_input;
    CTypeAhead m_typeAhead;
    bool m_bSelecting = false;    // the view itself moves the selection
};

} // namespace app
