// Calendar arithmetic for the simulated clock: a date and time moved on by elapsed time.
#pragma once

#include <cstdint>

#include "platform/clock.h"

struct ClockMoment {
  ClockDate date;
  ClockTime time;
};

// start moved on by elapsed_hundredths, across midnights, month ends, leap days and years;
// the weekday advances with the days.
ClockMoment AdvanceClock(ClockDate start_date, ClockTime start_time, std::uint64_t elapsed_hundredths);
