// METEOBCN.INI: the settings entries, the port set-up they drive, and the TNC dialogue.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/textfile.h"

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
bool WaitTncPrompt();  // true on time-out
void LearnMyCall(const Text& line);
