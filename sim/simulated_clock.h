// The clock of a simulated run: a chosen start, moved on by machine time.
#pragma once

#include <cstdint>

#include "platform/dos/clock.h"

// start moved on by elapsed_hundredths, across midnights, month ends, leap days and years;
// the weekday advances with the days.
ClockMoment AdvanceClock(ClockDate start_date, ClockTime start_time, std::uint64_t elapsed_hundredths);

// From now on the clock shows start and runs with machine time.
void UseSimulatedClock(ClockDate start_date, ClockTime start_time);
