// The clock of a simulated run: a chosen start, moved on by machine time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos/clock.h"

// start moved on by elapsed_hundredths, across midnights, month ends, leap days and years;
// the weekday advances with the days.
ClockMoment AdvanceClock(ClockDate start_date, ClockTime start_time, std::uint64_t elapsed_hundredths);

// The clock of day set forward (or back, by_seconds below 0) once machine time reaches at_ms, as
// a change to or from summer time or a time synchronisation moves it.
struct ClockStep {
  std::uint64_t at_ms;
  std::int64_t by_seconds;
};

// From now on the clock shows start and runs with machine time, moved by each step from its time on.
void UseSimulatedClock(ClockDate start_date, ClockTime start_time, const std::vector<ClockStep>& steps = {});
