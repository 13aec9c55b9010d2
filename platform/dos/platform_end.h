// The platform's side of the end of the program: the break request, the hook that runs last,
// and the handlers for signals and fatal errors.
#pragma once

#include <signal.h>

#include <array>
#include <functional>

// Runs after the exit chain at every end, a fatal one too: gives the terminal back (the host side).
void SetPlatformRestore(void (*restore)());
// Runs after the exit chain and the restore, just before the process ends normally; the
// simulation kit uses it to hand the final screen back to its parent.
void SetPlatformFinalHook(std::function<void(int exit_code)> hook);

// The signals that set the break request: Ctrl-C, and SIGTERM, SIGHUP and SIGQUIT (Ctrl-\), which
// would otherwise end the program with the terminal left as the screen had it.
constexpr std::array<int, 4> BreakSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The break signals set the break request, served at the console's and the keyboard's operations
// and at every wait step of the machine; SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT (an abort) and
// std::terminate run the exit chain and restore the terminal before the process dies.
void InstallBreakHandlers();
void InstallFatalHandlers();

// The break key, as the keyboard saw it. Safe in a signal handler.
void RequestBreak();
// Ends the program with the break exit code if a break is pending. The console and the keyboard
// call it at each of their operations, and the machine at each wait step, so a break takes effect
// at the program's next one.
void ServeBreak();
// A break is pending and the end has not begun: a sleep must not start.
bool BreakRequested();
// BreakSignals as a set, for a sleep that lets them in only while it waits (ppoll(2)).
sigset_t BreakSignalSet();
