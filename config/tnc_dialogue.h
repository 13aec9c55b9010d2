// The TNC set-up: command mode, the command lines of METEOBCN.INI one per prompt, the station
// callsign learnt on the way, then converse mode.
#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"

// Opens the file, reads the configuration, keeps the TNC command lines, runs the TNC dialogue,
// closes the file.
void InitTnc();
// The command table empty and no dialogue under way, as at start-up.
void ResetTncDialogueState();
// The dialogue on its own: wake-up, the kept command lines one per prompt, CONV, the drain. Run at
// start-up, and again before a beacon when the TNC has lost its state.
void SetUpTnc();
bool WaitTncPrompt();  // true on time-out, or when no prompt came within PromptCharacterLimit
// The callsign a MYCALL line sets (MY, MYC, ... with a blank after count too), as written,
// without its blanks; false for any other line.
bool MyCallWritten(const Text& line, Text& call);
void LearnMyCall(const Text& line);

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

// The command lines after the schedule line, as the file's reading gives them (an empty one for a
// section ending in a comment), kept at start-up: the dialogue runs again long after the file was
// closed, and must send the TNC what it got at start-up. More than a full TNC-2 parameter set.
constexpr int TncCommandCapacity = 128;
extern std::array<Text, TncCommandCapacity> TncCommands;
extern int TncCommandCount;
extern int TncCommandsDropped;  // lines past the table: never sent, said after each set-up

// A command line the TNC refused: it answered "?bad" (a value it does not take, a callsign that is no
// AX.25 callsign) or "?EH" (a command it does not know). Said in the log window and as a lasting
// problem after the set-up; over at the next set-up the TNC refuses nothing of.
constexpr const char* TncRefusalSubject = "TNC set-up";
constexpr int RefusalsShown = 4;
extern std::array<int, RefusalsShown> RefusedCommands;  // indices into TncCommands, in order
extern std::array<Text, RefusalsShown> RefusalAnswers;  // "?bad" or "?EH"
extern int RefusedCount;                                // all refused in the last set-up
// The wake-up's Ctrl-C and its CR each get a prompt; after them, the text up to each prompt is
// the answer to the next line sent.
constexpr int WakeUpPrompts = 2;
extern int PromptsSeen;   // in this set-up
extern int CommandsSent;  // in this set-up
extern Text AnswerTail;   // the last characters since the last prompt

extern std::uint8_t TncChar;         // the character last received in the dialogue
extern Text PromptTail;              // the last four characters received in a prompt wait
extern std::uint8_t PromptFailures;  // failed reads of the current prompt wait
