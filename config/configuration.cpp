// The settings entries of METEOBCN.INI, in their fixed order, and the port set-up they drive.
#include <algorithm>

#include "config/config.h"
#include "core/bands.h"
#include "core/shared.h"
#include "platform/dos/console.h"
#include "platform/dos/exit.h"
#include "serial/serial.h"
#include "trend/beacon_status.h"

namespace {
constexpr std::int16_t DefaultPressWindow = 240;
}  // namespace

std::uint8_t TncSpeedIndex = DefaultTncSpeedIndex;
std::int16_t PressWindow = DefaultPressWindow;
char PressWindowHours = '4';
Text ConfigLine;
TextFile ConfigFile;

namespace {

constexpr int StatusPortsColumn = 50;
constexpr std::uint8_t StationSpeedIndex = 7;  // 9600 baud
constexpr std::uint8_t DataBits = 8;
constexpr std::uint8_t NoParity = 0;
constexpr std::uint8_t StopBits = 1;
constexpr std::uint8_t DefaultInterval = 10;
constexpr std::uint8_t LowestInterval = 5;
constexpr std::uint8_t HighestInterval = 99;
constexpr int CommentLength = 40;
constexpr int HeaderLength = 20;

// A missing or unreadable file reads as empty; say so, since every setting then takes its default.
void ReportUnreadableFile() {
  if (ConfigFile.OpenError().empty()) return;
  WriteText(Text(ConfigFileName) + ": " + Text(ConfigFile.OpenError()) + "; default settings in use");
  WriteLineEnd();
}

// Drops the characters below 0x20 and 0x7F; true when there were any. The beacon settings go to
// the TNC inside every beacon, where a 0x03 would switch it to command mode.
bool DropControlCharacters(Text& text) {
  Text kept;
  for (int i = 1; i <= text.Length(); ++i) {
    const auto c = static_cast<unsigned char>(text.At(i));
    if (c >= 0x20 && c != 0x7F) kept += text.At(i);
  }
  const bool dropped = kept.Length() != text.Length();
  text = kept;
  return dropped;
}

// The port and the driver's status code of the failed set-up, in plain decimal.
void WritePortError(const Text& which, std::uint8_t port) {
  WriteText(which);
  WriteInt(port);
  WriteText(" n.");
  WriteInt(SerialStatus);
}

void SetUpStationPort() {
  SetupCOMPort(WxPort, StationSpeedIndex, DataBits, NoParity, StopBits);
  InstallInt(WxPort);
  if (SerialStatus == SerialOk) return;
  WritePortError("Errore Porta WM-918 COM", WxPort);
  Halt(0);
}

bool SetUpTncPort() {
  // Both port lines naming one port: that port is the station's and stays exactly as installed.
  // Programming it again would change its speed, and the interrupt routine, clearing the divisor
  // latch between the two divisor writes, would put the high byte into its interrupt enable.
  // InstallInt still reports the port as taken.
  const bool station_port = IsPortNumber(TncPort) && PortInstalled[TncPort];
  if (!station_port) SetupCOMPort(TncPort, TncSpeedIndex, DataBits, NoParity, StopBits);
  InstallInt(TncPort);
  const bool installed = SerialStatus == SerialOk;
  if (!installed) {
    WritePortError("Errore Porta TNC COM", TncPort);
    WriteLineEnd();
  }
  // DTR and RTS stay raised for the whole run; only this one call may change them.
  if (IsPortNumber(TncPort) && !station_port) {
    DtrRtsEnabled[TncPort] = true;
    Set_DTR_RTS(TncPort, false);
    DtrRtsEnabled[TncPort] = false;
  }
  return installed;
}

// A whole-line number cut to 8 bits, 0 when the line is no number.
std::uint8_t LineByte(const Text& line) { return static_cast<std::uint8_t>(TextToNumber(line).value); }

void ShowConfigStatus() {
  SetBackground(ColorRed);
  GotoXY(1, StatusRow);
  ClearToEndOfRow();
  WriteText(" Var.pressione impostata:");
  WriteInt(PressWindow, 3);
  WriteText("min ");
  PressWindowHours = static_cast<char>('0' + PressWindow / 60);
  SetForeground(ColorLightGreen);
  GotoXY(StatusPortsColumn, StatusRow);
  WriteText("WM918:COM");
  WriteInt(WxPort);
  WriteText(" TNC:COM");
  WriteInt(TncPort);
}

}  // namespace

void ReadEntry(Text& line) {
  do {
    line = ConfigFile.ReadLine();
  } while (line.At(1) == '*');
}

ParsedNumber FieldNumber(const Text& line, int column, int count) {
  return TextToNumber(Copy(line, column, count));
}

void ReadPortLine(const Text& line, std::uint8_t& port, std::uint8_t default_port) {
  const ParsedNumber number = FieldNumber(line, 4, 1);
  if (!number.valid) {
    port = default_port;
    return;
  }
  port = static_cast<std::uint8_t>(number.value);
  if (!IsPortNumber(port)) return;
  const ParsedNumber irq = FieldNumber(line, 6, 1);
  if (irq.valid) PortIrq[port] = static_cast<std::uint8_t>(irq.value);
  const ParsedNumber base = FieldNumber(line, 8, 5);
  if (base.valid) PortBase[port] = static_cast<std::uint16_t>(base.value);
}

std::uint8_t TncSpeedIndexOf(ParsedNumber speed) {
  if (!speed.valid) return DefaultTncSpeedIndex;
  auto value = static_cast<std::int16_t>(speed.value);
  int halvings = 0;
  do {
    value = static_cast<std::int16_t>(value / 2);
    ++halvings;
  } while (value >= 150);
  const auto index = static_cast<std::uint8_t>(halvings > 1 ? halvings : value & 0xFF);
  return index < BaudDivisor.size() ? index : DefaultTncSpeedIndex;
}

void ReadSchedule(Text& line) {
  ScheduleCount = 0;
  int colon = 0;
  do {
    colon = Pos(":", line);
    if (colon > 0) {
      ++ScheduleCount;
      const auto hour = static_cast<std::uint8_t>(FieldNumber(line, colon - 2, 2).value);
      const auto minute = static_cast<std::uint8_t>(FieldNumber(line, colon + 1, 2).value);
      const auto interval = static_cast<std::uint8_t>(FieldNumber(line, colon + 4, 2).value);
      ScheduleEntry& entry = Schedule[ScheduleCount];
      entry.Minute = static_cast<std::uint16_t>(hour * 60 + minute);
      entry.Interval = std::clamp(interval, LowestInterval, HighestInterval);
      // An entry whose hour would start before column 1 stays; it is read again until the table is full.
      if (colon - 2 >= 1) Delete(line, colon - 2, 8);
    }
  } while (colon != 0 && ScheduleCount < ScheduleCapacity);
  AutoSchedule = ScheduleCount > 0 && line.At(1) == '1';
}

bool ReadConfiguration() {
  GotoXY(1, LogTop);
  ReportUnreadableFile();

  ReadEntry(ConfigLine);
  ReadPortLine(ConfigLine, WxPort, 1);
  SetUpStationPort();

  ReadEntry(ConfigLine);
  ReadPortLine(ConfigLine, TncPort, 2);
  ReadEntry(ConfigLine);
  TncSpeedIndex = TncSpeedIndexOf(TextToNumber(ConfigLine));
  const bool tnc_installed = SetUpTncPort();

  ReadEntry(ConfigLine);
  PressWindow = static_cast<std::int16_t>(TextToNumber(ConfigLine).value);
  if (PressWindow < 5 || PressWindow > 360) PressWindow = DefaultPressWindow;

  ReadEntry(ConfigLine);
  const bool comment_cleaned = DropControlCharacters(ConfigLine);
  if (!ConfigLine.Empty()) BeaconComment = Copy(ConfigLine, 1, CommentLength);

  ReadEntry(BeaconHeader);
  const bool header_cleaned = DropControlCharacters(BeaconHeader);
  if (comment_cleaned || header_cleaned) {
    WriteText("Caratteri di controllo rimossi da commento/posizione");
    WriteLineEnd();
  }
  if (BeaconHeader.Length() != HeaderLength) {
    WriteText("Wrong Lat/Lon");
    WriteLineEnd();
  }

  ReadEntry(ConfigLine);
  BeaconMinutes = LineByte(ConfigLine);
  if (BeaconMinutes < LowestInterval || BeaconMinutes > HighestInterval) BeaconMinutes = DefaultInterval;
  BaseBeaconMinutes = BeaconMinutes;

  ReadEntry(ConfigLine);
  AlertBeaconMinutes = LineByte(ConfigLine);
  if (AlertBeaconMinutes == 0 || AlertBeaconMinutes > HighestInterval) AlertBeaconMinutes = DefaultInterval;

  ReadEntry(ConfigLine);
  ReadSchedule(ConfigLine);

  ShowConfigStatus();
  ShowBeaconStatus(AutoSchedule);
  return tnc_installed;
}
