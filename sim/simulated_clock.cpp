#include "sim/simulated_clock.h"

#include <algorithm>
#include <limits>

#include "platform/pc/machine.h"

namespace {

constexpr std::uint64_t NsPerHundredth = 10'000'000;
constexpr std::uint64_t NsPerMs = 1'000'000;
constexpr std::int64_t HundredthsPerSecond = 100;
constexpr std::int64_t HundredthsPerDay = 24LL * 60 * 60 * 100;
constexpr int DaysPerWeek = 7;

ClockDate StartDate{};
ClockTime StartTime{};
std::vector<ClockStep> Steps;
// The date moves once a day while the program asks the time at every pass: it is worked out again
// only when the day changes.
// A step back may take the clock to day -1 and before, so the empty cache has a day of its own.
constexpr std::int64_t NoCachedDay = std::numeric_limits<std::int64_t>::min();
std::int64_t CachedDaysOn = NoCachedDay;
ClockDate CachedDate{};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

ClockDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
  return ClockDate{static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month), static_cast<std::uint16_t>(day),
                   0};
}

std::int64_t StartHundredths(ClockTime start_time) {
  return ((start_time.hour * 60LL + start_time.minute) * 60 + start_time.second) * 100 + start_time.hundredths;
}

ClockDate DateAfter(ClockDate start_date, std::int64_t days_on) {
  // A day past the month's end rolls into the next month; out-of-range fields are pulled in.
  const unsigned month = std::clamp<unsigned>(start_date.month, 1, 12);
  const unsigned day = std::clamp<unsigned>(start_date.day, 1, 31);
  ClockDate date = CivilFromDays(DaysFromCivil(start_date.year, month, day) + days_on);
  date.weekday = static_cast<std::uint16_t>(((start_date.weekday + days_on) % DaysPerWeek + DaysPerWeek) % DaysPerWeek);
  return date;
}

ClockTime TimeOfDay(std::int64_t in_day) {
  ClockTime time{};
  time.hundredths = static_cast<std::uint16_t>(in_day % 100);
  in_day /= 100;
  time.second = static_cast<std::uint16_t>(in_day % 60);
  in_day /= 60;
  time.minute = static_cast<std::uint16_t>(in_day % 60);
  time.hour = static_cast<std::uint16_t>(in_day / 60);
  return time;
}

// A step back may take the clock before the start's midnight: days and time of day round down.
std::int64_t DaysOn(std::int64_t total) {
  return total >= 0 ? total / HundredthsPerDay : -((-total - 1) / HundredthsPerDay) - 1;
}

ClockMoment SimulatedNow() {
  const std::uint64_t now_ns = MachineTimeNs();
  std::int64_t total = StartHundredths(StartTime) + static_cast<std::int64_t>(now_ns / NsPerHundredth);
  for (const ClockStep& step : Steps) {
    if (now_ns >= step.at_ms * NsPerMs) total += step.by_seconds * HundredthsPerSecond;
  }
  const std::int64_t days_on = DaysOn(total);
  if (days_on != CachedDaysOn) {
    CachedDate = DateAfter(StartDate, days_on);
    CachedDaysOn = days_on;
  }
  return ClockMoment{CachedDate, TimeOfDay(total - days_on * HundredthsPerDay)};
}

}  // namespace

ClockMoment AdvanceClock(ClockDate start_date, ClockTime start_time, std::uint64_t elapsed_hundredths) {
  const std::int64_t total = StartHundredths(start_time) + static_cast<std::int64_t>(elapsed_hundredths);
  return ClockMoment{DateAfter(start_date, total / HundredthsPerDay), TimeOfDay(total % HundredthsPerDay)};
}

void UseSimulatedClock(ClockDate start_date, ClockTime start_time, const std::vector<ClockStep>& steps) {
  StartDate = start_date;
  StartTime = start_time;
  Steps = steps;
  CachedDaysOn = NoCachedDay;
  SetClockSource(SimulatedNow);
}
