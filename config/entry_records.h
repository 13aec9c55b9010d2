// What the reading of METEOBCN.INI kept of each settings entry: the line it came from, the text as
// read, and every way the value differs from what the line says (a default taken, a value cut or
// bounded). The run and the check both read through the same entry procedures, so the check tells
// what a run would do with the file.
#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"

constexpr int EntryCount = 9;
constexpr int BeaconHeaderLength = 20;  // the position header's expected length

// Why a line is not a number under the number rule.
enum class NumberFault : std::uint8_t { None, Empty, TrailingBlank, NotDigit, TooLarge };

// The ways an entry's value can differ from its line.
enum class EntryNote : std::uint8_t {
  PastEnd,              // the file ends before the entry
  NotNumber,            // the whole line is no number
  PortNotDigit,         // column 4 is no number: the default port
  StationPortUnusable,  // no COM1 to COM4: the program ends at start-up
  TncPortUnusable,      // no COM1 to COM4: no TNC
  IrqNotNumber,         // column 6 holds text that is no number: the usual IRQ
  IrqUnusable,          // IRQ 8 or 9: the driver refuses the port
  BaseNotNumber,        // columns 8 to 12 hold text that is no number: the usual address
  SamePort,             // the TNC on the station's port
  OutOfRange,           // outside the accepted range: the default
  Cut,                  // cut to the setting's size
  SpeedOutsideTable,    // no divisor for it: 4800 baud
  SpeedRounded,         // between two speeds of the table: the lower one
  CommentCut,           // longer than 40 characters
  HeaderLength,         // not 20 characters: "Wrong Lat/Lon"
  ScheduleBounded,      // an interval held to 5 to 99
  ScheduleStuck,        // an hour before column 1: the entry repeated until the table is full
  ScheduleFull,         // entries after the 24th ignored
  ScheduleNoTimeOfDay,  // an hour above 23 or a minute above 59: never applies
};

constexpr int NotesPerEntry = 4;
struct EntryRecord {
  std::uint16_t LineNumber;  // 0: past the end of the file
  Text Line;                 // as read
  std::uint8_t NoteCount;
  std::array<EntryNote, NotesPerEntry> Notes;
  NumberFault Number;  // why the line or field of a NotNumber, IrqNotNumber or BaseNotNumber is none
};
// 1-based, entry 1 (station port) to 9 (schedule); slot 0 takes the notes of a rule used on its own.
extern std::array<EntryRecord, EntryCount + 1> EntryRecords;
// File lines read so far: the number of the line last read.
extern std::uint16_t ConfigLineNumber;
// The file line of the entry or command ReadEntry last gave; 0 when it read past the end.
extern std::uint16_t EntryLineNumber;

// The nine entries from the open ConfigFile, positioned at its start, exactly as ReadConfiguration
// reads them, without setting up a port or drawing the status line.
void ReadSettings();

// The baud rate of a divisor index (0 outside the divisor table).
std::uint32_t BaudOf(std::uint8_t index);

// Why the text is no number (None when it is one).
NumberFault NumberFaultOf(const Text& text);

// A line telling an entry's line, its text as read and the value it gave, for a person to read.
Text EntryReport(int entry);
// A line for each of its notes (1 to NoteCount): how the value fell back, and why.
Text EntryNoteReport(int entry, int note);
// The same for each schedule entry (1 to ScheduleCount): its time of day and interval.
Text ScheduleEntryReport(int index);
// The position header's length check.
Text HeaderReport();
// The name of an entry (1 to 9), as the documentation gives it.
const char* EntryName(int entry);
