// A whole day at the station's real cadence, from noon on the last day of the year to just past
// the next noon: rain in the afternoon, the rain count restarting at midnight, two schedule
// entries taking effect, and exactly the beacons the intervals give, each in its minute.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
constexpr int MinutesPerDay = 24 * 60;
constexpr ClockDate StartDate{2026, 12, 31, 4};
constexpr int StartMinuteOfDay = 12 * 60;
constexpr int RunMinutes = MinutesPerDay + 10;
constexpr std::uint64_t RunMs = RunMinutes * MinuteMs;

constexpr int BeaconMinutes = 10;
struct ScheduleEntry {
  int minute_of_day;
  int interval;
};
// The first comes in six minutes into a running cycle; the second the next morning.
constexpr std::array<ScheduleEntry, 2> Entries = {{{20 * 60 + 5, 7}, {6 * 60, 12}}};

// value with zeros in front, up to width digits
std::string Digits(int value, std::size_t width) {
  const std::string text = std::to_string(value);
  return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

std::string HourMinute(int minute_of_day) {
  return Digits(minute_of_day / 60, 2) + ":" + Digits(minute_of_day % 60, 2);
}

std::string ScheduleLine() {
  std::string line = "1";
  // Appended piece by piece: GCC 12 at -O3 takes " " + text for an overlapping copy.
  for (const ScheduleEntry& entry : Entries) {
    line += ' ';
    line += HourMinute(entry.minute_of_day);
    line += ' ';
    line += Digits(entry.interval, 2);
  }
  return line;
}

// One millimetre every three minutes from 14:00 to 15:00.
constexpr std::uint64_t RainFromMs = (14 * 60 - StartMinuteOfDay) * MinuteMs;
constexpr std::uint64_t RainStepMs = 3 * MinuteMs;
constexpr int RainSteps = 20;
constexpr int RainMm = RainSteps;

ReadingsAt AfternoonRain() {
  return [](std::uint64_t at_ms) {
    wm918::Readings readings = CalmReadings();
    if (at_ms >= RainFromMs) {
      const std::uint64_t steps = (at_ms - RainFromMs) / RainStepMs + 1;
      readings.rain_total_mm += static_cast<int>(steps < RainSteps ? steps : RainSteps);
      if (steps <= RainSteps) readings.rain_rate_mm_per_h = 20;
    }
    return readings;
  };
}

int MinuteOfDay(int run_minute) { return (StartMinuteOfDay + run_minute) % MinutesPerDay; }

// The run minutes with a beacon: one tick per minute, a beacon every interval ticks, an entry
// setting the interval from its minute on.
std::vector<int> BeaconMinutesFromIntervals() {
  std::vector<int> beacons;
  int interval = BeaconMinutes;
  int since_beacon = 0;
  for (int minute = 0; minute < RunMinutes; ++minute) {
    for (const ScheduleEntry& entry : Entries) {
      if (entry.minute_of_day == MinuteOfDay(minute)) interval = entry.interval;
    }
    if (++since_beacon == interval) {
      beacons.push_back(minute);
      since_beacon = 0;
    }
  }
  return beacons;
}

const ScenarioResult& Day() {
  static const ScenarioResult result = [] {
    ConfigSettings settings;
    settings.beacon_minutes = std::to_string(BeaconMinutes);
    // Falling rain brings the alert interval; the same as the normal one, the count stays plain.
    settings.alert_minutes = settings.beacon_minutes;
    settings.schedule = ScheduleLine();
    Scenario scenario = StationScenario(settings, AfternoonRain(), RunMs);
    scenario.start_date = StartDate;
    scenario.start_time = {StartMinuteOfDay / 60, StartMinuteOfDay % 60, 0, 0};
    return RunScenario(scenario, MeteoBcnMain);
  }();
  return result;
}

std::string Clock(int run_minute) { return HourMinute(MinuteOfDay(run_minute)); }

// The "P" field of a beacon: its three digits, or "" when the field is left out.
std::string RainField(const std::string& beacon) {
  const std::string fields = beacon.substr(ScenarioHeader.size(), beacon.find(' ') - ScenarioHeader.size());
  const std::size_t at = fields.find('P');
  return at == std::string::npos ? "" : fields.substr(at + 1, 3);
}

TEST(FullDay, BeaconsComeInTheMinutesTheIntervalsGive) {
  ASSERT_EQ(Day().failure, "");
  EXPECT_TRUE(Day().stopped_at_limit);
  const std::vector<int> expected = BeaconMinutesFromIntervals();
  const std::vector<ReceivedLine> beacons = BeaconsSent(Day());
  ASSERT_EQ(beacons.size(), expected.size());
  std::uint64_t earliest_in_minute = MinuteMs;
  std::uint64_t latest_in_minute = 0;
  for (std::size_t i = 0; i < beacons.size(); ++i) {
    const std::uint64_t minute_ms = static_cast<std::uint64_t>(expected[i]) * MinuteMs;
    ASSERT_GE(beacons[i].at_ms, minute_ms) << "beacon " << i + 1 << " due at " << Clock(expected[i]);
    ASSERT_LT(beacons[i].at_ms, minute_ms + MinuteMs) << "beacon " << i + 1 << " due at " << Clock(expected[i]);
    earliest_in_minute = std::min(earliest_in_minute, beacons[i].at_ms - minute_ms);
    latest_in_minute = std::max(latest_in_minute, beacons[i].at_ms - minute_ms);
  }
  // A lost or broken station frame would put that minute's tick on a later set.
  EXPECT_LT(latest_in_minute - earliest_in_minute, 1'000u);
  EXPECT_EQ(Day().Row(11, 33, 46), "Bcn:" + std::to_string(Entries.back().interval) + "min/Auto");
  std::string last_entry;
  for (int row = 15; row <= 25; ++row) {
    if (Day().Row(row, 1, 1) != " ") last_entry = Day().Row(row);
  }
  EXPECT_EQ(last_entry.substr(0, 11), "01Gen " + Clock(expected.back())) << "the log names the new year's day";
}

TEST(FullDay, RainCountHoldsTheAfternoonUntilMidnightAndThenRestarts) {
  ASSERT_EQ(Day().failure, "");
  const std::vector<int> minutes = BeaconMinutesFromIntervals();
  const std::vector<ReceivedLine> beacons = BeaconsSent(Day());
  ASSERT_EQ(beacons.size(), minutes.size());
  const int rain_from = static_cast<int>(RainFromMs / MinuteMs);
  const int rain_over = static_cast<int>((RainFromMs + RainSteps * RainStepMs) / MinuteMs);
  const int midnight = MinutesPerDay - StartMinuteOfDay;
  const std::string after_rain = Digits((RainMm * 3937 + 500) / 1000, 3);  // hundredths of an inch
  bool zero_after_midnight = false;
  std::string while_falling;  // the field of the beacon before, while the rain falls
  for (std::size_t i = 0; i < beacons.size(); ++i) {
    const int minute = minutes[i];
    const std::string field = RainField(beacons[i].text);
    const std::string seen = Clock(minute) + ": " + beacons[i].text;
    if (minute >= rain_from && minute < rain_over) {
      if (!while_falling.empty()) {
        EXPECT_GT(field, while_falling) << seen;
      }
      while_falling = field;
    } else if (minute >= rain_over && minute < midnight) {
      EXPECT_EQ(field, after_rain) << seen;
    } else if (minute > midnight) {  // the tick at 00:00 may come before or after the restart
      EXPECT_TRUE(field.empty() || field == "000") << seen;
      zero_after_midnight = zero_after_midnight || field == "000";
    }
  }
  EXPECT_TRUE(zero_after_midnight) << "no beacon after midnight shows the restarted count";
  EXPECT_NE(Day().Row(8).find("000mm dalle 00:00"), std::string::npos) << Day().Row(8);
}

}  // namespace
