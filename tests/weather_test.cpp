// The weather window: rows 1 to 10 and the activity mark, read back from the screen cells.
#include "display/weather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/shared.h"
#include "core/system_state.h"
#include "devices/wm918/encoder.h"
#include "display/observation.h"
#include "platform/dos/console.h"
#include "platform/host/notice.h"
#include "platform/pc/machine.h"
#include "records/readings.h"
#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "station/frames.h"

namespace {

// Expected texts are written in UTF-8; the screen holds code page 437.
std::string Cp437(std::string text) {
  // Each of these characters takes two bytes in UTF-8 and one in code page 437. After the exchange
  // one byte stands for one screen cell, so lengths and columns agree.
  const std::pair<std::string, char> mapping[] = {{"\u00B0", '\xF8'}, {"\u00E0", '\x85'}};
  for (const auto& [utf8, cp437] : mapping) {
    for (std::size_t at = text.find(utf8); at != std::string::npos; at = text.find(utf8, at + 1)) {
      text.replace(at, utf8.size(), 1, cp437);
    }
  }
  return text;
}

// Columns count from 1 and last is included. Colours are left out; tests that need them read the
// cell's attribute.
std::string Row(int row, int first = 1, int last = ScreenColumns) {
  std::string text;
  for (int column = first; column <= last; ++column) text += ScreenCell(column, row).character;
  return text;
}

// A whole screen row: the text from column 2, blanks elsewhere.
std::string FullRow(const std::string& text) {
  std::string row(1, ' ');  // appended: GCC 12 at -O3 takes " " + text for an overlapping copy
  // The conversion has to come before the resize, which counts bytes: a degree sign still in UTF-8
  // would count twice and leave the row short of blanks.
  row += Cp437(text);
  // Pads a short text with blanks and cuts a long one without a word, so characters expected past
  // the last column are not compared.
  row.resize(ScreenColumns, ' ');
  return row;
}

wm918::Readings Example() {
  wm918::Readings r;
  // A stamp is minute, hour, day, month: this one is shown as "05 Mar 14:07".
  r.clock = {7, 14, 5, 3};
  // Temperatures are whole tenths of a degree, so 215 is 21.5; the dew points and the wind chill
  // below are whole degrees.
  r.indoor_temp = 215;
  r.outdoor_temp = 235;
  r.outdoor_temp_min = -12;
  r.outdoor_temp_min_at = {20, 5, 5, 3};
  r.outdoor_temp_max = 251;
  r.outdoor_temp_max_at = {0, 15, 4, 3};
  r.indoor_humidity_pct = 40;
  r.outdoor_humidity_pct = 55;
  r.outdoor_humidity_min_pct = 35;
  r.outdoor_humidity_min_at = {45, 13, 4, 3};
  r.outdoor_humidity_max_pct = 80;
  r.outdoor_humidity_max_at = {10, 6, 5, 3};
  r.indoor_dew_point_c = 9;
  r.outdoor_dew_point_c = 14;
  r.outdoor_dew_point_min_c = 3;
  r.outdoor_dew_point_min_at = {50, 4, 5, 3};
  r.outdoor_dew_point_max_c = 16;
  r.outdoor_dew_point_max_at = {5, 12, 4, 3};
  r.pressure_tenths_mb = 10132;
  r.trend_code = 2;
  r.forecast_code = 1;
  r.wind_direction_deg = 275;
  // Tenths of a metre per second: 4.5 m/s times 3.6 is the 16.2 km/h on row 6.
  r.wind_tenths_mps = 45;
  r.gust_tenths_mps = 89;
  r.wind_max_direction_deg = 290;
  r.wind_max_tenths_mps = 152;
  r.wind_max_at = {15, 11, 4, 3};
  r.wind_chill_c = 21;
  r.wind_chill_min_c = -3;
  r.wind_chill_min_at = {40, 6, 5, 3};
  r.rain_rate_mm_per_h = 0;
  r.rain_yesterday_mm = 3;
  r.rain_total_mm = 127;
  r.rain_total_since = {0, 0, 1, 1};
  r.on_batteries = false;
  r.low_battery = false;
  r.selected_display = 1;
  return r;
}

class Display : public testing::Test {
 protected:
  void SetUp() override {
    // The readings, flags and rain counters are globals that live on from test to test, so they
    // are reset before anything is set.
    ResetSystemState();
    UseMemoryConsole();
    // Makes the first pass with rain take the station's total as its baseline, hence the "000mm
    // dalle 10:00" of the full screen.
    RainResetPending = true;
    ClockHour = 10;
    ClockMinute = 0;
    // Must agree with the hour and minute above: 10 times 60 plus 0.
    MinuteOfDay = 600;
    Load(Example());
  }

  // Encodes the readings into station frames and puts them where received data would be, so a test
  // goes through the decoding as well. It sets no flag; the test chooses which groups count as
  // received.
  static void Load(const wm918::Readings& readings) {
    const auto frames = wm918::EncodeAll(readings);
    // The order has to match that of the frames from EncodeAll, because the two are paired by
    // index.
    std::uint8_t* const buffers[] = {GroupTimeHum.data(), GroupTemp.data(), GroupBaro.data(), GroupRain.data(),
                                     GroupWind.data()};
    for (std::size_t g = 0; g < frames.size(); ++g) {
      // The data starts at the buffer's second byte; the first is left as it was.
      std::copy(frames[g].data.begin(), frames[g].data.end(), buffers[g] + 1);
    }
  }
  // AllGroupsOk is a flag of its own, set here beside the five group flags. A test that sets one
  // group's flag leaves it false, and the new-day rule for rain depends on it.
  static void CompleteSet() { TimeHumOk = TempOk = BaroOk = RainOk = WindOk = AllGroupsOk = true; }
  static void WindOnly() { WindOk = true; }
};

TEST_F(Display, CompleteSetDrawsEveryRow) {
  CompleteSet();
  const std::uint64_t before_ns = MachineTimeNs();
  ShowWeather();
  EXPECT_EQ(Row(1), FullRow("Data  : 05 Mar 14:07 (Stazione Meteo)"));
  EXPECT_EQ(Row(2), FullRow("Temp. : In 21.5°C  Out 23.5°C Min:- 1.2° 05 Mar 05:20  Max: 25.1° 04 Mar 15:00"));
  EXPECT_EQ(Row(3), FullRow("U.R.  : In 40 %    Out 55 %   Min: 35 %  04 Mar 13:45  Max: 80 %  05 Mar 06:10"));
  EXPECT_EQ(Row(4), FullRow("P.Rug.: In 09°C    Out 14°C   Min: 03°C  05 Mar 04:50  Max: 16°C  04 Mar 12:05"));
  EXPECT_EQ(Row(5), FullRow("Press.: 1013mb stazionaria    Previsone: Sereno"));
  EXPECT_EQ(Row(6), FullRow("Vento : 275°/16.2kmh  Raffiche 32.0kmh   Max: 290°/54.7kmh 04 Mar 11:15"));
  EXPECT_EQ(Row(7), FullRow("R.Ven.: 21°C                  Min:-03°C  05 Mar 06:40"));
  // The pending reset took 127 mm as the baseline just now, so the counter shows 127 - 127 = 0
  // while the station's total stays at 127.
  EXPECT_EQ(Row(8), FullRow("Precip: 00mm/h  003mm Ieri  000mm dalle 10:00  0127mm Tot. dal 01 Gen 00:00"));
  EXPECT_EQ(Row(9), std::string(ScreenColumns, ' '));
  EXPECT_EQ(Row(10), FullRow("Alimentatore in funzione.  Display selezionato: Temperatura"));
  EXPECT_EQ(ForecastText.Str(), "Sereno");

  // The mark has blinked: a blank in its colour, after 80 ms shown and 20 ms gone.
  EXPECT_EQ(ScreenCell(48, 11).character, ' ');
  EXPECT_EQ(ScreenCell(48, 11).attribute, 0x4A);
  const std::uint64_t paused_ns = MachineTimeNs() - before_ns;  // Delay ends on a poll tick
  // 80 ms and 20 ms make the lower bound; the upper one allows less than a millisecond more.
  EXPECT_GE(paused_ns, 100'000'000u);
  EXPECT_LT(paused_ns, 101'000'000u);
  EXPECT_EQ(CurrentAttribute(), 0x4A);
}

TEST_F(Display, ColoursOfTheHighlightedPieces) {
  CompleteSet();
  ShowWeather();
  // In a text attribute the high half is the background and the low half the foreground: 0x1E is
  // yellow on blue, 0x1F white on blue and 0x1A light green on blue. Neighbouring cells pin down
  // where a piece ends: on row 2 the outdoor temperature is white up to column 30, and column 31
  // is yellow again.
  struct Expected {
    int column, row;
    Attribute attribute;
  } const cells[] = {{2, 1, 0x1E},  {2, 2, 0x1E},  {24, 2, 0x1F}, {30, 2, 0x1F}, {31, 2, 0x1E}, {25, 3, 0x1F},
                     {28, 3, 0x1F}, {29, 3, 0x1E}, {2, 4, 0x1E},  {10, 5, 0x1F}, {16, 5, 0x1F}, {17, 5, 0x1E},
                     {43, 5, 0x1F}, {48, 5, 0x1F}, {49, 5, 0x1E}, {2, 6, 0x1E},  {10, 6, 0x1F}, {39, 6, 0x1F},
                     {40, 6, 0x1E}, {2, 7, 0x1E},  {30, 8, 0x1A}, {46, 8, 0x1A}, {47, 8, 0x1E}, {80, 8, 0x1E},
                     {2, 10, 0x1E}, {80, 10, 0x1E}};
  for (const Expected& e : cells) {
    EXPECT_EQ(ScreenCell(e.column, e.row).attribute, e.attribute) << "column " << e.column << " row " << e.row;
  }
}

// One group's flag alone: its rows are drawn, every other row keeps what was there, rows 1, 6
// and 7 keep what lies between and beyond their pieces (the PC clock shares row 1), and the
// report stays.
struct SectionCase {
  const char* name;
  // Points at the global flag itself, so the test can raise it through its parameter.
  bool* flag;
  std::vector<int> rows;
};
// GoogleTest finds this by the argument's namespace and prints the case's name, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

// Display already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SinglePass : public Display, public testing::WithParamInterface<SectionCase> {};

TEST_P(SinglePass, DrawsOnlyItsGroupsRows) {
  for (int row = 1; row <= 10; ++row) {
    OpenWindow(1, row, ScreenColumns, row);
    // Stops one column short, since a character written into the last cell of a one-row window
    // would scroll it. That is why the untouched row is 79 times x and a blank.
    for (int column = 1; column < ScreenColumns; ++column) WriteChar('x');
  }
  const std::string untouched = std::string(ScreenColumns - 1, 'x') + ' ';
  // Columns that a drawn row leaves alone, both ends included: on row 1, for instance, columns 39
  // to 79 lie beyond the station's date and time.
  struct Span {
    int row, first_column, last_column;
  } const kept[] = {{1, 39, 79}, {6, 73, 79}, {7, 15, 31}, {7, 55, 79}};
  WxReport = "earlier report";
  *GetParam().flag = true;
  ShowWeather();
  const std::vector<int>& drawn = GetParam().rows;
  for (int row = 1; row <= 10; ++row) {
    if (std::find(drawn.begin(), drawn.end(), row) == drawn.end()) {
      EXPECT_EQ(Row(row), untouched) << "row " << row;
      continue;
    }
    // The text starts at column 2, so the x in column 1 has to survive even on a row that was
    // drawn.
    EXPECT_EQ(Row(row, 1, 1), "x") << "row " << row;
    EXPECT_NE(Row(row, 2, 2), "x") << "row " << row;
    for (const Span& k : kept) {
      if (k.row == row) {
        EXPECT_EQ(Row(row, k.first_column, k.last_column), std::string(k.last_column - k.first_column + 1, 'x'))
            << "row " << row << " from column " << k.first_column;
      }
    }
  }
  EXPECT_EQ(WxReport.Str(), "earlier report");
}

// Together the sections cover rows 1 to 10 except row 9, which belongs to none. The barometer's
// flag also brings the dew points of row 4, and the wind's the status line of row 10.
INSTANTIATE_TEST_SUITE_P(Sections, SinglePass,
                         testing::Values(SectionCase{"Temperatures", &TempOk, {2}}, SectionCase{"Rain", &RainOk, {8}},
                                         SectionCase{"Barometer", &BaroOk, {4, 5}},
                                         SectionCase{"Wind", &WindOk, {6, 7, 10}},
                                         SectionCase{"TimeAndHumidity", &TimeHumOk, {1, 3}}),
                         [](const testing::TestParamInfo<SectionCase>& info) { return std::string(info.param.name); });

TEST_F(Display, MissingOutdoorSensorsShowPlaceholders) {
  wm918::Readings r = Example();
  // An empty optional stands for a sensor the station has lost. The placeholder is as wide as the
  // value, so the minimum and maximum, which are still known, keep their columns.
  r.outdoor_temp.reset();
  r.outdoor_humidity_pct.reset();
  r.outdoor_dew_point_c.reset();
  r.wind_chill_c.reset();
  Load(r);
  CompleteSet();
  ShowWeather();
  EXPECT_EQ(Row(2), FullRow("Temp. : In 21.5°C  Out --.-°C Min:- 1.2° 05 Mar 05:20  Max: 25.1° 04 Mar 15:00"));
  EXPECT_EQ(Row(3), FullRow("U.R.  : In 40 %    Out -- %   Min: 35 %  04 Mar 13:45  Max: 80 %  05 Mar 06:10"));
  EXPECT_EQ(Row(4), FullRow("P.Rug.: In 09°C    Out --°C   Min: 03°C  05 Mar 04:50  Max: 16°C  04 Mar 12:05"));
  EXPECT_EQ(Row(7, 1, 14), Cp437(" R.Ven.: --°C "));
}

TEST_F(Display, SignsAndPaddingOfSmallValues) {
  wm918::Readings r = Example();
  // The sign has a column of its own before the padded digits, so -5.3 reads "- 5.3".
  r.outdoor_temp = -53;
  r.wind_direction_deg = 5;
  r.wind_max_direction_deg = 5;
  r.wind_chill_c = -7;
  Load(r);
  WindOk = TempOk = true;
  ShowWeather();
  EXPECT_EQ(Row(2, 17, 30), Cp437("°C  Out- 5.3°C"));
  // The current direction is padded with zeros and that of the maximum, checked next, with blanks,
  // although both are 5 degrees.
  EXPECT_EQ(Row(6, 10, 14), Cp437("005°/"));
  EXPECT_EQ(Row(6, 48, 52), Cp437("  5°/"));
  EXPECT_EQ(Row(7, 1, 13), Cp437(" R.Ven.:-7°C "));
  r.wind_chill_c = 12;
  Load(r);
  // The flags are not raised again: this second pass counts on ShowWeather having left them set.
  ShowWeather();
  EXPECT_EQ(Row(7, 1, 14), Cp437(" R.Ven.: 12°C "));
}

TEST_F(Display, SpeedsOf100KmhWidenTheRowAndTheMaximumStillStartsAtColumn40) {
  wm918::Readings r = Example();
  r.wind_tenths_mps = 278;  // 100.08 km/h
  r.gust_tenths_mps = 310;  // 111.60 km/h
  Load(r);
  WindOnly();
  ShowWeather();
  // At 16.2 km/h the gust starts at column 33 and its seven characters end at 39. A speed of three
  // digits moves it to 34, and the piece that starts at column 40 leaves room for six: "111.6kmh"
  // becomes "111.6k".
  EXPECT_EQ(Row(6), FullRow("Vento : 275°/100.1kmh  Raffiche 111.6k   Max: 290°/54.7kmh 04 Mar 11:15"));
  r.gust_tenths_mps = 277;  // 99.72 km/h
  Load(r);
  // Starts the second drawing on a fresh screen, so nothing of the first row can help it to match.
  UseMemoryConsole();
  ShowWeather();
  EXPECT_EQ(Row(6), FullRow("Vento : 275°/100.1kmh  Raffiche 99.7km   Max: 290°/54.7kmh 04 Mar 11:15"));
}

TEST_F(Display, RainRateOutOfRangeBlinksAndStillTakesTheDigits) {
  wm918::Readings r = Example();
  r.rain_rate_out_of_range = true;
  r.rain_rate_mm_per_h = 123;
  Load(r);
  RainOk = true;
  ShowWeather();
  EXPECT_EQ(Row(8, 2, 21), "Precip: OvrRng  003m");
  // 0x9E is the row's 0x1E with the blink bit set. It covers the six letters of OvrRng and the two
  // blanks after them; column 18 is steady again.
  for (int column = 10; column <= 17; ++column) EXPECT_EQ(ScreenCell(column, 8).attribute, 0x9E) << column;
  EXPECT_EQ(ScreenCell(18, 8).attribute, 0x1E);
  // The screen shows no digits, but the rate decoded from the frame is still stored.
  EXPECT_EQ(RainRate, 123);
}

struct BaselineCase {
  const char* name;
  bool reset_pending;
  std::int16_t minute_of_day;
  // The station's total at the last baseline. The counter is total_mm less this value: 127 - 100
  // gives 27 mm.
  std::int16_t baseline;
  int total_mm;
  const char* shown;  // the counter and its time
  std::int16_t since_mm;
  std::int16_t baseline_after;
  bool new_day = false;   // the PC date differs from the last baseline's
  bool complete = false;  // the pass shows a complete set
};

class RainBaselineRule : public Display, public testing::WithParamInterface<BaselineCase> {};

// Sets up a baseline taken at 07:05 and draws the rain row once. The time shown then tells whether
// the old baseline was kept or a new one taken at the PC's time.
TEST_P(RainBaselineRule, TakesANewBaselineOnlyWhenDue) {
  const BaselineCase& c = GetParam();
  wm918::Readings r = Example();
  r.rain_total_mm = c.total_mm;
  Load(r);
  RainResetPending = c.reset_pending;
  MinuteOfDay = c.minute_of_day;
  // Both are derived from the minute of the day so that they cannot disagree: 754 is 12 hours and
  // 34 minutes.
  ClockHour = static_cast<std::uint16_t>(c.minute_of_day / 60);
  ClockMinute = static_cast<std::uint16_t>(c.minute_of_day % 60);
  RainBaseline = c.baseline;
  RainBaseHour = 7;
  RainBaseMinute = 5;
  ClockToday = {2026, 12, 6, 0};
  // The dates differ by one day or not at all, so the date can be tested apart from the minute of
  // the day.
  RainBaseDate = c.new_day ? ClockDate{2026, 12, 5, 6} : ClockToday;
  RainOk = true;
  AllGroupsOk = c.complete;
  ShowWeather();
  // Seventeen columns, the width of "000mm dalle 12:34".
  EXPECT_EQ(Row(8, 30, 46), c.shown);
  EXPECT_EQ(RainSinceReset, c.since_mm);
  EXPECT_EQ(RainBaseline, c.baseline_after);
  EXPECT_FALSE(RainResetPending);
}

// A new baseline is due on a pending reset, at minute 0, when the total is below the baseline (125
// against 130), or with the first complete set of a new date. An equal total is not below it, so
// 127 against 127 keeps the time 07:05.
INSTANTIATE_TEST_SUITE_P(
    Cases, RainBaselineRule,
    testing::Values(BaselineCase{"KeyReset", true, 754, 100, 127, "000mm dalle 12:34", 0, 127},
                    BaselineCase{"Midnight", false, 0, 100, 127, "000mm dalle 00:00", 0, 127},
                    BaselineCase{"StationTotalFell", false, 754, 130, 125, "000mm dalle 12:34", 0, 125},
                    BaselineCase{"RainSinceTheBaseline", false, 754, 100, 127, "027mm dalle 07:05", 27, 100},
                    BaselineCase{"EqualTotalKeepsIt", false, 754, 127, 127, "000mm dalle 07:05", 0, 127},
                    // A station silent across midnight: the new day's first complete set takes it.
                    BaselineCase{"NewDaysCompleteSet", false, 70, 100, 127, "000mm dalle 01:10", 0, 127, true, true},
                    BaselineCase{"NewDayInAnIncompleteSet", false, 70, 100, 127, "027mm dalle 07:05", 27, 100, true},
                    BaselineCase{"SameDaysCompleteSet", false, 70, 100, 127, "027mm dalle 07:05", 27, 100, false,
                                 true}),
    [](const testing::TestParamInfo<BaselineCase>& info) { return std::string(info.param.name); });

// Today's rain follows the day alone: key P restarts the screen's counter, not it; a reset of the
// station's total keeps what the day had; midnight starts it again.
TEST_F(Display, RainTodayCountsFromMidnightThroughAKeyAndAStationReset) {
  ClockToday = {2026, 12, 5, 6};
  struct Step {
    const char* what;
    std::int16_t minute_of_day;
    int total_mm;
    bool key_reset;
    std::int16_t since_baseline;
    std::int16_t today;
  };
  // The steps build on each other and cannot be reordered. Key P at 137 mm sets the counter to 0
  // while today's 10 mm stay. At 142 mm they read 5 and 15. The total falling to 0 keeps the 15,
  // and 3 mm more make 18. Midnight takes 3 mm as the new start, so a total of 5 gives 2.
  const Step steps[] = {
      {"the first complete set of the day", 600, 127, true, 0, 0},
      {"rain", 610, 137, false, 10, 10},
      {"key P", 620, 137, true, 0, 10},
      {"more rain", 630, 142, false, 5, 15},
      {"the station's total reset", 640, 0, false, 0, 15},
      {"rain after it", 650, 3, false, 3, 18},
      {"midnight", 0, 3, false, 0, 0},
      {"the new day's rain", 10, 5, false, 2, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The date has to change before the pass that draws midnight, as it would on the PC's clock.
    if (step.minute_of_day == 0) ClockToday = {2026, 12, 6, 0};
    wm918::Readings r = Example();
    r.rain_total_mm = step.total_mm;
    Load(r);
    MinuteOfDay = step.minute_of_day;
    ClockHour = static_cast<std::uint16_t>(step.minute_of_day / 60);
    ClockMinute = static_cast<std::uint16_t>(step.minute_of_day % 60);
    RainResetPending = step.key_reset;
    RainOk = true;
    AllGroupsOk = true;
    ShowWeather();
    EXPECT_EQ(RainSinceReset, step.since_baseline);
    EXPECT_EQ(RainToday, step.today);
    // The observation must give the same figure as the global, since it is read separately.
    EXPECT_EQ(CurrentObservation(0).rain_today_mm.value, step.today);
  }
}

TEST_F(Display, ForecastWordSurvivesUnknownCodesAndUnknownTrendWritesNothing) {
  wm918::Readings r = Example();
  r.forecast_code = 8;
  Load(r);
  BaroOk = true;
  ShowWeather();
  EXPECT_EQ(ForecastText.Str(), "Pioggia");
  // Code 0 has no word, so the one stored by the pass before, "Pioggia", is drawn again.
  r.forecast_code = 0;
  r.trend_code = 3;
  Load(r);
  ShowWeather();
  // With no trend word the forecast moves 11 columns to the left. The row before was longer, so
  // this also checks that its end has been cleared.
  EXPECT_EQ(Row(5), FullRow("Press.: 1013mb     Previsone: Pioggia"));
  EXPECT_EQ(ForecastText.Str(), "Pioggia");
}

TEST_F(Display, TrendAndForecastWords) {
  // The trend words are padded to 11 characters, which keeps the forecast in the same column
  // whichever is shown.
  struct Word {
    int code;
    const char* trend;
    const char* forecast;
  } const words[] = {{1, "in salita  ", "Sereno"},
                     {2, "stazionaria", "Nuvoloso"},
                     {4, "in discesa ", "Variabile"},
                     {8, "", "Pioggia"}};
  for (const Word& w : words) {
    wm918::Readings r = Example();
    // The trend has words for 1, 2 and 4. The mask turns the 8 of the last row into 0, which has
    // none, while the forecast still gets the 8.
    r.trend_code = w.code & 7;
    r.forecast_code = w.code;
    Load(r);
    BaroOk = true;
    ShowWeather();
    EXPECT_EQ(Row(5), FullRow(std::string("Press.: 1013mb ") + w.trend + "    Previsone: " + w.forecast)) << w.code;
  }
}

TEST_F(Display, PressureInWholeMillibarsRoundsHalfAwayInFourCharacters) {
  struct Case {
    int tenths_mb;
    // 1013.5 goes up to 1014 and 1013.4 down to 1013. 999.9 gains a digit by rounding, and 987.6
    // becomes 988 with a blank in front to fill four places.
    const char* shown;
  } const cases[] = {{10132, "1013"}, {10135, "1014"}, {10134, "1013"}, {9999, "1000"}, {9876, " 988"}};
  for (const Case& c : cases) {
    wm918::Readings r = Example();
    r.pressure_tenths_mb = c.tenths_mb;
    Load(r);
    BaroOk = true;
    ShowWeather();
    EXPECT_EQ(Row(5, 2, 15), std::string("Press.: ") + c.shown + "mb") << c.tenths_mb;
  }
}

TEST_F(Display, StationStatusRowStaysInsideItsRow) {
  wm918::Readings r = Example();
  r.low_battery = true;
  r.selected_display = 6;
  Load(r);
  CompleteSet();
  ShowWeather();
  // 82 characters from column 2 are cut before the last column, so nothing scrolls or wraps.
  EXPECT_EQ(Row(10), FullRow("Alimentatore in funzione.  * LOW BATT *  Display selezionato: Raffreddamento V"));
  // Had the row wrapped or scrolled, the date would no longer be on row 1.
  EXPECT_EQ(Row(1, 2, 5), "Data");
  EXPECT_EQ(Row(9), std::string(ScreenColumns, ' '));
  // Stops at column 47, because the activity mark has the cell after it.
  EXPECT_EQ(Row(11, 1, 47), std::string(47, ' '));
}

TEST_F(Display, DisplayNames) {
  // The index is the code the station sends. The accented letter is written in UTF-8 and becomes
  // one cell in FullRow.
  const char* const names[] = {"Data",  "Temperatura",          "Umidità",       "Punto di Rugiada", "Pressione",
                               "Vento", "Raffreddamento Vento", "Precipitazioni"};
  for (int code = 0; code < 8; ++code) {
    wm918::Readings r = Example();
    r.selected_display = code;
    r.on_batteries = true;
    Load(r);
    WindOnly();
    ShowWeather();
    EXPECT_EQ(Row(10), FullRow(std::string("Batterie in funzione.  Display selezionato: ") + names[code])) << code;
  }
}

// The observation record holds what the window shows: each reading at the step the list gives it,
// and the station's own time of each minimum and maximum the screen stamps.
TEST_F(Display, TheObservationCarriesTheReadingsAtTheirStepsAndTheStationsTimes) {
  // No pass is drawn first: loading the frames is enough for the observation to carry the
  // readings.
  const ObservationRecord o = CurrentObservation(0);
  for (const ObservationReading& row : ObservationReadings) {
    // An entry of the list may have no reading of this kind; its member pointer is null and must
    // not be applied.
    if (row.reading != nullptr) {
      EXPECT_EQ((o.*row.reading).decimals, row.decimals) << row.name;
    }
  }
  // The value is a whole number of tenths, so -12 means -1.2 degrees.
  EXPECT_EQ(o.outdoor_temp_min_c.value, -12);
  const wm918::Readings sent = Example();
  // Each time in the observation is paired with the stamp that was encoded, to catch a minimum and
  // a maximum, or two quantities, that have been swapped. Six of the eight are on 4 or 5 March at
  // different times; a failure prints the pair's index.
  const std::pair<StationTime, wm918::Stamp> stamps[] = {
      {o.outdoor_temp_min_station_time, sent.outdoor_temp_min_at},
      {o.outdoor_temp_max_station_time, sent.outdoor_temp_max_at},
      {o.outdoor_humidity_min_station_time, sent.outdoor_humidity_min_at},
      {o.outdoor_humidity_max_station_time, sent.outdoor_humidity_max_at},
      {o.outdoor_dew_point_min_station_time, sent.outdoor_dew_point_min_at},
      {o.outdoor_dew_point_max_station_time, sent.outdoor_dew_point_max_at},
      {o.wind_max_station_time, sent.wind_max_at},
      {o.wind_chill_min_station_time, sent.wind_chill_min_at}};
  for (std::size_t i = 0; i < std::size(stamps); ++i) {
    const auto& [time, stamp] = stamps[i];
    EXPECT_EQ(time.month, stamp.month) << i;
    EXPECT_EQ(time.day, stamp.day) << i;
    EXPECT_EQ(time.hour, stamp.hour) << i;
    EXPECT_EQ(time.minute, stamp.minute) << i;
  }
}

}  // namespace
