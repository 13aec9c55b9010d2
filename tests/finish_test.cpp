#include "trend/finish.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "core/shared.h"
#include "core/system_state.h"
#include "display/weather.h"
#include "tests/support/beacon_fields.h"
#include "trend/history.h"

namespace {

constexpr int Now = 600;
constexpr int Pressure = 1013;

std::string Digits(int value, int width = 3) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// A published report as the display assembles it: gust in mph, rain in hundredths of an inch,
// pressure in whole millibars (written as five digits of tenths).
std::string Report(int gust, int rain, int pressure_mb = Pressure) {
  return ReportOf({.gust = Digits(gust), .rain = Digits(rain), .pressure = Digits(pressure_mb * 10, 5)});
}

// The fields FinishReport leaves of a report it was given: the rain of the hour "r" (nullopt: left
// out) put in before the total "P", which is sent as total (nullopt: left out, "r" in its place).
std::string Finished(const std::string& given, std::optional<int> hour, std::optional<int> total) {
  std::string fields = ReportFields(given);
  const std::size_t at = fields.find('P');
  const std::string rain = (hour ? "r" + Digits(*hour) : "") + (total ? "P" + Digits(*total) : "");
  return fields.replace(at, 1 + FiguresOf(given, 'P').size(), rain);
}

// A field is sent when its letter is among the report's fields (a remark's words aside).
bool Sent(const std::string& report, char letter) { return ReportFields(report).find(letter) != std::string::npos; }

class ReportFinishing : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSystemState();
    AlertBeaconMinutes = 2;
    ForecastInBeacon = false;
    BeaconComment = "#";  // the suffix on short reports is " #"
    minute_ = Now;
  }

  // Samples one minute apart before the next step: slot s is s minutes old.
  void FillMinutes(int count, int rain, int pressure_mb) {
    for (int slot = 1; slot <= count; ++slot) {
      History[slot] = HistorySample{static_cast<std::int16_t>(minute_ - slot), static_cast<std::int16_t>(rain),
                                    static_cast<std::int16_t>(pressure_mb)};
    }
  }

  std::string Step(const std::string& report) {
    MinuteOfDay = static_cast<std::int16_t>(minute_++);
    WxReport = Text(report);
    FinishReport();
    return WxReport.Str();
  }

  int minute_ = Now;
};

// One step over a history of one-minute samples at 1013 mb without rain, with the report at
// 1013 mb: the hour reference is slot 60, and the window reference slot PressWindow (or the
// oldest sample when the history is shorter).
struct RemarkCase {
  const char* label;
  int hour_change = 0;    // mb against the hour reference
  int window_change = 0;  // mb against the window reference
  int recent_rain = 0;    // fell in the last five minutes, hundredths of an inch
  int samples = 70;
  int rain_rate = 0;
  int gust = 5;
  int trend_cycle = 0;  // as step 7 sees it
  int press_window = 240;
  const char* remark = " #";  // no remark leaves the report short enough for the suffix
};

class Remarks : public ReportFinishing, public ::testing::WithParamInterface<RemarkCase> {};

TEST_P(Remarks, AppendTheFirstRemarkThatApplies) {
  const RemarkCase& c = GetParam();
  PressWindow = static_cast<std::int16_t>(c.press_window);
  PressWindowHours = static_cast<char>('0' + c.press_window / 60);
  RainRate = static_cast<std::int16_t>(c.rain_rate);
  TrendCycle = static_cast<std::uint8_t>(c.trend_cycle == 0 ? 40 : c.trend_cycle - 1);
  FillMinutes(c.samples, 0, Pressure);
  for (int slot = 1; slot < 6; ++slot) History[slot].Rain = static_cast<std::int16_t>(c.recent_rain);
  History[60].Pressure = static_cast<std::int16_t>(Pressure - c.hour_change);
  const int window_slot = c.press_window < c.samples ? c.press_window : c.samples;
  History[window_slot].Pressure = static_cast<std::int16_t>(Pressure - c.window_change);

  const std::string given = Report(c.gust, c.recent_rain);
  const std::string report = Step(given);
  EXPECT_EQ(ReportFields(report), Finished(given, c.recent_rain, c.recent_rain));
  EXPECT_EQ(ReportTail(report), c.remark);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, Remarks,
    ::testing::Values(
        RemarkCase{.label = "Calm", .remark = " #"}, RemarkCase{.label = "HourFall3", .hour_change = -3},
        RemarkCase{.label = "HourRise3", .hour_change = 3},
        RemarkCase{.label = "HourFall4", .hour_change = -4, .remark = " Diminuz rapida Pressione -4mb/h"},
        RemarkCase{.label = "HourRise9", .hour_change = 9, .remark = " Aumento rapido Pressione +9mb/h"},
        RemarkCase{
            .label = "RapidBeforeGust", .hour_change = 4, .gust = 30, .remark = " Aumento rapido Pressione +4mb/h"},
        RemarkCase{.label = "Rain10", .recent_rain = 10, .rain_rate = 42},
        RemarkCase{.label = "Rain11", .recent_rain = 11, .rain_rate = 42, .remark = " Rateo Pioggia elevato 42mm/h"},
        RemarkCase{.label = "Rain34", .recent_rain = 34, .rain_rate = 84, .remark = " Rateo Pioggia elevato 84mm/h"},
        RemarkCase{.label = "Rain35", .recent_rain = 35, .rain_rate = 42},
        RemarkCase{.label = "Rate85", .recent_rain = 20, .rain_rate = 85},
        RemarkCase{.label = "Rate1", .recent_rain = 20, .rain_rate = 1, .remark = " Rateo Pioggia elevato 1mm/h"},
        RemarkCase{.label = "Rate0", .recent_rain = 20},
        RemarkCase{
            .label = "Rate0GoesOnToGust", .recent_rain = 20, .gust = 30, .remark = " Raffiche Vento forti 48km/h"},
        RemarkCase{.label = "HistoryOnlySixDeep", .recent_rain = 20, .samples = 6, .rain_rate = 42},
        RemarkCase{.label = "HistorySevenDeep",
                   .recent_rain = 20,
                   .samples = 7,
                   .rain_rate = 42,
                   .remark = " Rateo Pioggia elevato 42mm/h"},
        RemarkCase{.label = "RainBeforeGust",
                   .recent_rain = 20,
                   .rain_rate = 7,
                   .gust = 30,
                   .remark = " Rateo Pioggia elevato 7mm/h"},
        RemarkCase{.label = "Gust18", .gust = 18},
        RemarkCase{.label = "Gust19", .gust = 19, .remark = " Raffiche Vento forti 31km/h"},
        RemarkCase{.label = "Gust30", .gust = 30, .remark = " Raffiche Vento forti 48km/h"},
        RemarkCase{.label = "Gust55", .gust = 55, .remark = " Raffiche Vento forti 88km/h"},
        RemarkCase{.label = "Gust59", .gust = 59, .remark = " Raffiche Vento forti 95km/h"},
        RemarkCase{.label = "Gust60", .gust = 60},
        RemarkCase{
            .label = "GustBeforeVariation", .window_change = 5, .gust = 19, .remark = " Raffiche Vento forti 31km/h"},
        RemarkCase{.label = "ShortAtCycle30", .window_change = 5, .trend_cycle = 30, .remark = "v+05"},
        RemarkCase{
            .label = "LongAtCycle31", .window_change = 5, .trend_cycle = 31, .remark = " Variaz Press in 4h (v)=+05mb"},
        RemarkCase{.label = "Nine", .window_change = -9, .trend_cycle = 25, .remark = "v-09"},
        RemarkCase{.label = "WarningAtCycle20", .window_change = -10, .trend_cycle = 20, .remark = " Attenzione:v-10"},
        RemarkCase{.label = "WarningAtCycle21",
                   .window_change = -10,
                   .trend_cycle = 21,
                   .remark = " Attenzione: Variaz Press in 4h (v)=-10mb"},
        RemarkCase{.label = "Largest", .window_change = 99, .remark = " Attenzione:v+99"},
        RemarkCase{.label = "LargestFall", .window_change = -99, .remark = " Attenzione:v-99"},
        RemarkCase{.label = "FallTooLargeToShow", .window_change = -100},
        RemarkCase{.label = "WindowUnderAnHour",
                   .window_change = 5,
                   .trend_cycle = 35,
                   .press_window = 45,
                   .remark = " Variaz Press in 0h (v)=+05mb"}),
    [](const ::testing::TestParamInfo<RemarkCase>& info) { return std::string(info.param.label); });

// Presence of one field over consecutive steps, as runs of {present, steps}.
struct FieldRun {
  bool present;
  int steps;
  friend bool operator==(const FieldRun&, const FieldRun&) = default;
};
std::vector<FieldRun> Runs(const std::vector<bool>& presence) {
  std::vector<FieldRun> runs;
  for (bool present : presence) {
    if (runs.empty() || runs.back().present != present) runs.push_back({present, 0});
    ++runs.back().steps;
  }
  return runs;
}
void PrintTo(const FieldRun& run, std::ostream* os) { *os << (run.present ? "sent " : "left out ") << run.steps; }

TEST_F(ReportFinishing, RainTotalFieldCyclesThroughADrySpell) {
  std::vector<bool> sent;
  for (int step = 1; step <= 252; ++step) {
    const std::string report = Step(Report(5, 0));
    sent.push_back(Sent(report, 'P'));
    if (step == 10) {
      EXPECT_EQ(ReportFields(report), Finished(Report(5, 0), 0, std::nullopt));  // "r" takes the place of "P"
      EXPECT_EQ(ReportTail(report), " #");
    }
  }
  EXPECT_EQ(Runs(sent),
            (std::vector<FieldRun>{{true, 9}, {false, 111}, {true, 10}, {false, 111}, {true, 10}, {false, 1}}));
}

TEST_F(ReportFinishing, RainHourFieldCyclesAfterTheRainStops) {
  const std::string first = Step(Report(5, 5));
  EXPECT_EQ(ReportFields(first), Finished(Report(5, 5), 5, 5));
  EXPECT_EQ(ReportTail(first), " #");
  // No more rain: against the one-minute-old reference the last hour's rain is 0 from now on.
  std::vector<bool> sent;
  for (int step = 1; step <= 62; ++step) {
    const std::string report = Step(Report(5, 5));
    sent.push_back(Sent(report, 'r'));
    if (step == 1) {
      EXPECT_EQ(ReportFields(report), Finished(Report(5, 5), 0, 5));
      EXPECT_EQ(ReportTail(report), " #");
    }
  }
  EXPECT_EQ(Runs(sent), (std::vector<FieldRun>{{true, 15}, {false, 16}, {true, 15}, {false, 16}}));
}

TEST_F(ReportFinishing, TrendCycleRunsThrough41Values) {
  std::vector<int> seen;
  for (int step = 0; step < 43; ++step) {
    Step(Report(5, 0));
    seen.push_back(TrendCycle);
  }
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen[39], 40);
  EXPECT_EQ(seen[40], 0);
  EXPECT_EQ(seen[42], 2);
}

TEST_F(ReportFinishing, SuffixGoesOnReportsShorterThan33) {
  struct Case {
    const char* label;
    int rain;
    int window_change;
    std::uint8_t dry_hour_before;  // 14: the "r" field is left out in this step
    std::optional<int> hour_sent;
    int total_sent;
    const char* tail;
    int rain_before = 0;  // the rain total of every sample
  };
  const std::vector<Case> cases = {
      {"both rain fields, no remark", 0, 0, 0, 0, 0, " #"},
      // Held at 999 on air, the longest report without a remark has 32 characters.
      {"a total of four digits, held", 1000, 0, 0, 0, 999, " #", 1000},
      {"both rain fields, short remark", 0, 5, 0, 0, 0, "v+05"},
      {"one rain field, short remark", 0, 5, 14, std::nullopt, 0, "v+05 #"},
  };
  for (const Case& c : cases) {
    SetUp();
    FillMinutes(240, c.rain_before, Pressure);
    History[240].Pressure = static_cast<std::int16_t>(Pressure - c.window_change);
    DryHourMinutes = c.dry_hour_before;
    const std::string report = Step(Report(5, c.rain));
    EXPECT_EQ(ReportFields(report), Finished(Report(5, c.rain), c.hour_sent, c.total_sent)) << c.label;
    EXPECT_EQ(ReportTail(report), c.tail) << c.label;
  }
}

TEST_F(ReportFinishing, SuffixCarriesForecastAndComment) {
  struct Case {
    bool forecast_in_beacon;
    const char* forecast;
    const char* comment;
    const char* suffix;
  };
  const std::vector<Case> cases = {
      {true, "Sereno", "Meteo Bcn", " Prev.Sereno Meteo Bcn"},
      {true, "Sereno", "", " Prev.Sereno"},
      {true, "", "", " Prev."},
      {false, "Sereno", "Meteo Bcn", " Meteo Bcn"},
      {false, "Sereno", "", " "},
  };
  for (const Case& c : cases) {
    SetUp();
    ForecastInBeacon = c.forecast_in_beacon;
    ForecastText = c.forecast;
    BeaconComment = c.comment;
    const std::string report = Step(Report(5, 0));
    EXPECT_EQ(ReportFields(report), Finished(Report(5, 0), 0, 0)) << c.suffix;
    EXPECT_EQ(ReportTail(report), c.suffix);
    EXPECT_EQ(ForecastText.Str(), c.forecast);
  }
}

// The alert state over a sequence of steps, each a kind of weather, optionally preceded by a
// key or schedule change that sets both intervals.
enum class Weather { Quiet, Gust, Raining, Warning };
struct AlertStep {
  Weather weather;
  int state;
  int beacon_minutes;
  int interval_set_before = 0;
};

class AlertStates : public ReportFinishing {
 protected:
  void Play(const std::vector<AlertStep>& steps, int start_state = 0) {
    AlertState = static_cast<std::uint8_t>(start_state);
    int rain = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const AlertStep& s = steps[i];
      // A window reference 12 mb higher gives the warning; the hour's change stays out of bounds.
      FillMinutes(300, rain, s.weather == Weather::Warning ? Pressure + 12 : Pressure);
      if (s.weather == Weather::Raining) ++rain;
      if (s.interval_set_before != 0) {
        BeaconMinutes = BaseBeaconMinutes = static_cast<std::uint8_t>(s.interval_set_before);
      }
      Step(Report(s.weather == Weather::Gust ? 30 : 5, rain));
      EXPECT_EQ(AlertState, s.state) << "step " << i + 1;
      EXPECT_EQ(BeaconMinutes, s.beacon_minutes) << "step " << i + 1;
    }
  }
};

TEST_F(AlertStates, QuietStepsEndAtNoAlertWithTheBaseInterval) {
  BeaconMinutes = 33;
  Play({{Weather::Quiet, 0, 10}, {Weather::Quiet, 0, 10}});
}

TEST_F(AlertStates, AnAlertHoldsTheAlertIntervalForSixSteps) {
  Play({{Weather::Gust, 1, 2},
        {Weather::Quiet, 2, 2},
        {Weather::Quiet, 3, 2},
        {Weather::Quiet, 4, 2},
        {Weather::Quiet, 5, 2},
        {Weather::Quiet, 6, 2},
        {Weather::Quiet, 0, 10},
        {Weather::Quiet, 0, 10}});
}

TEST_F(AlertStates, RainStillFallingKeepsTheAlertRunning) {
  Play({{Weather::Raining, 1, 2},
        {Weather::Raining, 2, 2},
        {Weather::Raining, 3, 2},
        {Weather::Raining, 4, 2},
        {Weather::Raining, 5, 2},
        {Weather::Raining, 6, 2},
        {Weather::Raining, 1, 2},
        {Weather::Quiet, 2, 2}});
}

TEST_F(AlertStates, WarningStartsAnAlert) { Play({{Weather::Warning, 1, 2}, {Weather::Quiet, 2, 2}}); }

TEST_F(AlertStates, IntervalChangeHoldsUntilTheStateComesBackToOne) {
  Play({{Weather::Gust, 1, 2},
        {Weather::Quiet, 2, 20, 20},
        {Weather::Quiet, 3, 20},
        {Weather::Quiet, 4, 20},
        {Weather::Quiet, 5, 20},
        {Weather::Quiet, 6, 20},
        {Weather::Gust, 1, 2},  // the condition holds again: the alert interval returns
        {Weather::Quiet, 2, 2},
        {Weather::Quiet, 3, 2},
        {Weather::Quiet, 4, 2},
        {Weather::Quiet, 5, 2},
        {Weather::Quiet, 6, 2},
        {Weather::Quiet, 0, 20}});  // and the new interval comes back when it ends
}

TEST_F(AlertStates, StateSixWrapsToOneAndAnUnknownStateRestarts) {
  Play({{Weather::Gust, 1, 2}}, 6);
  Play({{Weather::Gust, 1, 2}}, 200);
}

// A heavy-rain day: the rain total passes 1000 hundredths of an inch and "P" takes four digits.
TEST_F(ReportFinishing, RainTotalOfFourDigitsKeepsTheHourAndTheRateTrue) {
  RainRate = 30;
  FillMinutes(70, 990, Pressure);
  for (int slot = 1; slot <= 5; ++slot) History[slot].Rain = 1000;
  const std::string report = Step(Report(5, 1015));
  EXPECT_EQ(ReportFields(report), Finished(Report(5, 1015), 25, 999));
  EXPECT_EQ(ReportTail(report), " Rateo Pioggia elevato 30mm/h");
  EXPECT_EQ(ReportRain, 1015);
  EXPECT_EQ(History[1].Rain, 1015);
}

// On air "P" and "r" hold at the notation's three digits; the history keeps the true figures.
TEST_F(ReportFinishing, RainFieldsHoldAtThreeDigits) {
  struct Case {
    int rain_before;  // every sample's total
    int rain_now;
    int hour_sent;
    int total_sent;
  };
  const std::vector<Case> cases = {
      {0, 999, 999, 999},     // the widest figures the notation holds
      {0, 1000, 999, 999},    // an hour of 1000 hundredths
      {50, 32767, 999, 999},  // the widest the report can carry
      {1000, 1102, 102, 999},
  };
  for (const Case& c : cases) {
    SetUp();
    FillMinutes(70, c.rain_before, Pressure);
    const std::string report = Step(Report(5, c.rain_now));
    EXPECT_EQ(ReportFields(report), Finished(Report(5, c.rain_now), c.hour_sent, c.total_sent)) << c.rain_now;
    EXPECT_EQ(ReportTail(report), " #") << c.rain_now;
    EXPECT_EQ(History[1].Rain, c.rain_now);
    EXPECT_EQ(RainLastHour, c.rain_now - c.rain_before);
  }
}

// The first step after the station was silent for three hours, with the pressure 6 mb lower
// (2 mb/h) and rain fallen meanwhile or not: no sample qualifies as the hour's reference.
TEST_F(ReportFinishing, FirstStepAfterAnOutageGivesNoHourChange) {
  struct Case {
    int rain_now;
    int alert_state;
  };
  const std::vector<Case> cases = {
      {10, 0},  // the window's own fall, over 4 hours, "v-06"
      // Three hours of rain are not the last hour's; grown since the newest sample, they still
      // keep the alert running by its own rule.
      {40, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    constexpr int Silence = 180;
    for (int slot = 1; slot <= 70; ++slot) {
      History[slot] = HistorySample{static_cast<std::int16_t>(Now - Silence - slot), 10, Pressure + 6};
    }
    const std::string report = Step(Report(5, c.rain_now));
    EXPECT_EQ(ReportFields(report), Finished(Report(5, c.rain_now), 0, c.rain_now)) << c.rain_now;
    EXPECT_EQ(ReportTail(report), "v-06") << c.rain_now;
    EXPECT_EQ(PressChangeHour, 0) << c.rain_now;
    EXPECT_EQ(RainLastHour, 0) << c.rain_now;
    EXPECT_EQ(AlertState, c.alert_state) << c.rain_now;
  }
}

// Key P on a dry day after rain: the total restarts from 0 below the newest sample's, and "P"
// is still sent in that step and the next 9, as whenever the total becomes 0.
TEST_F(ReportFinishing, RainTotalFieldAfterANewBaselineOnADryDay) {
  FillMinutes(70, 50, Pressure);
  std::vector<bool> sent;
  for (int step = 1; step <= 12; ++step) sent.push_back(Sent(Step(Report(5, 0)), 'P'));
  EXPECT_EQ(Runs(sent), (std::vector<FieldRun>{{true, 10}, {false, 2}}));
  EXPECT_EQ(RainLastHour, 0);
}

}  // namespace
