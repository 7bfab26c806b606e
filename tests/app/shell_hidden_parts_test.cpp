// The decisions behind the window's pieces that no menu shows: the list toolbar's commands,
// the title tip's presses, the look commands and the help topic's page.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/core/ApplicationLook.h"
#include "app/core/HelpLinks.h"
#include "app/core/ListCommands.h"
#include "app/core/TitleTipInput.h"

using namespace app;

TEST(ListCommands, KeepTheirOrderPromptsAndTooltips) {
    const std::pair<const char*, const char*> expected[] = {
        {"Save list information to HTML file", "Save list information to HTML file"},
        {"Stop current process ", " Stop current process "},
        {"Show/hide Calendar view", "Show/hide Calendar view"},
        {"Show one day", "Show one day"},
        {"Show working days", "Show working days"},
        {"Show week days ", " Show week days "},
        {"Show month days ", " Show month days "},
    };
    for (int i = 0; i < LIST_COMMAND_COUNT; ++i) {
        EXPECT_EQ(kListCommands[i].command, EListCommand(i));
        EXPECT_STREQ(kListCommands[i].prompt, expected[i].first) << i;
        EXPECT_STREQ(kListCommands[i].tooltip, expected[i].second) << i;
    }
}

TEST(ListCommands, EachIsEnabledByItsOwnFlag) {
    const ST_LIST_STATE none{}, listed{3, false, false}, listing{0, true, false}, calendar{0, false, true};
    const struct {
        EListCommand command;
        std::optional<bool> none, listed, listing, calendar;
    } cases[] = {
        {LIST_SAVE_HTML_REPORT, false, true, false, false},
        {LIST_STOP, false, false, true, false},
        {LIST_TOGGLE_CALENDAR, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {CALENDAR_DAY, false, false, false, true},
        {CALENDAR_WORK_WEEK, false, false, false, true},
        {CALENDAR_WEEK, false, false, false, true},
        {CALENDAR_MONTH, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.command));
        EXPECT_EQ(ListCommandEnabled(c.command, none), c.none);
        EXPECT_EQ(ListCommandEnabled(c.command, listed), c.listed);
        EXPECT_EQ(ListCommandEnabled(c.command, listing), c.listing);
        EXPECT_EQ(ListCommandEnabled(c.command, calendar), c.calendar);
    }
    EXPECT_EQ(PlannerViewKindOf(CALENDAR_DAY), 0);
    EXPECT_EQ(PlannerViewKindOf(CALENDAR_WORK_WEEK), 1);
    EXPECT_EQ(PlannerViewKindOf(CALENDAR_WEEK), 2);
    EXPECT_EQ(PlannerViewKindOf(CALENDAR_MONTH), 3);
    EXPECT_EQ(PlannerViewKindOf(LIST_STOP), -1);
}

TEST(TitleTipPresses, ASecondLeftPressWithinTheDoubleClickTimeIsADoubleClick) {
    CTipPressClock clock(500);
    EXPECT_EQ(clock.Press(ETipPress::Left, 100), ETipForward::LeftDown) << "the first press is never double";
    EXPECT_EQ(clock.Press(ETipPress::Left, 600), ETipForward::LeftDoubleClick) << "500 ms apart";
    EXPECT_EQ(clock.Press(ETipPress::Left, 1101), ETipForward::LeftDown) << "501 ms apart";
    // Right and middle presses are never double and leave the left presses' timing alone.
    EXPECT_EQ(clock.Press(ETipPress::Right, 1200), ETipForward::RightDown);
    EXPECT_EQ(clock.Press(ETipPress::Middle, 1210), ETipForward::MiddleDown);
    EXPECT_EQ(clock.Press(ETipPress::Left, 1300), ETipForward::LeftDoubleClick);
    // The millisecond tick wraps: the gap is still measured.
    CTipPressClock wrapping(500);
    wrapping.Press(ETipPress::Left, 0xFFFFFF00u);
    EXPECT_EQ(wrapping.Press(ETipPress::Left, 0x40u), ETipForward::LeftDoubleClick);
    EXPECT_EQ(wrapping.Press(ETipPress::Left, 0x40u + 1000), ETipForward::LeftDown);
}

TEST(HelpLinks, ATopicIsAnAnchorOfTheOnlineUserGuide) {
    EXPECT_EQ(HelpTopicUrl(12), "https://www.example.com/pst-viewer/user-guide.html#topic-12");
    EXPECT_EQ(HelpTopicUrl(-3), "https://www.example.com/pst-viewer/user-guide.html#topic--3");
}

TEST(ApplicationLook, AppliesOnlyLookCommandsAndWritesEach) {
    class CProfile : public IProfile {
    public:
        int GetProfileInt(const std::string&, const std::string&, int fallback) override { return fallback; }
        void WriteProfileInt(const std::string& section, const std::string& entry, int value) override {
            written[section + "/" + entry] = value;
            ++writes;
        }
        std::map<std::string, int> written;
        int writes = 0;
    } profile;
    CApplicationLook look(profile);
    EXPECT_EQ(look.Current(), 32839) << "before anything is applied";
    EXPECT_TRUE(look.PaintsBanner());
    for (int id = kLookFirst; id <= kLookLast; ++id) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(look.Apply(id));
        EXPECT_EQ(profile.written["Settings/ApplicationLook"], id);
        EXPECT_EQ(look.PaintsBanner(), id >= 32838 && id <= 32841);
        for (int other = kLookFirst; other <= kLookLast; ++other) EXPECT_EQ(look.IsChecked(other), other == id);
    }
    EXPECT_FALSE(look.Apply(32832));
    EXPECT_FALSE(look.Apply(32843));
    EXPECT_EQ(look.Current(), kLookLast);
    EXPECT_EQ(profile.writes, kLookCount);
}
