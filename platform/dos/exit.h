// Exit routines and the end of the program. One routine is current; registering a new one hands
// back the previous, which the new one calls when it has done its work. Every end of the program
// (normal end, Halt, break key, SIGTERM/SIGHUP/SIGQUIT, a fatal error) runs the chain once; the
// platform's own terminal restore runs after it.
#pragma once

using ExitRoutine = void (*)();

// Makes routine current and returns the one it replaces (never null: the platform's own end).
ExitRoutine SetExitRoutine(ExitRoutine routine);

// Ends the program with the exit code after the exit chain.
[[noreturn]] void Halt(int exit_code);

// Exit code of the break key (Ctrl-C) and of SIGTERM, SIGHUP and SIGQUIT.
constexpr int BreakExitCode = 255;
