// Both port lines of METEOBCN.INI naming the station's port: the TNC step reports the port as
// taken and leaves the station's UART exactly as its own set-up left it, so the weather comes in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/program.h"
#include "platform/dos/console.h"
#include "platform/dos/exit.h"
#include "platform/host/notice.h"
#include "platform/pc/uart_regs.h"
#include "sim/simulated_machine.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint16_t StationBase = 0x3F8;  // COM1
constexpr std::uint16_t UartRegisters = 8;
constexpr std::uint64_t RunMs = 3 * 60'000;  // shorter than the beacon interval: no beacon

// Every write to the station's UART as "offset=value", in order. The interrupt routine clears
// the divisor latch at every byte it takes; a write that leaves the line control as it was
// changes nothing and is left out.
std::string StationWrites;
std::uint8_t StationLineControl = 0;
ExitRoutine EarlierExitRoutine = nullptr;

void RecordStationWrite(const PortAccess& access) {
  if (!access.out || access.port < StationBase || access.port >= StationBase + UartRegisters) return;
  const int offset = access.port - StationBase;
  if (offset == UART_LCR) {
    if (access.value == StationLineControl) return;
    StationLineControl = access.value;
  }
  char token[8];
  std::snprintf(token, sizeof token, " %d=%02X", offset, access.value);
  StationWrites += token;
}

// Runs after the driver's clean-up, so the record ends with the station port's removal.
void HandBackStationWrites() {
  PlatformNotice("COM1 writes:" + StationWrites);
  EarlierExitRoutine();
}

[[noreturn]] void TracedProgram() {
  TracePorts(RecordStationWrite);
  EarlierExitRoutine = SetExitRoutine(HandBackStationWrites);
  MeteoBcnMain();
}

ScenarioResult RunWithTncLine(const std::string& tnc_line) {
  Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), RunMs);
  std::string config = ConfigText();
  config.replace(config.find("COM2\n"), 4, tnc_line);
  scenario.config_file = config;
  return RunScenario(scenario, TracedProgram);
}

std::string StationWritesOf(const ScenarioResult& result) {
  for (const std::string& notice : result.notices) {
    if (notice.rfind("COM1 writes:", 0) == 0) return notice;
  }
  return "";
}

const ScenarioResult& SharedPort() {
  static const ScenarioResult result = RunWithTncLine("COM1");
  return result;
}

TEST(SharedPort, StationPortSeesOnlyItsOwnSetUpAndRemoval) {
  const ScenarioResult separate = RunWithTncLine("COM2");
  ASSERT_EQ(separate.failure, "");
  ASSERT_EQ(SharedPort().failure, "");
  // 9600 baud (divisor 12), 8N1, OUT2, the receive interrupt; at the end OUT2 and IER off.
  EXPECT_EQ(StationWritesOf(separate), "COM1 writes: 3=83 0=0C 1=00 3=03 4=08 1=01 4=00 1=00");
  EXPECT_EQ(StationWritesOf(SharedPort()), StationWritesOf(separate));
}

TEST(SharedPort, TncMessageStaysAndTheWeatherIsShown) {
  EXPECT_EQ(Trimmed(SharedPort().Row(15)), "Errore Porta TNC COM1 n.2");
  EXPECT_EQ(SharedPort().Row(11, 50, 68), "WM918:COM1 TNC:COM1");
  EXPECT_NE(SharedPort().Row(2).find("Out 23.5"), std::string::npos) << SharedPort().Row(2);
  EXPECT_NE(SharedPort().Row(5).find("1013mb"), std::string::npos) << SharedPort().Row(5);
}

}  // namespace
