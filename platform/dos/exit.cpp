#include "platform/dos/exit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

#include "platform/dos/platform_end.h"
#include "platform/pc/machine.h"

namespace {

// The end of the chain: every routine eventually calls the platform's own, which has nothing
// left to do, since the terminal restore runs after the chain whatever the routines did.
void PlatformExitRoutine() {}

ExitRoutine CurrentRoutine = PlatformExitRoutine;
void (*Restore)() = nullptr;
std::function<void(int)> FinalHook;
volatile sig_atomic_t BreakPending = 0;
// Set once the end has begun: a second Halt (from an exit routine, a signal during the chain)
// must not run the chain again.
bool Ending = false;

// Runs the chain once; the routine is taken out first so that nothing calls it a second time.
void RunExitChain() {
  const ExitRoutine routine = CurrentRoutine;
  CurrentRoutine = PlatformExitRoutine;
  routine();
}

void RestorePlatform() {
  if (Restore != nullptr) Restore();
}

[[noreturn]] void EndProcess(int exit_code) {
  RestorePlatform();
  if (FinalHook) FinalHook(exit_code);
  std::fflush(nullptr);
  _exit(exit_code);
}

void OnBreakSignal(int) { BreakPending = 1; }

void OnFatalSignal(int signal_number) {
  if (!Ending) {
    Ending = true;
    RunExitChain();
    RestorePlatform();
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void OnTerminate() {
  if (!Ending) {
    Ending = true;
    RunExitChain();
    RestorePlatform();
  }
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

ExitRoutine SetExitRoutine(ExitRoutine routine) {
  const ExitRoutine previous = CurrentRoutine;
  CurrentRoutine = routine != nullptr ? routine : PlatformExitRoutine;
  return previous;
}

void Halt(int exit_code) {
  // A Halt inside an exit routine ends the program with its code; the chain is not run again.
  if (!Ending) {
    Ending = true;
    RunExitChain();
  }
  EndProcess(exit_code);
}

void SetPlatformRestore(void (*restore)()) { Restore = restore; }

void SetPlatformFinalHook(std::function<void(int exit_code)> hook) { FinalHook = std::move(hook); }

void InstallBreakHandlers() {
  for (const int signal_number : BreakSignals) Install(signal_number, OnBreakSignal);
  // The driver's waits and Delay look too, so that a signal from outside is not held up by a wait
  // that writes nothing to the screen.
  SetWaitStepHook(ServeBreak);
}

void InstallFatalHandlers() {
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Install(signal_number, OnFatalSignal);
  std::set_terminate(OnTerminate);
}

void RequestBreak() { BreakPending = 1; }

bool BreakRequested() { return BreakPending != 0 && !Ending; }

sigset_t BreakSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : BreakSignals) sigaddset(&set, signal_number);
  return set;
}

void ServeBreak() {
  if (BreakPending == 0 || Ending) return;
  BreakPending = 0;
  Halt(BreakExitCode);
}
