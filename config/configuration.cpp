// The settings entries of METEOBCN.INI, in their fixed order, the port set-up they drive, and the
// record of what each entry read and how its value fell back.
#include "config/configuration.h"

#include <algorithm>

#include "config/entry_records.h"
#include "core/bands.h"
#include "core/log_window.h"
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
std::array<EntryRecord, EntryCount + 1> EntryRecords{};
std::uint16_t ConfigLineNumber = 0;
std::uint16_t EntryLineNumber = 0;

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
constexpr std::int16_t LowestPressWindow = 5;
constexpr std::int16_t HighestPressWindow = 360;
constexpr std::uint8_t HighestIrq = 7;  // the first interrupt controller's lines
constexpr std::uint8_t HoursPerDay = 24;
constexpr std::uint8_t MinutesPerHour = 60;

// The entry whose reading is under way: where the notes go.
int CurrentEntry = 0;

void Note(EntryNote note, NumberFault why = NumberFault::None) {
  EntryRecord& record = EntryRecords[CurrentEntry];
  for (int i = 0; i < record.NoteCount; ++i) {
    // Past the end of the file says it all: the entry has its default.
    if (record.Notes[i] == note || record.Notes[i] == EntryNote::PastEnd) return;
    // A line that is no number is out of range as 0; the first note tells why.
    if (record.Notes[i] == EntryNote::NotNumber && note == EntryNote::OutOfRange) return;
    // The repeated entry is what fills the table.
    if (record.Notes[i] == EntryNote::ScheduleStuck && note == EntryNote::ScheduleFull) return;
  }
  if (record.NoteCount == NotesPerEntry) return;
  record.Notes[record.NoteCount++] = note;
  if (why != NumberFault::None) record.Number = why;
}

// A field that holds anything but blanks and is no number.
bool GivenButNoNumber(const Text& field, NumberFault& why) {
  why = NumberFaultOf(field);
  return why != NumberFault::None && why != NumberFault::Empty;
}

// The next entry into line, with its line number and text in the entry's record.
void ReadNumberedEntry(int entry, Text& line) {
  CurrentEntry = entry;
  EntryRecords[entry] = {};
  ReadEntry(line);
  EntryRecords[entry].LineNumber = EntryLineNumber;
  EntryRecords[entry].Line = line;
  if (EntryLineNumber == 0) Note(EntryNote::PastEnd);
}

void StartEntryRecords() {
  EntryRecords = {};
  CurrentEntry = 0;
  ConfigLineNumber = 0;
  EntryLineNumber = 0;
}

// A missing or unreadable file reads as empty; say so, since every setting then takes its default.
void ReportUnreadableFile() {
  if (ConfigFile.OpenError().empty()) return;
  WriteLogText(Text(ShownFileName(ConfigFileName)) + ": " + Text(ConfigFile.OpenError()) + "; default settings in use");
  WriteLogLineEnd();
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
  WriteLogText(which + IntToText(port) + " n." + IntToText(SerialStatus));
}

void SetUpStationPort() {
  SetupCOMPort(WxPort, StationSpeedIndex, DataBits, NoParity, StopBits);
  InstallInt(WxPort);
  if (SerialStatus == SerialOk) return;
  WritePortError("Errore Porta WM-918 COM", WxPort);
  PassLogLine();  // no line end on the screen: the program ends on it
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
    WriteLogLineEnd();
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
std::uint8_t LineByte(const Text& line) {
  const ParsedNumber number = TextToNumber(line);
  const auto byte = static_cast<std::uint8_t>(number.value);
  if (!number.valid) {
    Note(EntryNote::NotNumber, NumberFaultOf(line));
  } else if (byte != number.value) {
    Note(EntryNote::Cut);
  }
  return byte;
}

void NotePortUsable(std::uint8_t port, EntryNote unusable) {
  if (!IsPortNumber(port)) {
    Note(unusable);
  } else if (PortIrq[port] > HighestIrq) {
    Note(EntryNote::IrqUnusable);
  }
}

void ReadStationPortEntry() {
  ReadNumberedEntry(1, ConfigLine);
  ReadPortLine(ConfigLine, WxPort, 1);
  NotePortUsable(WxPort, EntryNote::StationPortUnusable);
}

void ReadTncEntries() {
  ReadNumberedEntry(2, ConfigLine);
  ReadPortLine(ConfigLine, TncPort, 2);
  NotePortUsable(TncPort, EntryNote::TncPortUnusable);
  if (TncPort == WxPort) Note(EntryNote::SamePort);

  ReadNumberedEntry(3, ConfigLine);
  const ParsedNumber speed = TextToNumber(ConfigLine);
  if (!speed.valid) {
    Note(EntryNote::NotNumber, NumberFaultOf(ConfigLine));
  } else if (static_cast<std::int16_t>(speed.value) != speed.value) {
    Note(EntryNote::Cut);
  }
  TncSpeedIndex = TncSpeedIndexOf(speed);
}

void ReadSettingEntries() {
  ReadNumberedEntry(4, ConfigLine);
  const ParsedNumber window = TextToNumber(ConfigLine);
  PressWindow = static_cast<std::int16_t>(window.value);
  if (!window.valid) {
    Note(EntryNote::NotNumber, NumberFaultOf(ConfigLine));
  } else if (PressWindow != window.value) {
    Note(EntryNote::Cut);
  }
  if (PressWindow < LowestPressWindow || PressWindow > HighestPressWindow) {
    Note(EntryNote::OutOfRange);
    PressWindow = DefaultPressWindow;
  }

  ReadNumberedEntry(5, ConfigLine);
  const bool comment_cleaned = DropControlCharacters(ConfigLine);
  if (!ConfigLine.Empty()) BeaconComment = Copy(ConfigLine, 1, CommentLength);
  if (ConfigLine.Length() > CommentLength) Note(EntryNote::CommentCut);

  ReadNumberedEntry(6, BeaconHeader);
  const bool header_cleaned = DropControlCharacters(BeaconHeader);
  if (comment_cleaned || header_cleaned) {
    WriteLogText("Caratteri di controllo rimossi da commento/posizione");
    WriteLogLineEnd();
  }
  if (BeaconHeader.Length() != BeaconHeaderLength) {
    Note(EntryNote::HeaderLength);
    WriteLogText("Wrong Lat/Lon");
    WriteLogLineEnd();
  }

  ReadNumberedEntry(7, ConfigLine);
  BeaconMinutes = LineByte(ConfigLine);
  if (BeaconMinutes < LowestInterval || BeaconMinutes > HighestInterval) {
    Note(EntryNote::OutOfRange);
    BeaconMinutes = DefaultInterval;
  }
  BaseBeaconMinutes = BeaconMinutes;

  ReadNumberedEntry(8, ConfigLine);
  AlertBeaconMinutes = LineByte(ConfigLine);
  if (AlertBeaconMinutes == 0 || AlertBeaconMinutes > HighestInterval) {
    Note(EntryNote::OutOfRange);
    AlertBeaconMinutes = DefaultInterval;
  }

  ReadNumberedEntry(9, ConfigLine);
  ReadSchedule(ConfigLine);
}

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
    EntryLineNumber = 0;
    if (!ConfigFile.AtEnd()) EntryLineNumber = ++ConfigLineNumber;
    line = ConfigFile.ReadLine();
  } while (line.At(1) == '*');
}

ParsedNumber FieldNumber(const Text& line, int column, int count) { return TextToNumber(Copy(line, column, count)); }

void ReadPortLine(const Text& line, std::uint8_t& port, std::uint8_t default_port) {
  const ParsedNumber number = FieldNumber(line, 4, 1);
  if (!number.valid) {
    Note(EntryNote::PortNotDigit);
    port = default_port;
    return;
  }
  port = static_cast<std::uint8_t>(number.value);
  if (!IsPortNumber(port)) return;
  NumberFault why = NumberFault::None;
  const ParsedNumber irq = FieldNumber(line, 6, 1);
  if (irq.valid) {
    PortIrq[port] = static_cast<std::uint8_t>(irq.value);
  } else if (GivenButNoNumber(Copy(line, 6, 1), why)) {
    Note(EntryNote::IrqNotNumber, why);
  }
  const ParsedNumber base = FieldNumber(line, 8, 5);
  if (base.valid) {
    PortBase[port] = static_cast<std::uint16_t>(base.value);
  } else if (GivenButNoNumber(Copy(line, 8, 5), why)) {
    Note(EntryNote::BaseNotNumber, why);
  }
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
  if (index >= BaudDivisor.size()) {
    Note(EntryNote::SpeedOutsideTable);
    return DefaultTncSpeedIndex;
  }
  // Written as a speed (not as an index 0 to 19), it should be one of the table's.
  if (halvings > 1 && BaudOf(index) != static_cast<std::uint16_t>(speed.value)) {
    Note(EntryNote::SpeedRounded);
  }
  return index;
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
      if (entry.Interval != interval) Note(EntryNote::ScheduleBounded);
      if (hour >= HoursPerDay || minute >= MinutesPerHour) Note(EntryNote::ScheduleNoTimeOfDay);
      // An entry whose hour would start before column 1 stays; it is read again until the table is full.
      if (colon - 2 >= 1) {
        Delete(line, colon - 2, 8);
      } else {
        Note(EntryNote::ScheduleStuck);
      }
    }
  } while (colon != 0 && ScheduleCount < ScheduleCapacity);
  if (colon != 0 && Pos(":", line) > 0) Note(EntryNote::ScheduleFull);
  AutoSchedule = ScheduleCount > 0 && line.At(1) == '1';
}

bool ReadConfiguration() {
  GotoXY(1, LogTop);
  ReportUnreadableFile();
  StartEntryRecords();

  ReadStationPortEntry();
  SetUpStationPort();
  ReadTncEntries();
  const bool tnc_installed = SetUpTncPort();
  ReadSettingEntries();

  ShowConfigStatus();
  ShowBeaconStatus(AutoSchedule);
  return tnc_installed;
}

std::uint32_t BaudOf(std::uint8_t index) {
  constexpr std::uint32_t UartClockHz = 115200;  // the divisor's base
  return index < BaudDivisor.size() ? UartClockHz / BaudDivisor[index] : 0;
}

void ReadSettings() {
  StartEntryRecords();
  ReadStationPortEntry();
  ReadTncEntries();
  ReadSettingEntries();
}

NumberFault NumberFaultOf(const Text& text) {
  if (TextToNumber(text).valid) return NumberFault::None;
  Text trimmed = text;
  while (trimmed.Length() > 0 && trimmed.At(trimmed.Length()) == ' ') Delete(trimmed, trimmed.Length(), 1);
  int first = 1;
  while (first <= trimmed.Length() && trimmed.At(first) == ' ') ++first;
  if (first > trimmed.Length()) return NumberFault::Empty;
  if (TextToNumber(trimmed).valid) return NumberFault::TrailingBlank;
  // Sign, "$" and digits of its base only: the number rule refused it for its size.
  if (trimmed.At(first) == '+' || trimmed.At(first) == '-') ++first;
  bool hex = false;
  if (first <= trimmed.Length() && trimmed.At(first) == '$') {
    hex = true;
    ++first;
  }
  if (first > trimmed.Length()) return NumberFault::NotDigit;
  for (int i = first; i <= trimmed.Length(); ++i) {
    const auto c = static_cast<unsigned char>(trimmed.At(i));
    const bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')));
    if (!digit) return NumberFault::NotDigit;
  }
  return NumberFault::TooLarge;
}

void ResetConfigurationState() {
  ConfigFile.Close();
  ConfigLine = Text();
  ReadSettings();
}
