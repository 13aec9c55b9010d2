/*
 * Checks the beacon status text on the screen and the way a schedule changes the beacon interval.
 * Each test starts from a reset system state and a cleared full screen, sets shared variables such
 * as BeaconMinutes, AutoSchedule or AlertState, and calls ShowBeaconStatus. The results are read
 * back from the screen cells and, for the schedule, from the interval variables, which the call
 * itself may change.
 */
#include "trend/beacon_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shared.h"
#include "core/system_state.h"
#include "platform/dos/console.h"

namespace {

constexpr int StatusRow = 11;

// Columns and rows count from 1, and both first and last are included.
std::string RowText(int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) text += ScreenCell(column, row).character;
  return text;
}

class BeaconStatus : public ::testing::Test {
 protected:
  // The table-driven tests also call this by hand for each case, so that neither text nor schedule
  // entries from one case reach the next.
  void SetUp() override {
    ResetSystemState();
    OpenFullScreen();
    SetAttribute(0x07);
    ClearWindow();
  }
};

TEST_F(BeaconStatus, ShowsIntervalAndScheduleMarkAtColumn33) {
  struct Case {
    int minutes;
    bool auto_schedule;
    const char* text;
  };
  const std::vector<Case> cases = {
      {5, false, "Bcn:05min      "}, {1, false, "Bcn:01min      "},  {20, true, "Bcn:20min/Auto "},
      {99, true, "Bcn:99min/Auto "}, {255, true, "Bcn:255min/Auto"},  // three digits push the text one column further
  };
  for (const Case& c : cases) {
    SetUp();
    BeaconMinutes = static_cast<std::uint8_t>(c.minutes);
    AutoSchedule = c.auto_schedule;
    ShowBeaconStatus(false);
    // The range starts one column early: the blank expected at 32 proves that the text begins at
    // 33. Its other 15 columns hold the longest text, "Bcn:255min/Auto".
    EXPECT_EQ(RowText(StatusRow, 32, 47), std::string(" ") + c.text) << c.text;
  }
}

TEST_F(BeaconStatus, BlinksWhileAnAlertRuns) {
  struct Case {
    int state;
    Attribute attribute;
  };
  // 0xCB is 0x4B with the blink bit 0x80 set, so the colours stay the same. States 1 and 6 must
  // both blink.
  for (const Case& c : std::vector<Case>{{0, 0x4B}, {1, 0xCB}, {6, 0xCB}}) {
    AlertState = static_cast<std::uint8_t>(c.state);
    ShowBeaconStatus(false);
    for (int column = 33; column <= 46; ++column) {
      EXPECT_EQ(ScreenCell(column, StatusRow).attribute, c.attribute) << c.state << " column " << column;
    }
  }
}

TEST_F(BeaconStatus, WritesOnTheStatusRowWhateverWindowIsOpen) {
  OpenWindow(1, 15, 80, 25);
  // Row 3 of a window that starts at row 15 is screen row 17. Text written relative to the window
  // or at the cursor would land there or nearby, hence the check that row 17 stays blank.
  GotoXY(5, 3);
  ShowBeaconStatus(false);
  EXPECT_EQ(RowText(StatusRow, 33, 46), "Bcn:10min     ");
  EXPECT_EQ(RowText(17, 1, 80), std::string(80, ' '));
}

TEST_F(BeaconStatus, AppliesTheScheduleOnlyWhenAsked) {
  struct Case {
    const char* label;
    std::vector<ScheduleEntry> entries;
    int count;
    int minute;
    bool apply;
    int interval;
  };
  // An interval of 10 means that no entry applied, as that is the value after a reset. When
  // several entries match, the search must go on to the last: 20 and then 30 at minute 450 leave
  // 30.
  const std::vector<Case> cases = {
      {"matching entry", {{450, 20}}, 1, 450, true, 20},
      {"not asked", {{450, 20}}, 1, 450, false, 10},
      {"other minute", {{450, 20}}, 1, 451, true, 10},
      {"last match wins", {{450, 20}, {600, 15}, {450, 30}}, 3, 450, true, 30},
      {"entry beyond the count", {{600, 15}, {450, 20}}, 1, 450, true, 10},
      {"midnight", {{0, 25}}, 1, 0, true, 25},
      {"minute 1440 is not midnight", {{1440, 25}}, 1, 0, true, 10},
  };
  for (const Case& c : cases) {
    SetUp();
    // Schedule is filled from index 1, so entry i of the case goes to i + 1 and ScheduleCount is
    // also the index of the last valid entry.
    for (std::size_t i = 0; i < c.entries.size(); ++i) Schedule[i + 1] = c.entries[i];
    ScheduleCount = static_cast<std::uint8_t>(c.count);
    MinuteOfDay = static_cast<std::int16_t>(c.minute);
    AutoSchedule = true;
    ShowBeaconStatus(c.apply);
    EXPECT_EQ(BeaconMinutes, c.interval) << c.label;
    EXPECT_EQ(BaseBeaconMinutes, c.interval) << c.label;
    EXPECT_EQ(RowText(StatusRow, 33, 46), "Bcn:" + std::to_string(c.interval) + "min/Auto") << c.label;
  }
}

}  // namespace
