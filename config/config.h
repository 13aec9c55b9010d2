// METEOBCN.INI: the settings entries, the port set-up they drive, and the TNC dialogue.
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

// Reads the settings from the open ConfigFile; true when the TNC port was installed.
bool ReadConfiguration();
// Opens the file, reads the configuration, runs the TNC dialogue, closes the file.
void InitTnc();
bool WaitTncPrompt();  // true on time-out, or when no prompt came within PromptCharacterLimit
void LearnMyCall(const Text& line);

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

// What the dialogue sends: Ctrl-C for command mode, a KISS exit frame (FEND 0xC0 between two
// 0xFF), then CR; and the converse command last.
constexpr const char* TncWakeUp = "\x03\xFF\xC0\xFF\r";
constexpr const char* TncConverse = "CONV\r";
constexpr const char* TncPrompt = "cmd:";
constexpr std::uint8_t PromptFailureLimit = 20;
// A TNC that never pauses and never prompts must not hold the start-up: a prompt wait also gives up
// after this many characters, room for a power-on banner or a parameter listing (well under 4 KB).
constexpr int PromptCharacterLimit = 16 * TextCapacity;
constexpr std::uint8_t TncWindowAttribute = 0x70;  // black on light grey

extern std::uint8_t TncChar;        // the character last received in the dialogue
extern Text PromptTail;             // the last four characters received in a prompt wait
extern std::uint8_t PromptFailures; // failed reads of the current prompt wait
