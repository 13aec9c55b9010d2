// The single-key commands, one key per pass of the main loop.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

// One single-key command: its code, its name and what it does, as --help, the README and the man
// page list it.
struct KeyCommand {
  std::uint8_t code;
  std::string_view name;
  std::string_view effect;
  void (*act)();
};

// The keys HandleKey acts on, in the order the help lists them; every other code does nothing.
std::span<const KeyCommand> KeyCommands();

// Handles the waiting key, if any; its message goes to the log window at LogCursor.
void HandleKey();
