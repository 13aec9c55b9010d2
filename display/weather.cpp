#include "display/weather.h"

#include <array>

#include "common/attributes.h"
#include "common/format.h"
#include "common/units.h"
#include "core/bands.h"
#include "core/shared.h"
#include "display/observation.h"
#include "display/report.h"
#include "platform/dos/console.h"
#include "records/readings.h"
#include "station/frames.h"
#include "station/groups.h"

std::int16_t RainRate = 0;
std::int16_t RainBaseline = 0;
std::int16_t RainSinceReset = 0;
std::int16_t RainBaseHour = 0, RainBaseMinute = 0;
ClockDate RainBaseDate{};
std::int16_t RainToday = 0;

namespace {

// Today's rain: the station's total at the day's start, what the day had before the station's
// total was reset, and the PC date of that start.
std::int16_t RainDayBaseline = 0;
std::int16_t RainDayCarried = 0;
ClockDate RainDayDate{};

constexpr Attribute WindowColour = MakeAttribute(ColorYellow, ColorBlue);  // 0x1E
constexpr Attribute OutOfRangeColour = MakeAttribute(ColorYellow, ColorBlue, true);
constexpr Attribute MarkColour = MakeAttribute(ColorLightGreen, ColorRed);  // 0x4A
constexpr int MarkColumn = 48;
constexpr unsigned MarkShownMs = 80;
constexpr unsigned MarkGoneMs = 20;

// Text stops short of the last column: a character there would move the cursor past the row,
// and on the window's last row (row 10) scroll the whole window. ClearToEndOfRow blanks it.
constexpr int LastTextColumn = ScreenColumns - 1;

constexpr char Degree[] = {Cp437Degree, '\0'};
constexpr char DegreeC[] = {Cp437Degree, 'C', '\0'};

// The cursor column is asked before each character, so overlong text is cut at the limit wherever
// it began, and the rest is dropped.
void Put(const Text& text) {
  for (int i = 1; i <= text.Length() && CursorColumn() <= LastTextColumn; ++i) WriteChar(text.At(i));
}

void Highlighted(int colour, const Text& text) {
  SetForeground(colour);
  Put(text);
  SetAttribute(WindowColour);
}

Text Zero(int value, int width) { return ZeroPad(static_cast<std::int16_t>(value), width); }

Text Stamp(const StationStamp& s) {
  return Zero(s.day, 2) + " " + MonthAbbrev(s.month) + " " + HourMinute(s.hour, s.minute);
}

Text Sign(bool negative) { return negative ? "-" : " "; }

// Sign character and magnitude fixed 4:1.
Text Temp(const StationTemp& t) { return Sign(t.negative) + FixedInWidth({t.tenths, 1}, 4, 1); }

Text Speed(const Decimal& kmh) { return FixedInWidth(kmh, 4, 1); }

// The wind and the gust in km/h by way of the unrounded miles per hour, as the report has them.
Text ScreenKmh(int tenths_mps) { return Speed(Convert(Convert({tenths_mps, 1}, MpsToMph), MphToKmh)); }

void ShowTemperatures() {
  GotoXY(2, 2);
  Put(Text("Temp. : In") + Temp(IndoorTemp()) + DegreeC + "  Out");
  // The missing mark is five characters, like the sign and four-character value, so the columns
  // after it stay put.
  Highlighted(ColorWhite, OutdoorTempMissing() ? Text(" --.-") + DegreeC : Temp(OutdoorTemp()) + DegreeC);
  Put(Text(" Min:") + Temp(OutdoorTempMin()) + Degree + " " + Stamp(OutdoorTempMinStamp()));
  Put(Text("  Max:") + Temp(OutdoorTempMax()) + Degree + " " + Stamp(OutdoorTempMaxStamp()));
  ClearToEndOfRow();
}

bool SameDay(const ClockDate& a, const ClockDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// A new baseline at the first rain row, at midnight, when the station's total was reset,
// and after a key reset; the counter shows the rain since then. A station silent across
// midnight leaves the new day to its first complete set.
void TakeRainBaseline(std::int16_t total) {
  // After a baseline taken at midnight RainBaseDate is already today, so this is false; SameDay
  // compares only year, month and day.
  const bool day_missed = AllGroupsOk && !SameDay(ClockToday, RainBaseDate);
  // The midnight test holds for the whole minute, so rain rows drawn in minute 0 keep the counter
  // at zero. A total below the baseline, say 5 after 120, means the station restarted its count;
  // taking 5 as the new baseline keeps the difference from going negative.
  if (RainResetPending || MinuteOfDay == 0 || total < RainBaseline || day_missed) {
    RainResetPending = false;
    RainBaseline = total;
    RainBaseHour = static_cast<std::int16_t>(ClockHour);
    RainBaseMinute = static_cast<std::int16_t>(ClockMinute);
    RainBaseDate = ClockToday;
  }
  // With a baseline of 120 and a total of 127 this gives 7 mm; right after a new baseline, 0.
  RainSinceReset = static_cast<std::int16_t>(total - RainBaseline);
}

// The rain since midnight by the same day rule, which key P leaves alone; a reset of the
// station's total keeps what the day had, so that the day's figure never falls before midnight.
void CountRainToday(std::int16_t total) {
  if (MinuteOfDay == 0 || (AllGroupsOk && !SameDay(ClockToday, RainDayDate))) {
    RainDayBaseline = total;
    RainDayCarried = 0;
    RainDayDate = ClockToday;
  } else if (total < RainDayBaseline) {
    RainDayCarried = RainToday;
    RainDayBaseline = total;
  }
  RainToday = static_cast<std::int16_t>(RainDayCarried + total - RainDayBaseline);
}

void ShowRain() {
  RainRate = static_cast<std::int16_t>(RainRateReading());
  GotoXY(2, 8);
  Put("Precip: ");
  if (RainRateOutOfRange()) {
    SetAttribute(OutOfRangeColour);
    Put("OvrRng  ");
    SetAttribute(WindowColour);
  } else {
    Put(Zero(RainRate, 2) + "mm/h  ");
  }
  Put(Zero(RainYesterday(), 3) + "mm Ieri  ");
  const auto total = static_cast<std::int16_t>(RainTotal());
  TakeRainBaseline(total);
  CountRainToday(total);
  Highlighted(ColorLightGreen, Zero(RainSinceReset, 3) + "mm dalle " + HourMinute(RainBaseHour, RainBaseMinute));
  Put(Text("  ") + Zero(total, 4) + "mm Tot. dal " + Stamp(RainTotalStamp()));
  ClearToEndOfRow();
}

void ShowDewPoint() {
  GotoXY(2, 4);
  Put(Text("P.Rug.: In ") + Zero(IndoorDewPoint(), 2) + DegreeC + "    Out " +
      (OutdoorDewPointMissing() ? Text("--") : Zero(OutdoorDewPoint(), 2)) + DegreeC);
  Put(Text("   Min: ") + Zero(OutdoorDewPointMin(), 2) + DegreeC + "  " + Stamp(OutdoorDewPointMinStamp()));
  Put(Text("  Max: ") + Zero(OutdoorDewPointMax(), 2) + DegreeC + "  " + Stamp(OutdoorDewPointMaxStamp()));
  ClearToEndOfRow();
}

// An unknown code keeps the last forecast word.
void UpdateForecast(int code) {
  const std::string_view word = WordOf(ForecastWords, code);
  if (!word.empty()) ForecastText = word;
}

void ShowPressure() {
  GotoXY(2, 5);
  Put("Press.: ");
  Highlighted(ColorWhite, FixedInWidth({Pressure(), 1}, 4, 0) + "mb ");
  Put(TrendWord(TrendCode()));
  Put("    Previsone: ");
  UpdateForecast(ForecastCode());
  Highlighted(ColorWhite, ForecastText);
  ClearToEndOfRow();
}

void ShowWind() {
  GotoXY(2, 6);
  Put("Vento : ");
  Highlighted(ColorWhite, Zero(WindDirection(), 3) + Degree + "/" + ScreenKmh(WindSpeed()) + "kmh  Raffiche " +
                              ScreenKmh(GustSpeed()) + "kmh");
  GotoXY(40, 6);
  Put(Text("   Max: ") + IntInWidth(WindMaxDirection(), 3) + Degree + "/" +
      Speed(Convert({WindMaxSpeed(), 1}, MpsToKmh)) + "kmh " + Stamp(WindMaxStamp()));
}

void ShowWindChill() {
  GotoXY(2, 7);
  // The number is unpadded: when 10 gives way to 9 the text is one shorter, and the trailing space
  // wipes the old C.
  Put(Text("R.Ven.:") + (WindChillMissing() ? Text(" --") + DegreeC
                                            : Sign(WindChillNegative()) + IntToText(WindChill()) + DegreeC + " "));
  GotoXY(32, 7);
  Put(Text("Min:") + Sign(WindChillMinNegative()) + Zero(WindChillMin(), 2) + DegreeC + "  " +
      Stamp(WindChillMinStamp()));
}

void ShowStationStatus() {
  static constexpr std::array<const char*, 8> DisplayNames = {
      "Data",      "Temperatura", "Umidit\x85",           "Punto di Rugiada",
      "Pressione", "Vento",       "Raffreddamento Vento", "Precipitazioni"};
  GotoXY(2, 10);
  Put(OnBatteries() ? "Batterie" : "Alimentatore");
  Put(" in funzione. ");
  if (LowBattery()) Put(" * LOW BATT * ");
  Put(" Display selezionato: ");
  // The code is the index, so it must lie within 0 to 7; 1 shows Temperatura.
  Put(DisplayNames[static_cast<std::size_t>(SelectedDisplay())]);
  ClearToEndOfRow();
}

void ShowStationDate() {
  GotoXY(2, 1);
  Put(Text("Data  : ") + Stamp(StationClock()) + " (Stazione Meteo)");
}

void ShowHumidity() {
  GotoXY(2, 3);
  Put(Text("U.R.  : In ") + IntToText(IndoorHumidity()) + " %    Out ");
  if (OutdoorHumidityMissing()) {
    Put("-- %");
  } else {
    Highlighted(ColorWhite, IntToText(OutdoorHumidity()) + " %");
  }
  Put(Text("   Min: ") + IntToText(OutdoorHumidityMin()) + " %  " + Stamp(OutdoorHumidityMinStamp()));
  Put(Text("  Max: ") + IntToText(OutdoorHumidityMax()) + " %  " + Stamp(OutdoorHumidityMaxStamp()));
  // Unpadded percentages make the row's length vary; this wipes what a longer row left behind.
  ClearToEndOfRow();
}

// The mark on the status row blinks once per pass: 80 ms shown, 20 ms gone.
void BlinkActivityMark() {
  // Coordinates count from the whole screen from here on, so this has to follow the drawing of the
  // window's rows.
  OpenFullScreen();
  SetAttribute(MarkColour);
  GotoXY(MarkColumn, StatusRow);
  WriteChar(Cp437FullBlock);
  Delay(MarkShownMs);
  GotoXY(MarkColumn, StatusRow);
  WriteChar(' ');
  Delay(MarkGoneMs);
}

}  // namespace

Text TrendWord(int code) {
  const std::string_view word = WordOf(TrendWords, code);
  if (word.empty()) return Text();
  Text shown = word;
  while (shown.Length() < TrendColumns) shown += ' ';
  return shown;
}

// Each section draws the rows of a group whose flag is set and adds that group's report fields;
// the order of the sections gives the order of the fields.
void ShowWeather() {
  OpenWindow(1, WeatherTop, ScreenColumns, WeatherBottom);
  SetAttribute(WindowColour);
  // Held back until the end: an incomplete set is drawn but leaves WxReport as it was.
  Text pending_report;
  if (TempOk) {
    ShowTemperatures();
    pending_report = TemperatureField() + pending_report;
  }
  if (RainOk) {
    ShowRain();
    pending_report += RainField();
  }
  if (BaroOk) {
    ShowDewPoint();
    ShowPressure();
    pending_report += PressureField();
  }
  if (WindOk) {
    ShowWind();
    ShowWindChill();
    ShowStationStatus();
    // Wind goes in front, giving for example 275/010g020t074P047b10132h55 once humidity is
    // appended.
    pending_report = WindFields() + pending_report;
  }
  if (TimeHumOk) {
    ShowStationDate();
    ShowHumidity();
    pending_report += HumidityField();
  }
  BlinkActivityMark();
  if (AllGroupsOk) {
    WxReport = pending_report;
    HandObservation();
  }
}

// The other groups wait for wind. After an incomplete set the flags are left set here, so the same
// groups are drawn again on the next call unless something else clears them.
void DisplayTrigger() {
  if (WindOk) ShowWeather();
  // AllGroupsOk stays set for the rest of the pass, so the minute tick still sees the complete set.
  if (AllGroupsOk) TimeHumOk = TempOk = BaroOk = RainOk = WindOk = false;
}

void ResetWeatherState() {
  RainRate = RainBaseline = RainSinceReset = RainBaseHour = RainBaseMinute = 0;
  RainBaseDate = ClockDate{};
  RainToday = RainDayBaseline = RainDayCarried = 0;
  RainDayDate = ClockDate{};
}
