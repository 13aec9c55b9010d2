// The operating system's clock: local time, unless another source stands in for it.
#pragma once

#include <cstdint>

struct ClockTime {
  std::uint16_t hour, minute, second, hundredths;
};
struct ClockDate {
  std::uint16_t year, month, day, weekday;  // weekday 0 = Sunday
};
struct ClockMoment {
  ClockDate date;
  ClockTime time;
};

ClockTime GetTime();
ClockDate GetDate();
// The wall clock in milliseconds since 1970-01-01 00:00 UTC. A clock that stands in for local
// time (a simulation) is read as UTC.
std::int64_t UtcMilliseconds();

// What the clock reads instead of local time (nullptr: local time again).
using ClockSource = ClockMoment (*)();
void SetClockSource(ClockSource source);

// Where local time comes from: nanoseconds since 1970-01-01 00:00 UTC (nullptr: the host's
// CLOCK_REALTIME as it is read). The live pacing gives the wall clock at machine time.
using UtcReading = std::int64_t (*)();
void SetUtcReading(UtcReading reading);
