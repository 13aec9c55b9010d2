// The single-key commands, one key per pass of the main loop.
#pragma once

#include <cstdint>

#include "common/text.h"

// With this station callsign the interval keys may go below the usual lower limit.
inline const Text TestCallsign = "QX0QQQ";

constexpr std::uint8_t KeyMinutesLow = 5;
constexpr std::uint8_t KeyMinutesHigh = 99;

constexpr std::uint8_t KeyEsc = 0x1B;
constexpr std::uint8_t KeyRainHour = 'R';
constexpr std::uint8_t KeyRainSinceReset = 'P';
constexpr std::uint8_t KeyHistory = 'T';
constexpr std::uint8_t KeyLonger = '+';
constexpr std::uint8_t KeyShorter = '-';
constexpr std::uint8_t KeySchedule = 'A';
constexpr std::uint8_t KeyForecast = 'V';

// Handles the waiting key, if any; its message goes to the log window at LogCursor.
void HandleKey();
