// The station silent for hours: the groups read before the silence never complete a set with
// those after it, and a silence across midnight still gives the new day its rain baseline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "sim/whole_program.h"
#include "tests/support/beacon_fields.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;

ScenarioResult RunSilence(const ReadingsAt& readings, ClockTime start, std::uint64_t run_ms, const SendsFrame& sends) {
  // Designated: assigning a literal to a member trips GCC 12's -Wrestrict at -O3.
  const ConfigSettings settings{.beacon_minutes = "5", .alert_minutes = "5"};
  Scenario scenario = StationScenario(settings, readings, run_ms, sends);
  scenario.start_time = start;
  ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  EXPECT_EQ(result.failure, "");
  return result;
}

// From 14:00: the station stops at 14:14:00, after its rain group of 14:13:58 and before the wind
// group, for two and a half hours, while the pressure falls 6 mb; then it sends only wind groups
// for two minutes, and all five again from 16:46:00.
constexpr std::uint64_t SilentFromMs = 14 * MinuteMs;
constexpr std::uint64_t WindOnlyFromMs = SilentFromMs + 150 * MinuteMs;
constexpr std::uint64_t AllBackAtMs = WindOnlyFromMs + 2 * MinuteMs;
constexpr std::uint64_t StaleRunMs = AllBackAtMs + 70 * MinuteMs;

const ScenarioResult& StaleGroupsRun() {
  static const ScenarioResult result = [] {
    const ReadingsAt readings = [](std::uint64_t at_ms) {
      wm918::Readings r = CalmReadings();
      r.pressure_tenths_mb = at_ms < SilentFromMs ? 10130 : 10070;
      return r;
    };
    const SendsFrame sends = [](std::uint8_t id, std::uint64_t at_ms) {
      if (at_ms >= SilentFromMs && at_ms < WindOnlyFromMs) return false;
      return at_ms >= AllBackAtMs || at_ms < SilentFromMs || id == wm918::WindId;
    };
    return RunSilence(readings, {14, 0, 0, 0}, StaleRunMs, sends);
  }();
  return result;
}

TEST(StationOutage, GroupsFromBeforeItCompleteNoSet) {
  // 14 ticks before the silence: beacons at 14:04, 14:09; a stale set at 16:44:00 would be the
  // 15th tick and a beacon with the old pressure.
  const std::vector<ReceivedLine> beacons = BeaconsSent(StaleGroupsRun());
  ASSERT_GE(beacons.size(), 3u);
  int after = 0;
  for (const ReceivedLine& beacon : beacons) {
    if (beacon.at_ms < SilentFromMs) continue;
    ++after;
    EXPECT_GE(beacon.at_ms, AllBackAtMs) << "sent while only wind groups came: " << beacon.text;
    EXPECT_EQ(FieldValue(beacon.text, 'b'), 10070) << beacon.text;
  }
  EXPECT_GE(after, 13);
}

TEST(StationOutage, NoPressureFallAcrossItFromAStaleSample) {
  // Two and a half hours after the last fresh sample, none is the hour's reference: no rapid
  // fall is reported, however much the pressure fell meanwhile.
  for (const ReceivedLine& beacon : BeaconsSent(StaleGroupsRun())) {
    if (beacon.at_ms < SilentFromMs) continue;
    EXPECT_EQ(Remark(beacon.text).find("rapida"), std::string::npos) << beacon.text;
  }
}

// 22:30 to 01:30: 5 mm of rain before 22:50, then dry; the station silent from 22:57 to 01:10.
constexpr std::uint64_t NightSilentFromMs = 27 * MinuteMs;
constexpr std::uint64_t NightSilentUntilMs = 160 * MinuteMs;

TEST(StationOutage, MidnightMissedGivesTheNewDayItsBaseline) {
  const ReadingsAt readings = [](std::uint64_t at_ms) {
    wm918::Readings r = CalmReadings();
    r.rain_total_mm = 127 + static_cast<int>(std::min<std::uint64_t>(at_ms, 20 * MinuteMs) / (4 * MinuteMs));
    return r;
  };
  const SendsFrame sends = [](std::uint8_t, std::uint64_t at_ms) {
    return at_ms < NightSilentFromMs || at_ms >= NightSilentUntilMs;
  };
  const ScenarioResult result = RunSilence(readings, {22, 30, 0, 0}, 180 * MinuteMs, sends);
  const std::vector<ReceivedLine> beacons = BeaconsSent(result);
  ASSERT_FALSE(beacons.empty());
  int before = 0;
  int after = 0;
  for (const ReceivedLine& beacon : beacons) {
    if (beacon.at_ms < NightSilentFromMs) {
      ++before;
      if (beacon.at_ms > 20 * MinuteMs) {
        EXPECT_EQ(FieldValue(beacon.text, 'P'), 20) << beacon.text;
      }
    } else {
      ++after;
      // The rain before the silence is yesterday's: "P" reads 0 from the new day's first set on.
      EXPECT_LE(FieldValue(beacon.text, 'P'), 0) << beacon.text;
    }
  }
  EXPECT_GE(before, 4);
  EXPECT_GE(after, 3);
  EXPECT_NE(result.Row(8).find("000mm dalle 01:10"), std::string::npos) << result.Row(8);
}

}  // namespace
