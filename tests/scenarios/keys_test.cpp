// The single-key commands in the running program: interval limits, the test callsign, the
// messages in the log window, keys without a character code, and Esc.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "platform/dos/console.h"
#include "platform/dos/keyboard.h"
#include "sim/whole_program.h"

namespace {

// Runs the program under a scripted keyboard and compares the final screen, the exit state or the
// beacons sent with expected values. Typed turns a string into timed key presses and RunKeys plays
// them against a station with steady readings. Two tables drive the parameterized tests, one for
// the interval field and one for the log messages. Esc and the history reset have tests of their
// own, because they also look at how the run ends and at what is sent.
constexpr std::uint64_t FirstKeyMs = 1'000;
constexpr std::uint64_t KeyGapMs = 300;
constexpr std::uint64_t MinuteMs = 60'000;

std::vector<ScriptedKey> Typed(const std::string& keys) {
  std::vector<ScriptedKey> scripted;
  // Key i arrives at 1000 + 300 * i ms, so the eighth key of "-------+" comes at 3100 ms. With the
  // default run of 5000 ms, a string of more than 14 keys would reach past the end.
  for (std::size_t i = 0; i < keys.size(); ++i)
    scripted.push_back({FirstKeyMs + i * KeyGapMs, static_cast<std::uint8_t>(keys[i])});
  return scripted;
}

ScenarioResult RunKeys(const ConfigSettings& settings, std::vector<ScriptedKey> keys, std::uint64_t run_ms = 5'000) {
  Scenario scenario = StationScenario(settings, SteadyReadings(CalmReadings()), run_ms);
  scenario.keys = std::move(keys);
  return RunScenario(scenario, MeteoBcnMain);
}

ConfigSettings Interval(const std::string& minutes, const std::string& call) {
  ConfigSettings settings;
  settings.beacon_minutes = minutes;
  // The callsign enters through the MYCALL command, and the lower limit of the interval depends on
  // it: 5 for IZ0ABC, 0 for QX0QQQ.
  settings.tnc_commands = {"MYCALL " + call};
  return settings;
}

struct IntervalCase {
  const char* name;
  const char* configured;
  const char* call;
  const char* keys;
  // Compared without trimming, so the text must fill all 14 columns, blanks included.
  const char* status;  // columns 33-46 of the status line
};

class IntervalKeys : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalKeys, StatusLineShowsNewInterval) {
  const IntervalCase& c = GetParam();
  const ScenarioResult result = RunKeys(Interval(c.configured, c.call), Typed(c.keys));
  EXPECT_EQ(result.Row(11, 33, 46), c.status);
}

// Presses beyond a limit are ignored: 98 with "++" stays at 99, and 7 with "---" goes 6, 5, 5. In
// "a+-" the last two keys cancel out, 11 then 10, so a lower-case a that worked would show as
// /Auto.
INSTANTIATE_TEST_SUITE_P(Keys, IntervalKeys,
                         ::testing::Values(IntervalCase{"PlusStopsAt99", "98", "IZ0ABC", "++", "Bcn:99min     "},
                                           IntervalCase{"MinusStopsAt5", "7", "IZ0ABC", "---", "Bcn:05min     "},
                                           IntervalCase{"TestCallGoesBelow5", "5", "QX0QQQ", "-", "Bcn:04min     "},
                                           // Stops at 0 instead of wrapping to 255; + then gives 1.
                                           IntervalCase{"TestCallStopsAt0", "5", "QX0QQQ", "------", "Bcn:00min     "},
                                           IntervalCase{"PlusAfterZero", "5", "QX0QQQ", "-------+", "Bcn:01min     "},
                                           IntervalCase{"LongerCallKeepsLimit", "5", "QX0QQQ-1", "-", "Bcn:05min     "},
                                           IntervalCase{"ScheduleToggle", "10", "IZ0ABC", "A", "Bcn:10min/Auto"},
                                           IntervalCase{"ScheduleToggleTwice", "10", "IZ0ABC", "AA", "Bcn:10min     "},
                                           IntervalCase{"LowerCaseIgnored", "10", "IZ0ABC", "a+-", "Bcn:10min     "}),
                         [](const ::testing::TestParamInfo<IntervalCase>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and hold no spaces or punctuation.
                           return std::string(info.param.name);
                         });

struct MessageCase {
  const char* name;
  // Key records instead of a string, so that a case can also give a scan code.
  std::vector<ScriptedKey> keys;
  const char* row15;  // the log window's first row, trailing blanks dropped
};

class MessageKeys : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageKeys, MessageAtLogCursor) {
  const MessageCase& c = GetParam();
  const ScenarioResult result = RunKeys({}, c.keys);
  EXPECT_EQ(Trimmed(result.Row(15)), c.row15);
  // A case that expects no message has no colour to check.
  if (*c.row15 != '\0') {
    EXPECT_EQ(result.AttributeAt(1, 15), 0x0F);
  }
}

// V switches from on to off and back, and after "VV" the row holds just the second message.
INSTANTIATE_TEST_SUITE_P(
    Keys, MessageKeys,
    ::testing::Values(MessageCase{"RainHour", Typed("R"), "r... Reset"},
                      MessageCase{"RainSinceReset", Typed("P"), "r...P... Reset"},
                      MessageCase{"History", Typed("T"), "r...P...v... Reset"},
                      MessageCase{"ForecastOff", Typed("V"), "Inserimento Previsone: FALSE"},
                      MessageCase{"ForecastBackOn", Typed("VV"), "Inserimento Previsone: TRUE"},
                      MessageCase{"LowerCaseLetters", Typed("rptv"), ""},
                      // 0 first, ignored; then the scan code, compared like any code: Ins is 0x52, "R".
                      MessageCase{"InsertReadsAsR", {{FirstKeyMs, 0, ScanInsert}}, "r... Reset"},
                      MessageCase{"UpMatchesNothing", {{FirstKeyMs, 0, ScanUp}}, ""}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(Keys, EscWritesExitMessageAndEndsWithCursorRestored) {
  // The hex escape must end the string: a following character such as A would be read as another
  // digit of it.
  const ScenarioResult result = RunKeys({}, Typed("R\x1B"));
  // The program ended by itself, not at the run's time limit.
  EXPECT_FALSE(result.stopped_at_limit);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.cursor_shape, CursorUnderline);
  EXPECT_EQ(Trimmed(result.Row(15)), "r... Reset");  // above the exit area, kept
  EXPECT_EQ(Trimmed(result.Row(20)), "Exit Program !");
  EXPECT_EQ(result.AttributeAt(1, 20), 0x07);
  for (int row = 21; row <= 25; ++row) {
    EXPECT_EQ(Trimmed(result.Row(row)), "") << "row " << row;
    // Trimmed text can't show the colour of blanks; the last column shows that the clearing
    // reaches the right edge.
    EXPECT_EQ(result.AttributeAt(80, row), 0x07) << "row " << row;
  }
}

TEST(Keys, HistoryResetMakesTheNextSetTickAgain) {
  // T after the tick of 14:00:10 empties the history, so the set of 14:00:20 ticks once more: the
  // fifth tick, and the beacon, come at 14:03 instead of 14:04. V drops the forecast from it.
  ConfigSettings settings;
  settings.beacon_minutes = "5";
  // The run ends at 14:03:30, so a beacon at 14:04 would be missed and the count below would be 0.
  const ScenarioResult result = RunKeys(settings, {{12'000, 'T'}, {12'500, 'V'}}, 3 * MinuteMs + 30'000);
  const std::vector<ReceivedLine> beacons = BeaconsSent(result);
  // Fatal on failure, because the checks below read the first element.
  ASSERT_EQ(beacons.size(), 1u);
  EXPECT_GE(beacons[0].at_ms, 3 * MinuteMs);
  EXPECT_EQ(beacons[0].text.find("Prev."), std::string::npos);
}

}  // namespace
