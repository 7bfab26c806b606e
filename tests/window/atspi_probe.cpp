// A screen reader's view of one running program, for the window tests: it reads commands on
// standard input, one a line with tab-separated fields, runs them one after another through
// the accessibility bus (AT-SPI), and answers each with one line, "ok[\t<value>]" or
// "error\t<why>". Every command that looks for something polls until it shows up or its time
// is over, so a test can send a whole script at once and wait for the answers.
//
//   ovatspiprobe <process id>
//
// Commands (a name ending in '*' matches names that start with the rest):
//   find <role> <name> [seconds]  the first object of that role and name, in breadth-first
//                                 order, becomes the current one; within the current
//                                 object's subtree when "in" precedes the role
//   findtext <role> <text> [s]    the same, for an object whose text holds that text
//   cell <row> <column>           the cell of the current table at that row and column
//   rows <first> <count>          reads the name of every cell (and of the parts of a cell) of
//                                 those rows of the current table, as a screen reader reading
//                                 them does; the value is the last row's names, '|' between
//   select                        selects the current object where it stands (a row in a
//                                 tree or a list, through the nearest ancestor that selects)
//   action <name>                 does the current object's action of that name
//   text                          the current object's text
//   name / description            the current object's name or description
//   states                        the current object's states, blank-separated
//   count                         the number of the current object's children
//   extents                       the current object's place on the screen, "x y width height"
//   focus                         the object that has the keyboard focus becomes the current
//                                 one; the value is its role, name and states, tab-separated
//   header <column>               the name of the current table's header of that column
//   ping                          a round trip to the program; the value is its duration in ms
//   dump [depth]                  the roles and names of the program's objects (for finding
//                                 out what a test should look for)
// Newlines in values are written as "\n".
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; start = tab + 1, tab = line.find('\t', start))
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') continue;
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// Takes a string that AT-SPI handed over.
std::string Take(gchar* text) {
    std::string value = text != nullptr ? text : "";
    g_free(text);
    return value;
}

bool NameMatches(const std::string& name, const std::string& wanted) {
    if (!wanted.empty() && wanted.back() == '*') return name.compare(0, wanted.size() - 1, wanted, 0, wanted.size() - 1) == 0;
    return name == wanted;
}

class CProbe {
public:
    explicit CProbe(guint pid) : m_pid(pid) {}
    ~CProbe() {
        if (m_pCurrent != nullptr) g_object_unref(m_pCurrent);
        if (m_pApp != nullptr) g_object_unref(m_pApp);
    }

    std::string Run(const std::vector<std::string>& fields) {
        const std::string& command = fields[0];
        if (command == "find" || command == "findtext") return Find(fields);
        if (command == "ping") return Ping();
        if (command == "dump") return Dump(fields.size() > 1 ? std::atoi(fields[1].c_str()) : 12);
        if (command == "focus") return Focus();
        if (m_pCurrent == nullptr) return "error\tnothing found yet";
        if (command == "select") return Select();
        if (command == "cell" && fields.size() > 2) return Cell(std::atoi(fields[1].c_str()), std::atoi(fields[2].c_str()));
        if (command == "rows" && fields.size() > 2) return Rows(std::atoi(fields[1].c_str()), std::atoi(fields[2].c_str()));
        if (command == "action" && fields.size() > 1) return Action(fields[1]);
        if (command == "text") return Text();
        if (command == "name") return "ok\t" + OneLine(Take(atspi_accessible_get_name(m_pCurrent, nullptr)));
        if (command == "description")
            return "ok\t" + OneLine(Take(atspi_accessible_get_description(m_pCurrent, nullptr)));
        if (command == "states") return States();
        if (command == "count") {
            atspi_accessible_clear_cache(m_pCurrent);
            return "ok\t" + std::to_string(atspi_accessible_get_child_count(m_pCurrent, nullptr));
        }
        if (command == "extents") return Extents();
        if (command == "header" && fields.size() > 1) return Header(std::atoi(fields[1].c_str()));
        return "error\tunknown command " + command;
    }

private:
    // The program, found on the desktop by its process id.
    AtspiAccessible* App() {
        if (m_pApp != nullptr) return m_pApp;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int count = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < count && m_pApp == nullptr; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (app == nullptr) continue;
            if (atspi_accessible_get_process_id(app, nullptr) == m_pid) m_pApp = app;
            else g_object_unref(app);
        }
        g_object_unref(desktop);
        return m_pApp;
    }

    static std::string TextOf(AtspiAccessible* at) {
        AtspiText* text = atspi_accessible_get_text_iface(at);
        if (text == nullptr) return std::string();
        const std::string value = Take(atspi_text_get_text(text, 0, -1, nullptr));
        g_object_unref(text);
        return value;
    }

    // Breadth-first, so that the outer of two objects of the same role and name wins. The
    // cells of tables are looked at only when a cell is looked for.
    AtspiAccessible* Search(AtspiAccessible* top, const std::string& role, const std::string& name, bool byText) {
        std::deque<AtspiAccessible*> pending{static_cast<AtspiAccessible*>(g_object_ref(top))};
        AtspiAccessible* found = nullptr;
        const bool cells = role.find("cell") != std::string::npos;
        while (!pending.empty()) {
            AtspiAccessible* at = pending.front();
            pending.pop_front();
            const std::string atRole = Take(atspi_accessible_get_role_name(at, nullptr));
            if (found == nullptr && atRole == role &&
                (byText ? TextOf(at).find(name) != std::string::npos
                        : NameMatches(Take(atspi_accessible_get_name(at, nullptr)), name))) {
                found = at;
                continue;
            }
            if (!cells && at != top && atRole.find("table") != std::string::npos) {
                g_object_unref(at);
                continue;
            }
            if (found == nullptr) {
                const int count = atspi_accessible_get_child_count(at, nullptr);
                for (int i = 0; i < count; ++i)
                    if (AtspiAccessible* child = atspi_accessible_get_child_at_index(at, i, nullptr)) pending.push_back(child);
            }
            g_object_unref(at);
        }
        return found;
    }

    std::string Find(const std::vector<std::string>& fields) {
        size_t first = 1;
        const bool inside = fields.size() > 1 && fields[1] == "in";
        if (inside) ++first;
        if (fields.size() < first + 2) return "error\tfind needs a role and a name";
        if (inside && m_pCurrent == nullptr) return "error\tnothing to search in";
        const std::string& role = fields[first];
        const std::string& name = fields[first + 1];
        const double seconds = fields.size() > first + 2 ? std::atof(fields[first + 2].c_str()) : 10.0;
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
        while (true) {
            AtspiAccessible* top = inside ? m_pCurrent : App();
            if (top != nullptr) {
                // What the program showed since the last look.
                atspi_accessible_clear_cache(top);
                if (AtspiAccessible* found = Search(top, role, name, fields[0] == "findtext")) {
                    if (m_pCurrent != nullptr) g_object_unref(m_pCurrent);
                    m_pCurrent = found;
                    return "ok";
                }
            }
            if (Clock::now() > end) return "error\tno " + role + " named " + name;
            g_usleep(100 * 1000);
        }
    }

    std::string Select() {
        // A part of a cell (its picture or its text) is selected through its cell, a cell
        // through its row, by the nearest ancestor that selects: a list of children or a table.
        AtspiAccessible* child = static_cast<AtspiAccessible*>(g_object_ref(m_pCurrent));
        AtspiAccessible* parent = atspi_accessible_get_parent(child, nullptr);
        AtspiSelection* selection = nullptr;
        AtspiTable* table = nullptr;
        while (parent != nullptr && (table = atspi_accessible_get_table_iface(parent)) == nullptr &&
               (selection = atspi_accessible_get_selection_iface(parent)) == nullptr) {
            g_object_unref(child);
            child = parent;
            parent = atspi_accessible_get_parent(child, nullptr);
        }
        GError* error = nullptr;
        const int index = atspi_accessible_get_index_in_parent(child, &error);
        bool done = false;
        if (table != nullptr && index >= 0) {
            const int row = atspi_table_get_row_at_index(table, index, &error);
            if (row >= 0) done = atspi_table_add_row_selection(table, row, &error);
        } else if (selection != nullptr && index >= 0) {
            done = atspi_selection_select_child(selection, index, &error);
        }
        if (table != nullptr) g_object_unref(table);
        if (selection != nullptr) g_object_unref(selection);
        if (parent != nullptr) g_object_unref(parent);
        g_object_unref(child);
        std::string why = error != nullptr ? error->message : "nothing around it selects";
        if (error != nullptr) g_error_free(error);
        return done ? "ok" : "error\t" + why;
    }

    std::string Cell(int row, int column) {
        AtspiTable* table = atspi_accessible_get_table_iface(m_pCurrent);
        if (table == nullptr) return "error\tnot a table";
        atspi_accessible_clear_cache(m_pCurrent);
        AtspiAccessible* cell = atspi_table_get_accessible_at(table, row, column, nullptr);
        g_object_unref(table);
        if (cell == nullptr) return "error\tno such cell";
        g_object_unref(m_pCurrent);
        m_pCurrent = cell;
        return "ok";
    }

    // The names of a cell and of its parts, '/' between.
    static std::string CellNames(AtspiAccessible* cell) {
        std::string names = Take(atspi_accessible_get_name(cell, nullptr));
        const int parts = atspi_accessible_get_child_count(cell, nullptr);
        for (int i = 0; i < parts; ++i)
            if (AtspiAccessible* part = atspi_accessible_get_child_at_index(cell, i, nullptr)) {
                names += "/" + Take(atspi_accessible_get_name(part, nullptr));
                g_object_unref(part);
            }
        return names;
    }

    std::string Rows(int first, int count) {
        AtspiTable* table = atspi_accessible_get_table_iface(m_pCurrent);
        if (table == nullptr) return "error\tnot a table";
        const int columns = atspi_table_get_n_columns(table, nullptr);
        std::string last;
        for (int row = first; row < first + count; ++row) {
            last.clear();
            for (int column = 0; column < columns; ++column) {
                AtspiAccessible* cell = atspi_table_get_accessible_at(table, row, column, nullptr);
                if (cell == nullptr) {
                    g_object_unref(table);
                    return "error\tno cell at " + std::to_string(row) + " " + std::to_string(column);
                }
                last += (column == 0 ? "" : "|") + CellNames(cell);
                g_object_unref(cell);
            }
        }
        g_object_unref(table);
        return "ok\t" + OneLine(last);
    }

    std::string Action(const std::string& name) {
        AtspiAction* action = atspi_accessible_get_action_iface(m_pCurrent);
        if (action == nullptr) return "error\tno actions";
        const int count = atspi_action_get_n_actions(action, nullptr);
        std::string names;
        std::string result;
        for (int i = 0; i < count && result.empty(); ++i) {
            const std::string at = Take(atspi_action_get_action_name(action, i, nullptr));
            names += " " + at;
            if (at != name) continue;
            GError* error = nullptr;
            const bool done = atspi_action_do_action(action, i, &error);
            result = done ? "ok" : "error\t" + std::string(error != nullptr ? error->message : "refused");
            if (error != nullptr) g_error_free(error);
        }
        g_object_unref(action);
        return result.empty() ? "error\tno action " + name + " among" + names : result;
    }

    std::string Text() {
        atspi_accessible_clear_cache(m_pCurrent);
        AtspiText* text = atspi_accessible_get_text_iface(m_pCurrent);
        if (text == nullptr) return "error\tno text";
        GError* error = nullptr;
        const std::string value = Take(atspi_text_get_text(text, 0, -1, &error));
        g_object_unref(text);
        if (error != nullptr) {
            const std::string why = error->message;
            g_error_free(error);
            return "error\t" + why;
        }
        return "ok\t" + OneLine(value);
    }

    std::string Extents() {
        AtspiComponent* component = atspi_accessible_get_component_iface(m_pCurrent);
        if (component == nullptr) return "error\tno place";
        AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
        g_object_unref(component);
        if (rect == nullptr) return "error\tno place";
        const std::string value = std::to_string(rect->x) + " " + std::to_string(rect->y) + " " +
                                  std::to_string(rect->width) + " " + std::to_string(rect->height);
        g_free(rect);
        return "ok\t" + value;
    }

    // Breadth-first: the outermost focused object (a table rather than its cell).
    std::string Focus() {
        AtspiAccessible* app = App();
        if (app == nullptr) return "error\tthe program is not on the bus";
        atspi_accessible_clear_cache(app);
        std::deque<AtspiAccessible*> pending{static_cast<AtspiAccessible*>(g_object_ref(app))};
        AtspiAccessible* found = nullptr;
        while (!pending.empty()) {
            AtspiAccessible* at = pending.front();
            pending.pop_front();
            if (found == nullptr) {
                AtspiStateSet* set = atspi_accessible_get_state_set(at);
                const bool focused = set != nullptr && atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
                if (set != nullptr) g_object_unref(set);
                if (focused) {
                    found = at;
                    continue;
                }
                // Of a table, only the column headers: its cells are looked at through it.
                if (AtspiTable* table = atspi_accessible_get_table_iface(at)) {
                    const int columns = atspi_table_get_n_columns(table, nullptr);
                    for (int i = 0; i < columns; ++i)
                        if (AtspiAccessible* header = atspi_table_get_column_header(table, i, nullptr)) pending.push_back(header);
                    g_object_unref(table);
                } else {
                    const int count = atspi_accessible_get_child_count(at, nullptr);
                    for (int i = 0; i < count; ++i)
                        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(at, i, nullptr)) pending.push_back(child);
                }
            }
            g_object_unref(at);
        }
        if (found == nullptr) return "error\tnothing has the focus";
        if (m_pCurrent != nullptr) g_object_unref(m_pCurrent);
        m_pCurrent = found;
        const std::string role = Take(atspi_accessible_get_role_name(found, nullptr));
        const std::string name = OneLine(Take(atspi_accessible_get_name(found, nullptr)));
        return "ok\t" + role + "\t" + name + "\t" + States().substr(3);
    }

    std::string Header(int column) {
        AtspiTable* table = atspi_accessible_get_table_iface(m_pCurrent);
        if (table == nullptr) return "error\tnot a table";
        AtspiAccessible* header = atspi_table_get_column_header(table, column, nullptr);
        g_object_unref(table);
        if (header == nullptr) return "error\tno header";
        const std::string name = OneLine(Take(atspi_accessible_get_name(header, nullptr)));
        g_object_unref(header);
        return "ok\t" + name;
    }

    std::string States() {
        AtspiStateSet* set = atspi_accessible_get_state_set(m_pCurrent);
        GArray* states = atspi_state_set_get_states(set);
        std::string names;
        GEnumClass* type = G_ENUM_CLASS(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
        for (guint i = 0; i < states->len; ++i) {
            const GEnumValue* value = g_enum_get_value(type, g_array_index(states, AtspiStateType, i));
            if (value != nullptr) names += std::string(names.empty() ? "" : " ") + value->value_nick;
        }
        g_type_class_unref(type);
        g_array_free(states, TRUE);
        g_object_unref(set);
        return "ok\t" + names;
    }

    void DumpFrom(AtspiAccessible* at, int depth, int maxDepth, std::string& out) {
        out += std::string(size_t(depth) * 2, ' ') + Take(atspi_accessible_get_role_name(at, nullptr)) + ": " +
               Take(atspi_accessible_get_name(at, nullptr));
        if (AtspiText* text = atspi_accessible_get_text_iface(at)) {
            out += " [" + Take(atspi_text_get_text(text, 0, 80, nullptr)) + "]";
            g_object_unref(text);
        }
        out += "\n";
        const int count = atspi_accessible_get_child_count(at, nullptr);
        if (depth >= maxDepth || count > 500) return;
        for (int i = 0; i < count; ++i)
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(at, i, nullptr)) {
                DumpFrom(child, depth + 1, maxDepth, out);
                g_object_unref(child);
            }
    }

    std::string Dump(int maxDepth) {
        AtspiAccessible* app = App();
        if (app == nullptr) return "error\tthe program is not on the bus";
        atspi_accessible_clear_cache(app);
        std::string out;
        DumpFrom(app, 0, maxDepth, out);
        return "ok\t" + OneLine(out);
    }

    std::string Ping() {
        AtspiAccessible* app = App();
        if (app == nullptr) return "error\tthe program is not on the bus";
        const Clock::time_point start = Clock::now();
        atspi_accessible_clear_cache(app);
        GError* error = nullptr;
        atspi_accessible_get_child_count(app, &error);
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (error != nullptr) {
            const std::string why = error->message;
            g_error_free(error);
            return "error\t" + why;
        }
        return "ok\t" + std::to_string(ms);
    }

    guint m_pid;
    AtspiAccessible* m_pApp = nullptr;
    AtspiAccessible* m_pCurrent = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ovatspiprobe <process id>\n");
        return 2;
    }
    if (atspi_init() < 0) {
        std::printf("error\tno accessibility bus\n");
        return 1;
    }
    // A program that does not answer within this time is stuck: say so instead of waiting.
    atspi_set_timeout(5000, 15000);
    CProbe probe(guint(std::strtoul(argv[1], nullptr, 10)));
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) continue;
        std::printf("%s\n", probe.Run(Split(line)).c_str());
        std::fflush(stdout);
    }
    return 0;
}
