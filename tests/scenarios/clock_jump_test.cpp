// The PC clock moved while the program runs: an hour back at 03:00 and forward at 02:00 (summer
// time), an hour back across midnight, a few minutes either way in mid-minute (a time
// synchronisation). Across each jump: one beacon per interval, no longer silence than an
// interval and a minute, and no rain of the hour or pressure change worked out across it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "core/program.h"
#include "sim/whole_program.h"
#include "tests/support/beacon_fields.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
constexpr std::uint64_t IntervalMs = 5 * MinuteMs;
// A beacon leaves within this time of the set that ticked (display pause, 9600-baud line).
constexpr std::uint64_t BeaconLatencyMs = 2'000;
constexpr std::uint64_t JumpAtMs = 150 * MinuteMs;  // two and a half hours of history before it
constexpr std::uint64_t AfterJumpMs = 90 * MinuteMs;

// Light rain, 6 mm an hour (23.6 hundredths of an inch), and a pressure falling 2 mb an hour:
// figures worked out across a jump read as more rain or more fall than came since.
ReadingsAt RainAndFall() {
  return [](std::uint64_t at_ms) {
    wm918::Readings r = CalmReadings();
    r.rain_rate_mm_per_h = 6;
    r.rain_total_mm = 127 + static_cast<int>(at_ms * 6 / (60 * MinuteMs));
    r.pressure_tenths_mb = 10132 - static_cast<int>(at_ms * 20 / (60 * MinuteMs));
    return r;
  };
}

struct JumpCase {
  const char* name;
  ClockTime start;
  std::uint64_t at_ms;  // machine time of the jump
  std::int64_t by_seconds;
};

ScenarioResult RunJump(const JumpCase& c) {
  // Designated: assigning a literal to a member trips GCC 12's -Wrestrict at -O3.
  const ConfigSettings settings{.beacon_minutes = "5", .alert_minutes = "5"};
  Scenario scenario = StationScenario(settings, RainAndFall(), c.at_ms + AfterJumpMs);
  scenario.start_time = c.start;
  scenario.clock_steps = {{c.at_ms, c.by_seconds}};
  ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  EXPECT_EQ(result.failure, "");
  return result;
}

// The pressure changes a remark names: a rapid change in mb/h, or the window's variation.
std::vector<int> RemarkChanges(const std::string& beacon) {
  static const std::regex change(R"((?:Pressione |\(v\)=|v)([+-]\d+))");
  std::vector<int> changes;
  const std::string remark = Remark(beacon);
  for (auto it = std::sregex_iterator(remark.begin(), remark.end(), change); it != std::sregex_iterator(); ++it) {
    changes.push_back(std::atoi((*it)[1].str().c_str()));
  }
  return changes;
}

class ClockJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(ClockJump, OneBeaconPerIntervalAcrossIt) {
  const std::vector<ReceivedLine> beacons = BeaconsSent(RunJump(GetParam()));
  ASSERT_GE(beacons.size(), 45u);
  for (std::size_t i = 1; i < beacons.size(); ++i) {
    const std::uint64_t gap_ms = beacons[i].at_ms - beacons[i - 1].at_ms;
    EXPECT_GE(gap_ms + BeaconLatencyMs, IntervalMs) << "beacon " << i + 1 << " at " << beacons[i].at_ms << " ms";
    EXPECT_LE(gap_ms, IntervalMs + MinuteMs + BeaconLatencyMs) << "beacon " << i + 1 << " at " << beacons[i].at_ms;
  }
}

TEST_P(ClockJump, NoFiguresAcrossIt) {
  int after = 0;
  for (const ReceivedLine& beacon : BeaconsSent(RunJump(GetParam()))) {
    if (beacon.at_ms < GetParam().at_ms) continue;
    ++after;
    const double minutes_since = static_cast<double>(beacon.at_ms - GetParam().at_ms) / MinuteMs;
    // Within a millimetre of the rain since the jump (whole millimetres, each total rounded).
    EXPECT_LE(FieldValue(beacon.text, 'r'), 0.3937 * minutes_since + 5) << beacon.text;
    for (const int change : RemarkChanges(beacon.text)) {
      EXPECT_LE(std::abs(change), 2 * minutes_since / 60 + 1) << beacon.text;
    }
  }
  EXPECT_GE(after, 17);
}

INSTANTIATE_TEST_SUITE_P(
    WholeProgram, ClockJump,
    ::testing::Values(JumpCase{"BackAnHourAtThree", {0, 30, 0, 0}, JumpAtMs, -3600},
                      JumpCase{"ForwardAnHourAtTwo", {23, 30, 0, 0}, JumpAtMs, 3600},
                      JumpCase{"BackAnHourAcrossMidnight", {22, 0, 0, 0}, JumpAtMs, -3600},
                      JumpCase{"BackThreeMinutesInMidMinute", {10, 0, 0, 0}, JumpAtMs + 30'000, -180},
                      JumpCase{"ForwardThreeMinutesInMidMinute", {10, 0, 0, 0}, JumpAtMs + 30'000, 180}),
    [](const ::testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

}  // namespace
