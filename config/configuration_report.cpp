// What the reading of METEOBCN.INI recorded of each entry, in lines for a person to read: the
// entry's line and text, the value it gave and why it fell back.
#include "common/format.h"
#include "config/configuration.h"
#include "config/entry_records.h"
#include "core/shared.h"
#include "serial/serial.h"
#include "trend/beacon_status.h"

namespace {

// Indexed directly by entry number, 1 to 9 in reading order; the empty slot 0 only keeps the
// numbers aligned. EntryRanges and EntrySizes follow the same layout, so a new or moved entry has
// to change all three.
constexpr std::array<const char*, EntryCount + 1> EntryNames{"",
                                                             "station port",
                                                             "TNC port",
                                                             "TNC speed",
                                                             "pressure window",
                                                             "comment",
                                                             "position header",
                                                             "beacon interval",
                                                             "alert beacon interval",
                                                             "schedule"};

// The accepted range and the size a value is cut to, for the entries that have them.
constexpr std::array<const char*, EntryCount + 1> EntryRanges{"", "", "",        "",        "5 to 360",
                                                              "", "", "5 to 99", "1 to 99", ""};
// Filled for the entries whose reading can note Cut, and matching the casts there: 16 bits for the
// speed and the pressure window, 8 for the two intervals.
constexpr std::array<const char*, EntryCount + 1> EntrySizes{"", "", "", "16", "16", "", "", "8", "8", ""};

constexpr const char* NumberFaultText(NumberFault fault) {
  switch (fault) {
    case NumberFault::Empty:
      return "empty";
    case NumberFault::TrailingBlank:
      return "trailing blank";
    case NumberFault::NotDigit:
      return "a character that is no digit";
    case NumberFault::TooLarge:
      return "too large";
    case NumberFault::None:
      break;
  }
  return "";
}

// The text of a note, in the words of the documentation.
Text NoteText(EntryNote note, int entry, NumberFault fault) {
  // Built for every note but used only by the three "no number" notes, which are recorded together
  // with a fault.
  const Text why = Text(" (") + NumberFaultText(fault) + ")";
  // The limits in these texts (5 to 99, 40, 20, 24) are written out, not taken from the constants
  // the reading uses, so a changed limit needs its text changed too.
  switch (note) {
    case EntryNote::PastEnd:
      return "the file ends before it: the default";
    case EntryNote::NotNumber:
      return Text("not a whole number") + why + ": the default";
    case EntryNote::PortNotDigit:
      return "column 4 is no port digit: the default port";
    case EntryNote::StationPortUnusable:
      return "not COM1 to COM4: the station port cannot be set up and the program ends";
    case EntryNote::TncPortUnusable:
      return "not COM1 to COM4: the TNC port cannot be set up, no TNC dialogue";
    case EntryNote::IrqNotNumber:
      return Text("column 6 is no IRQ digit") + why + ": the port's usual IRQ";
    case EntryNote::IrqUnusable:
      return "an IRQ above 7, which the PC's first interrupt controller does not serve: the port cannot be set up";
    case EntryNote::BaseNotNumber:
      return Text("columns 8 to 12 are no number") + why + ": the port's usual address";
    case EntryNote::SamePort:
      return "the station's port: the TNC port cannot be set up (code 2), no TNC dialogue";
    case EntryNote::OutOfRange:
      return Text("outside ") + EntryRanges[entry] + ": the default";
    // A cut value can still pass the range check: an interval of 300 becomes 44 in 8 bits, which
    // is accepted, so this note may stand without OutOfRange.
    case EntryNote::Cut:
      return Text("cut to ") + EntrySizes[entry] + " bits";
    // A value under 300 is halved once and the result taken as the index: 200 gives 100, far past
    // the table.
    case EntryNote::SpeedOutsideTable:
      return "no speed of the table: 4800 baud";
    // For example, 10000 needs seven halvings to fall below 150 (5000, 2500, 1250, 625, 312, 156,
    // 78), so it gets index 7, which is 9600 baud.
    case EntryNote::SpeedRounded:
      return "not a speed of the table: the one below it";
    case EntryNote::CommentCut:
      return "longer than 40 characters: cut to 40";
    case EntryNote::HeaderLength:
      return "not 20 characters: \"Wrong Lat/Lon\" at start-up, used as it stands";
    case EntryNote::ScheduleBounded:
      return "an interval outside 5 to 99: held to 5 to 99";
    case EntryNote::ScheduleStuck:
      return "an hour before column 1 (write two digits): that entry fills the table";
    case EntryNote::ScheduleFull:
      return "more than 24 entries: the rest is ignored";
    case EntryNote::ScheduleNoTimeOfDay:
      return "a time that is no time of day: that entry never applies";
  }
  return "";
}

Text HexText(std::uint16_t value) {
  constexpr const char* Digits = "0123456789ABCDEF";
  Text hex = "$";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int digit = (value >> shift) & 0xF;
    // Once set, started stays set, so later zeros are kept: 0x1000 gives "$1000", 0x3F8 drops only
    // its leading zero, and 0x10 gives "$010".
    started = started || digit != 0 || shift <= 8;  // at least three digits, as $3F8
    if (started) hex += Digits[digit];
  }
  return hex;
}

Text PortText(std::uint8_t port) {
  Text text = Text("COM") + IntToText(port);
  // ReadPortLine stores a port digit before checking it, so an unusable one such as 9 can arrive
  // here. It must not index the port tables, and only "COM9" is shown.
  if (IsPortNumber(port)) {
    text += Text(", IRQ ") + IntToText(PortIrq[port]) + ", address " + HexText(PortBase[port]);
  }
  return text;
}

Text Minutes(int minutes) { return IntToText(minutes) + " minutes"; }

Text Quoted(const Text& text) { return Text("\"") + text + "\""; }

// A line as read, shortened so that its report stays within a Text.
Text ShownLine(const Text& line) {
  // With a 40-character comment and a five-digit line number, the report of entry 5 comes to 229
  // characters, within the 255 of a Text. A longer ShownLength eats into that margin, and the
  // value at the end of the report would be cut first.
  constexpr int ShownLength = 150;
  if (line.Length() <= ShownLength) return Quoted(line);
  return Quoted(Copy(line, 1, ShownLength)) + "...";
}

// The value the entry gave, as the run uses it.
Text EntryValue(int entry) {
  // The values come from the current settings, not from the entry's record, so they belong to the
  // recorded line only as long as nothing has changed them since the reading.
  switch (entry) {
    case 1:
      return PortText(WxPort);
    case 2:
      return PortText(TncPort);
    case 3:
      return IntToText(static_cast<long>(BaudOf(TncSpeedIndex))) + " baud";
    case 4:
      return Minutes(PressWindow);
    case 5:
      // An empty comment line leaves BeaconComment as it was, so this can show a comment that the
      // entry's own line does not contain.
      return BeaconComment.Empty() ? Text("no comment") : Quoted(BeaconComment);
    case 6:
      // Counted after control characters were dropped, so it can be lower than the length of the
      // line shown beside it, which is recorded as read.
      return IntToText(BeaconHeader.Length()) + " characters";
    case 7:
      return Minutes(BeaconMinutes);
    case 8:
      return Minutes(AlertBeaconMinutes);
    case 9:
      if (ScheduleCount == 0) return "no entries";
      // AutoSchedule depends on what is left of the line once its entries are removed: "1 08:00
      // 10" leaves "1 " and reports "1 entry, on from start-up".
      return IntToText(ScheduleCount) + (ScheduleCount == 1 ? " entry, " : " entries, ") +
             (AutoSchedule ? "on from start-up" : "off until key A");
    default:
      return "";
  }
}

}  // namespace

// The result points to a string literal, so it stays valid and is not to be freed; a number
// outside the table gives "".
const char* EntryName(int entry) { return entry >= 1 && entry <= EntryCount ? EntryNames[entry] : ""; }

Text EntryReport(int entry) {
  if (entry < 1 || entry > EntryCount) return "";
  const EntryRecord& record = EntryRecords[entry];
  Text report = Text("entry ") + IntToText(entry) + " (" + EntryNames[entry] + "), ";
  // Lines are counted from 1, with comment lines included, so 0 is free to mark an entry that
  // found no line left.
  if (record.LineNumber == 0) {
    report += "past the end of the file";
  } else {
    report += Text("line ") + IntToText(record.LineNumber) + " " + ShownLine(record.Line);
  }
  return report + ": " + EntryValue(entry);
}

Text EntryNoteReport(int entry, int note) {
  // The entry is checked before it indexes EntryRecords. Notes count from 1 and a real note never
  // gives an empty text, so a caller can count up until the result is empty.
  if (entry < 1 || entry > EntryCount || note < 1 || note > EntryRecords[entry].NoteCount) return "";
  const EntryRecord& record = EntryRecords[entry];
  return Text("  fell back: ") + NoteText(record.Notes[note - 1], entry, record.Number);
}

Text ScheduleEntryReport(int index) {
  // ReadSchedule fills Schedule from index 1, so 0 is refused and ScheduleCount itself is the last
  // valid index.
  if (index < 1 || index > ScheduleCount) return "";
  const ScheduleEntry& entry = Schedule[index];
  // Minute holds minutes since midnight: 485 is split into 8 and 5. A time such as 25:10 is stored
  // as 1510 and comes back as 25 and 10.
  return Text("schedule entry ") + IntToText(index) + ": " + HourMinute(entry.Minute / 60, entry.Minute % 60) +
         " every " + Minutes(entry.Interval);
}

Text HeaderReport() {
  Text report = Text("position header: ") + IntToText(BeaconHeader.Length()) + " characters";
  // Compares the cleaned header with the same constant that triggers the start-up message, so both
  // agree on which headers are wrong.
  if (BeaconHeader.Length() == BeaconHeaderLength) return report + ", as expected";
  return report + ", 20 expected: \"Wrong Lat/Lon\" at start-up";
}
