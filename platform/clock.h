// The operating system's clock: live local time, or in simulation a chosen start driven by machine time.
#pragma once

#include <cstdint>

struct ClockTime {
  std::uint16_t hour, minute, second, hundredths;
};
struct ClockDate {
  std::uint16_t year, month, day, weekday;  // weekday 0 = Sunday
};

ClockTime GetTime();
ClockDate GetDate();
