// The copy of the log window for a run without a screen: every line the window shows (start-up
// messages, beacon entries with their report, key messages) reaches the copy as it is written,
// one whole line each, however the window wraps or scrolls it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/log_window.h"
#include "core/program.h"
#include "core/tnc_monitor.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;

// The run is a forked child: its copy goes to a file the test reads afterwards.
std::string CopyPath;

void AppendToCopy(const Text& line) {
  std::FILE* file = std::fopen(CopyPath.c_str(), "a");
  if (file == nullptr) return;
  std::fprintf(file, "%s\n", line.Str().c_str());
  std::fclose(file);
}

// The TNC window's lines go to the same file, marked.
void AppendTncToCopy(const Text& line) { AppendToCopy("TNC " + line); }

[[noreturn]] void ProgramWithCopy() {
  SetLogCopy(AppendToCopy);
  MeteoBcnMain();
}

[[noreturn]] void ProgramWithBothCopies() {
  SetLogCopy(AppendToCopy);
  SetTncCopy(AppendTncToCopy);
  MeteoBcnMain();
}

class LogCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyPath = (std::filesystem::temp_directory_path() /
                ("meteobcn-log-copy-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
    std::filesystem::remove(CopyPath);
  }
  void TearDown() override { std::filesystem::remove(CopyPath); }

  static std::vector<std::string> CopiedLines() {
    std::vector<std::string> lines;
    std::ifstream in(CopyPath);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(LogCopy, BeaconEntryIsOneLineWithItsReportAsSent) {
  const ConfigSettings settings{.beacon_minutes = "5"};  // designated: see beacon_figures_test
  const Scenario scenario = StationScenario(settings, SteadyReadings(CalmReadings()), 5 * MinuteMs + 20'000);
  const ScenarioResult result = RunScenario(scenario, ProgramWithCopy);
  ASSERT_EQ(result.failure, "");

  const std::vector<ReceivedLine> beacons = BeaconsSent(result);
  ASSERT_EQ(beacons.size(), 1u);
  const std::vector<std::string> lines = CopiedLines();
  ASSERT_EQ(lines.size(), 2u);  // the first beacon's announcement, then its entry
  // The figures, then the report the TNC got after the 20-character header, on the screen's row.
  const std::string report = beacons.front().text.substr(ScenarioHeader.size());
  EXPECT_EQ(lines.back(), Trimmed(result.Row(15)));
  EXPECT_EQ(lines.back().substr(lines.back().size() - report.size()), report);
}

// On the screen the figures and their length note take one row and the long report the next.
TEST_F(LogCopy, ALongReportIsStillOneLineWithItsFigures) {
  const ConfigSettings settings{.comment = "Stazione meteo di prova sul tetto", .beacon_minutes = "5"};
  const Scenario scenario = StationScenario(settings, SteadyReadings(CalmReadings()), 5 * MinuteMs + 20'000);
  const ScenarioResult result = RunScenario(scenario, ProgramWithCopy);
  ASSERT_EQ(result.failure, "");
  const std::vector<ReceivedLine> beacons = BeaconsSent(result);
  ASSERT_EQ(beacons.size(), 1u);
  const std::string report = beacons.front().text.substr(ScenarioHeader.size());
  ASSERT_GT(report.size(), 50u) << "the report has a row of its own";
  const std::vector<std::string> lines = CopiedLines();
  ASSERT_EQ(lines.size(), 2u) << "the first beacon's time, then the entry";
  EXPECT_EQ(lines.back(), Trimmed(result.Row(15)) + " " + report);
  EXPECT_EQ(Trimmed(result.Row(16)), report);
}

// The TNC's answers in the set-up and the packets it hears, each line whole, in the order received,
// whatever the bursts they came in.
TEST_F(LogCopy, TheTncWindowsLinesGoToTheirCopy) {
  Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), 30'000);
  scenario.com[2].incoming.push_back({20'000, "IZ0XYZ>APRS,WIDE2-1:!4123.45N/00210.12E_ hi\r\n"});
  const ScenarioResult result = RunScenario(scenario, ProgramWithBothCopies);
  ASSERT_EQ(result.failure, "");
  std::vector<std::string> tnc;
  for (const std::string& line : CopiedLines()) {
    if (line.rfind("TNC ", 0) == 0) tnc.push_back(line.substr(4));
  }
  ASSERT_FALSE(tnc.empty());
  // The model answers each command line after its prompt, which ends a line and is left out.
  EXPECT_EQ(tnc, (std::vector<std::string>{"MYCALL was NOCALL", "MONITOR was ON",
                                           "IZ0XYZ>APRS,WIDE2-1:!4123.45N/00210.12E_ hi"}));
}

TEST_F(LogCopy, KeyMessagesAndExitMessageEachALine) {
  Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), 5'000);
  scenario.keys = {{1'000, 'V'}, {1'300, 'R'}, {1'600, 0x1B}};
  const ScenarioResult result = RunScenario(scenario, ProgramWithCopy);
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(CopiedLines(), (std::vector<std::string>{"Primo beacon verso le 14:09 (minuto 10 con dati completi)",
                                                     "Inserimento Previsone: FALSE", "r... Reset", "Exit Program !"}));
}

TEST_F(LogCopy, StartUpMessagesInTheOrderShown) {
  // The TNC on the station's port: its port error, then the missing header; no file: the file message.
  Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), 3'000);
  scenario.config_file = "COM1\nCOM1\n";
  RunScenario(scenario, ProgramWithCopy);
  const std::string due = "Primo beacon verso le 14:09 (minuto 10 con dati completi)";
  EXPECT_EQ(CopiedLines(), (std::vector<std::string>{"Errore Porta TNC COM1 n.2", "Wrong Lat/Lon", due}));

  std::filesystem::remove(CopyPath);
  scenario.config_file.reset();
  RunScenario(scenario, ProgramWithCopy);
  EXPECT_EQ(CopiedLines(),
            (std::vector<std::string>{"METEOBCN.INI: not found; default settings in use", "Wrong Lat/Lon", due}));
}

// Nothing on the screen says when the first beacon comes; the copy says it at start, and the
// first beacon's entry then carries that time.
TEST_F(LogCopy, StartUpSaysWhenTheFirstBeaconIsDue) {
  struct Case {
    const char* beacon_minutes;
    const char* alert_minutes;
    ClockTime start;
    const char* said;
  };
  const Case cases[] = {
      {"5", "10", {14, 0, 0, 0}, "Primo beacon verso le 14:04 (minuto 5 con dati completi)"},
      {"10", "10", {9, 30, 20, 0}, "Primo beacon verso le 09:39 (minuto 10 con dati completi)"},
      // Across midnight.
      {"7", "99", {23, 57, 0, 0}, "Primo beacon verso le 00:03 (minuto 7 con dati completi)"},
      // A shorter alert interval may bring it sooner.
      {"5", "1", {14, 0, 0, 0}, "Primo beacon verso le 14:04 (minuto 5 con dati completi, 1 in allerta)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::filesystem::remove(CopyPath);
    const ConfigSettings settings{.beacon_minutes = c.beacon_minutes, .alert_minutes = c.alert_minutes};
    Scenario scenario = StationScenario(settings, SteadyReadings(CalmReadings()), 11 * MinuteMs);
    scenario.start_time = c.start;
    const ScenarioResult result = RunScenario(scenario, ProgramWithCopy);
    ASSERT_EQ(result.failure, "");
    const std::vector<std::string> lines = CopiedLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.said);
    // The entry: "05Dic 14:04 r..." (the date may be the next day's).
    const std::string said_time = std::string(c.said).substr(std::string("Primo beacon verso le ").size(), 5);
    EXPECT_EQ(lines[1].substr(6, 5), said_time) << lines[1];
  }
}

TEST_F(LogCopy, StationPortErrorReachesTheCopyBeforeTheEnd) {
  Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), 3'000);
  scenario.config_file = "COM5\n";
  const ScenarioResult result = RunScenario(scenario, ProgramWithCopy);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(CopiedLines(), std::vector<std::string>{"Errore Porta WM-918 COM5 n.1"});
}

}  // namespace
