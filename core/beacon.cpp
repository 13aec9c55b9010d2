#include "core/beacon.h"

#include "common/format.h"
#include "common/units.h"
#include "config/configuration.h"
#include "config/tnc_dialogue.h"
#include "core/handoff.h"
#include "core/health.h"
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

constexpr int MinutesPerDay = 1440;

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
  figures += FixedInWidth(Convert({RainLastHour, 0}, HundredthsOfInchToMm), 4, 1);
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

}  // namespace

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

// The look at the modem status that RenewTncSetUp just made says whether the device is there.
void WriteAirLine(const Text& line) {
  const bool written = WriteLineCOM(TncPort, line);
  NoteAirLine(!written || DeviceAwayCOM(TncPort));
}

// The first beacon goes out at the BeaconMinutes-th minute tick, and the first tick comes with the
// first complete set, within the current minute when the station is sending. An alert at a tick
// brings the alert interval in at once.
void AnnounceFirstBeacon() {
  const ClockTime now = GetTime();
  const int due = (now.hour * 60 + now.minute + BeaconMinutes - 1) % MinutesPerDay;
  Text line = "Primo beacon verso le ";
  line += HourMinute(due / 60, due % 60);
  line += " (minuto ";
  line += IntToText(BeaconMinutes);
  line += " con dati completi";
  if (AlertBeaconMinutes < BeaconMinutes) line += Text(", ") + IntToText(AlertBeaconMinutes) + " in allerta";
  line += ")";
  CopyLogLine(line);
}

void SendBeacon() {
  RenewTncSetUp();
  WriteLogEntry();
  // Without its CR the TNC would not send the line and would run it into the next beacon, so an
  // overlong header and report lose their end instead. A refused line is not retried: the next
  // beacon is as good.
  const Text line = BeaconHeader + WxReport;
  WriteAirLine(line);
  NoteBeacon();
  HandBeacon(SentLine(line));
  MinutesSinceBeacon = 0;
}
