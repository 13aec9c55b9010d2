// The PC's timer tick count, as the BIOS kept one: 1 193 182 / 65 536 ticks a second (about
// 18.2), counted from the start of the program. Unlike the clock of day it never jumps.
#pragma once

#include <cstdint>

constexpr std::uint32_t TimerHz = 1'193'182;    // the 8253's input clock
constexpr std::uint32_t TimerDivisor = 65'536;  // one tick per full count

// Whole ticks in a span of seconds, rounded down.
constexpr std::uint32_t TicksInSeconds(std::uint32_t seconds) {
  return static_cast<std::uint32_t>(std::uint64_t{seconds} * TimerHz / TimerDivisor);
}

// Whole seconds in a span of ticks, rounded to the nearest (182 ticks are 10 s, not 9.998).
constexpr std::uint32_t SecondsInTicks(std::uint32_t ticks) {
  return static_cast<std::uint32_t>((std::uint64_t{ticks} * TimerDivisor + TimerHz / 2) / TimerHz);
}

// Ticks since the start; it wraps after about seven years, so ages are differences of two counts.
std::uint32_t TimerTicks();
