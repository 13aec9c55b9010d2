// The program's start against a TNC that answers: the dialogue, the learnt callsign, the status
// line, the screen bands, the hidden cursor and the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program.h"
#include "platform/dos/console.h"
#include "sim/whole_program.h"
#include "tests/support/case_names.h"

namespace {

constexpr std::uint64_t BurstAtMs = 20'000;
constexpr std::uint64_t RunMs = 25'000;

// One run serves every check of this file.
const ScenarioResult& Started() {
  static const ScenarioResult result = [] {
    Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), RunMs);
    scenario.com[2].incoming.push_back({BurstAtMs, "IZ0DEF>APRS,WIDE2-1::IZ0ABC-13:hello"});
    return RunScenario(scenario, MeteoBcnMain);
  }();
  return result;
}

TEST(StartUp, SendsWakeUpEveryCommandThenConverse) {
  const TncModel tnc = ReplayTnc(Started().sent[2]);
  std::vector<std::string> commands;
  for (const ReceivedLine& line : tnc.Commands()) commands.push_back(line.text);
  const std::vector<std::string> expected = {"\xFF\xC0\xFF", "MYCALL IZ0ABC-13", "MONITOR ON", "CONV"};
  EXPECT_EQ(commands, expected);
  EXPECT_EQ(Started().SentText(2).substr(0, 5), "\x03\xFF\xC0\xFF\r");
}

TEST(StartUp, LearntCallsignTurnsTrafficRed) {
  EXPECT_EQ(Started().Row(12, 1, 21), "IZ0DEF>APRS,WIDE2-1: ");
  EXPECT_EQ(Started().AttributeAt(1, 12), 0x74);
}

TEST(StartUp, StatusLineShowsWindowIntervalAndPorts) {
  EXPECT_EQ(Started().Row(11, 1, 32), " Var.pressione impostata:240min ");
  EXPECT_EQ(Started().Row(11, 33, 46), "Bcn:10min     ");
  EXPECT_EQ(Started().Row(11, 50, 68), "WM918:COM1 TNC:COM2");
}

TEST(StartUp, BandsKeepTheirStartAttributes) {
  EXPECT_EQ(Started().AttributeAt(1, 9), 0x1E);    // weather row that no reading writes
  EXPECT_EQ(Started().AttributeAt(80, 25), 0x0E);  // log window
}

TEST(StartUp, CursorHiddenWhileRunning) {
  EXPECT_TRUE(Started().stopped_at_limit);
  EXPECT_EQ(Started().cursor_shape, CursorHidden);
}

TEST(StartUp, ClockInTopRightCorner) {
  EXPECT_EQ(Started().Row(1, 72, 78), "14:00:2");
  EXPECT_EQ(Started().AttributeAt(72, 1), 0x1E);
  EXPECT_EQ(Started().AttributeAt(79, 1), 0x1E);
}

struct ClockStart {
  ClockTime start;
  const char* shown;  // row 1, columns 72-79, half a second after the start
};

class FirstClock : public ::testing::TestWithParam<ClockStart> {};

// The clock is written when the second differs from the last one shown, which starts at 0.
TEST_P(FirstClock, ShownOnFirstPassUnlessSecondIsZero) {
  Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), 500);
  scenario.start_time = GetParam().start;
  EXPECT_EQ(RunScenario(scenario, MeteoBcnMain).Row(1, 72, 79), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(StartUp, FirstClock,
                         ::testing::Values(ClockStart{{9, 5, 30, 0}, "09:05:30"}, ClockStart{{9, 5, 0, 0}, "        "},
                                           ClockStart{{14, 1, 5, 0}, "14:01:05"}),
                         [](const auto& info) {
                           return CaseName(info.index, std::string("At") + std::to_string(info.param.start.second));
                         });

}  // namespace
