// Brings up the live platform before the system's first statement: the terminal as console,
// keyboard and notice display, the local clock, the PC with its host links from the environment
// and the live pacing; and gives the terminal back at every end.
#pragma once

#include <cstdint>

// True when the terminal shows the screen; false without one (a service): nothing is drawn.
bool StartLivePlatform();
// The terminal alone, as console, keyboard and notice display (when there is one), given back at
// every end of the program; true when there is one.
bool StartLiveConsole();
// The live machine alone: host links from METEOBCN_COM1..4, the pacing, METEOBCN_POLL_NS.
void StartLiveMachine();
inline constexpr const char* PollNsVariable = "METEOBCN_POLL_NS";
// METEOBCN_POLL_NS as given (nullptr: unset): the tick it asks for, or the default with a notice.
std::uint64_t PollTickFromEnvironment(const char* value);
