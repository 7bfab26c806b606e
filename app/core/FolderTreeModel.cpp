#include "app/core/FolderTreeModel.h"

#include <algorithm>
#include <strings.h>

namespace app {

namespace {
const std::vector<ov::HTREEITEM> kNoChildren;
}

ov::HTREEITEM CFolderTreeModel::NewHandle() {
    if (++m_nNext == ov::TVI_ROOT) ++m_nNext;
    return m_nNext;
}

std::vector<ov::HTREEITEM>& CFolderTreeModel::Siblings(ov::HTREEITEM parent) {
    return parent == 0 ? m_topItems : m_nodes.at(parent).children;
}

ov::HTREEITEM CFolderTreeModel::Insert(const std::string& text, int image, ov::HTREEITEM parent, bool sorted) {
    std::vector<ov::HTREEITEM>& siblings = Siblings(parent);
    size_t before = siblings.size();
    if (sorted) {
        before = 0;
        while (before < siblings.size() && ::strcasecmp(m_nodes.at(siblings[before]).text.c_str(), text.c_str()) <= 0)
            ++before;
    }
    const ov::HTREEITEM item = NewHandle();
    ST_NODE node;
    node.text = text;
    node.image = image;
    node.parent = parent;
    m_nodes.emplace(item, std::move(node));
    siblings.insert(siblings.begin() + std::ptrdiff_t(before), item);
    OnInserted(item, parent, before);
    return item;
}

ov::HTREEITEM CFolderTreeModel::InsertItem(const std::string& text, int image, ov::HTREEITEM parent, bool sorted) {
    if (!IsItem(parent)) return 0;
    return Insert(text, image, parent, sorted);
}

ov::HTREEITEM CFolderTreeModel::InsertRootItem(const std::string& path) {
    const ov::HTREEITEM item = Insert(path, ov::FOLDER_KIND_STORE, 0, true);
    SetCheck(item, true);
    return item;
}

void CFolderTreeModel::SetBold(ov::HTREEITEM item) {
    if (!IsItem(item)) return;
    m_nodes[item].bold = true;
    OnBold(item);
}

void CFolderTreeModel::Expand(ov::HTREEITEM item) {
    if (IsItem(item)) OnExpand(item);
}

ov::HTREEITEM CFolderTreeModel::GetParentItem(ov::HTREEITEM item) const {
    return IsItem(item) ? m_nodes.at(item).parent : 0;
}

ov::HTREEITEM CFolderTreeModel::GetChildItem(ov::HTREEITEM item) const {
    if (!IsItem(item) || m_nodes.at(item).children.empty()) return 0;
    return m_nodes.at(item).children.front();
}

ov::HTREEITEM CFolderTreeModel::GetNextSiblingItem(ov::HTREEITEM item) const {
    if (!IsItem(item)) return 0;
    const ov::HTREEITEM parent = m_nodes.at(item).parent;
    const std::vector<ov::HTREEITEM>& siblings = parent == 0 ? m_topItems : m_nodes.at(parent).children;
    const auto at = std::find(siblings.begin(), siblings.end(), item);
    return at == siblings.end() || at + 1 == siblings.end() ? 0 : *(at + 1);
}

int CFolderTreeModel::GetItemImage(ov::HTREEITEM item) const { return IsItem(item) ? m_nodes.at(item).image : -1; }

std::string CFolderTreeModel::GetItemText(ov::HTREEITEM item) const {
    return IsItem(item) ? m_nodes.at(item).text : std::string();
}

bool CFolderTreeModel::IsBold(ov::HTREEITEM item) const { return IsItem(item) && m_nodes.at(item).bold; }

const std::vector<ov::HTREEITEM>& CFolderTreeModel::Children(ov::HTREEITEM item) const {
    return IsItem(item) ? m_nodes.at(item).children : kNoChildren;
}

void CFolderTreeModel::EraseSubtree(ov::HTREEITEM item) {
    // Iteratively: a damaged store's folder chain can be very deep.
    std::vector<ov::HTREEITEM> pending{item};
    while (!pending.empty()) {
        const ov::HTREEITEM at = pending.back();
        pending.pop_back();
        const auto node = m_nodes.find(at);
        if (node == m_nodes.end()) continue;
        pending.insert(pending.end(), node->second.children.begin(), node->second.children.end());
        m_nodes.erase(node);
    }
}

void CFolderTreeModel::DeleteItem(ov::HTREEITEM item) {
    if (!IsItem(item)) return;
    const ov::HTREEITEM parent = m_nodes.at(item).parent;
    std::vector<ov::HTREEITEM>& siblings = Siblings(parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    EraseSubtree(item);
    OnDeleted(item, parent);
}

void CFolderTreeModel::DeleteAllItems() {
    m_nodes.clear();
    m_topItems.clear();
    OnDeletedAll();
}

bool CFolderTreeModel::GetCheck(ov::HTREEITEM item) const { return IsItem(item) && m_nodes.at(item).checked; }

void CFolderTreeModel::SetCheck(ov::HTREEITEM item, bool checked) {
    if (!IsItem(item)) return;
    m_nodes[item].checked = checked;
    OnCheck(item, checked);
}

void CFolderTreeModel::SetChildrenCheck(ov::HTREEITEM item, bool checked) {
    std::vector<ov::HTREEITEM> pending(Children(item).rbegin(), Children(item).rend());
    while (!pending.empty()) {
        const ov::HTREEITEM at = pending.back();
        pending.pop_back();
        SetCheck(at, checked);
        const std::vector<ov::HTREEITEM>& below = Children(at);
        pending.insert(pending.end(), below.rbegin(), below.rend());
    }
}

void CFolderTreeModel::ToggleCheckWithSubtree(ov::HTREEITEM item) {
    if (!IsItem(item)) return;
    const bool checked = !GetCheck(item);
    SetChildrenCheck(item, checked);
    SetCheck(item, checked);
}

} // namespace app
