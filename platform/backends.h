// Which backend each platform piece uses. The live program picks the terminal, the terminal's
// keys and the local clock (StartLivePlatform); the tests and the simulation kit pick memory,
// scripted keys and a clock driven by machine time. Until a choice is made the console is the
// memory one, no key ever arrives and the clock is the local one.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/simulation.h"

// A blank 80x25 screen in attribute 0x07, the full screen as window, the underline cursor,
// nothing shown anywhere: ScreenCell() reads what the program wrote.
void UseMemoryConsole();
// The same model, drawn on the terminal with curses.
void UseTerminalConsole();

// Restores the terminal (leaving the last screen readable) and repeats the notices on stderr.
void EndConsole();
// Every PlatformNotice message of the run so far, oldest first.
const std::vector<std::string>& PlatformNotices();

// Each key becomes readable once machine time reaches its at_ms (kept in time order).
void UseScriptedKeys(std::vector<ScriptedKey> keys);
void UseTerminalKeys();

// The clock shows start and runs with machine time.
void UseSimulatedClock(ClockDate start_date, ClockTime start_time);
void UseLiveClock();
