// The platform's side of the end of the program: the break request, the hook that runs last,
// and the handlers for signals and fatal errors.
#pragma once

#include <functional>

// Runs after the exit chain at every end, a fatal one too: gives the terminal back (the host side).
void SetPlatformRestore(void (*restore)());
// Runs after the exit chain and the restore, just before the process ends normally; the
// simulation kit uses it to hand the final screen back to its parent.
void SetPlatformFinalHook(std::function<void(int exit_code)> hook);

// Ctrl-C, SIGTERM and SIGHUP set the break request; SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// std::terminate run the exit chain and restore the terminal before the process dies.
void InstallBreakHandlers();
void InstallFatalHandlers();

// The break key, as the keyboard saw it. Safe in a signal handler.
void RequestBreak();
// Ends the program with the break exit code if a break is pending. The console and the keyboard
// call it at each of their operations, so a break takes effect at the program's next one.
void ServeBreak();
