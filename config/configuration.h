// METEOBCN.INI: the settings entries and the port set-up they drive. What the reading kept of each
// entry, for the check, is in entry_records.h; the TNC dialogue that reads the command lines after
// them is in tnc_dialogue.h.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/dos/textfile.h"

constexpr const char* ConfigFileName = "METEOBCN.INI";

extern std::uint8_t TncSpeedIndex;
extern std::int16_t PressWindow;  // minutes, 5..360
extern char PressWindowHours;     // '0'..'6'
extern Text ConfigLine;
extern TextFile ConfigFile;

// The file closed and every setting at its default, as a missing file gives them (the port tables
// too: reset them first).
void ResetConfigurationState();

// Reads the settings from the open ConfigFile; true when the TNC port was installed.
bool ReadConfiguration();
// The pieces of the reading, each one entry's rule.

// The next line of ConfigFile that is not a comment ("*" first); empty past the end.
void ReadEntry(Text& line);
// The number rule on count characters from column (a column before 1 reads from column 1).
ParsedNumber FieldNumber(const Text& line, int column, int count);
// Port line: port digit in column 4, IRQ digit in column 6, base address in columns 8 to 12.
// Sets port (default_port when column 4 is no number) and that port's PortIrq/PortBase.
void ReadPortLine(const Text& line, std::uint8_t& port, std::uint8_t default_port);
// Divisor index of a configured TNC speed: the number of halvings that bring it below 150 (9600
// gives 7); a value that one halving brings below 150 gives the halved value itself, so 0..19 name
// an index directly; an invalid line or an index outside the divisor table gives 4800 baud.
std::uint8_t TncSpeedIndexOf(ParsedNumber speed);
constexpr std::uint8_t DefaultTncSpeedIndex = 6;  // 4800 baud
// Fills Schedule from the "HH:MM NN" entries of line, removing each one read from it.
void ReadSchedule(Text& line);
