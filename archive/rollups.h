// The roll-ups kept as records come: one row per minute, hour and day of UTC, merged into by every
// observation, so that a long span is read from a few rows instead of scanning the records.
#pragma once

#include <sqlite3.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/sqlite_db.h"

// What an observation gives the roll-ups, in the archive's units.
struct RollupSample {
  UtcMs at_ms = 0;
  std::vector<std::optional<double>> values;  // in the order of the readings the Rollups keep
  std::optional<double> wind_direction_deg;
  std::optional<double> rain_total_mm;  // the station's counter; its rises are the rain
};
// The sample of the RolledReadings().
RollupSample SampleOf(const ObservationRecord& record);
// Their names, the readings the writer's roll-ups keep.
std::vector<std::string> RolledReadingNames();

class Rollups {
 public:
  // The statements for the readings kept; after_last_record: the rain counter goes on from the last
  // the file holds (a restart counts no rain twice), otherwise from the first sample added (a
  // replay of the records).
  bool Prepare(sqlite3* db, std::vector<std::string> readings, std::string& error, bool after_last_record = true);
  bool Add(const RollupSample& sample, std::string& error);

 private:
  sqlite3* db_ = nullptr;
  std::vector<std::string> readings_;
  std::array<SqliteStatement, RollupLevels.size()> upserts_;
  std::optional<double> last_rain_total_;
};

// The value of a reading in the archive's units.
double ReadingValue(const Reading& reading);
