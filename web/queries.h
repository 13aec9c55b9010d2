// What the page shows, read from the archive as JSON: the newest of everything, and the roll-ups
// of a span bucketed in the query to one point per pixel column.
#pragma once

#include <sqlite3.h>

#include <array>
#include <string>
#include <string_view>

#include "records/records.h"
#include "web/calendar.h"

struct Span {
  std::string_view name;
  UtcMs ms;
  UtcMs finest_ms;    // what a point covers at least: a minute, an hour, or a local day (DayMs)
  UtcMs rain_bar_ms;  // the rain as bars per hour, or per local day
};
inline constexpr std::array<Span, 4> Spans{{{"24h", DayMs, MinuteMs, HourMs},
                                            {"7d", 7 * DayMs, HourMs, HourMs},
                                            {"30d", 30 * DayMs, HourMs, DayMs},
                                            {"year", 365 * DayMs, DayMs, DayMs}}};

enum class Language { English, Italian };

// Readings are shown in the screen's units (wind in km/h from the archive's m/s), with their labels
// in the page's language.

// The newest observation with its time (each reading with its label, unit and value, or its word),
// the identity, the last beacons, each link's state, the lasting notices, and whether the records
// or the beacons have stopped (seen at now_ms).
std::string NowJson(sqlite3* db, UtcMs now_ms, Language language);
// The span up to the newest observation, one point per bucket of span / columns (at least the
// span's finest; buckets of a whole local day for the year): min, max and mean of each rolled
// reading, the mean wind direction; the rain as bars per hour or per local day; the label of every
// reading.
std::string SeriesJson(sqlite3* db, const Span& span, int columns, Language language);
