// A whole day at the station's real cadence: a shower in the afternoon, the rain count restarting
// at midnight, a schedule entry at 20:00, and exactly the beacons the intervals give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "tests/support/whole_program.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
constexpr std::uint64_t DayMs = 1440 * MinuteMs;
constexpr std::uint64_t MidnightMs = 600 * MinuteMs;  // the run starts at 14:00
constexpr int ShowerStartMinute = 60;  // 15:00
constexpr int ShowerMm = 3;            // 1 mm every 10 minutes

ReadingsAt DayWithShower() {
  return [](std::uint64_t at_ms) {
    wm918::Readings readings = CalmReadings();
    const int minute = static_cast<int>(at_ms / MinuteMs);
    const int fallen = minute < ShowerStartMinute ? 0 : std::min((minute - ShowerStartMinute) / 10 + 1, ShowerMm);
    readings.rain_total_mm += fallen;
    readings.rain_rate_mm_per_h = (fallen > 0 && fallen < ShowerMm) ? 6 : 0;
    return readings;
  };
}

const ScenarioResult& Day() {
  static const ScenarioResult result = [] {
    ConfigSettings settings;
    settings.beacon_minutes = "10";
    settings.alert_minutes = "10";
    settings.schedule = "1 20:00 15";
    return RunScenario(StationScenario(settings, DayWithShower(), DayMs), MeteoBcnMain);
  }();
  return result;
}

// Tick n: the set of 14:00:10, then one on each full minute.
std::uint64_t TickMs(int n) { return n == 1 ? CompleteSetAtMs(1) : static_cast<std::uint64_t>(n - 1) * MinuteMs; }

TEST(FullDay, BeaconsFollowIntervalThenSchedule) {
  // Every 10 ticks until the tick of 20:00 (tick 361) applies the 15-minute entry.
  std::vector<int> ticks;
  for (int n = 10; n <= 360; n += 10) ticks.push_back(n);
  for (int n = 375; n <= 1440; n += 15) ticks.push_back(n);

  const std::vector<TncLine> beacons = BeaconsSent(Day());
  ASSERT_EQ(beacons.size(), ticks.size());
  for (std::size_t i = 0; i < beacons.size(); ++i) {
    EXPECT_GE(beacons[i].at_ms, TickMs(ticks[i])) << "beacon " << i + 1;
    EXPECT_LT(beacons[i].at_ms, TickMs(ticks[i]) + 2'000) << "beacon " << i + 1;
  }
  EXPECT_EQ(Day().Row(11, 33, 46), "Bcn:15min/Auto");
}

TEST(FullDay, RainCountRestartsAtMidnight) {
  const std::vector<TncLine> beacons = BeaconsSent(Day());
  const auto before_midnight = std::find_if(beacons.rbegin(), beacons.rend(),
                                            [](const TncLine& b) { return b.at_ms < MidnightMs; });
  ASSERT_NE(before_midnight, beacons.rend());
  EXPECT_NE(before_midnight->text.find("P012"), std::string::npos) << before_midnight->text;  // 3 mm
  EXPECT_NE(Day().Row(8).find("000mm dalle 00:00"), std::string::npos) << Day().Row(8);
}

}  // namespace
