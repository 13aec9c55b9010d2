// METEOBCN_TELEMETRY=MINUTES: the APRS telemetry of the station's health (core/telemetry.h),
// every MINUTES from 10 to 1440; unset, none.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* TelemetryVariable = "METEOBCN_TELEMETRY";

struct TelemetrySetting {
  int minutes = 0;      // 0: none
  std::string problem;  // why the value cannot be used ("" when it can); the telemetry is then off
};
// The setting from the variable's value (nullptr: unset).
TelemetrySetting ParseTelemetrySetting(const char* value);

// For --check: what the telemetry would send, each channel with what it means; problems counts a
// value that cannot be used.
std::vector<std::string> TelemetryCheckLines(const char* value, int& problems);

// Starts the telemetry the environment asks for: its sequence number from the file beside the
// archive, which an output keeps (threaded: on its own thread), a notice for a value or a file
// that cannot be used.
void StartTelemetry(bool threaded);
