#include "app/core/ListCommands.h"

namespace app {

std::optional<bool> ListCommandEnabled(EListCommand command, const ST_LIST_STATE& state) {
    switch (command) {
    case LIST_SAVE_HTML_REPORT: return state.itemCount != 0;
    case LIST_STOP: return state.listing;
    case LIST_TOGGLE_CALENDAR: return std::nullopt;
    case CALENDAR_DAY:
    case CALENDAR_WORK_WEEK:
    case CALENDAR_WEEK:
    case CALENDAR_MONTH: return state.calendar;
    case LIST_COMMAND_COUNT: break;
    }
    return false;
}

int PlannerViewKindOf(EListCommand command) {
    switch (command) {
    case CALENDAR_DAY: return 0;
    case CALENDAR_WORK_WEEK: return 1;
    case CALENDAR_WEEK: return 2;
    case CALENDAR_MONTH: return 3;
    default: return -1;
    }
}

} // namespace app
