// Half an hour around midnight at the station's real cadence: a little rain, the rain count
// restarting at 00:00, a schedule entry taking effect, and exactly the beacons the intervals give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "tests/support/whole_program.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
constexpr std::uint64_t RunMs = 30 * MinuteMs;     // 23:36 to 00:06
constexpr std::uint64_t RainFallsAtMs = MinuteMs;  // 1 mm at 23:37

ReadingsAt OneMillimetre() {
  return [](std::uint64_t at_ms) {
    wm918::Readings readings = CalmReadings();
    if (at_ms >= RainFallsAtMs) readings.rain_total_mm += 1;
    return readings;
  };
}

const ScenarioResult& Night() {
  static const ScenarioResult result = [] {
    ConfigSettings settings;
    settings.beacon_minutes = "10";
    settings.alert_minutes = "10";
    settings.schedule = "1 23:50 05";
    Scenario scenario = StationScenario(settings, OneMillimetre(), RunMs);
    scenario.start_time = {23, 36, 0, 0};
    return RunScenario(scenario, MeteoBcnMain);
  }();
  return result;
}

// Tick n: the set of 23:36:10, then one on each full minute.
std::uint64_t TickMs(int n) { return n == 1 ? CompleteSetAtMs(1) : static_cast<std::uint64_t>(n - 1) * MinuteMs; }

TEST(AcrossMidnight, BeaconsFollowIntervalThenScheduleEntry) {
  // Every 10 ticks: 23:45 (tick 10). The 23:50 entry comes in at tick 15, five ticks after that
  // beacon, so the shorter interval is due at once; then every 5: 23:55, 00:00, 00:05.
  const std::vector<int> ticks = {10, 15, 20, 25, 30};
  const std::vector<TncLine> beacons = BeaconsSent(Night());
  ASSERT_EQ(beacons.size(), ticks.size());
  for (std::size_t i = 0; i < beacons.size(); ++i) {
    EXPECT_GE(beacons[i].at_ms, TickMs(ticks[i])) << "beacon " << i + 1;
    EXPECT_LT(beacons[i].at_ms, TickMs(ticks[i]) + 2'000) << "beacon " << i + 1;
  }
  EXPECT_EQ(Night().Row(11, 33, 46), "Bcn:05min/Auto");
}

TEST(AcrossMidnight, RainCountRestartsAtMidnight) {
  const std::vector<TncLine> beacons = BeaconsSent(Night());
  ASSERT_EQ(beacons.size(), 5u);
  EXPECT_NE(beacons[2].text.find("P004"), std::string::npos) << beacons[2].text;  // 23:55: 1 mm
  // The display of the first set at 00:00 runs before that pass reads the clock, so the restart
  // shows from the next set on.
  EXPECT_NE(beacons[4].text.find("P000"), std::string::npos) << beacons[4].text;  // 00:05
  EXPECT_NE(Night().Row(8).find("000mm dalle 00:00"), std::string::npos) << Night().Row(8);
}

}  // namespace
