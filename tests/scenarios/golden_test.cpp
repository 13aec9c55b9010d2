// Whole-program runs compared byte for byte with the files in tests/golden/: the beacons the TNC
// took, the lines of the log window and the final screen; the JSON lines of the run; the messages
// the MQTT output published. A change of what the program sends, shows or hands its outputs is one
// regeneration (METEOBCN_UPDATE_GOLDEN=1) and one reviewed diff of those files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/log_window.h"
#include "outputs/outputs.h"
#include "sim/whole_program.h"
#include "tests/support/program_with_outputs.h"
#include "tests/support/recorded_mqtt.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;

// The run is a forked child: its log lines and outputs go to files the test reads afterwards.
struct RunFiles {
  std::string log, json_lines, mqtt;
};
RunFiles Files;

void AppendToLog(const Text& line) {
  std::FILE* file = std::fopen(Files.log.c_str(), "a");
  if (file == nullptr) return;
  std::fprintf(file, "%s\n", line.Str().c_str());
  std::fclose(file);
}

// The JSON lines and the recorded MQTT output; the archive left out, a copy of the same records.
[[noreturn]] void ProgramWithLog() {
  SetLogCopy(AppendToLog);
  ::setenv("METEOBCN_JSONL", Files.json_lines.c_str(), 1);
  ::setenv("METEOBCN_ARCHIVE", "off", 1);
  StartOutput(RecordedMqttOutput(Files.mqtt), false);
  ProgramWithOutputs();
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

// The program's version as the records and the discovery configs quote it, so that a release
// changes no golden file.
std::string WithoutVersion(std::string text) {
  const std::string quoted = std::string("\"") + METEOBCN_VERSION + "\"";
  for (std::size_t at = 0; (at = text.find(quoted, at)) != std::string::npos;)
    text.replace(at, quoted.size(), "\"VERSION\"");
  return text;
}

// Where two texts first differ, line by line: a run's outputs are too long to print whole.
std::string FirstDifference(const std::string& golden, const std::string& run) {
  std::istringstream golden_lines(golden), run_lines(run);
  std::string golden_line, run_line;
  for (int line = 1;; ++line) {
    const bool more_golden = static_cast<bool>(std::getline(golden_lines, golden_line));
    const bool more_run = static_cast<bool>(std::getline(run_lines, run_line));
    if (!more_golden && !more_run) return "only in their line ends";
    if (!more_golden || !more_run || golden_line != run_line) {
      return "first at line " + std::to_string(line) + ":\n  golden: " + (more_golden ? golden_line : "(end)") +
             "\n  run:    " + (more_run ? run_line : "(end)");
    }
  }
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, RunMatchesItsFiles) {
  const GoldenCase& c = GetParam();
  const std::filesystem::path scratch = std::filesystem::current_path() / (std::string("golden_") + c.name);
  Files = {scratch.string() + ".log", scratch.string() + ".jsonl", scratch.string() + ".mqtt"};
  for (const std::string& file : {Files.log, Files.json_lines, Files.mqtt}) std::filesystem::remove(file);
  const ScenarioResult result = RunScenario(c.scenario(), ProgramWithLog);
  ASSERT_EQ(result.failure, "");
  // Each golden file's name after the case's, with what the run gave for it.
  const std::pair<std::string, std::string> actual[] = {
      {".txt", Transcript(result, FileText(Files.log))},
      {".jsonl", WithoutVersion(FileText(Files.json_lines))},
      {".mqtt", WithoutVersion(FileText(Files.mqtt))},
  };
  for (const std::string& file : {Files.log, Files.json_lines, Files.mqtt}) std::filesystem::remove(file);

  const std::filesystem::path golden_dir = std::filesystem::path(METEOBCN_SOURCE_DIR) / "tests/golden";
  const char* update = std::getenv("METEOBCN_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    for (const auto& [suffix, text] : actual) std::ofstream(golden_dir / (c.name + suffix), std::ios::binary) << text;
    GTEST_SKIP() << "wrote " << golden_dir / c.name << ".*";
  }
  for (const auto& [suffix, text] : actual) {
    const std::filesystem::path golden = golden_dir / (c.name + suffix);
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " is missing: METEOBCN_UPDATE_GOLDEN=1 writes it";
    EXPECT_FALSE(text.empty()) << golden << ": the run wrote nothing for it";
    const std::string expected = FileText(golden);
    EXPECT_TRUE(expected == text)
        << "the run differs from " << golden << ", " << FirstDifference(expected, text)
        << "\nif the change is meant, rerun with METEOBCN_UPDATE_GOLDEN=1 and review the diff";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Golden, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
