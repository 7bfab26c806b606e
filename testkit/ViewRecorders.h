// In-memory stand-ins for the shell's folder tree, item grid, planner, card grid, status
// lines and pump callback: they keep what the store engine writes into them. Header-only,
// so that the tests and the benchmark program share them.
#pragma once
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "store/ports/CardGrid.h"
#include "store/ports/FolderTree.h"
#include "store/ports/ItemGrid.h"
#include "store/OrbitexPstParser.h"
#include "store/ports/ShellPorts.h"

namespace ov {

namespace recorders {

class CTree : public IFolderTree {
public:
    struct ST_NODE {
        std::string text;
        int image = -1;
        HTREEITEM parent = 0;
        std::vector<HTREEITEM> children;
        bool bold = false;
        int expandCount = 0;
    };

    // The item of the store file, as the shell inserts it.
    HTREEITEM AddRootItem(const std::string& text, int image = FOLDER_KIND_STORE) {
        const HTREEITEM item = NewHandle();
        m_nodes[item] = ST_NODE{text, image, 0, {}, false, 0};
        m_topItems.push_back(item);
        return item;
    }

    HTREEITEM InsertItem(const std::string& text, int image, HTREEITEM parent, bool sorted) override {
        const auto parentNode = m_nodes.find(parent);
        if (parentNode == m_nodes.end()) return 0;
        const HTREEITEM item = NewHandle();
        std::vector<HTREEITEM>& siblings = parentNode->second.children;
        auto at = siblings.end();
        if (sorted) {
            at = siblings.begin();
            while (at != siblings.end() && ::strcasecmp(m_nodes[*at].text.c_str(), text.c_str()) <= 0) ++at;
        }
        siblings.insert(at, item);
        m_nodes[item] = ST_NODE{text, image, parent, {}, false, 0};
        return item;
    }
    void SetBold(HTREEITEM item) override {
        if (IsItem(item)) m_nodes[item].bold = true;
    }
    void Expand(HTREEITEM item) override {
        if (IsItem(item)) ++m_nodes[item].expandCount;
    }
    bool IsItem(HTREEITEM item) const override { return m_nodes.count(item) != 0; }
    HTREEITEM GetParentItem(HTREEITEM item) const override { return IsItem(item) ? m_nodes.at(item).parent : 0; }
    HTREEITEM GetChildItem(HTREEITEM item) const override {
        return IsItem(item) && !m_nodes.at(item).children.empty() ? m_nodes.at(item).children.front() : 0;
    }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const override {
        if (!IsItem(item)) return 0;
        const HTREEITEM parent = m_nodes.at(item).parent;
        const std::vector<HTREEITEM>& siblings = parent == 0 ? m_topItems : m_nodes.at(parent).children;
        for (size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i] == item) return siblings[i + 1];
        return 0;
    }
    int GetItemImage(HTREEITEM item) const override { return IsItem(item) ? m_nodes.at(item).image : -1; }
    void DeleteItem(HTREEITEM item) override {
        if (!IsItem(item)) return;
        const HTREEITEM parent = m_nodes[item].parent;
        std::vector<HTREEITEM>& siblings = parent == 0 ? m_topItems : m_nodes[parent].children;
        std::erase(siblings, item);
        DeleteSubtree(item);
    }
    void DeleteAllItems() override {
        m_nodes.clear();
        m_topItems.clear();
    }

    const ST_NODE& Node(HTREEITEM item) const { return m_nodes.at(item); }
    const std::vector<HTREEITEM>& Children(HTREEITEM item) const { return m_nodes.at(item).children; }
    // Texts from below the top item down to item, joined by "/".
    const std::string& Text(HTREEITEM item) const {
        static const std::string none;
        return IsItem(item) ? m_nodes.at(item).text : none;
    }
    std::string Path(HTREEITEM item) const {
        std::string path;
        for (HTREEITEM at = item; IsItem(at) && m_nodes.at(at).parent != 0; at = m_nodes.at(at).parent)
            path = path.empty() ? m_nodes.at(at).text : m_nodes.at(at).text + "/" + path;
        return path;
    }
    // Every item below top, depth first in display order.
    std::vector<HTREEITEM> Descendants(HTREEITEM top) const {
        std::vector<HTREEITEM> out;
        for (HTREEITEM child : Children(top)) {
            out.push_back(child);
            for (HTREEITEM below : Descendants(child)) out.push_back(below);
        }
        return out;
    }
    // The item at a "/"-joined path below top, or 0.
    HTREEITEM Find(HTREEITEM top, const std::string& path) const {
        for (HTREEITEM item : Descendants(top))
            if (Path(item) == path) return item;
        return 0;
    }

private:
    HTREEITEM NewHandle() {
        if (++m_nNext == TVI_ROOT) ++m_nNext;
        return m_nNext;
    }
    void DeleteSubtree(HTREEITEM item) {
        for (HTREEITEM child : m_nodes[item].children) DeleteSubtree(child);
        m_nodes.erase(item);
    }

    std::map<HTREEITEM, ST_NODE> m_nodes;
    std::vector<HTREEITEM> m_topItems;
    HTREEITEM m_nNext = 0;
};

class CGrid : public IItemGrid {
public:
    size_t GetRowCount() const override { return rows.size(); }
    void AddRow(const ST_GRID_ROW& row, bool recalcLayout) override {
        rows.push_back(row);
        recalcs.push_back(recalcLayout);
    }
    void RemoveAll() override {
        rows.clear();
        recalcs.clear();
    }
    void Invalidate() override { ++invalidations; }

    std::deque<ST_GRID_ROW> rows;   // as the window keeps them: rows never move as more come
    std::vector<bool> recalcs;
    int invalidations = 0;
};

class CPlanner : public IAppointmentPlanner {
public:
    void AddAppointment(const ST_PLANNER_ENTRY& entry, bool redraw) noexcept override {
        entries.push_back(entry);
        redraws.push_back(redraw);
    }
    std::vector<ST_PLANNER_ENTRY> entries;
    std::vector<bool> redraws;
};

class CCards : public ICardGrid {
public:
    void AddGridTextRow(const std::string& text) override { cards.push_back(text); }
    void ResetCards() override {
        cards.clear();
        ++resets;
    }
    int GetCardCount() const override { return int(cards.size()); }
    std::vector<std::string> cards;
    int resets = 0;
};

class CStatusLine : public IStatusLine {
public:
    void SetText(const std::string& value) override {
        text = value;
        history.push_back(value);
    }
    std::string text;
    std::vector<std::string> history;
};

// A pump callback that asks to stop from poll number stopAt on (0: never).
struct ST_PUMP {
    size_t polls = 0;
    size_t stopAt = 0;
    static bool Poll(void* context) {
        ST_PUMP& pump = *static_cast<ST_PUMP*>(context);
        ++pump.polls;
        return pump.stopAt != 0 && pump.polls >= pump.stopAt;
    }
};

// Every view of the main window, attached to a reader as the shell attaches its widgets.
struct ST_VIEWS {
    CTree tree;
    CGrid grid;
    CPlanner planner;
    CCards cards;
    CStatusLine folderText, stepText, itemText;
    HTREEITEM root = 0;

    void Attach(COrbitexPstParser& reader, const std::string& storePath) {
        root = tree.AddRootItem(storePath);
        reader.SetRootItem(root);
        reader.SetPlanner(&planner);
        reader.SetCardGrid(&cards);
        reader.SetStatusLines(&folderText, &stepText, &itemText);
    }
    // Attaches the views and scans the opened store into the tree.
    void Scan(COrbitexPstParser& reader, const std::string& storePath, bool advanced = false) {
        Attach(reader, storePath);
        reader.ScanStore(&tree, advanced);
    }
    // Lists the folder shown by item with the kind of its image.
    void List(COrbitexPstParser& reader, HTREEITEM item) { reader.ListFolderItems(item, &grid, tree.GetItemImage(item)); }
};

} // namespace recorders

}  // namespace ov
