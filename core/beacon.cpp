#include "core/beacon.h"

#include "common/format.h"
#include "config/configuration.h"
#include "config/tnc_dialogue.h"
#include "core/handoff.h"
#include "core/log_window.h"
#include "core/shared.h"
#include "core/state.h"
#include "core/tnc_monitor.h"
#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "serial/serial.h"
#include "station/groups.h"
#include "trend/history.h"

namespace {

// The log line before a renewed TNC set-up, by its reason.
constexpr const char* TncBackMessage = "TNC ricollegato: reinizializzazione";
constexpr const char* TncResetMessage = "TNC in modo comandi: reinizializzazione";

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
  WriteLogLineBreak();
}

void WriteLogEntry() {
  OpenLogWindow();
  WriteFigures();
  if (WxReport.Length() > ReportFitsLogLine) WriteLengthNote();
  WriteLogText(WxReport);
  WriteLogLineEnd();
  EndLogEntry();
}

// A TNC whose device went away and came back may hold half a line, which the beacon would be
// appended to; one that shows its prompt was reset and would take the beacon as a command. The
// set-up's Ctrl-C drops the half line, and its CONV brings converse mode back.
void RenewTncSetUp() {
  const bool back = LinkBackCOM(TncPort);
  if (!back && !TncPromptSeen) return;
  WriteLogMessage(back ? TncBackMessage : TncResetMessage);
  SetUpTnc();
  HandIdentity();
}

}  // namespace

void SendBeacon() {
  RenewTncSetUp();
  WriteLogEntry();
  // Without its CR the TNC would not send the line and would run it into the next beacon, so an
  // overlong header and report lose their end instead. A refused line is not retried: the next
  // beacon is as good.
  const Text line = BeaconHeader + WxReport;
  WriteLineCOM(TncPort, line);
  HandBeacon(SentLine(line));
  MinutesSinceBeacon = 0;
}
