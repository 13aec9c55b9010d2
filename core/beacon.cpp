#include "core/beacon.h"

#include "common/format.h"
#include "config/config.h"
#include "core/log_window.h"
#include "core/shared.h"
#include "core/state.h"
#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "serial/serial.h"
#include "station/groups.h"
#include "trend/history.h"

namespace {

// A hundredth of an inch is 0.254 mm: micrometres, read as mm with three decimals.
constexpr std::int64_t MicrometresPerHundredthInch = 254;

// Minutes of the one-hour reference sample.
std::int16_t HourSpan() { return static_cast<std::int16_t>(60 - HourRefGap); }

void WriteFigures() {
  const ClockDate date = GetDate();
  Text figures = ZeroPad(static_cast<std::int16_t>(date.day), 2);
  figures += MonthAbbrev(date.month);
  figures += " ";
  figures += HourMinute(ClockHour, ClockMinute);
  figures += " r";
  figures += ZeroPad(HourSpan(), 2);
  figures += "=";
  figures += FixedInWidth(Decimal{RainLastHour * MicrometresPerHundredthInch, 3}, 4, 1);
  figures += "mm v";
  figures += ZeroPad(static_cast<std::int16_t>(PressWindow - WindowRefGap), 3);
  figures += "=";
  figures += IntInWidth(PressChange, 2);
  figures += "mb ";
  WriteLogText(figures);
}

void WriteLengthNote() {
  Text note = "v";
  note += IntInWidth(HourSpan(), 2);
  note += "=";
  note += IntInWidth(PressChangeHour, 2);
  note += "mb  [Length=";
  note += IntToText(WxReport.Length());
  note += "]";
  WriteLogText(note);
  WriteLogLineEnd();
}

void WriteLogEntry() {
  OpenLogWindow();
  WriteFigures();
  if (WxReport.Length() > ReportFitsLogLine) WriteLengthNote();
  WriteLogText(WxReport);
  WriteLogLineEnd();
  LogCursor = {static_cast<std::uint8_t>(CursorColumn()), static_cast<std::uint8_t>(CursorRow())};
  OpenFullScreen();
}

}  // namespace

void SendBeacon() {
  WriteLogEntry();
  // Without its CR the TNC would not send the line and would run it into the next beacon, so an
  // overlong header and report lose their end instead. A refused line is not retried: the next
  // beacon is as good.
  WriteLineCOM(TncPort, BeaconHeader + WxReport);
  MinutesSinceBeacon = 0;
}
