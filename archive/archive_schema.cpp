/*
 * Brings an archive file to a wanted version, one numbered step at a time. UpgradeArchive opens a
 * write transaction, reads the version stored in the file, lets Step make the tables of the next
 * one and commits both together, then goes round again until the version is reached. Step 1
 * creates the tables of records from the list in ObservationColumns; step 2 adds the roll-up
 * tables and replays the stored observations into them. Failures come back as text, success as an
 * empty string.
 */
#include "archive/archive_schema.h"

#include "archive/rollups.h"
#include "archive/sqlite_db.h"

namespace {

std::string RecordsSql() {
  std::string readings;
  // The readings may be NULL, unlike most columns after them, so a missing value can be stored as
  // missing. A file that already has version 1 does not run this again: a column added to the list
  // reaches only new files unless a later step adds it to the old ones.
  for (const ObservationColumn& column : ObservationColumns()) readings += std::string(column.name) + " REAL, ";
  return "CREATE TABLE observation (id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, " + readings +
         "forecast_code INTEGER NOT NULL, forecast_word TEXT NOT NULL, trend_code INTEGER NOT NULL, "
         "trend_word TEXT NOT NULL, rain_baseline_time TEXT NOT NULL, on_batteries INTEGER NOT NULL, "
         "low_battery INTEGER NOT NULL, states TEXT);"
         "CREATE TABLE beacon (id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, line TEXT NOT NULL);"
         "CREATE TABLE minute (id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, "
         "rain_last_hour_hundredths_in INTEGER NOT NULL, rain_hour_span_min INTEGER NOT NULL, "
         "pressure_change_hour_hpa INTEGER NOT NULL, pressure_change_hpa INTEGER NOT NULL, "
         "pressure_window_span_min INTEGER NOT NULL, alert_state INTEGER NOT NULL, "
         "beacon_minutes INTEGER NOT NULL, minutes_since_beacon INTEGER NOT NULL);"
         "CREATE TABLE status (id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, kind TEXT NOT NULL, "
         "state TEXT NOT NULL, subject TEXT NOT NULL, detail TEXT NOT NULL);"
         "CREATE TABLE identity (id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, callsign TEXT, "
         "header TEXT NOT NULL, comment TEXT NOT NULL, version TEXT NOT NULL);"
         "CREATE INDEX observation_at ON observation (at_ms);"
         "CREATE INDEX beacon_at ON beacon (at_ms);"
         "CREATE INDEX minute_at ON minute (at_ms);"
         "CREATE INDEX status_at ON status (at_ms);"
         "CREATE INDEX identity_at ON identity (at_ms);";
}

// Version 2: the roll-up tables, filled from the observations a version 1 file holds.
bool AddRollups(sqlite3* db, std::string& error) {
  // The tables are made before Prepare is called on the same database. A failure here or later
  // returns false, and UpgradeArchive then rolls back the tables already made.
  for (const RollupLevel& level : RollupLevels) {
    if (!ExecSql(
            db,
            "CREATE TABLE " + std::string(level.table) + " (start_ms INTEGER PRIMARY KEY, " + RollupColumnsSql() + ")",
            error)) {
      return false;
    }
  }
  // The order of this list is the order in which the loop below reads the columns: time at 0, the
  // rolled readings from 1, then wind direction and rain total. A change in one place needs the
  // same change in the other.
  std::string columns = "at_ms";
  for (const std::string_view reading : RolledReadings) columns += ", " + std::string(reading);
  const SqliteStatement rows =
      PrepareSql(db, "SELECT " + columns + ", wind_direction_deg, rain_total_mm FROM observation ORDER BY id", error);
  Rollups rollups;
  if (!rows || !rollups.Prepare(db, error, false)) return false;
  const auto optional_column = [&rows](int column) -> std::optional<double> {
    // The type is asked first because sqlite3_column_double turns NULL into 0.0, which would count
    // a missing reading as a real zero.
    if (sqlite3_column_type(rows.get(), column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(rows.get(), column);
  };
  int result = SQLITE_ROW;
  while ((result = sqlite3_step(rows.get())) == SQLITE_ROW) {
    RollupSample sample;
    sample.at_ms = sqlite3_column_int64(rows.get(), 0);
    int column = 1;
    // sample.values must have as many places as RolledReadings has names. With three of them they
    // take columns 1 to 3, wind direction 4 and rain total 5; a different count would shift the
    // last two.
    for (std::optional<double>& value : sample.values) value = optional_column(column++);
    sample.wind_direction_deg = optional_column(column++);
    sample.rain_total_mm = optional_column(column++);
    if (!rollups.Add(sample, error)) return false;
  }
  // The loop also ends on an error, so only SQLITE_DONE means that all rows were read. An
  // observation table without rows gives it at once and succeeds.
  if (result != SQLITE_DONE) error = sqlite3_errmsg(db);
  return result == SQLITE_DONE;
}

bool Step(sqlite3* db, int version, std::string& error) {
  // Each case takes a file from the version before to the one named. A new version needs its case
  // here, and the earlier cases stay, since a new file passes through all of them.
  switch (version) {
    case 1:
      return ExecSql(db, RecordsSql(), error);
    case 2:
      return AddRollups(db, error);
  }
  error = "no step to version " + std::to_string(version);
  return false;
}

}  // namespace

const std::vector<ObservationColumn>& ObservationColumns() {
  // Pairs a column's name in the database with the member that holds its value; the two may
  // differ, as for indoor_humidity_pct. The list is built on the first call and lives until the
  // program ends, so the reference stays valid.
  static const std::vector<ObservationColumn> columns{
      {"indoor_temp_c", &ObservationRecord::indoor_temp_c},
      {"outdoor_temp_c", &ObservationRecord::outdoor_temp_c},
      {"outdoor_temp_min_c", &ObservationRecord::outdoor_temp_min_c},
      {"outdoor_temp_max_c", &ObservationRecord::outdoor_temp_max_c},
      {"indoor_humidity_pct", &ObservationRecord::indoor_humidity},
      {"outdoor_humidity_pct", &ObservationRecord::outdoor_humidity},
      {"outdoor_humidity_min_pct", &ObservationRecord::outdoor_humidity_min},
      {"outdoor_humidity_max_pct", &ObservationRecord::outdoor_humidity_max},
      {"indoor_dew_point_c", &ObservationRecord::indoor_dew_point_c},
      {"outdoor_dew_point_c", &ObservationRecord::outdoor_dew_point_c},
      {"outdoor_dew_point_min_c", &ObservationRecord::outdoor_dew_point_min_c},
      {"outdoor_dew_point_max_c", &ObservationRecord::outdoor_dew_point_max_c},
      {"pressure_hpa", &ObservationRecord::pressure_hpa},
      {"wind_speed_mps", &ObservationRecord::wind_speed_mps},
      {"gust_speed_mps", &ObservationRecord::gust_speed_mps},
      {"wind_direction_deg", &ObservationRecord::wind_direction_deg},
      {"wind_max_speed_mps", &ObservationRecord::wind_max_speed_mps},
      {"wind_max_direction_deg", &ObservationRecord::wind_max_direction_deg},
      {"wind_chill_c", &ObservationRecord::wind_chill_c},
      {"wind_chill_min_c", &ObservationRecord::wind_chill_min_c},
      {"rain_rate_mm_h", &ObservationRecord::rain_rate_mm_h},
      {"rain_yesterday_mm", &ObservationRecord::rain_yesterday_mm},
      {"rain_since_baseline_mm", &ObservationRecord::rain_since_baseline_mm},
      {"rain_total_mm", &ObservationRecord::rain_total_mm},
  };
  return columns;
}

// SQLite keeps this number in the file's header and starts it at 0, so a new file begins with step
// 1.
int ArchiveFileVersion(sqlite3* db) { return static_cast<int>(QueryInteger(db, "PRAGMA user_version", 0)); }

std::string UpgradeArchive(sqlite3* db, int up_to) {
  std::string error;
  // The version is read and raised in the same write transaction, so two writers never both step.
  for (;;) {
    // IMMEDIATE takes the write lock before the version is read. With up_to 2, a new file goes
    // from 0 to 1 and from 1 to 2 in two transactions, and a third finds nothing to do; if the
    // second fails, the file keeps version 1.
    if (!ExecSql(db, "BEGIN IMMEDIATE", error)) return "cannot upgrade: " + error;
    const int version = ArchiveFileVersion(db);
    if (version >= up_to) {
      // Nothing was written in this pass; the commit only gives the lock back. A version above
      // up_to is accepted as long as this program knows it.
      ExecSql(db, "COMMIT", error);
      if (version > ArchiveVersion) {
        return "has version " + std::to_string(version) + ", newer than this program's " +
               std::to_string(ArchiveVersion);
      }
      return "";
    }
    // The new number is committed together with the tables, so a file never shows a version whose
    // step did not finish.
    if (!Step(db, version + 1, error) ||
        !ExecSql(db, "PRAGMA user_version = " + std::to_string(version + 1) + "; COMMIT", error)) {
      // The rollback gets its own string, so that error still holds the reason the step failed.
      std::string ignored;
      ExecSql(db, "ROLLBACK", ignored);
      return "cannot upgrade to version " + std::to_string(version + 1) + ": " + error;
    }
  }
}
