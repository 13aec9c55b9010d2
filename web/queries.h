// What the page shows, read from the archive as JSON: the newest of everything, and the roll-ups
// of a span bucketed in the query to one point per pixel column.
#pragma once

#include <sqlite3.h>

#include <array>
#include <string>
#include <string_view>

#include "records/records.h"

struct Span {
  std::string_view name;
  UtcMs ms;
};
inline constexpr std::array<Span, 4> Spans{
    {{"24h", 86'400'000}, {"7d", 7 * 86'400'000LL}, {"30d", 30 * 86'400'000LL}, {"year", 365 * 86'400'000LL}}};

enum class Language { English, Italian };

// Readings are shown in the screen's units (wind in km/h from the archive's m/s), with their labels
// in the page's language.

// The newest observation with its time (each reading with its label, unit and value, or its word),
// the identity, the last beacons, each link's state, the lasting notices, and whether the records
// or the beacons have stopped (seen at now_ms).
std::string NowJson(sqlite3* db, UtcMs now_ms, Language language);
// The span up to the newest observation: min, max and mean of each rolled reading per bucket of
// span / columns, the mean wind direction, and the rain per bucket, hour (spans to 7 days) and day;
// the label of every reading.
std::string SeriesJson(sqlite3* db, const Span& span, int columns, Language language);
