// APRS telemetry of the station's health (APRS 1.01, chapter 13): a report
// "T#sss,a1,a2,a3,a4,a5,bbbbbbbb" right after the first beacon (or TelemetryMinutes after the start
// when no beacon has gone by then) and then every TelemetryMinutes, on
// the TNC's converse stream as the beacons go, so that every path of the port carries it; and the
// channels' definitions, messages addressed to the station itself (PARM., UNIT., EQNS., BITS.),
// before the first report and every 2 hours. The sequence number counts 000 to 999 and goes on
// from the number the host hands at the start.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "records/records.h"

constexpr int TelemetryMinutesLeast = 10;
constexpr int TelemetryMinutesMost = 1440;
constexpr std::uint32_t TelemetryDefinitionsSeconds = 2 * 3600;
constexpr int TelemetrySequences = 1000;  // 000 to 999, then 000 again

// minutes: 0 for none (the start), else TelemetryMinutesLeast..TelemetryMinutesMost; the first
// report's number, 0..999. The setting stays across ResetTelemetryState.
void SetTelemetry(int minutes, int first_sequence);
int TelemetryMinutes();

// A step of the pass: the report (with the definitions before it, when due) once it is due.
void TelemetryStep();
// The number of the last report sent; -1 before the first.
std::int16_t LastTelemetrySequence();

// A channel as its definitions name it: PARM.'s name, UNIT.'s unit (for a bit, the label of a 1),
// and what it means, for --check.
struct TelemetryChannel {
  std::string_view name;
  std::string_view unit;
  std::string_view meaning;
};
constexpr int AnalogChannelCount = 5;
constexpr int BitChannelCount = 8;
// The channels. PARM. and UNIT. hold each field to a length of its own (A1 and A2 7 bytes, A3 and
// A4 6, A5 5, B1 6, B2 5, B3 to B5 4, B6 to B8 3), checked in telemetry.cpp.
inline constexpr std::array<TelemetryChannel, AnalogChannelCount> AnalogChannels{{
    {"Good", "frames", "frames from the station with a good checksum since the last report"},
    {"Bad", "frames", "frames with a bad checksum since the last report"},
    {"SetAge", "min", "minutes since the station's last complete set (255: 255 or more)"},
    {"Lost", "lines", "lines for the air lost since the last report (the TNC away, a path down)"},
    {"Intvl", "min", "the beacon interval in force"},
}};
// The eighth bit has no channel: it is always 0.
inline constexpr std::array<TelemetryChannel, BitChannelCount - 1> BitChannels{{
    {"Batt", "on", "the station runs on its batteries"},
    {"LowBt", "low", "the station reports a low battery"},
    {"TNC", "up", "every TNC path up (the TNC on the port, a KISS TNC)"},
    {"IS", "up", "every APRS-IS path up"},
    {"Wx", "on", "the station sending (a complete set within 60 s)"},
    {"Arc", "ok", "the archive writing"},
    {"Out", "err", "an output with a problem"},
}};

// The good frames are sent in steps of this many (EQNS. scales them back), so that a report's
// frames fit the 8 bits of a value at the station's 36 frames a minute.
int GoodFramesStep(int minutes);

// One report's values: the analog ones as sent (0..255), the bits in channel order.
struct TelemetryValues {
  std::array<std::uint8_t, AnalogChannelCount> analog{};
  std::array<bool, BitChannelCount> bits{};
};
// The values from the health now and at the last report (nullptr: none, counted from the start).
TelemetryValues TelemetryValuesOf(const HealthRecord& now, const HealthRecord* last, int minutes);

// The lines as they go on air.
Text TelemetryReport(int sequence, const TelemetryValues& values);
// The four definitions addressed to callsign, in the order PARM., UNIT., EQNS., BITS.; the step
// of the good frames comes from the interval.
std::array<Text, 4> TelemetryDefinitions(const Text& callsign, int minutes);
// The addressee field holds 9 characters: a longer callsign gets no definitions.
constexpr int AddresseeWidth = 9;

// No report sent, the next number the one set; the setting stays.
void ResetTelemetryState();
