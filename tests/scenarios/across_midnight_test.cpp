// Twenty minutes around midnight at the station's real cadence: a little rain, the rain count
// restarting at 00:00, a schedule entry taking effect, and exactly the beacons the intervals give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
constexpr std::uint64_t RunMs = 19 * MinuteMs;     // 23:50 to 00:09
constexpr std::uint64_t RainFallsAtMs = MinuteMs;  // 1 mm at 23:51

ReadingsAt OneMillimetre() {
  return [](std::uint64_t at_ms) {
    wm918::Readings readings = CalmReadings();
    if (at_ms >= RainFallsAtMs) readings.rain_total_mm += 1;
    return readings;
  };
}

const ScenarioResult& Night() {
  static const ScenarioResult result = [] {
    const ConfigSettings settings{.beacon_minutes = "5", .alert_minutes = "5", .schedule = "1 23:58 07"};
    Scenario scenario = StationScenario(settings, OneMillimetre(), RunMs);
    scenario.start_time = {23, 50, 0, 0};
    return RunScenario(scenario, MeteoBcnMain);
  }();
  return result;
}

// Tick n: the set of 23:50:10, then one on each full minute.
std::uint64_t TickMs(int n) { return n == 1 ? CompleteSetAtMs(1) : static_cast<std::uint64_t>(n - 1) * MinuteMs; }

TEST(AcrossMidnight, BeaconsFollowIntervalThenScheduleEntry) {
  // Every 5 ticks: 23:54 (tick 5). The 23:58 entry comes in at tick 9 and makes the running cycle
  // 7 ticks long: 00:01, 00:08 (without it: 23:59, 00:04, 00:09).
  const std::vector<int> ticks = {5, 12, 19};
  const std::vector<ReceivedLine> beacons = BeaconsSent(Night());
  ASSERT_EQ(beacons.size(), ticks.size());
  for (std::size_t i = 0; i < beacons.size(); ++i) {
    EXPECT_GE(beacons[i].at_ms, TickMs(ticks[i])) << "beacon " << i + 1;
    EXPECT_LT(beacons[i].at_ms, TickMs(ticks[i]) + 2'000) << "beacon " << i + 1;
  }
  EXPECT_EQ(Night().Row(11, 33, 46), "Bcn:07min/Auto");
}

TEST(AcrossMidnight, RainCountRestartsAtMidnight) {
  const std::vector<ReceivedLine> beacons = BeaconsSent(Night());
  ASSERT_EQ(beacons.size(), 3u);
  EXPECT_NE(beacons[0].text.find("P004"), std::string::npos) << beacons[0].text;  // 23:54: 1 mm
  EXPECT_NE(beacons[1].text.find("P000"), std::string::npos) << beacons[1].text;  // 00:01
  EXPECT_NE(Night().Row(8).find("000mm dalle 00:00"), std::string::npos) << Night().Row(8);
}

}  // namespace
