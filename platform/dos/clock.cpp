/*
 * Gives the time of day, the date and UTC milliseconds from one of two sources. A set clock source
 * supplies whole moments; otherwise nanoseconds since 1970, from the set reading or the system
 * clock, are broken down into local time. Both settings are plain globals that take effect at the
 * next call.
 */
#include "platform/dos/clock.h"

#include <time.h>

namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t NsPerHundredth = 10'000'000;

ClockSource Source = nullptr;
UtcReading Reading = nullptr;

std::int64_t UtcNs() {
  if (Reading != nullptr) return Reading();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

// The program asks the time at every pass of its loop, ten times a second and more: the broken-down
// local time (a time-zone computation) is worked out again only when the second changes.
const tm& LocalSecond(time_t second) {
  // The returned reference points at this one cached value, which a call for another second
  // overwrites; LocalTime copies the fields out at once.
  static time_t cached_second = -1;
  static tm cached{};
  if (second != cached_second) {
    localtime_r(&second, &cached);
    cached_second = second;
  }
  return cached;
}

ClockMoment LocalTime() {
  const std::int64_t utc_ns = UtcNs();
  const std::int64_t second = utc_ns / NsPerSecond;
  const tm& local = LocalSecond(static_cast<time_t>(second));
  // A leap second, 60, is shown as 59. The hundredths come from the remainder: 1,234,567,890 ns is
  // second 1 with 234,567,890 ns left, so 23.
  return ClockMoment{
      ClockDate{static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint16_t>(local.tm_mon + 1),
                static_cast<std::uint16_t>(local.tm_mday), static_cast<std::uint16_t>(local.tm_wday)},
      ClockTime{static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
                static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                static_cast<std::uint16_t>((utc_ns - second * NsPerSecond) / NsPerHundredth)}};
}

ClockMoment Now() { return Source != nullptr ? Source() : LocalTime(); }

}  // namespace

void SetClockSource(ClockSource source) { Source = source; }

void SetUtcReading(UtcReading reading) { Reading = reading; }

ClockTime GetTime() { return Now().time; }

ClockDate GetDate() { return Now().date; }

std::int64_t UtcMilliseconds() {
  if (Source == nullptr) return UtcNs() / 1'000'000;
  const ClockMoment moment = Source();
  tm broken{};
  broken.tm_year = moment.date.year - 1900;
  broken.tm_mon = moment.date.month - 1;
  broken.tm_mday = moment.date.day;
  broken.tm_hour = moment.time.hour;
  broken.tm_min = moment.time.minute;
  broken.tm_sec = moment.time.second;
  // timegm reads the fields as UTC, with no time zone applied, and ignores the weekday; 23
  // hundredths add 230 ms.
  return static_cast<std::int64_t>(timegm(&broken)) * 1000 + moment.time.hundredths * 10;
}
