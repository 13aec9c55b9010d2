// The rain and pressure figures of the beacons where a run of normal weather meets a new rain
// baseline, a silent station, a four-digit rain total or a rain rate back at 0: each beside the
// same weather without the event, whose beacons show what the mended ones must.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "sim/whole_program.h"
#include "tests/support/beacon_fields.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
// A slower PC for the runs of hours, as in the whole-day scenario: a day runs in seconds.
constexpr std::uint64_t SlowPollTickNs = 250'000;

struct Beacon {
  int minute;  // minutes after the start of the run
  std::string text;
};

std::vector<Beacon> RunStation(const ReadingsAt& readings, ClockTime start, std::uint64_t run_ms,
                               const SendsFrame& sends = {}, const std::string& alert_minutes = "5") {
  // Designated: assigning a literal to a member trips GCC 12's -Wrestrict at -O3.
  const ConfigSettings settings{.beacon_minutes = "5", .alert_minutes = alert_minutes};
  Scenario scenario = StationScenario(settings, readings, run_ms, sends);
  scenario.start_time = start;
  scenario.poll_tick_ns = SlowPollTickNs;
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  EXPECT_EQ(result.failure, "");
  std::vector<Beacon> beacons;
  for (const ReceivedLine& line : BeaconsSent(result)) {
    beacons.push_back({static_cast<int>(line.at_ms / MinuteMs), line.text});
  }
  return beacons;
}

// Rain at a steady rate from the start: the station's total in whole millimetres.
int RainMm(std::uint64_t at_ms, int mm_per_hour) {
  return static_cast<int>(at_ms * static_cast<std::uint64_t>(mm_per_hour) / (60 * MinuteMs));
}

// 1. Rain of 30 mm/h for 80 minutes, beacons every 5 minutes; after the first hour the "r" field
// holds an hour of rain. The event comes at minute 60: midnight, or the station's own total
// reset. Each beacon then carries the normal run's hour of rain, less at most the rain of the
// minute that no total holds (1 mm, 3.937 hundredths of an inch, each figure rounded on its
// own), and from six minutes on, when that minute lies outside the rate remark's look back,
// the same remark.
ReadingsAt ThirtyMillimetres(bool station_resets_at_60) {
  return [station_resets_at_60](std::uint64_t at_ms) {
    wm918::Readings readings = CalmReadings();
    readings.rain_rate_mm_per_h = 30;
    const int fallen = RainMm(at_ms, 30);
    readings.rain_total_mm = station_resets_at_60 && at_ms >= 60 * MinuteMs ? fallen - 30 : 127 + fallen;
    return readings;
  };
}

void ExpectHourOfRainAsInTheNormalRun(const std::vector<Beacon>& normal, const std::vector<Beacon>& event) {
  ASSERT_EQ(event.size(), normal.size());
  int after_event = 0;
  for (std::size_t i = 0; i < normal.size(); ++i) {
    if (normal[i].minute < 60) continue;
    ++after_event;
    const int normal_hour = FieldValue(normal[i].text, 'r');
    EXPECT_GE(normal_hour, 114) << normal[i].text;  // 30 mm, within a millimetre
    EXPECT_LE(normal_hour, 122) << normal[i].text;
    const int hour = FieldValue(event[i].text, 'r');
    EXPECT_LE(normal_hour - hour, 5) << event[i].text << " beside " << normal[i].text;
    EXPECT_GE(normal_hour - hour, 0) << event[i].text << " beside " << normal[i].text;
    EXPECT_LT(FieldValue(event[i].text, 'P'), 80) << "the total restarted: " << event[i].text;
    if (normal[i].minute >= 66) {
      EXPECT_EQ(Remark(event[i].text), Remark(normal[i].text)) << event[i].text;
    }
  }
  EXPECT_EQ(after_event, 4);
}

constexpr std::uint64_t RainRunMs = 80 * MinuteMs;

const std::vector<Beacon>& NormalRain() {
  static const std::vector<Beacon> beacons = RunStation(ThirtyMillimetres(false), {13, 0, 0, 0}, RainRunMs);
  return beacons;
}

TEST(BeaconFigures, NormalRainSendsTheHoursRainAndTheRate) {
  ASSERT_FALSE(NormalRain().empty());
  const Beacon& last = NormalRain().back();  // 14:19
  EXPECT_EQ(Remark(last.text), " Rateo Pioggia elevato 30mm/h");
  // The hour's rain and the rain since midnight, in that order before the pressure; the whole
  // report is in the golden files.
  const std::string fields = Fields(last.text);
  ASSERT_NE(fields.find('r'), std::string::npos) << last.text;
  EXPECT_LT(fields.find('r'), fields.find('P')) << last.text;
  EXPECT_LT(fields.find('P'), fields.find('b')) << last.text;
  EXPECT_GT(FieldValue(last.text, 'r'), 0) << last.text;
  EXPECT_GE(FieldValue(last.text, 'P'), FieldValue(last.text, 'r')) << last.text;
}

TEST(BeaconFigures, RainOfTheHourAcrossMidnight) {
  ExpectHourOfRainAsInTheNormalRun(NormalRain(), RunStation(ThirtyMillimetres(false), {23, 0, 0, 0}, RainRunMs));
}

TEST(BeaconFigures, RainOfTheHourAcrossAStationReset) {
  ExpectHourOfRainAsInTheNormalRun(NormalRain(), RunStation(ThirtyMillimetres(true), {5, 0, 0, 0}, RainRunMs));
}

// 2. The station silent for three hours, from 11:09 to 14:09, while the pressure falls 2 mb an
// hour and 6 mm of rain an hour fall. The first step after it (14:09, the tenth, a beacon) has
// no sample an hour old: no rain of the last hour and no rapid fall, only the window's change.
ReadingsAt SlowFallAndLightRain() {
  return [](std::uint64_t at_ms) {
    wm918::Readings readings = CalmReadings();
    readings.rain_rate_mm_per_h = 6;
    readings.rain_total_mm = 127 + RainMm(at_ms, 6);
    readings.pressure_tenths_mb = 10132 - static_cast<int>(at_ms * 20 / (60 * MinuteMs));
    return readings;
  };
}

TEST(BeaconFigures, FirstBeaconAfterAnOutage) {
  constexpr std::uint64_t SilentFromMs = 9 * MinuteMs;
  constexpr std::uint64_t SilentUntilMs = SilentFromMs + 180 * MinuteMs;
  const SendsFrame silence = [](std::uint8_t, std::uint64_t at_ms) {
    return at_ms < SilentFromMs || at_ms >= SilentUntilMs;
  };
  const std::vector<Beacon> beacons =
      RunStation(SlowFallAndLightRain(), {11, 0, 0, 0}, SilentUntilMs + 2 * MinuteMs, silence);
  ASSERT_EQ(beacons.size(), 2u);
  EXPECT_EQ(beacons[1].minute, 189);
  EXPECT_EQ(FieldValue(beacons[1].text, 'r'), 0) << beacons[1].text;

  // The same weather without the silence: about 24 hundredths an hour, and the window's change
  // as the only remark, the one the beacon after the silence gives too.
  const std::vector<Beacon> normal = RunStation(SlowFallAndLightRain(), {11, 0, 0, 0}, SilentUntilMs + 2 * MinuteMs);
  ASSERT_EQ(normal.size(), 38u);
  EXPECT_EQ(normal.back().minute, 189);
  EXPECT_NEAR(FieldValue(normal.back().text, 'r'), 24, 4) << normal.back().text;
  EXPECT_EQ(Remark(normal.back().text).substr(0, 2), "v-") << normal.back().text;
  EXPECT_EQ(Remark(beacons[1].text), Remark(normal.back().text)) << beacons[1].text;
  EXPECT_EQ(Fields(beacons[1].text).substr(19), Fields(normal.back().text).substr(19));  // P, b, h
}

// 3. A heavy-rain day: 40 mm/h for seven hours, so that the total since the baseline passes
// 254 mm, 1000 hundredths of an inch, after six hours and twenty minutes. From then on "P" holds
// at 999 on air, and the beacons keep the hour's rain, the rate remark and the fields after it.
TEST(BeaconFigures, RainTotalOfFourDigits) {
  const ReadingsAt heavy = [](std::uint64_t at_ms) {
    wm918::Readings readings = CalmReadings();
    readings.rain_rate_mm_per_h = 40;
    readings.rain_total_mm = 127 + RainMm(at_ms, 40);
    return readings;
  };
  const std::vector<Beacon> beacons = RunStation(heavy, {8, 0, 0, 0}, 7 * 60 * MinuteMs);
  int held = 0;
  for (const Beacon& beacon : beacons) {
    if (beacon.minute < 60) continue;
    EXPECT_NEAR(FieldValue(beacon.text, 'r'), 157, 5) << beacon.text;  // 40 mm
    EXPECT_EQ(Remark(beacon.text), " Rateo Pioggia elevato 40mm/h") << beacon.text;
    EXPECT_LE(FieldValue(beacon.text, 'P'), 999) << beacon.text;
    EXPECT_NE(Fields(beacon.text).find("b10132h55"), std::string::npos) << beacon.text;
    if (beacon.minute >= 6 * 60 + 21) {
      EXPECT_EQ(FieldValue(beacon.text, 'P'), 999) << beacon.text;
      ++held;
    }
  }
  EXPECT_GE(held, 6);
}

// 4. Rain of 60 mm/h for 20 minutes, then none: the station's rate reads 0 at once while the
// last minutes' rain is still recent. With an alert interval of 1 minute every step is a beacon.
TEST(BeaconFigures, NoRainRateRemarkOnceTheRateReadsZero) {
  constexpr std::uint64_t StopsAtMs = 20 * MinuteMs;
  const ReadingsAt shower = [](std::uint64_t at_ms) {
    wm918::Readings readings = CalmReadings();
    const bool falling = at_ms < StopsAtMs;
    readings.rain_rate_mm_per_h = falling ? 60 : 0;
    readings.rain_total_mm = 127 + RainMm(falling ? at_ms : StopsAtMs, 60);
    return readings;
  };
  const std::vector<Beacon> beacons = RunStation(shower, {14, 0, 0, 0}, 30 * MinuteMs, {}, "1");
  int while_falling = 0;
  int after = 0;
  for (const Beacon& beacon : beacons) {
    if (beacon.minute >= 8 && beacon.minute < 20) {
      EXPECT_EQ(Remark(beacon.text), " Rateo Pioggia elevato 60mm/h") << beacon.text;
      ++while_falling;
    } else if (beacon.minute >= 20) {
      EXPECT_EQ(Remark(beacon.text).find("Rateo"), std::string::npos) << beacon.text;
      ++after;
    }
  }
  EXPECT_GE(while_falling, 10);
  EXPECT_GE(after, 5);
}

}  // namespace
