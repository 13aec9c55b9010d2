// Days, months and years as the station's owner reads them: in the time zone of meteobcn-web's
// process (TZ, else the system's), with summer time.
#pragma once

#include <vector>

#include "records/records.h"

inline constexpr UtcMs MinuteMs = 60'000;
inline constexpr UtcMs HourMs = 3'600'000;
inline constexpr UtcMs DayMs = 86'400'000;

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
  int weekday = 4;  // 0 Sunday
};
LocalTime LocalTimeOf(UtcMs at_ms);
// The start of a local day; a day or month past the end of its month counts on (day 32 of January
// is 1 February, month 13 January of the next year).
UtcMs LocalMidnight(int year, int month, int day);
// The start of the local day at_ms falls in.
UtcMs LocalDayStart(UtcMs at_ms);

// The starts of count local days from the one first_midnight begins, and the start of the day after.
std::vector<UtcMs> LocalDayStarts(UtcMs first_midnight, int count);
