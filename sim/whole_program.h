// Whole-program scenarios: the real program from its start, a configuration file, the scripted
// station on COM1 and the TNC model on COM2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/simulated_machine.h"
#include "sim/station_script.h"
#include "sim/tnc_model.h"

// A 20-character position header as a real station configures it.
inline const std::string ScenarioHeader = "!4123.45N/00210.12E_";

// Every member has an initializer, so a designated initializer names only what a scenario changes.
struct ConfigSettings {
  std::string comment{};                // the comment entry as written in the file
  std::string header = ScenarioHeader;  // the position header as written in the file
  std::string beacon_minutes = "10";
  std::string alert_minutes = "10";
  std::string schedule{};  // the schedule line as written in the file
  std::vector<std::string> tnc_commands = {"MYCALL IZ0ABC-13", "MONITOR ON"};
};

// Readings of quiet weather: steady pressure, no rain falling, gusts far below the strong-gust remark.
wm918::Readings CalmReadings();

// METEOBCN.INI: station on COM1 at 9600, TNC on COM2, a 240-minute pressure window.
std::string ConfigText(const ConfigSettings& settings = {});

// The program with the station and the TNC present, run for run_ms of machine time.
Scenario StationScenario(const ConfigSettings& settings, const ReadingsAt& readings, std::uint64_t run_ms,
                         const SendsFrame& sends = {});

// A screen row without its trailing blanks.
std::string Trimmed(std::string row);

// The lines the TNC took in converse mode, in order.
std::vector<ReceivedLine> BeaconsSent(const ScenarioResult& result);

// Machine time at which the station completes its n-th set of groups (n from 1).
constexpr std::uint64_t CompleteSetAtMs(int n) { return static_cast<std::uint64_t>(n) * StationCycleMs; }
