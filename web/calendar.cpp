/*
 * Turns UTC milliseconds into local calendar fields and back with localtime_r and mktime.
 */
#include "web/calendar.h"

#include <ctime>

LocalTime LocalTimeOf(UtcMs at_ms) {
  // Rounds down before 1970 too: -1 ms gives (-1 - 999) / 1000 = -1 s, not 0.
  const auto seconds = static_cast<time_t>(at_ms >= 0 ? at_ms / 1000 : (at_ms - 999) / 1000);
  tm broken{};
  localtime_r(&seconds, &broken);
  return {broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_wday};
}

UtcMs LocalMidnight(int year, int month, int day) {
  tm broken{};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_isdst = -1;  // whichever holds at that midnight
  return static_cast<UtcMs>(mktime(&broken)) * 1000;
}

UtcMs LocalDayStart(UtcMs at_ms) {
  const LocalTime local = LocalTimeOf(at_ms);
  return LocalMidnight(local.year, local.month, local.day);
}

std::vector<UtcMs> LocalDayStarts(UtcMs first_midnight, int count) {
  const LocalTime first = LocalTimeOf(first_midnight);
  std::vector<UtcMs> starts;
  starts.reserve(static_cast<std::size_t>(count) + 1);
  // Counts calendar days instead of adding DayMs, since a day on which the clock changes is not 24
  // hours long.
  for (int i = 0; i <= count; ++i) starts.push_back(LocalMidnight(first.year, first.month, first.day + i));
  return starts;
}
