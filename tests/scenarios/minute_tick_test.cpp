// The once-a-minute work is driven by complete sets of station groups: the first set ticks at
// once, later sets tick once per clock minute, and a minute without a complete set is not counted.
// Ticks are seen through the beacons of a 5-minute interval.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
// A beacon leaves within this time of the set that ticked (display pause, 9600-baud line).
constexpr std::uint64_t BeaconLatencyMs = 2'000;

ConfigSettings FiveMinutes() { return {.beacon_minutes = "5"}; }

std::vector<std::uint64_t> BeaconTimes(const ScenarioResult& result) {
  std::vector<std::uint64_t> times;
  for (const ReceivedLine& beacon : BeaconsSent(result)) times.push_back(beacon.at_ms);
  return times;
}

void ExpectBeaconsAt(const ScenarioResult& result, const std::vector<std::uint64_t>& tick_ms) {
  const std::vector<std::uint64_t> times = BeaconTimes(result);
  ASSERT_EQ(times.size(), tick_ms.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_GE(times[i], tick_ms[i]) << "beacon " << i + 1;
    EXPECT_LT(times[i], tick_ms[i] + BeaconLatencyMs) << "beacon " << i + 1;
  }
}

TEST(MinuteTick, FirstSetTicksAtOnceAndFirstBeaconFollowsIntervalTicksLater) {
  // Ticks: the set at 14:00:10, then the first set of each minute (14:01:00, ...), so the fifth
  // is at 14:04:00. Waiting for a new minute would put it at 14:05; six sets come in every minute,
  // and a tick for each would beacon every 50 s.
  const ScenarioResult result =
      RunScenario(StationScenario(FiveMinutes(), SteadyReadings(CalmReadings()), 10 * MinuteMs), MeteoBcnMain);
  ExpectBeaconsAt(result, {4 * MinuteMs, 9 * MinuteMs});
}

TEST(MinuteTick, NoCompleteSetNoTick) {
  const SendsFrame no_rain = [](std::uint8_t id, std::uint64_t) { return id != wm918::RainId; };
  const ScenarioResult result =
      RunScenario(StationScenario(FiveMinutes(), SteadyReadings(CalmReadings()), 7 * MinuteMs, no_rain), MeteoBcnMain);
  EXPECT_TRUE(BeaconTimes(result).empty());
  EXPECT_EQ(result.Row(1, 72, 76), "14:06");  // the clock goes on
}

TEST(MinuteTick, MinutesWithoutCompleteSetAreNotCounted) {
  // No rain frame from 14:01:00 to 14:03:00: the set of 14:01:00 still completes with the rain of
  // 14:00:58, then 14:02 has none; the ticks are 14:00, 14:01, 14:03, 14:04, 14:05.
  const SendsFrame gap = [](std::uint8_t id, std::uint64_t at_ms) {
    return id != wm918::RainId || at_ms < MinuteMs || at_ms >= 3 * MinuteMs;
  };
  const ScenarioResult result =
      RunScenario(StationScenario(FiveMinutes(), SteadyReadings(CalmReadings()), 6 * MinuteMs, gap), MeteoBcnMain);
  ExpectBeaconsAt(result, {5 * MinuteMs});
}

TEST(MinuteTick, TicksAcrossMidnight) {
  Scenario scenario = StationScenario(FiveMinutes(), SteadyReadings(CalmReadings()), 5 * MinuteMs);
  scenario.start_time = {23, 58, 0, 0};
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  // 23:58, 23:59, 00:00, 00:01, 00:02.
  ExpectBeaconsAt(result, {4 * MinuteMs});
  EXPECT_EQ(result.Row(15, 1, 11), "06Dic 00:02");
}

struct ScheduleCase {
  const char* name;
  const char* schedule;  // an entry for 14:00, the minute of the first tick
  const char* status;    // columns 33-46 of the status line after that tick
};

class TickSchedule : public ::testing::TestWithParam<ScheduleCase> {};

// The configuration shows the field before the clock is read (minute 0), so a 14:00 entry can
// only come in through the tick, and only while the schedule is switched on.
TEST_P(TickSchedule, AppliedOnlyWhenScheduleIsOn) {
  ConfigSettings settings;
  settings.schedule = GetParam().schedule;
  const ScenarioResult result =
      RunScenario(StationScenario(settings, SteadyReadings(CalmReadings()), CompleteSetAtMs(2)), MeteoBcnMain);
  EXPECT_EQ(result.Row(11, 33, 46), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(MinuteTick, TickSchedule,
                         ::testing::Values(ScheduleCase{"On", "1 14:00 07", "Bcn:07min/Auto"},
                                           ScheduleCase{"Off", "0 14:00 07", "Bcn:10min     "}),
                         [](const ::testing::TestParamInfo<ScheduleCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
