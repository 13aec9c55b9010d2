// A signal from outside ends the program at the wait it is in, through the exit routines, not
// when that wait has run out and the program next writes to the screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/program.h"
#include "platform/dos/exit.h"
#include "platform/dos/platform_end.h"
#include "sim/whole_program.h"

namespace {

// The wake-up's CR: what follows is the wait for the TNC's first prompt, which gives up after 20
// silent reads of 0.1 s each.
constexpr std::uint8_t WakeUpEnd = '\r';
constexpr const char* TncWakeUpBytes = "\x03\xFF\xC0\xFF\r";
constexpr std::uint64_t NsPerMs = 1'000'000;

// Set before the run; the child writes its two machine times into the pipe: when the signal
// came, and when the exit routines ran.
int SignalToRaise = 0;
int TimesFd = -1;
ExitRoutine NextRoutine = nullptr;

void PutTime(std::uint64_t at_ms) {
  ASSERT_EQ(write(TimesFd, &at_ms, sizeof at_ms), static_cast<ssize_t>(sizeof at_ms));
}

void NoteEnd() {
  PutTime(MachineTimeNs() / NsPerMs);
  NextRoutine();
}

// A TNC that never answers and is sent the signal, as from outside, once the wake-up is out.
Responder SilentTncThatSignals() {
  return [](std::uint8_t sent, std::uint64_t at_ms) {
    if (sent == WakeUpEnd) {
      PutTime(at_ms);
      raise(SignalToRaise);
    }
    return std::string();
  };
}

void ProgramWithBreakHandlers() {
  InstallBreakHandlers();  // what the live start-up does first
  NextRoutine = SetExitRoutine(NoteEnd);
  MeteoBcnMain();
}

class SignalInPromptWait : public ::testing::TestWithParam<int> {};

TEST_P(SignalInPromptWait, EndsTheProgramWithinTheWait) {
  SignalToRaise = GetParam();
  std::array<int, 2> pipe_fds{};
  ASSERT_EQ(pipe(pipe_fds.data()), 0);
  TimesFd = pipe_fds[1];
  Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), 10'000);
  scenario.com[2].responder = SilentTncThatSignals();
  const ScenarioResult result = RunScenario(scenario, ProgramWithBreakHandlers);
  close(pipe_fds[1]);
  std::array<std::uint64_t, 2> times{};
  const ssize_t got = read(pipe_fds[0], times.data(), sizeof times);
  close(pipe_fds[0]);

  ASSERT_EQ(result.failure, "");
  EXPECT_EQ(result.exit_code, BreakExitCode);
  EXPECT_FALSE(result.stopped_at_limit);
  EXPECT_EQ(result.SentText(2), TncWakeUpBytes) << "CONV follows only a prompt wait that ran out";
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof times));
  const auto [signal_at_ms, ended_at_ms] = times;
  EXPECT_LT(ended_at_ms - signal_at_ms, 1'000u) << "within a second of machine time, not when the 2 s wait ran out";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInPromptWait, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
