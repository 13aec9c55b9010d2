#include "fuzz/fuzz_system.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "config/configuration.h"
#include "config/tnc_dialogue.h"
#include "config/entry_records.h"
#include "core/beacon.h"
#include "core/shared.h"
#include "core/state.h"
#include "core/tnc_monitor.h"
#include "display/weather.h"
#include "serial/serial.h"
#include "sim/memory_console.h"
#include "sim/simulated_clock.h"
#include "sim/simulated_machine.h"
#include "station/frames.h"
#include "station/groups.h"
#include "trend/beacon_status.h"
#include "trend/finish.h"
#include "trend/history.h"

namespace {

std::filesystem::path scratch;

void RemoveScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

void EnterScratchDirectory() {
  static const bool entered = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "meteobcn-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
      std::perror("fuzz: no scratch directory");
      std::abort();
    }
    scratch = pattern;
    std::atexit(RemoveScratchDirectory);
    return true;
  }();
  (void)entered;
}

void ResetSystemState() {
  WxReport = Text();
  ClockHour = ClockMinute = 0;
  MinuteOfDay = 0;
  AlertState = 0;
  MinutesSinceBeacon = 0;
  MyCall = NoCallDetected;
  ForecastText = Text();
  ForecastInBeacon = true;
  RainResetPending = false;
  ResetRainHour = false;
  RxByte = 0;
  ExitRequested = false;
  ClockSecond = ClockHundredths = LastSecond = 0;
  LogCursor = {0, 0};
  GroupTimeHum.fill(0);
  GroupTemp.fill(0);
  GroupBaro.fill(0);
  GroupRain.fill(0);
  GroupWind.fill(0);
  TimeHumOk = TempOk = BaroOk = RainOk = WindOk = AllGroupsOk = false;
  RainRate = RainBaseline = RainSinceReset = RainBaseHour = RainBaseMinute = 0;
  DryMinutes = DryHourMinutes = TrendCycle = 0;
  ReportRain = RainLastHour = PrevRainLastHour = 0;
  HourRefGap = WindowRefGap = PressChangeHour = PressChange = 0;
  TncLine = Text();
  TncPending = false;
  TncChar = ' ';
  PromptTail = Text();
  PromptFailures = 0;
  ResetHistory();
  // Every setting of METEOBCN.INI at its default, as a missing file gives them.
  ConfigFile.Close();
  ReadSettings();
  WxPort = 1;
  TncPort = 2;
}

}  // namespace

void StartFuzzedSystem(const std::array<LinkScript, 5>& com) {
  static const bool once = [] {
    UseSimulatedClock(ClockDate{2026, 12, 5, 6}, ClockTime{14, 0, 0, 0});
    return true;
  }();
  (void)once;
  // Taken at the first call, before an input has changed the tables.
  static const auto start_base = PortBase;
  static const auto start_irq = PortIrq;
  EnterScratchDirectory();
  for (std::uint8_t port = 1; port <= PortCount; ++port) {
    if (PortInstalled[port]) RemoveInt(port);
  }
  PortBase = start_base;
  PortIrq = start_irq;
  UseMemoryConsole();
  StartSimulatedMachine(com);
  SerialStartup();
  ResetSystemState();
}

void WriteFuzzedConfig(const std::uint8_t* data, std::size_t size) {
  EnterScratchDirectory();
  std::ofstream(ConfigFileName, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteFuzzedConfig(const std::string& text) {
  WriteFuzzedConfig(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void FinishFuzzedMinute() {
  MinuteOfDay = static_cast<std::int16_t>((MinuteOfDay + 1) % 1440);
  ClockHour = static_cast<std::uint16_t>(MinuteOfDay / 60);
  ClockMinute = static_cast<std::uint16_t>(MinuteOfDay % 60);
  FinishReport();
  ShowBeaconStatus(AutoSchedule);
  ++MinutesSinceBeacon;
  if (MinutesSinceBeacon >= BeaconMinutes) SendBeacon();
}
