// The archive's tables: the columns each reading of the list fills, the readings rolled up per
// minute, hour and day, and the steps that bring a file from any earlier version to this one.
#pragma once

#include <sqlite3.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "records/readings.h"

// PRAGMA user_version of a file brought up to date. 1: the records; 2: the roll-ups; 3: the
// station's times of its minima and maxima; 4: the station's health in the minute records.
constexpr int ArchiveVersion = 4;

// A column and its SQL type.
struct ArchiveColumn {
  std::string name;
  std::string_view type;
};
// The observation columns a row of the list fills, in this order: a reading's value (REAL, NULL
// when the station gave none) and the station's time of a minimum or maximum (TEXT "MM-DD HH:MM");
// a coded word's NAME_code and NAME_word.
std::vector<ArchiveColumn> ObservationColumnsOf(const ObservationReading& row);
// The columns of a rolled reading in each roll-up table: NAME_min, NAME_max, NAME_sum, NAME_n.
std::vector<ArchiveColumn> RollupColumnsOf(std::string_view reading);

// The rows each roll-up keeps as minimum, maximum, sum and count, in the list's order.
const std::vector<const ObservationReading*>& RolledReadings();

struct RollupLevel {
  std::string_view table;
  UtcMs bucket_ms;
};
inline constexpr std::array<RollupLevel, 3> RollupLevels{
    {{"rollup_minute", 60'000}, {"rollup_hour", 3'600'000}, {"rollup_day", 86'400'000}}};

// The tables holding records, each with its at_ms column (what the keeping of days prunes).
inline constexpr std::array<std::string_view, 5> RecordTables{"observation", "beacon", "minute", "status", "identity"};

// Brings the file to up_to (ArchiveVersion but in tests), each step in a transaction of its own,
// and, at ArchiveVersion, adds the columns of readings the list has gained since.
// "" when done; otherwise why not (a file of a newer version is left as it is).
std::string UpgradeArchive(sqlite3* db, int up_to = ArchiveVersion);
int ArchiveFileVersion(sqlite3* db);
// The statements that would add the columns of the list's readings a file at ArchiveVersion lacks
// (none for a file the writer has opened since).
std::vector<std::string> MissingColumnsSql(sqlite3* db);
