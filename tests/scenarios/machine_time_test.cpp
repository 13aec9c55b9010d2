// Machine time that jumps over idle polls must not change what the program does: the same bytes
// cross the UARTs at the same machine times, with the same EOIs, as when every poll runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/program.h"
#include "platform/dos/keyboard.h"
#include "sim/whole_program.h"
#include "tests/support/program_with_outputs.h"

namespace {

// Each scenario is run twice, once with machine time jumping over idle polls and once poll by
// poll, and the two results must agree. The scenario makers all start from the same short
// intervals and add strong wind, heard packets or keystrokes. ExpectSameRun compares the traces
// access by access, then the screens. Tracing has to be switched on before the first run, and
// poll_by_poll is the only scenario setting changed between the two.
constexpr std::uint64_t RunMs = 12 * 60'000;

struct TraceCase {
  const char* name;
  Scenario (*make)();
};

// Designated: assigning a literal to a member trips GCC 12's -Wrestrict at -O3.
ConfigSettings ShortIntervals() { return ConfigSettings{.beacon_minutes = "5", .alert_minutes = "1"}; }

// With a beacon every 5 ticks, the 12 minutes hold two beacons, at 14:04 and 14:09, so the sending
// path is traced as well as the station's input.
Scenario Calm() { return StationScenario(ShortIntervals(), SteadyReadings(CalmReadings()), RunMs); }

// The values are tenths: wind of 15.0 m/s and gusts of 20.0 m/s for the whole run.
Scenario GustAlert() {
  wm918::Readings gusty = CalmReadings();
  gusty.wind_tenths_mps = 150;
  gusty.gust_tenths_mps = 200;
  return StationScenario(ShortIntervals(), SteadyReadings(gusty), RunMs);
}

Scenario HeardTraffic() {
  Scenario scenario = Calm();
  // 54 packets, from 20 s to 709 s. As 13 does not divide 60, they land on different seconds of
  // each minute and so meet the program at varied points of its work.
  for (std::uint64_t at_ms = 20'000; at_ms < RunMs; at_ms += 13'000) {
    scenario.com[2].incoming.push_back({at_ms, "IZ0XYZ>APRS,WIDE2-1:!4123.45N/00210.12E_ hi IZ0ABC-13\r\n"});
  }
  return scenario;
}

// Esc at 200 s ends this run long before RunMs, so the exit itself is compared too. ScanUp has
// character code 0, the form of a key without a character.
Scenario Keys() {
  Scenario scenario = Calm();
  scenario.keys = {{30'000, '+'},  {45'000, '-'},  {70'000, 'R'},        {90'000, 'T'},
                   {100'000, 'V'}, {125'000, 'A'}, {150'000, 0, ScanUp}, {200'000, 0x1B}};
  return scenario;
}

class JumpingMachine : public ::testing::TestWithParam<TraceCase> {};

// The ASSERT macros leave only this function, not the calling test, so callers should keep it as
// their last step.
void ExpectSameRun(const ScenarioResult& jumping, const ScenarioResult& stepping) {
  ASSERT_EQ(jumping.failure, "");
  ASSERT_EQ(stepping.failure, "");
  // Two empty or very short traces would match each other and prove nothing, hence the minimum
  // length.
  ASSERT_GT(jumping.data_trace.size(), 1000u) << "the run moved station and TNC bytes";
  EXPECT_EQ(jumping.exit_code, stepping.exit_code);
  // Equal lengths are required first because the loop indexes both traces by the size of one.
  ASSERT_EQ(jumping.data_trace.size(), stepping.data_trace.size());
  for (std::size_t i = 0; i < jumping.data_trace.size(); ++i) {
    const TracedAccess& a = jumping.data_trace[i];
    const TracedAccess& b = stepping.data_trace[i];
    // Stops at the first difference: one shifted access would usually make all the later ones
    // differ as well. Times are compared in nanoseconds.
    ASSERT_EQ(a, b) << "access " << i << ": " << (a.out ? "out " : "in ") << std::hex << a.port << " " << int{a.value}
                    << std::dec << " at " << a.at_ns << " ns, poll by poll " << (b.out ? "out " : "in ") << std::hex
                    << b.port << " " << int{b.value} << std::dec << " at " << b.at_ns << " ns";
  }
  for (int row = 1; row <= ScreenRows; ++row) EXPECT_EQ(jumping.Row(row), stepping.Row(row)) << "row " << row;
}

TEST_P(JumpingMachine, TracesTheSameAsPollByPoll) {
  Scenario scenario = GetParam().make();
  scenario.trace_data = true;
  const ScenarioResult jumping = RunScenario(scenario, MeteoBcnMain);
  scenario.poll_by_poll = true;
  const ScenarioResult stepping = RunScenario(scenario, MeteoBcnMain);
  ExpectSameRun(jumping, stepping);
}

// An output takes the records and changes nothing the program does.
TEST_P(JumpingMachine, TracesTheSameWithAnOutputRegistered) {
  Scenario scenario = GetParam().make();
  scenario.trace_data = true;
  // The process id in the name keeps test processes running at the same time from sharing a file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("machine_time_" + std::to_string(::getpid()) + ".jsonl");
  ::setenv("METEOBCN_JSONL", file.c_str(), 1);
  // The variable must be set before this call, since the run is a forked child that inherits the
  // environment, and is removed afterwards so that the second run does not see it.
  const ScenarioResult with_output = RunScenario(scenario, ProgramWithOutputs);
  ::unsetenv("METEOBCN_JSONL");
  // file_size throws when the file does not exist; taking 0 instead lets the check below report
  // the missing output.
  const auto written = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
  std::filesystem::remove(file);
  EXPECT_GT(written, 10'000u) << "the output wrote the run's records";
  scenario.poll_by_poll = true;
  const ScenarioResult stepping = RunScenario(scenario, MeteoBcnMain);
  ExpectSameRun(with_output, stepping);
}

// The live pacing sleeps through idle passes and runs the owed ones late: the same bytes at the
// same machine times, the same screen, and the wall clock kept in step with machine time (the
// sleeps add up to the run, less than a pass: none of it was dropped as lag).
TEST_P(JumpingMachine, TracesTheSameUnderLivePacing) {
  Scenario scenario = GetParam().make();
  scenario.trace_data = true;
  scenario.live_pacing = true;
  const ScenarioResult paced = RunScenario(scenario, MeteoBcnMain);
  scenario.live_pacing = false;
  scenario.poll_by_poll = true;
  const ScenarioResult stepping = RunScenario(scenario, MeteoBcnMain);
  ExpectSameRun(paced, stepping);
  constexpr std::uint64_t PassNs = 65'535 * DefaultPollTickNs;
  EXPECT_LE(paced.paced_sleep_ns, RunMs * 1'000'000);
  if (paced.stopped_at_limit) {
    EXPECT_GE(paced.paced_sleep_ns, RunMs * 1'000'000 - PassNs);
  }
  std::printf("%llu sleeps in %llu s\n", static_cast<unsigned long long>(paced.paced_sleeps),
              static_cast<unsigned long long>(RunMs / 1000));
}

// Four scenarios under two tests make eight tests and sixteen program runs. The names become part
// of the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(WholeProgram, JumpingMachine,
                         ::testing::Values(TraceCase{"Calm", Calm}, TraceCase{"GustAlert", GustAlert},
                                           TraceCase{"HeardTraffic", HeardTraffic}, TraceCase{"Keys", Keys}),
                         [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

}  // namespace
