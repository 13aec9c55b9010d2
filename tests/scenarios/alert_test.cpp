// Strong gusts with an alert interval of 1 minute: a beacon at every tick while they last and until
// the alert cycle next comes back to its first step in calm weather; then the normal interval.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/program.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
constexpr std::uint64_t GustsUntilMs = 8 * MinuteMs;  // ticks 1 to 8 see the gusts

ReadingsAt GustsThenCalm() {
  return [](std::uint64_t at_ms) {
    wm918::Readings readings = CalmReadings();
    if (at_ms < GustsUntilMs) readings.gust_tenths_mps = 134;  // 30 mph
    return readings;
  };
}

ScenarioResult RunAlert(std::uint64_t run_ms) {
  const ConfigSettings settings{.beacon_minutes = "10", .alert_minutes = "1"};
  return RunScenario(StationScenario(settings, GustsThenCalm(), run_ms), MeteoBcnMain);
}

// Tick n runs at the first complete set of minute n - 1: 14:00:10, then on each full minute.
std::uint64_t TickMs(int n) { return n == 1 ? CompleteSetAtMs(1) : static_cast<std::uint64_t>(n - 1) * MinuteMs; }

TEST(GustAlert, BeaconEveryTickUntilCycleClosesThenNormalInterval) {
  // The cycle runs 1..6 from tick 1 and again from tick 7, which still sees gusts; it is back at its
  // first step in calm weather at tick 13, which ends the alert. Beacons: ticks 1 to 12, then 10
  // ticks later, tick 22.
  const ScenarioResult result = RunAlert(TickMs(22) + 30'000);
  std::vector<std::uint64_t> expected;
  for (int n = 1; n <= 12; ++n) expected.push_back(TickMs(n));
  expected.push_back(TickMs(22));

  const std::vector<ReceivedLine> beacons = BeaconsSent(result);
  ASSERT_EQ(beacons.size(), expected.size());
  for (std::size_t i = 0; i < beacons.size(); ++i) {
    EXPECT_GE(beacons[i].at_ms, expected[i]) << "beacon " << i + 1;
    EXPECT_LT(beacons[i].at_ms, expected[i] + 2'000) << "beacon " << i + 1;
  }
  EXPECT_NE(beacons.front().text.find(" Raffiche Vento forti 48km/h"), std::string::npos);
  EXPECT_EQ(beacons.back().text.find("Raffiche"), std::string::npos);

  EXPECT_EQ(result.Row(11, 33, 41), "Bcn:10min");
  EXPECT_EQ(result.AttributeAt(33, 11), 0x4B);
}

TEST(GustAlert, StatusBlinksWithAlertIntervalWhileAlertRuns) {
  const ScenarioResult result = RunAlert(TickMs(12) + 30'000);
  EXPECT_EQ(result.Row(11, 33, 41), "Bcn:01min");
  EXPECT_EQ(result.AttributeAt(33, 11), 0xCB);
}

}  // namespace
