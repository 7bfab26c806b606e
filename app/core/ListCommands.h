// The commands of the item list's toolbar: the HTML report of the listed rows, stop, the
// calendar toggle and the planner's four view kinds. The list lays its toolbar out at no
// size, so these are reached only by their ids; each keeps its prompt, its tooltip and the
// rule that enables it.
#pragma once
#include <optional>

namespace app {

enum EListCommand : int {
    LIST_SAVE_HTML_REPORT,
    LIST_STOP,
    LIST_TOGGLE_CALENDAR,
    CALENDAR_DAY,
    CALENDAR_WORK_WEEK,
    CALENDAR_WEEK,
    CALENDAR_MONTH,
    LIST_COMMAND_COUNT
};

struct ST_LIST_COMMAND {
    EListCommand command;
    const char* prompt;    // the long help
    const char* tooltip;   // the prompt again; three of them start with a blank
};

// In the toolbar's order.
inline constexpr ST_LIST_COMMAND kListCommands[LIST_COMMAND_COUNT] = {
    {LIST_SAVE_HTML_REPORT, "Save list information to HTML file", "Save list information to HTML file"},
    {LIST_STOP, "Stop current process ", " Stop current process "},
    {LIST_TOGGLE_CALENDAR, "Show/hide Calendar view", "Show/hide Calendar view"},
    {CALENDAR_DAY, "Show one day", "Show one day"},
    {CALENDAR_WORK_WEEK, "Show working days", "Show working days"},
    {CALENDAR_WEEK, "Show week days ", " Show week days "},
    {CALENDAR_MONTH, "Show month days ", " Show month days "},
};

// What the list's update handlers look at.
struct ST_LIST_STATE {
    int itemCount = 0;       // the count in the list's caption
    bool listing = false;    // a folder is being listed
    bool calendar = false;   // the list's calendar flag
};

// Whether a command is enabled; none for the calendar toggle, whose update handler leaves
// its state alone (it stays enabled).
std::optional<bool> ListCommandEnabled(EListCommand command, const ST_LIST_STATE& state);

// The planner's view kind of a view-kind command (0 day, 1 working days, 2 week, 3 month);
// -1 for the other commands.
int PlannerViewKindOf(EListCommand command);

} // namespace app
