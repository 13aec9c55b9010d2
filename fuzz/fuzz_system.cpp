/*
 * Gives each fuzz input a fresh simulated machine with scripted serial links and an in-memory
 * console. The clock and the scratch directory are set up once per process; the directory becomes
 * the working directory, so relative file names land there. WriteFuzzedConfig enters it by itself
 * and can run before StartFuzzedSystem, while FinishFuzzedMinute plays the end of one minute.
 */
#include "fuzz/fuzz_system.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "config/configuration.h"
#include "core/beacon.h"
#include "core/shared.h"
#include "core/system_state.h"
#include "serial/serial.h"
#include "sim/memory_console.h"
#include "sim/simulated_clock.h"
#include "sim/simulated_machine.h"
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
    // mkdtemp writes the final name over the X's, so pattern afterwards holds the directory that
    // was made.
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
      std::perror("fuzz: no scratch directory");
      std::abort();
    }
    scratch = pattern;
    // Registered after scratch was constructed, so it runs before scratch is destroyed.
    std::atexit(RemoveScratchDirectory);
    return true;
  }();
  (void)entered;
}

}  // namespace

void StartFuzzedSystem(const std::array<LinkScript, 5>& com) {
  static const bool once = [] {
    UseSimulatedClock(ClockDate{2026, 12, 5, 6}, ClockTime{14, 0, 0, 0});
    return true;
  }();
  (void)once;
  EnterScratchDirectory();
  // Before the new machine: the ports an input installed are removed from the machine it had.
  ResetSystemState();
  UseMemoryConsole();
  StartSimulatedMachine(com);
  SerialStartup();
}

void WriteFuzzedConfig(const std::uint8_t* data, std::size_t size) {
  EnterScratchDirectory();
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // reader opens it.
  std::ofstream(ConfigFileName, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteFuzzedConfig(const std::string& text) {
  WriteFuzzedConfig(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void FinishFuzzedMinute() {
  // 1439 wraps to 0; hour and minute follow from the result, 840 giving 14:00.
  MinuteOfDay = static_cast<std::int16_t>((MinuteOfDay + 1) % 1440);
  ClockHour = static_cast<std::uint16_t>(MinuteOfDay / 60);
  ClockMinute = static_cast<std::uint16_t>(MinuteOfDay % 60);
  FinishReport();
  ShowBeaconStatus(AutoSchedule);
  ++MinutesSinceBeacon;
  if (MinutesSinceBeacon >= BeaconMinutes) SendBeacon();
}
