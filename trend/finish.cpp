#include "trend/finish.h"

#include <algorithm>
#include <cstdlib>

#include "common/format.h"
#include "common/units.h"
#include "config/configuration.h"
#include "core/shared.h"
#include "display/weather.h"
#include "trend/history.h"

std::uint8_t DryMinutes = 0;
std::uint8_t DryHourMinutes = 0;
std::uint8_t TrendCycle = 0;

namespace {

// A dry spell sends "P" for 10 steps in every 121, and "r" for 15 steps in every 31.
constexpr int DryMinutesTop = 120;
constexpr int RainTotalSentUpTo = 9;
constexpr int DryHourMinutesTop = 30;
constexpr int RainHourSentBelow = 15;
constexpr int RainFieldLength = 4;  // "P" and its three digits
// "P" and "r" have three digits in the notation: a fourth ends a decoder's parse there, and the
// pressure and humidity after it are lost. On air they hold at 9.99 inches.
constexpr std::int16_t MostRainSent = 999;
constexpr int TrendCycleTop = 40;
constexpr int AlertCycleTop = 6;
constexpr int GustFieldWidth = 3;
constexpr int PressureFieldWidth = 5;  // tenths of a millibar
constexpr int RapidChangeHour = 3;     // mb in about an hour
constexpr int RecentRainLow = 10;      // hundredths of an inch since slot 6, exclusive bounds
constexpr int RecentRainHigh = 35;
constexpr int RecentRainSlot = 6;
constexpr int RainRateLimit = 85;  // mm/h
constexpr int GustLow = 18;        // mph, exclusive bounds
constexpr int GustHigh = 60;
constexpr int WarningChange = 9;  // mb over the window
constexpr int LongRemarkLimit = 30;
constexpr int LongRemarkLimitWarning = 20;
// The remark's value is a sign and two digits; a fall of 100 mb or more cannot be shown
// honestly and only comes from inconsistent samples, so it gets no remark at all.
constexpr int LowestShownChange = -99;

Text RainSent(std::int16_t hundredths) { return ZeroPad(std::min(hundredths, MostRainSent), 3); }

// The history has read the true total back already.
void HoldRainTotal(int rain_field) {
  if (ReportRain <= MostRainSent) return;
  Delete(WxReport, rain_field + 1, RainFieldDigits(rain_field));
  Insert(RainSent(ReportRain), WxReport, rain_field + 1);
}

Text SignedText(int value) { return value > 0 ? Text("+") + IntToText(value) : IntToText(value); }

// Rapid pressure change, high rain rate or strong gusts: the first that applies appends its
// remark and the function says so.
bool AppendAlertRemark(int hour_ref_slot) {
  if (std::abs(PressChangeHour) > RapidChangeHour) {
    WxReport += PressChangeHour < 0 ? " Diminuz rapida" : " Aumento rapido";
    WxReport += Text(" Pressione ") + SignedText(PressChangeHour) + "mb/h";
    return true;
  }
  const int recent_rain = ReportRain - History[RecentRainSlot].Rain;
  // Rain collected lately while the station's own rate already reads 0 is no high rate.
  if (recent_rain > RecentRainLow && recent_rain < RecentRainHigh && hour_ref_slot > RecentRainSlot && RainRate > 0 &&
      RainRate < RainRateLimit) {
    WxReport += Text(" Rateo Pioggia elevato ") + IntToText(RainRate) + "mm/h";
    return true;
  }
  const int gust_mph = ReportFieldValue('g', GustFieldWidth);
  if (gust_mph > GustLow && gust_mph < GustHigh) {
    const auto gust_kmh = RoundHalfAway(Convert({gust_mph, 0}, MphToKmhOfRemark));
    WxReport += Text(" Raffiche Vento forti ") + IntInWidth(static_cast<long>(gust_kmh), 2) + "km/h";
    return true;
  }
  return false;
}

// The calm case: the alert may end, and the pressure variation over the window is reported,
// with a warning that starts an alert when it exceeds 9 mb.
void CalmCase() {
  if (ReportRain <= History[1].Rain && AlertState == 1) {
    AlertState = 0;
    BeaconMinutes = BaseBeaconMinutes;
  }
  if (PressChange == 0 || PressChange < LowestShownChange) return;
  Text value = SignedText(PressChange);
  while (value.Length() < 3) Insert("0", value, 2);
  int limit = LongRemarkLimit;
  if (std::abs(PressChange) > WarningChange) {
    WxReport += " Attenzione:";
    if (AlertState == 0) AlertState = 1;
    limit = LongRemarkLimitWarning;
  }
  if (TrendCycle > limit) {
    WxReport += Text(" Variaz Press in ") + Text::OfChar(PressWindowHours) + "h (v)=" + value + "mb";
  } else {
    WxReport += Text("v") + value;
  }
}

}  // namespace

void EditRainFields(int rain_field, std::int16_t previous_rain) {
  const Text rain_hour = RainSent(RainLastHour);
  HoldRainTotal(rain_field);

  if (ReportRain != 0 || previous_rain != 0 || DryMinutes >= DryMinutesTop) {
    DryMinutes = 0;
  } else {
    ++DryMinutes;
  }
  if (rain_field > 0 && DryMinutes > RainTotalSentUpTo) Delete(WxReport, rain_field, RainFieldLength);

  if (RainLastHour != 0 || PrevRainLastHour != 0 || DryHourMinutes >= DryHourMinutesTop) {
    DryHourMinutes = 0;
  } else {
    ++DryHourMinutes;
  }
  if (rain_field > 0 && DryHourMinutes < RainHourSentBelow) Insert(Text("r") + rain_hour, WxReport, rain_field);
}

void AdvanceTrendCycle() { TrendCycle = TrendCycle >= TrendCycleTop ? 0 : TrendCycle + 1; }

// Alert state, once per step:
//   advance          0 -> 1, 1..5 -> +1, 6 -> 1
//   calm, no rain    1 -> 0, BeaconMinutes := BaseBeaconMinutes
//   calm, warning    0 -> 1
//   ends at 1        BeaconMinutes := AlertBeaconMinutes
// So quiet weather ends every step at 0, and a condition that holds keeps the alert interval
// for at least one full cycle of six steps.
void AdvanceAlertAndRemark(int hour_ref_slot) {
  AlertState = AlertState >= AlertCycleTop ? 1 : AlertState + 1;
  if (!AppendAlertRemark(hour_ref_slot)) CalmCase();
  if (AlertState == 1) BeaconMinutes = AlertBeaconMinutes;
}

// The suffix fits reports without a remark, or with the short one and a rain field left out.
void AppendSuffix() {
  constexpr int SuffixBelowLength = 33;
  if (WxReport.Length() >= SuffixBelowLength) return;
  if (ForecastInBeacon) {
    WxReport += Text(" Prev.") + ForecastText;
    if (!BeaconComment.Empty()) WxReport += Text(" ") + BeaconComment;
  } else {
    WxReport += Text(" ") + BeaconComment;
  }
}

void FinishReport() {
  const int rain_field = Pos("P", WxReport);
  ReportRain = ReadReportRain(rain_field);
  const auto report_pressure = static_cast<std::int16_t>(ReportFieldValue('b', PressureFieldWidth) / 10);

  const std::int16_t previous_rain = History[1].Rain;
  FollowRainBaseline();
  const References refs = FindReferences();
  CountRainLastHour(refs);
  EditRainFields(rain_field, previous_rain);
  AdvanceTrendCycle();
  WorkOutPressChanges(report_pressure, refs);
  AdvanceAlertAndRemark(refs.hour_slot);
  AppendSuffix();
  StoreSample(report_pressure);
}
