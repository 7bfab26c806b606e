// The folder tree as the engine fills it, kept apart from the widget: handles, parents,
// children in display order, images, bold marks and check boxes. The folder view derives
// from it and mirrors every change into its tree control through the hooks.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/ports/FolderTree.h"

namespace app {

class CFolderTreeModel : public ov::IFolderTree {
public:
    // ov::IFolderTree
    ov::HTREEITEM InsertItem(const std::string& text, int image, ov::HTREEITEM parent, bool sorted) override;
    void SetBold(ov::HTREEITEM item) override;
    void Expand(ov::HTREEITEM item) override;
    bool IsItem(ov::HTREEITEM item) const override { return m_nodes.count(item) != 0; }
    ov::HTREEITEM GetParentItem(ov::HTREEITEM item) const override;
    ov::HTREEITEM GetChildItem(ov::HTREEITEM item) const override;
    ov::HTREEITEM GetNextSiblingItem(ov::HTREEITEM item) const override;
    int GetItemImage(ov::HTREEITEM item) const override;
    void DeleteItem(ov::HTREEITEM item) override;
    void DeleteAllItems() override;

    // The item that stands for the store file: a top-level item with image 9, checked.
    ov::HTREEITEM InsertRootItem(const std::string& path);
    std::string GetItemText(ov::HTREEITEM item) const;
    bool IsBold(ov::HTREEITEM item) const;
    bool GetCheck(ov::HTREEITEM item) const;
    void SetCheck(ov::HTREEITEM item, bool checked);
    // Gives every descendant of item the state; the item itself keeps its own.
    void SetChildrenCheck(ov::HTREEITEM item, bool checked);
    // The check box of item was clicked: the item and its whole subtree take the opposite
    // of the item's state.
    void ToggleCheckWithSubtree(ov::HTREEITEM item);
    const std::vector<ov::HTREEITEM>& TopItems() const { return m_topItems; }
    const std::vector<ov::HTREEITEM>& Children(ov::HTREEITEM item) const;
    size_t Count() const { return m_nodes.size(); }

    // Enables or disables the widget; the model only remembers it.
    virtual void EnableTree(bool enable) { m_bEnabled = enable; }
    // Gives the tree the keyboard focus (the view does; the model alone has none to give).
    virtual void FocusTree() { ++m_nFocusRequests; }
    unsigned FocusRequests() const { return m_nFocusRequests; }
    bool IsEnabled() const { return m_bEnabled; }

protected:
    // Hooks for the widget, called after the model changed. before: the index among the
    // parent's children (the parent is 0 for a top-level item).
    virtual void OnInserted(ov::HTREEITEM, ov::HTREEITEM /*parent*/, size_t /*before*/) {}
    virtual void OnBold(ov::HTREEITEM) {}
    virtual void OnExpand(ov::HTREEITEM) {}
    virtual void OnCheck(ov::HTREEITEM, bool) {}
    // Called after the item and its subtree left the model.
    virtual void OnDeleted(ov::HTREEITEM, ov::HTREEITEM /*parent*/) {}
    virtual void OnDeletedAll() {}

private:
    struct ST_NODE {
        std::string text;
        int image = -1;
        ov::HTREEITEM parent = 0;
        std::vector<ov::HTREEITEM> children;
        bool bold = false;
        bool checked = false;
    };
    ov::HTREEITEM NewHandle();
    ov::HTREEITEM Insert(const std::string& text, int image, ov::HTREEITEM parent, bool sorted);
    std::vector<ov::HTREEITEM>& Siblings(ov::HTREEITEM parent);
    void EraseSubtree(ov::HTREEITEM item);

    std::unordered_map<ov::HTREEITEM, ST_NODE> m_nodes;
    std::vector<ov::HTREEITEM> m_topItems;
    ov::HTREEITEM m_nNext = 0;
    bool m_bEnabled = true;
    unsigned m_nFocusRequests = 0;
};

} // namespace app
