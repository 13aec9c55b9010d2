#include "platform/dos/clock.h"

#include <time.h>

namespace {

constexpr long NsPerHundredth = 10'000'000;

ClockSource Source = nullptr;

ClockMoment LocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return ClockMoment{
      ClockDate{static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint16_t>(local.tm_mon + 1),
                static_cast<std::uint16_t>(local.tm_mday), static_cast<std::uint16_t>(local.tm_wday)},
      ClockTime{static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
                static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                static_cast<std::uint16_t>(now.tv_nsec / NsPerHundredth)}};
}

ClockMoment Now() { return Source != nullptr ? Source() : LocalTime(); }

}  // namespace

void SetClockSource(ClockSource source) { Source = source; }

ClockTime GetTime() { return Now().time; }

ClockDate GetDate() { return Now().date; }
