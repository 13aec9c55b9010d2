// Start-up with port lines that cannot be served: the station's ends the program, the TNC's only
// the dialogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/tnc_dialogue.h"
#include "platform/dos/console.h"
#include "platform/dos/exit.h"
#include "serial/serial.h"
#include "sim/scenario.h"
#include "sim/simulated_machine.h"
#include "sim/tnc_model.h"
#include "tests/support/case_names.h"
#include "tests/support/config_files.h"

namespace {

// Runs start-up in a simulated machine with given station and TNC port lines, and judges it by the
// final screen, the exit code and the bytes sent on each port. StartUpProgram leaves its mark on
// row 24 only when it gets past InitTnc, and MarkExit leaves one on row 25 when the exit chain
// reaches it. The two share the pointer below.
ExitRoutine EarlierExitRoutine = nullptr;

// An exit routine registered before the driver's, marking row 25 when the chain reaches it.
void MarkExit() {
  OpenFullScreen();
  GotoXY(1, ScreenRows);
  WriteText("exit routines ran");
  EarlierExitRoutine();
}

// Start-up as far as the TNC dialogue; reaching the end says so on row 24.
[[noreturn]] void StartUpProgram() {
  // Has to come first: a port failure ends the program before the last lines here, and row 25 is
  // marked only if MarkExit is registered by then.
  EarlierExitRoutine = SetExitRoutine(MarkExit);
  SerialStartup();
  InitTnc();
  GotoXY(1, ScreenRows - 1);
  WriteText("start-up went on");
  Halt(0);
}

ScenarioResult RunStartUp(const std::string& station_line, const std::string& tnc_line) {
  Scenario scenario;
  // Lines count by position: station port, TNC port, and at the end the command the dialogue
  // sends.
  scenario.config_file = JoinLines(
      {station_line, tnc_line, "9600", "240", "", "!4530.00N/00910.00E_", "10", "10", "", "MYCALL N0CALL"}, "\n");
  // Every port is present and answers as a TNC, so a failure comes from the port line, and bytes
  // sent to a wrong port are recorded.
  for (int port = 1; port <= PortCount; ++port) {
    scenario.com[port].present = true;
    scenario.com[port].responder = TncResponder();
  }
  return RunScenario(scenario, StartUpProgram);
}

struct StationCase {
  const char* line;
  const char* message;
};

class StationPortFailure : public testing::TestWithParam<StationCase> {};

TEST_P(StationPortFailure, ShowsItsMessageAndEndsWithCodeZero) {
  const ScenarioResult result = RunStartUp(GetParam().line, "COM2");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.stopped_at_limit);
  EXPECT_EQ(ScreenLine(result, 15), GetParam().message);
  EXPECT_EQ(ScreenLine(result, 25), "exit routines ran");
  // The exit code cannot tell this end from Halt(0), which also gives 0; the empty row 24 does.
  EXPECT_EQ(ScreenLine(result, 24), "");
  EXPECT_EQ(ScreenLine(result, 11), "") << "the status line is never drawn";
  for (int port = 1; port <= PortCount; ++port) EXPECT_TRUE(result.sent[port].empty()) << "COM" << port;
}

// COM0 has the "4 $3F8" that COM1 is accepted with below, so its port number alone fails it; in
// "COM1 9" it is the 9.
INSTANTIATE_TEST_SUITE_P(Lines, StationPortFailure,
                         testing::Values(StationCase{"COM5", "Errore Porta WM-918 COM5 n.1"},
                                         StationCase{"COM0 4 $3F8", "Errore Porta WM-918 COM0 n.1"},
                                         StationCase{"COM9", "Errore Porta WM-918 COM9 n.1"},
                                         StationCase{"COM1 9", "Errore Porta WM-918 COM1 n.1"}),
                         [](const auto& info) { return CaseName(info.index, info.param.line); });

TEST(StartUp, BothPortLinesNamingOnePortSkipTheDialogue) {
  const ScenarioResult result = RunStartUp("COM1 4 $3F8", "COM1 4 $3F8");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ScreenLine(result, 15), "Errore Porta TNC COM1 n.2");
  EXPECT_EQ(ScreenLine(result, 24), "start-up went on");
  EXPECT_EQ(result.Row(11, 50, 68), "WM918:COM1 TNC:COM1");
  for (int port = 1; port <= PortCount; ++port) EXPECT_TRUE(result.sent[port].empty()) << "COM" << port;
}

TEST(StartUp, UsablePortsRunTheDialogueOnTheTncPort) {
  const ScenarioResult result = RunStartUp("COM3 4 $3E8", "COM4 3 $2E8");
  EXPECT_EQ(ScreenLine(result, 15), "");
  EXPECT_EQ(ScreenLine(result, 24), "start-up went on");
  // Exact match: the configured command goes out once, ended by CR, between wake-up and converse.
  EXPECT_EQ(result.SentText(4), std::string(TncWakeUp) + "MYCALL N0CALL\r" + TncConverse);
  for (const int port : {1, 2, 3}) EXPECT_TRUE(result.sent[port].empty()) << "COM" << port;
}

}  // namespace
