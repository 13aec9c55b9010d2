#include "trend/history.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "core/shared.h"
#include "core/system_state.h"
#include "display/weather.h"
#include "platform/dos/ticks.h"
#include "tests/support/beacon_fields.h"
#include "trend/finish.h"

namespace {

// A published report: rain in hundredths of an inch, pressure in tenths of a millibar.
std::string Report(int rain, int pressure_tenths) {
  char rain_figures[16];
  char pressure_figures[16];
  std::snprintf(rain_figures, sizeof rain_figures, "%03d", rain);
  std::snprintf(pressure_figures, sizeof pressure_figures, "%05d", pressure_tenths);
  return ReportOf({.rain = rain_figures, .pressure = pressure_figures});
}

class MinuteHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSystemState();
    RainResetPending = false;
  }

  static void StepWith(int minute, const std::string& report) {
    MinuteOfDay = static_cast<std::int16_t>(minute);
    WxReport = Text(report);
    FinishReport();
  }
  static void Step(int minute, int rain, int pressure_mb) { StepWith(minute, Report(rain, pressure_mb * 10)); }

  static void Sample(int slot, int minute, int rain, int pressure_mb) {
    History[slot] = HistorySample{static_cast<std::int16_t>(minute), static_cast<std::int16_t>(rain),
                                  static_cast<std::int16_t>(pressure_mb)};
  }
  // Samples one minute apart before minute `now`: slot s is s minutes old.
  static void FillMinutes(int now, int count, int rain, int pressure_mb) {
    for (int slot = 1; slot <= count; ++slot) Sample(slot, ((now - slot) % 1440 + 1440) % 1440, rain, pressure_mb);
  }
};

TEST_F(MinuteHistory, FirstAndSecondStepAfterReset) {
  Step(600, 5, 1013);
  EXPECT_EQ(HourRefGap, 60);
  EXPECT_EQ(WindowRefGap, 240);
  EXPECT_EQ(RainLastHour, 5);  // against the empty slot's rain of 0
  EXPECT_EQ(PressChangeHour, 0);
  EXPECT_EQ(PressChange, 0);
  EXPECT_EQ(History[1].Minute, 600);
  EXPECT_EQ(History[1].Rain, 5);
  EXPECT_EQ(History[1].Pressure, 1013);
  EXPECT_EQ(History[2].Minute, EmptySlotMinute);

  Step(601, 7, 1015);
  EXPECT_EQ(HourRefGap, 59);
  EXPECT_EQ(WindowRefGap, 239);
  EXPECT_EQ(PrevRainLastHour, 5);
  EXPECT_EQ(RainLastHour, 2);
  EXPECT_EQ(PressChangeHour, 2);
  EXPECT_EQ(PressChange, 2);
  EXPECT_EQ(History[2].Minute, 600);
}

TEST_F(MinuteHistory, OlderSampleWinsATie) {
  PressWindow = 100;
  Sample(1, 541, 10, 1010);  // 59 minutes old
  Sample(2, 539, 4, 1011);   // 61
  Sample(3, 501, 2, 1012);   // 99
  Sample(4, 499, 0, 1016);   // 101
  Step(600, 20, 1013);
  EXPECT_EQ(HourRefGap, 1);
  EXPECT_EQ(RainLastHour, 16);
  EXPECT_EQ(PressChangeHour, 2);
  EXPECT_EQ(WindowRefGap, 1);
  EXPECT_EQ(PressChange, -3);
}

TEST(MinutesAgo, CountsBackAcrossMidnight) {
  struct Case {
    int now, sample, age;
  };
  const std::vector<Case> cases = {
      {10, 1430, 20}, {0, 1439, 1}, {600, 540, 60}, {600, 600, 0}, {10, EmptySlotMinute, 10 - 9999 + 1440},
  };
  for (const Case& c : cases) {
    MinuteOfDay = static_cast<std::int16_t>(c.now);
    History[7].Minute = static_cast<std::int16_t>(c.sample);
    EXPECT_EQ(MinutesAgo(7), c.age) << c.now << " " << c.sample;
  }
}

// The clock's minutes since the newest sample against the timer's count since it: apart by less
// than a minute (the seconds within the minutes), unless the clock jumped or so long a time went
// by that older samples' minutes of day come round again.
TEST_F(MinuteHistory, SampleAgesBreakWhenTheClockJumps) {
  struct Case {
    const char* label;
    int newest_minute;
    int now;
    std::uint32_t timer_seconds;
    bool broken;
  };
  const std::vector<Case> cases = {
      {"a minute by both", 600, 601, 60, false},
      {"a set at :59, the next at :00", 600, 601, 1, false},
      {"three hours of silence", 600, 780, 3 * 3600 + 30, false},
      {"seventeen hours of silence", 600, 180, 17 * 3600, false},
      {"eighteen hours of silence", 600, 240, 18 * 3600, true},
      {"twenty hours of silence: a sample 25 hours old reads as an hour old", 600, 360, 20 * 3600, true},
      {"a day and an hour of silence", 600, 660, 25 * 3600, true},
      {"an hour back at 03:00", 179, 120, 60, true},
      {"an hour forward at 02:00", 119, 180, 60, true},
      {"an hour back across midnight", 29, 1410, 60, true},
      {"three minutes forward", 605, 608, 30, true},
      {"three minutes back", 605, 602, 30, true},
      {"seconds back past the newest sample's minute", 606, 605, 2, true},
      {"thirty seconds forward", 605, 606, 30, false},
  };
  for (const Case& c : cases) {
    SetUp();
    Sample(1, c.newest_minute, 0, 1013);
    NewestSampleTicks = TimerTicks() - TicksInSeconds(c.timer_seconds);
    MinuteOfDay = static_cast<std::int16_t>(c.now);
    EXPECT_EQ(SampleAgesBroken(), c.broken) << c.label;
  }
  SetUp();
  EXPECT_FALSE(SampleAgesBroken()) << "an empty history";
}

// After the ages broke, only samples stored since serve as references: the first step has none
// and gives no rain of the hour and no pressure change, the next one a minute's.
TEST_F(MinuteHistory, NoSampleFromBeforeTheBreakIsAReference) {
  FillMinutes(600, 120, 10, 1013);
  ForgetSampleAges();
  Step(600, 30, 1009);
  EXPECT_EQ(HourRefGap, 60);
  EXPECT_EQ(WindowRefGap, 240);
  EXPECT_EQ(RainLastHour, 0);
  EXPECT_EQ(PressChangeHour, 0);
  EXPECT_EQ(PressChange, 0);
  Step(601, 31, 1008);
  EXPECT_EQ(HourRefGap, 59);
  EXPECT_EQ(RainLastHour, 1);
  EXPECT_EQ(PressChangeHour, -1);
  EXPECT_EQ(PressChange, -1);
}

TEST_F(MinuteHistory, ReferenceFoundAcrossMidnight) {
  Sample(1, 5, 30, 1013);
  Sample(2, 1390, 12, 1008);  // an hour before minute 10
  Step(10, 31, 1013);
  EXPECT_EQ(HourRefGap, 0);
  EXPECT_EQ(RainLastHour, 19);
  EXPECT_EQ(PressChangeHour, 5);
}

TEST_F(MinuteHistory, GapWithoutStepsPicksTheSampleNearestInTime) {
  Sample(1, 599, 9, 1013);
  Sample(2, 598, 9, 1013);
  Sample(3, 597, 9, 1013);
  Sample(4, 525, 3, 1011);  // 75 minutes old, after a gap
  Sample(5, 370, 1, 1019);  // 230
  Step(600, 9, 1013);
  EXPECT_EQ(HourRefGap, 15);
  EXPECT_EQ(RainLastHour, 6);
  EXPECT_EQ(PressChangeHour, 2);
  EXPECT_EQ(WindowRefGap, 10);
  EXPECT_EQ(PressChange, -6);
}

TEST_F(MinuteHistory, FullTableReachesAWindowOf360AndDropsTheOldest) {
  PressWindow = 360;
  FillMinutes(600, HistorySlots, 0, 1013);
  History[360].Pressure = 1020;
  const HistorySample second_oldest = History[359];
  Step(600, 0, 1013);
  EXPECT_EQ(WindowRefGap, 0);
  EXPECT_EQ(PressChange, -7);
  EXPECT_EQ(History[360].Minute, second_oldest.Minute);
  EXPECT_EQ(History[2].Minute, 599);
  EXPECT_EQ(History[1].Minute, 600);
}

TEST_F(MinuteHistory, RainHourResetWithAnEmptyHistory) {
  ResetRainHour = true;
  Step(600, 10, 1013);
  EXPECT_FALSE(ResetRainHour);
  EXPECT_EQ(RainLastHour, 0);
  Step(601, 12, 1013);
  EXPECT_EQ(RainLastHour, 2);
}

TEST_F(MinuteHistory, RainHourResetRefillsTheSamplesUpToTheReference) {
  FillMinutes(600, 70, 0, 1013);
  for (int slot = 1; slot <= 70; ++slot) History[slot].Rain = static_cast<std::int16_t>(70 - slot);
  ResetRainHour = true;
  Step(600, 80, 1013);
  EXPECT_EQ(RainLastHour, 0);
  EXPECT_EQ(History[61].Rain, 80);  // the reference, 60 minutes old, moved one slot deeper
  EXPECT_EQ(History[62].Rain, 9);   // older samples keep their rain
  Step(601, 83, 1013);
  EXPECT_EQ(RainLastHour, 3);
}

TEST_F(MinuteHistory, ReadsRainAndPressureBackFromTheReport) {
  struct Case {
    const char* rain_figures;
    const char* pressure_figures;
    int rain, pressure;
  };
  const std::vector<Case> cases = {
      {"047", "10132", 47, 1013},    {"000", "10129", 0, 1012},       {"000", "09999", 0, 999},
      {"000", "99999", 0, 9999},     {"1000", "10132", 1000, 1013},    // every digit is read, from 1000 on four
      {"1234", "10132", 1234, 1013}, {"32767", "10132", 32767, 1013},  // the widest the report writes
      {"...", ".....", 0, 0},                                          // not numbers
  };
  for (const Case& c : cases) {
    SetUp();
    const std::string report = ReportOf({.rain = c.rain_figures, .pressure = c.pressure_figures});
    StepWith(600, report);
    EXPECT_EQ(ReportRain, c.rain) << report;
    EXPECT_EQ(History[1].Rain, c.rain) << report;
    EXPECT_EQ(History[1].Pressure, c.pressure) << report;
  }
}

TEST_F(MinuteHistory, PressureChangesKeepTheirLimits) {
  struct Case {
    int difference, hour_change, window_change;
  };
  const std::vector<Case> cases = {
      {9, 9, 9}, {-9, -9, -9}, {10, 0, 10}, {-10, 0, -10}, {99, 0, 99}, {100, 0, 0}, {-150, 0, -150},
  };
  for (const Case& c : cases) {
    SetUp();
    PressWindow = 60;  // one sample serves as both references
    Sample(1, 540, 0, 1013 - c.difference);
    Step(600, 0, 1013);
    EXPECT_EQ(PressChangeHour, c.hour_change) << c.difference;
    EXPECT_EQ(PressChange, c.window_change) << c.difference;
  }
}

TEST_F(MinuteHistory, ResetEmptiesTheTableAndRestartsOnlyItsCounters) {
  FillMinutes(600, 10, 5, 1013);
  DryMinutes = 50;
  DryHourMinutes = 20;
  TrendCycle = 30;
  RainLastHour = 7;
  PrevRainLastHour = 8;
  PressChange = -4;
  AlertState = 3;
  ResetRainHour = true;
  ResetHistory();
  for (int slot = 1; slot <= HistorySlots; ++slot) {
    ASSERT_EQ(History[slot].Minute, EmptySlotMinute) << slot;
    ASSERT_EQ(History[slot].Rain, 0) << slot;
    ASSERT_EQ(History[slot].Pressure, 0) << slot;
  }
  EXPECT_EQ(DryMinutes, 0);
  EXPECT_EQ(DryHourMinutes, 0);
  EXPECT_EQ(TrendCycle, 0);
  EXPECT_EQ(RainLastHour, 0);
  EXPECT_TRUE(RainResetPending);
  EXPECT_EQ(PrevRainLastHour, 8);
  EXPECT_EQ(PressChange, -4);
  EXPECT_EQ(AlertState, 3);
  EXPECT_TRUE(ResetRainHour);
}

// After the station fell silent no sample may qualify as a reference; slot 1 then serves and is
// as old as the silence, so what is taken from it reads as no change.
TEST_F(MinuteHistory, ReferenceNoSampleQualifiesForReadsAsNoChange) {
  struct Case {
    int silence;  // minutes since the newest sample
    int press_window;
    int rain_last_hour, hour_change, window_change;
  };
  const std::vector<Case> cases = {
      {119, 240, 30, -6, -6},                      // still inside both searches
      {120, 240, 0, 0, -6},                        // too old for the hour, inside the window's search
      {180, 240, 0, 0, -6},   {180, 60, 0, 0, 0},  // too old for either
      {479, 240, 0, 0, -6},   {480, 240, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    PressWindow = static_cast<std::int16_t>(c.press_window);
    Sample(1, 600 - c.silence, 10, 1019);
    Sample(2, 599 - c.silence, 9, 1019);
    Step(600, 40, 1013);
    EXPECT_EQ(HourRefGap, c.silence < 120 ? c.silence - 60 : 60) << c.silence;
    EXPECT_EQ(RainLastHour, c.rain_last_hour) << c.silence << " " << c.press_window;
    EXPECT_EQ(PressChangeHour, c.hour_change) << c.silence << " " << c.press_window;
    EXPECT_EQ(PressChange, c.window_change) << c.silence << " " << c.press_window;
    EXPECT_EQ(History[1].Rain, 40);
    EXPECT_EQ(History[2].Rain, 10);  // the samples themselves stay as recorded
  }
}

// Rain of 2 hundredths a minute while the report's total starts again from 0 at 06:00 (the
// station's total reset, midnight or key P): the hour across the baseline keeps its rain, less
// the one minute between the last sample and the baseline, which no total holds.
TEST_F(MinuteHistory, RainOfTheHourStaysTrueAcrossANewBaseline) {
  constexpr int Baseline = 6 * 60;
  for (int minute = 4 * 60; minute <= 7 * 60 + 5; ++minute) {
    const int total = minute < Baseline ? 100 + 2 * (minute - 4 * 60) : 2 * (minute - Baseline);
    Step(minute, total, 1013);
    if (minute < 5 * 60) continue;
    const bool across = minute >= Baseline && minute < Baseline + 60;
    ASSERT_EQ(RainLastHour, across ? 118 : 120) << minute / 60 << ":" << minute % 60;
    ASSERT_EQ(History[1].Rain, total);
  }
}

TEST_F(MinuteHistory, NewBaselineMovesOnlyRecordedSamples) {
  Sample(1, 599, 300, 1013);
  Sample(2, 598, 296, 1013);
  Sample(3, 540, -32700, 1013);  // moved by earlier baselines: held at the 16-bit end, not wrapped
  Step(600, 4, 1013);
  EXPECT_EQ(History[2].Rain, 4);  // 300 less the drop of 296
  EXPECT_EQ(History[3].Rain, 0);
  EXPECT_EQ(History[4].Rain, -32768);
  EXPECT_EQ(RainLastHour, 32767);
  EXPECT_EQ(History[5].Minute, EmptySlotMinute);
  EXPECT_EQ(History[5].Rain, 0);
}

}  // namespace
