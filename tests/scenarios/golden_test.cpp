// Whole-program runs compared byte for byte with the files in tests/golden/: the beacons the TNC
// took, the lines of the log window and the final screen. A change of what the program sends or
// shows is one regeneration (METEOBCN_UPDATE_GOLDEN=1) and one reviewed diff of those files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/log_window.h"
#include "core/program.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;

// The run is a forked child: its log lines go to a file the test reads afterwards.
std::string LogPath;

void AppendToLog(const Text& line) {
  std::FILE* file = std::fopen(LogPath.c_str(), "a");
  if (file == nullptr) return;
  std::fprintf(file, "%s\n", line.Str().c_str());
  std::fclose(file);
}

[[noreturn]] void ProgramWithLog() {
  SetLogCopy(AppendToLog);
  MeteoBcnMain();
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A millimetre every two minutes from the fifth minute on, raining 30 mm/h, with a comment.
Scenario RainWithComment() {
  const ConfigSettings settings{.comment = "Stazione sul tetto", .beacon_minutes = "5"};
  return StationScenario(
      settings,
      [](std::uint64_t at_ms) {
        wm918::Readings readings = CalmReadings();
        if (at_ms >= 5 * MinuteMs) {
          readings.rain_total_mm += static_cast<int>((at_ms - 5 * MinuteMs) / (2 * MinuteMs) + 1);
          readings.rain_rate_mm_per_h = 30;
        }
        return readings;
      },
      21 * MinuteMs);
}

// The forecast word put in, the interval lengthened, the schedule turned on and the rain reset.
Scenario KeysTyped() {
  Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), 25 * MinuteMs);
  const std::string typed = "V++ARPT";
  for (std::size_t i = 0; i < typed.size(); ++i) {
    scenario.keys.push_back({3 * MinuteMs + i * 500, static_cast<std::uint8_t>(typed[i])});
  }
  return scenario;
}

struct GoldenCase {
  const char* name;
  Scenario (*scenario)();
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

const GoldenCase Cases[] = {
    {"CalmHalfHour", [] { return StationScenario({}, SteadyReadings(CalmReadings()), 31 * MinuteMs); }},
    {"RainWithComment", RainWithComment},
    {"KeysTyped", KeysTyped},
};

std::string Transcript(const ScenarioResult& result, const std::string& log) {
  std::string text = "exit code " + std::to_string(result.exit_code) + "\n\nbeacons (machine ms, line):\n";
  for (const ReceivedLine& beacon : BeaconsSent(result))
    text += std::to_string(beacon.at_ms) + " " + beacon.text + "\n";
  text += "\nlog:\n" + log + "\nscreen:\n";
  for (int row = 1; row <= ScreenRows; ++row) text += Trimmed(result.Row(row)) + "\n";
  return text;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, RunMatchesItsFile) {
  const GoldenCase& c = GetParam();
  LogPath = (std::filesystem::current_path() / (std::string("golden_") + c.name + ".log")).string();
  std::filesystem::remove(LogPath);
  const ScenarioResult result = RunScenario(c.scenario(), ProgramWithLog);
  ASSERT_EQ(result.failure, "");
  const std::string actual = Transcript(result, FileText(LogPath));
  std::filesystem::remove(LogPath);

  const std::filesystem::path golden =
      std::filesystem::path(METEOBCN_SOURCE_DIR) / "tests/golden" / (std::string(c.name) + ".txt");
  const char* update = std::getenv("METEOBCN_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(golden, std::ios::binary) << actual;
    GTEST_SKIP() << "wrote " << golden;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " is missing: METEOBCN_UPDATE_GOLDEN=1 writes it";
  EXPECT_EQ(FileText(golden), actual)
      << "the run differs from " << golden
      << "; if the change is meant, rerun with METEOBCN_UPDATE_GOLDEN=1 and review the diff";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Golden, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
