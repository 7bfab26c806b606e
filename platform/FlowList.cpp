#include "platform/FlowList.h"

#include "platform/ToolkitFunction.h"

#include <algorithm>

#include "platform/Accessible.h"

namespace platform {

namespace {
using GType = unsigned long;
constexpr GType kStringType = 16 << 2;   // the type system's fixed number for strings
constexpr int kNameColumn = 0, kPictureColumn = 1;
const char* const kStoreKey = "ov-flow-list-store";
const char* const kTextCellKey = "ov-flow-list-text";
// The items stand in columns as wide as the widest name; a name longer than this many
// characters ends in an ellipsis, so that it does not widen every column past the line.
constexpr int kLongestChars = 40;
constexpr int kEllipsizeNone = 0, kEllipsizeEnd = 3;

size_t CharCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// A row position of the native list model, as large as the toolkit's.
struct ST_ROW_ITER {
    int stamp = 0;
    void* data[3] = {};
};

struct ST_LIST_LINK {   // the toolkit's doubly linked list cell
    void* data;
    ST_LIST_LINK* next;
    ST_LIST_LINK* prev;
};

// The toolkit's functions, found once.
struct ST_FUNCTIONS {
    GType (*pictureType)() = ToolkitFunction<GType (*)()>("gdk_pixbuf_get_type");
    void* (*newStore)(int, GType*) = ToolkitFunction<void* (*)(int, GType*)>("gtk_list_store_newv");
    void (*clearStore)(void*) = ToolkitFunction<void (*)(void*)>("gtk_list_store_clear");
    void (*insertRow)(void*, void*, int, ...) = ToolkitFunction<void (*)(void*, void*, int, ...)>("gtk_list_store_insert_with_values");
    void* (*newView)() = ToolkitFunction<void* (*)()>("gtk_icon_view_new");
    void (*setModel)(void*, void*) = ToolkitFunction<void (*)(void*, void*)>("gtk_icon_view_set_model");
    void (*setOrientation)(void*, int) = ToolkitFunction<void (*)(void*, int)>("gtk_icon_view_set_item_orientation");
    void (*setColumns)(void*, int) = ToolkitFunction<void (*)(void*, int)>("gtk_icon_view_set_columns");
    void (*setSelectionMode)(void*, int) = ToolkitFunction<void (*)(void*, int)>("gtk_icon_view_set_selection_mode");
    void (*setMargin)(void*, int) = ToolkitFunction<void (*)(void*, int)>("gtk_icon_view_set_margin");
    void (*setItemPadding)(void*, int) = ToolkitFunction<void (*)(void*, int)>("gtk_icon_view_set_item_padding");
    void (*setSpacing)(void*, int) = ToolkitFunction<void (*)(void*, int)>("gtk_icon_view_set_spacing");
    void (*setRowSpacing)(void*, int) = ToolkitFunction<void (*)(void*, int)>("gtk_icon_view_set_row_spacing");
    void (*setColumnSpacing)(void*, int) = ToolkitFunction<void (*)(void*, int)>("gtk_icon_view_set_column_spacing");
    void* (*selectedItems)(void*) = ToolkitFunction<void* (*)(void*)>("gtk_icon_view_get_selected_items");
    void* (*newPictureCell)() = ToolkitFunction<void* (*)()>("gtk_cell_renderer_pixbuf_new");
    void* (*newTextCell)() = ToolkitFunction<void* (*)()>("gtk_cell_renderer_text_new");
    void (*packStart)(void*, void*, int) = ToolkitFunction<void (*)(void*, void*, int)>("gtk_cell_layout_pack_start");
    void (*addAttribute)(void*, void*, const char*, int) =
        ToolkitFunction<void (*)(void*, void*, const char*, int)>("gtk_cell_layout_add_attribute");
    void* (*newScrolled)(void*, void*) = ToolkitFunction<void* (*)(void*, void*)>("gtk_scrolled_window_new");
    void (*setPolicy)(void*, int, int) = ToolkitFunction<void (*)(void*, int, int)>("gtk_scrolled_window_set_policy");
    void (*add)(void*, void*) = ToolkitFunction<void (*)(void*, void*)>("gtk_container_add");
    void* (*child)(void*) = ToolkitFunction<void* (*)(void*)>("gtk_bin_get_child");
    void (*show)(void*) = ToolkitFunction<void (*)(void*)>("gtk_widget_show");
    void (*setProperties)(void*, const char*, ...) = ToolkitFunction<void (*)(void*, const char*, ...)>("g_object_set");
    void (*setData)(void*, const char*, void*, void (*)(void*)) =
        ToolkitFunction<void (*)(void*, const char*, void*, void (*)(void*))>("g_object_set_data_full");
    void* (*getData)(void*, const char*) = ToolkitFunction<void* (*)(void*, const char*)>("g_object_get_data");
    void (*unref)(void*) = ToolkitFunction<void (*)(void*)>("g_object_unref");
    void (*freeText)(void*) = ToolkitFunction<void (*)(void*)>("g_free");
    int (*firstRow)(void*, ST_ROW_ITER*) = ToolkitFunction<int (*)(void*, ST_ROW_ITER*)>("gtk_tree_model_get_iter_first");
    int (*nextRow)(void*, ST_ROW_ITER*) = ToolkitFunction<int (*)(void*, ST_ROW_ITER*)>("gtk_tree_model_iter_next");
    void (*getValues)(void*, ST_ROW_ITER*, ...) = ToolkitFunction<void (*)(void*, ST_ROW_ITER*, ...)>("gtk_tree_model_get");
    int* (*pathIndices)(void*) = ToolkitFunction<int* (*)(void*)>("gtk_tree_path_get_indices");
    void (*freePath)(void*) = ToolkitFunction<void (*)(void*)>("gtk_tree_path_free");
    void (*freeList)(void*, void (*)(void*)) = ToolkitFunction<void (*)(void*, void (*)(void*))>("g_list_free_full");
    using Callback = void (*)();   // any handler, as the toolkit takes it
    unsigned long (*connect)(void*, const char*, Callback, void*, void*, int) =
        ToolkitFunction<unsigned long (*)(void*, const char*, Callback, void*, void*, int)>("g_signal_connect_data");
    void* (*verticalAdjustment)(void*) = ToolkitFunction<void* (*)(void*)>("gtk_scrolled_window_get_vadjustment");
    double (*adjustmentValue)(void*) = ToolkitFunction<double (*)(void*)>("gtk_adjustment_get_value");
    double (*adjustmentUpper)(void*) = ToolkitFunction<double (*)(void*)>("gtk_adjustment_get_upper");
    double (*adjustmentPage)(void*) = ToolkitFunction<double (*)(void*)>("gtk_adjustment_get_page_size");
    int (*cursor)(void*, void**, void**) = ToolkitFunction<int (*)(void*, void**, void**)>("gtk_icon_view_get_cursor");
    unsigned (*idleAdd)(int, int (*)(void*), void*, void (*)(void*)) =
        ToolkitFunction<unsigned (*)(int, int (*)(void*), void*, void (*)(void*))>("g_idle_add_full");
    void* (*ref)(void*) = ToolkitFunction<void* (*)(void*)>("g_object_ref");
    void (*cellHeight)(void*, void*, int*, int*) =
        ToolkitFunction<void (*)(void*, void*, int*, int*)>("gtk_cell_renderer_get_preferred_height");
    int (*rowSpacing)(void*) = ToolkitFunction<int (*)(void*)>("gtk_icon_view_get_row_spacing");
    void (*queueDraw)(void*) = ToolkitFunction<void (*)(void*)>("gtk_widget_queue_draw");
    void (*unselectAll)(void*) = ToolkitFunction<void (*)(void*)>("gtk_icon_view_unselect_all");
    void (*selectPath)(void*, void*) = ToolkitFunction<void (*)(void*, void*)>("gtk_icon_view_select_path");
    void (*scrollTo)(void*, void*, int, float, float) =
        ToolkitFunction<void (*)(void*, void*, int, float, float)>("gtk_icon_view_scroll_to_path");

    bool Found() const {
        return pictureType && newStore && clearStore && insertRow && newView && setModel && setOrientation && setColumns &&
               setSelectionMode && setMargin && setItemPadding && setSpacing && setRowSpacing && setColumnSpacing &&
               selectedItems && newPictureCell && newTextCell && packStart && addAttribute && newScrolled && setPolicy &&
               add && child && show && setProperties && setData && getData && unref && freeText && firstRow && nextRow &&
               getValues && pathIndices && freePath && freeList && connect && verticalAdjustment && adjustmentValue &&
               adjustmentUpper && adjustmentPage && cursor && idleAdd && ref && cellHeight && rowSpacing && scrollTo && queueDraw && unselectAll &&
               selectPath;
    }
};

const ST_FUNCTIONS& Gtk() {
    static const ST_FUNCTIONS functions;
    return functions;
}

void* StoreOf(void* list) {
    const ST_FUNCTIONS& gtk = Gtk();
    if (list == nullptr || !gtk.Found()) return nullptr;
    void* view = gtk.child(list);
    return view != nullptr ? gtk.getData(view, kStoreKey) : nullptr;
}
// The names a list was given and how many of them it holds so far: the toolkit's list lays out
// every item it holds again whenever it changes, at about a tenth of a millisecond an item, so
// it is given the names a batch at a time, the next one when its cursor or its scrolled view
// nears the end of what it holds.
constexpr size_t kBatch = 1000;
constexpr size_t kNearEnd = 200;
struct ST_FLOW_STATE {
    std::vector<std::string> names;
    std::vector<void*> pictures;   // by name, held by the list's rows
    size_t held = 0;
    bool pending = false;
};
const char* const kStateKey = "ov-flow-list-state";

void DeleteState(void* state) { delete static_cast<ST_FLOW_STATE*>(state); }

void AppendBatch(void* store, ST_FLOW_STATE& state) {
    const ST_FUNCTIONS& gtk = Gtk();
    const size_t end = std::min(state.names.size(), state.held + kBatch);
    for (; state.held < end; ++state.held)
        gtk.insertRow(store, nullptr, -1, kNameColumn, state.names[state.held].c_str(), kPictureColumn,
                      state.pictures[state.held], -1);
}

int AppendWhenNeeded(void* view) {
    const ST_FUNCTIONS& gtk = Gtk();
    auto* state = static_cast<ST_FLOW_STATE*>(gtk.getData(view, kStateKey));
    // Not asked for any more when the list was given new names since.
    if (state == nullptr || !state->pending) return 0;
    state->pending = false;
    if (state->held < state->names.size()) AppendBatch(gtk.getData(view, kStoreKey), *state);
    return 0;   // once
}

// After a move of the cursor or of the scrolled view: the next batch, in an idle moment, when
// the move came near the end of the names held.
void OnMoved(void*, void* scrolled) {
    const ST_FUNCTIONS& gtk = Gtk();
    void* view = gtk.child(scrolled);
    auto* state = view != nullptr ? static_cast<ST_FLOW_STATE*>(gtk.getData(view, kStateKey)) : nullptr;
    if (state == nullptr || state->pending || state->held >= state->names.size()) return;
    bool near = false;
    void* path = nullptr;
    if (gtk.cursor(view, &path, nullptr) && path != nullptr) {
        const int* indices = gtk.pathIndices(path);
        near = indices != nullptr && size_t(indices[0]) + kNearEnd >= state->held;
        gtk.freePath(path);
    }
    if (void* adjustment = gtk.verticalAdjustment(scrolled)) {
        const double page = gtk.adjustmentPage(adjustment);
        near = near || gtk.adjustmentValue(adjustment) + 3 * page >= gtk.adjustmentUpper(adjustment);
    }
    if (!near) return;
    state->pending = true;
    constexpr int kIdlePriority = 200;
    gtk.idleAdd(kIdlePriority, &AppendWhenNeeded, gtk.ref(view), gtk.unref);
}
constexpr int kMargin = 2, kItemPadding = 1, kPictureSize = 16;

// After the cursor moved: one name stays chosen (the toolkit's list extends the choice over
// every name passed when Shift is held, even where only one may be chosen), its line scrolls
// into view at once, at the top of the list, so that the list shows that whole line; then the
// next batch when it is near the end.
void OnCursorMoved(void* view, void* scrolled) {
    const ST_FUNCTIONS& gtk = Gtk();
    void* path = nullptr;
    if (gtk.cursor(view, &path, nullptr) && path != nullptr) {
        auto* chosen = static_cast<ST_LIST_LINK*>(gtk.selectedItems(view));
        const bool several = chosen != nullptr && chosen->next != nullptr;
        if (chosen != nullptr) gtk.freeList(chosen, gtk.freePath);
        if (several) {
            gtk.unselectAll(view);   // each of these calls this again, with one name or none chosen
            gtk.selectPath(view, path);
        }
        gtk.scrollTo(view, path, 1, 0.0f, 0.0f);
        gtk.freePath(path);
        gtk.queueDraw(view);
    }
    OnMoved(view, scrolled);
}
} // namespace

void* CreateFlowList(const std::string& accessibleName) {
    const ST_FUNCTIONS& gtk = Gtk();
    if (!gtk.Found()) return nullptr;
    GType types[2] = {kStringType, gtk.pictureType()};
    void* store = gtk.newStore(2, types);
    void* view = gtk.newView();
    if (store == nullptr || view == nullptr) return nullptr;
    // The view holds the store for as long as it lives, also while it is detached from it.
    gtk.setData(view, kStoreKey, store, gtk.unref);
    // Picture then name, left to right, the items in rows as many as the width holds.
    void* picture = gtk.newPictureCell();
    void* text = gtk.newTextCell();
    gtk.packStart(view, picture, 0);
    gtk.addAttribute(view, picture, "pixbuf", kPictureColumn);
    gtk.setProperties(text, "xpad", 2, "ypad", 0, static_cast<char*>(nullptr));
    gtk.setData(view, kTextCellKey, text, nullptr);
    gtk.setProperties(picture, "xpad", 0, "ypad", 0, static_cast<char*>(nullptr));
    gtk.packStart(view, text, 0);
    gtk.addAttribute(view, text, "text", kNameColumn);
    constexpr int kHorizontal = 0, kAsManyAsFit = -1, kSingle = 1;
    gtk.setOrientation(view, kHorizontal);
    gtk.setColumns(view, kAsManyAsFit);
    gtk.setSelectionMode(view, kSingle);
    gtk.setMargin(view, kMargin);
    gtk.setItemPadding(view, kItemPadding);
    gtk.setSpacing(view, 3);
    gtk.setRowSpacing(view, 0);
    gtk.setColumnSpacing(view, 6);
    gtk.setModel(view, store);
    SetAccessibleText(view, accessibleName, std::string());
    // Scrolled by rows through the wheel and the keys; the list's line is lower than a
    // vertical scroll bar can be drawn, so it shows none.
    void* scrolled = gtk.newScrolled(nullptr, nullptr);
    if (scrolled == nullptr) return nullptr;
    constexpr int kNever = 2, kExternal = 3;
    gtk.setPolicy(scrolled, kNever, kExternal);
    gtk.add(scrolled, view);
    gtk.show(view);
    gtk.setData(view, kStateKey, new ST_FLOW_STATE, &DeleteState);
    gtk.connect(view, "selection-changed", reinterpret_cast<ST_FUNCTIONS::Callback>(&OnCursorMoved), scrolled, nullptr, 0);
    if (void* adjustment = gtk.verticalAdjustment(scrolled))
        gtk.connect(adjustment, "value-changed", reinterpret_cast<ST_FUNCTIONS::Callback>(&OnMoved), scrolled, nullptr, 0);
    return scrolled;
}

void SetFlowListItems(void* list, const std::vector<std::string>& names, const std::function<void*(size_t)>& picture) {
    const ST_FUNCTIONS& gtk = Gtk();
    void* store = StoreOf(list);
    if (store == nullptr) return;
    void* view = gtk.child(list);
    gtk.setModel(view, nullptr);
    gtk.clearStore(store);
    // The list lays its items out at their narrowest: a name that may end in an ellipsis
    // would shrink to the ellipsis, so only names too long for a column are ellipsized.
    size_t longest = 0;
    for (const std::string& name : names) longest = std::max(longest, CharCount(name));
    const bool cut = longest > size_t(kLongestChars);
    gtk.setProperties(gtk.getData(view, kTextCellKey), "ellipsize", cut ? kEllipsizeEnd : kEllipsizeNone, "width-chars",
                      cut ? kLongestChars : -1, static_cast<char*>(nullptr));
    auto* state = static_cast<ST_FLOW_STATE*>(gtk.getData(view, kStateKey));
    state->names = names;
    state->pictures.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) state->pictures[i] = picture(i);
    state->held = 0;
    state->pending = false;
    AppendBatch(store, *state);
    gtk.setModel(view, store);
}

std::vector<std::string> FlowListNames(void* list) {
    const ST_FUNCTIONS& gtk = Gtk();
    std::vector<std::string> names;
    void* store = StoreOf(list);
    if (store == nullptr) return names;
    ST_ROW_ITER row;
    for (int more = gtk.firstRow(store, &row); more; more = gtk.nextRow(store, &row)) {
        char* text = nullptr;
        gtk.getValues(store, &row, kNameColumn, &text, -1);
        names.emplace_back(text != nullptr ? text : "");
        gtk.freeText(text);
    }
    return names;
}

long FlowListSelected(void* list) {
    const ST_FUNCTIONS& gtk = Gtk();
    if (StoreOf(list) == nullptr) return -1;
    auto* chosen = static_cast<ST_LIST_LINK*>(gtk.selectedItems(gtk.child(list)));
    long index = -1;
    if (chosen != nullptr && chosen->data != nullptr && chosen->next == nullptr) {
        const int* indices = gtk.pathIndices(chosen->data);
        if (indices != nullptr) index = indices[0];
    }
    if (chosen != nullptr) gtk.freeList(chosen, gtk.freePath);
    return index;
}

void SetFlowListLineHeight(void* list, int height) {
    const ST_FUNCTIONS& gtk = Gtk();
    void* view = FlowListItemsWidget(list);
    void* text = view != nullptr ? gtk.getData(view, kTextCellKey) : nullptr;
    if (text == nullptr) return;
    int minimum = 0, natural = 0;
    gtk.cellHeight(text, view, &minimum, &natural);
    const int item = std::max(natural, kPictureSize) + 2 * kItemPadding;
    const int spacing = std::max(0, height - kMargin - item);
    if (gtk.rowSpacing(view) != spacing) gtk.setRowSpacing(view, spacing);
}

void* FlowListItemsWidget(void* list) {
    const ST_FUNCTIONS& gtk = Gtk();
    return list != nullptr && gtk.Found() ? gtk.child(list) : nullptr;
}

bool FlowListShowsItems(void* list) {
    static const auto visibleRange =
        ToolkitFunction<int (*)(void*, void**, void**)>("gtk_icon_view_get_visible_range");
    void* view = FlowListItemsWidget(list);
    if (view == nullptr || visibleRange == nullptr) return false;
    void* first = nullptr;
    void* last = nullptr;
    const bool shown = visibleRange(view, &first, &last) != 0;
    for (void* path : {first, last})
        if (path != nullptr) Gtk().freePath(path);
    return shown;
}

}  // namespace platform
