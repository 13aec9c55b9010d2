// The archive's tables: what each observation column holds, the readings rolled up per minute,
// hour and day, and the steps that bring a file from any earlier version to this one.
#pragma once

#include <sqlite3.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

// PRAGMA user_version of a file brought up to date. 1: the records; 2: the roll-ups.
constexpr int ArchiveVersion = 2;

// One reading of an observation, a REAL column (NULL when the station gave none).
struct ObservationColumn {
  std::string_view name;
  Reading ObservationRecord::*reading;
};
const std::vector<ObservationColumn>& ObservationColumns();

// The readings each roll-up keeps as minimum, maximum, sum and count (columns NAME_min ...).
inline constexpr std::array<std::string_view, 10> RolledReadings{
    "outdoor_temp_c", "outdoor_dew_point_c", "indoor_temp_c",  "outdoor_humidity_pct", "indoor_humidity_pct",
    "pressure_hpa",   "wind_speed_mps",      "gust_speed_mps", "wind_chill_c",         "rain_rate_mm_h"};

struct RollupLevel {
  std::string_view table;
  UtcMs bucket_ms;
};
inline constexpr std::array<RollupLevel, 3> RollupLevels{
    {{"rollup_minute", 60'000}, {"rollup_hour", 3'600'000}, {"rollup_day", 86'400'000}}};

// The tables holding records, each with its at_ms column (what the keeping of days prunes).
inline constexpr std::array<std::string_view, 5> RecordTables{"observation", "beacon", "minute", "status", "identity"};

// Brings the file to up_to (ArchiveVersion but in tests), each step in a transaction of its own.
// "" when done; otherwise why not (a file of a newer version is left as it is).
std::string UpgradeArchive(sqlite3* db, int up_to = ArchiveVersion);
int ArchiveFileVersion(sqlite3* db);
