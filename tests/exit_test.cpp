/*
 * Checks the order in which the program ends and the exit code it ends with. Each stage writes a
 * word to stderr in a child process, and the parent matches the whole trace against a pattern. The
 * exit routines form a chain by hand: SetExitRoutine returns the routine it replaces, and each
 * routine calls the one it replaced when done. The pointers are set inside the child, so no test
 * sees those of another.
 */
#include "platform/dos/exit.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <exception>

#include "platform/dos/console.h"
#include "platform/dos/keyboard.h"
#include "platform/dos/platform_end.h"
#include "platform/host/notice.h"
#include "platform/pc/machine.h"
#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"

// Every test ends the program, so each runs in a child process of its own.

namespace {

// Must be set before First runs, which calls it without a null check; the same holds for the other
// two and their routines.
ExitRoutine BeforeFirst = nullptr;
ExitRoutine BeforeSecond = nullptr;
ExitRoutine BeforeThird = nullptr;

void First() {
  std::fputs("first ", stderr);
  BeforeFirst();
}
void Second() {
  std::fputs("second ", stderr);
  BeforeSecond();
}
void Third() {
  std::fputs("third ", stderr);
  BeforeThird();
}
// Calls no earlier routine, so whatever was registered before it can run only if Halt starts the
// chain again.
void HaltsAgain() {
  std::fputs("halts-again ", stderr);
  Halt(9);
}

// Leaves BeforeThird pointing to Second, BeforeSecond to First and BeforeFirst to the platform's
// own routine, so the chain runs third, second, first.
void RegisterThree() {
  BeforeFirst = SetExitRoutine(First);
  BeforeSecond = SetExitRoutine(Second);
  BeforeThird = SetExitRoutine(Third);
}

void FinalHookSaysCode() {
  SetPlatformFinalHook([](int code) { std::fprintf(stderr, "hook %d\n", code); });
}

TEST(ExitChain, RunsLastRegisteredFirstThenTerminalRestoreThenHook) {
  EXPECT_EXIT(
      {
        UseMemoryConsole();
        RegisterThree();
        FinalHookSaysCode();
        SetPlatformRestore([] { std::fputs("restore\n", stderr); });
        Halt(7);
      },
      ::testing::ExitedWithCode(7), "^third second first restore\nhook 7\n$");
}

TEST(ExitChain, FirstRoutineHandedBackIsThePlatformsOwn) {
  // The platform's routine, called directly, must return and write nothing, hence the bar at the
  // start of the trace. Halt then runs Second alone, because the null registration dropped First.
  EXPECT_EXIT(
      {
        const ExitRoutine platform_end = SetExitRoutine(First);
        if (platform_end == nullptr) std::fputs("null ", stderr);
        BeforeFirst = platform_end;
        // A null routine puts the platform's own back, so the chain still ends safely.
        if (SetExitRoutine(nullptr) != First) std::fputs("lost ", stderr);
        BeforeSecond = SetExitRoutine(Second);
        platform_end();
        std::fputs("| ", stderr);
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "^\\| second $");
}

TEST(ExitChain, HaltInsideARoutineEndsWithoutRunningTheChainAgain) {
  // The inner Halt(9) replaces the code 4, and "first" must be missing from the trace.
  EXPECT_EXIT(
      {
        UseMemoryConsole();
        BeforeFirst = SetExitRoutine(First);
        SetExitRoutine(HaltsAgain);
        FinalHookSaysCode();
        Halt(4);
      },
      ::testing::ExitedWithCode(9), "^halts-again hook 9\n$");
}

// A break ends the program at its next console or keyboard operation, or at the next step of a
// wait of the machine (the driver's waits, which write nothing), with the break exit code.
struct BreakCase {
  int signal_number;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*next_operation)();
};

TEST(ExitChain, BreakEndsAtNextOperationWithBreakCode) {
  ResetMachine(DefaultPollTickNs);
  const BreakCase cases[] = {
      {SIGINT, [] { WriteChar('x'); }},         {SIGTERM, [] { KeyPressed(); }},   {SIGHUP, [] { Delay(10); }},
      {SIGINT, [] { GotoXY(1, 1); }},           {SIGQUIT, [] { WriteChar('x'); }}, {SIGTERM, [] { MachineDelay(10); }},
      {SIGHUP, [] { LetIdlePollsPass(1000); }},
  };
  for (const BreakCase& c : cases) {
    // "still-running" shows that the signal handler only notes the break and returns. If the
    // operation came back, "not-ended" and exit code 1 would give it away.
    EXPECT_EXIT(
        {
          UseMemoryConsole();
          UseScriptedKeys({});
          InstallBreakHandlers();
          RegisterThree();
          FinalHookSaysCode();
          raise(c.signal_number);
          std::fputs("still-running ", stderr);
          c.next_operation();
          std::fputs("not-ended ", stderr);
          Halt(1);
        },
        ::testing::ExitedWithCode(BreakExitCode), "^still-running third second first hook 255\n$")
        << strsignal(c.signal_number);
  }
}

TEST(ExitChain, RequestedBreakIsServedOnceEvenFromAnExitRoutine) {
  // The break is requested without a signal. "writes" appears once only if serving the break also
  // clears the request before the chain runs.
  EXPECT_EXIT(
      {
        UseMemoryConsole();
        BeforeFirst = SetExitRoutine(First);
        BeforeSecond = SetExitRoutine([] {
          WriteChar('y');  // a console operation inside the chain must not end it again
          std::fputs("writes ", stderr);
          BeforeSecond();
        });
        FinalHookSaysCode();
        RequestBreak();
        ServeBreak();
      },
      ::testing::ExitedWithCode(BreakExitCode), "^writes first hook 255\n$");
}

TEST(ExitChain, FatalErrorRunsTheChainBeforeTheProcessDies) {
  // The pattern has no end mark, so more text may follow the chain, and death by SIGABRT is
  // expected in place of an exit code.
  EXPECT_EXIT(
      {
        UseMemoryConsole();
        InstallFatalHandlers();
        RegisterThree();
        std::terminate();
      },
      ::testing::KilledBySignal(SIGABRT), "^third second first ");
}

}  // namespace
