/*
 * Brings an archive file to the current tables and says which columns each reading needs.
 * UpgradeArchive reads the file's version and runs the entry of Steps for it, one transaction per
 * step, until the wanted version is reached; then it compares the tables with the reading list and
 * adds the columns they lack. The numbered steps use fixed SQL, while the column functions follow
 * the list, so a new reading needs no new step. Everything works on the caller's open connection,
 * which must not be inside a transaction already, as SQLite does not nest BEGIN.
 */
#include "archive/archive_schema.h"

#include <algorithm>
#include <iterator>

#include "archive/rollups.h"
#include "archive/sqlite_db.h"

namespace {

// Each released version's tables exactly as that release made them, so that a file made by any
// release is brought to the same schema. A step is never edited once released: a change of the
// tables is a new step at the end of Steps, and ArchiveVersion its number.

// Version 1: the records.
constexpr const char* Version1Sql =
    "CREATE TABLE observation (id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, indoor_temp_c REAL, "
    "outdoor_temp_c REAL, outdoor_temp_min_c REAL, outdoor_temp_max_c REAL, indoor_humidity_pct REAL, "
    "outdoor_humidity_pct REAL, outdoor_humidity_min_pct REAL, outdoor_humidity_max_pct REAL, "
    "indoor_dew_point_c REAL, outdoor_dew_point_c REAL, outdoor_dew_point_min_c REAL, outdoor_dew_point_max_c REAL, "
    "pressure_hpa REAL, wind_speed_mps REAL, gust_speed_mps REAL, wind_direction_deg REAL, wind_max_speed_mps REAL, "
    "wind_max_direction_deg REAL, wind_chill_c REAL, wind_chill_min_c REAL, rain_rate_mm_h REAL, "
    "rain_yesterday_mm REAL, rain_since_baseline_mm REAL, rain_total_mm REAL, forecast_code INTEGER NOT NULL, "
    "forecast_word TEXT NOT NULL, trend_code INTEGER NOT NULL, trend_word TEXT NOT NULL, "
    "rain_baseline_time TEXT NOT NULL, on_batteries INTEGER NOT NULL, low_battery INTEGER NOT NULL, states TEXT);"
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

// Version 2: the roll-up tables, each with these columns.
constexpr const char* Version2RollupColumns =
    "start_ms INTEGER PRIMARY KEY, records INTEGER NOT NULL, outdoor_temp_c_min REAL, outdoor_temp_c_max REAL, "
    "outdoor_temp_c_sum REAL NOT NULL DEFAULT 0, outdoor_temp_c_n INTEGER NOT NULL DEFAULT 0, "
    "outdoor_dew_point_c_min REAL, outdoor_dew_point_c_max REAL, outdoor_dew_point_c_sum REAL NOT NULL DEFAULT 0, "
    "outdoor_dew_point_c_n INTEGER NOT NULL DEFAULT 0, indoor_temp_c_min REAL, indoor_temp_c_max REAL, "
    "indoor_temp_c_sum REAL NOT NULL DEFAULT 0, indoor_temp_c_n INTEGER NOT NULL DEFAULT 0, "
    "outdoor_humidity_pct_min REAL, outdoor_humidity_pct_max REAL, outdoor_humidity_pct_sum REAL NOT NULL DEFAULT 0, "
    "outdoor_humidity_pct_n INTEGER NOT NULL DEFAULT 0, indoor_humidity_pct_min REAL, indoor_humidity_pct_max REAL, "
    "indoor_humidity_pct_sum REAL NOT NULL DEFAULT 0, indoor_humidity_pct_n INTEGER NOT NULL DEFAULT 0, "
    "pressure_hpa_min REAL, pressure_hpa_max REAL, pressure_hpa_sum REAL NOT NULL DEFAULT 0, "
    "pressure_hpa_n INTEGER NOT NULL DEFAULT 0, wind_speed_mps_min REAL, wind_speed_mps_max REAL, "
    "wind_speed_mps_sum REAL NOT NULL DEFAULT 0, wind_speed_mps_n INTEGER NOT NULL DEFAULT 0, "
    "gust_speed_mps_min REAL, gust_speed_mps_max REAL, gust_speed_mps_sum REAL NOT NULL DEFAULT 0, "
    "gust_speed_mps_n INTEGER NOT NULL DEFAULT 0, wind_chill_c_min REAL, wind_chill_c_max REAL, "
    "wind_chill_c_sum REAL NOT NULL DEFAULT 0, wind_chill_c_n INTEGER NOT NULL DEFAULT 0, rain_rate_mm_h_min REAL, "
    "rain_rate_mm_h_max REAL, rain_rate_mm_h_sum REAL NOT NULL DEFAULT 0, rain_rate_mm_h_n INTEGER NOT NULL DEFAULT 0, "
    "wind_dir_x REAL NOT NULL DEFAULT 0, wind_dir_y REAL NOT NULL DEFAULT 0, wind_dir_n INTEGER NOT NULL DEFAULT 0, "
    "rain_mm REAL NOT NULL DEFAULT 0";

// Version 3: the station's own times of its minima and maxima.
constexpr const char* Version3Sql =
    "ALTER TABLE observation ADD COLUMN outdoor_temp_min_station_time TEXT;"
    "ALTER TABLE observation ADD COLUMN outdoor_temp_max_station_time TEXT;"
    "ALTER TABLE observation ADD COLUMN outdoor_humidity_min_station_time TEXT;"
    "ALTER TABLE observation ADD COLUMN outdoor_humidity_max_station_time TEXT;"
    "ALTER TABLE observation ADD COLUMN outdoor_dew_point_min_station_time TEXT;"
    "ALTER TABLE observation ADD COLUMN outdoor_dew_point_max_station_time TEXT;"
    "ALTER TABLE observation ADD COLUMN wind_max_station_time TEXT;"
    "ALTER TABLE observation ADD COLUMN wind_chill_min_station_time TEXT;";

// Version 4: the station's health in each minute record (NULL in the minutes written before).
constexpr const char* Version4Sql =
    "ALTER TABLE minute ADD COLUMN station_time_hum_frames_good INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_time_hum_frames_bad INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_time_hum_frames_stale INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_temp_frames_good INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_temp_frames_bad INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_temp_frames_stale INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_baro_frames_good INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_baro_frames_bad INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_baro_frames_stale INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_rain_frames_good INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_rain_frames_bad INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_rain_frames_stale INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_wind_frames_good INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_wind_frames_bad INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_wind_frames_stale INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_noise_bytes INTEGER;"
    "ALTER TABLE minute ADD COLUMN station_set_gap_s INTEGER;";

bool AddRecords(sqlite3* db, std::string& error) { return ExecSql(db, Version1Sql, error); }

// The readings a roll-up table holds: those with a NAME_sum column.
std::vector<std::string> ReadingsRolledIn(sqlite3* db, std::string_view table) {
  std::vector<std::string> readings;
  for (const std::string& column : TableColumns(db, table)) {
    // Dropping four characters takes off the suffix: outdoor_temp_c_sum gives outdoor_temp_c. The
    // wind_dir and rain_mm columns do not end in _sum and stay out; Rollups handles them apart
    // from the readings.
    if (column.ends_with("_sum")) readings.push_back(column.substr(0, column.size() - 4));
  }
  return readings;
}

// The roll-up tables, filled from the observations the file holds.
bool AddRollups(sqlite3* db, std::string& error) {
  // The three tables must exist before Prepare below, since SQLite compiles an upsert only against
  // a table that is there.
  for (const char* table : {"rollup_minute", "rollup_hour", "rollup_day"}) {
    if (!ExecSql(db, "CREATE TABLE " + std::string(table) + " (" + Version2RollupColumns + ")", error)) return false;
  }
  // The readings are taken from the table just made and not from RolledReadings(): the current
  // list may hold a reading whose columns come only after the last step, and an upsert naming them
  // would not compile here. The three tables have the same columns, so one answers for all.
  const std::vector<std::string> readings = ReadingsRolledIn(db, "rollup_minute");
  std::string columns = "at_ms";
  for (const std::string& reading : readings) columns += ", " + reading;
  // The order matters because rain is the difference between one record's counter and the one
  // before it.
  const SqliteStatement rows =
      PrepareSql(db, "SELECT " + columns + ", wind_direction_deg, rain_total_mm FROM observation ORDER BY id", error);
  Rollups rollups;
  // With false the replay starts without a previous counter. If it started from the last one in
  // the file, totals of 100, 120 and 5 would give the first record 95 mm of rain that never fell.
  if (!rows || !rollups.Prepare(db, readings, error, false)) return false;
  const auto optional_column = [&rows](int column) -> std::optional<double> {
    // SQLite reads a NULL as 0.0, so without this test a missing reading would count as a real
    // zero in the minimum, sum and count.
    if (sqlite3_column_type(rows.get(), column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(rows.get(), column);
  };
  int result = SQLITE_ROW;
  while ((result = sqlite3_step(rows.get())) == SQLITE_ROW) {
    RollupSample sample;
    sample.at_ms = sqlite3_column_int64(rows.get(), 0);
    // These reads follow the SELECT: at_ms is column 0, the readings start at 1, then come the
    // wind direction and the rain counter.
    int column = 1;
    for (std::size_t i = 0; i < readings.size(); ++i) sample.values.push_back(optional_column(column++));
    sample.wind_direction_deg = optional_column(column++);
    sample.rain_total_mm = optional_column(column++);
    if (!rollups.Add(sample, error)) return false;
  }
  // The loop also ends on an error, and only SQLITE_DONE means that every record was replayed.
  // Otherwise the step fails, and the rollback in UpgradeArchive takes the half-filled tables
  // away.
  if (result != SQLITE_DONE) error = sqlite3_errmsg(db);
  return result == SQLITE_DONE;
}

bool AddStationTimes(sqlite3* db, std::string& error) { return ExecSql(db, Version3Sql, error); }

bool AddStationHealth(sqlite3* db, std::string& error) { return ExecSql(db, Version4Sql, error); }

// Step N brings a file from version N - 1 to N.
using ArchiveStep = bool (*)(sqlite3* db, std::string& error);
// The index is the version the file has now: a file at 1 runs Steps[1], AddRollups, and becomes 2.
// A new file is at 0 and runs all four.
constexpr ArchiveStep Steps[] = {AddRecords, AddRollups, AddStationTimes, AddStationHealth};
static_assert(std::size(Steps) == ArchiveVersion, "each version is the step that made it");

bool Has(const std::vector<std::string>& columns, const std::string& name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// SQL takes no bound parameters for table or column names or types, so they are joined in as text,
// unquoted; each must be a plain identifier or type.
std::string AddColumnSql(std::string_view table, const ArchiveColumn& column) {
  return "ALTER TABLE " + std::string(table) + " ADD COLUMN " + column.name + " " + std::string(column.type);
}

}  // namespace

std::vector<ArchiveColumn> ObservationColumnsOf(const ObservationReading& row) {
  const std::string name(row.name);
  // A coded word is tested first and gets no REAL column. None of these types says NOT NULL, so
  // the columns can be added to a table that already has rows, which then hold NULL there.
  if (row.word != nullptr) return {{name + "_code", "INTEGER"}, {name + "_word", "TEXT"}};
  if (row.stamp != nullptr) return {{name, "REAL"}, {std::string(row.stamp_name), "TEXT"}};
  return {{name, "REAL"}};
}

std::vector<ArchiveColumn> RollupColumnsOf(std::string_view reading) {
  const std::string name(reading);
  // SQLite adds a NOT NULL column to an existing table only with a default that is not NULL. The 0
  // also lets the upsert add to older rows, since NULL plus a number stays NULL; minimum and
  // maximum stay NULL until a first value comes.
  return {{name + "_min", "REAL"},
          {name + "_max", "REAL"},
          {name + "_sum", "REAL NOT NULL DEFAULT 0"},
          {name + "_n", "INTEGER NOT NULL DEFAULT 0"}};
}

const std::vector<const ObservationReading*>& RolledReadings() {
  // Built at the first call and then shared. The pointers lead into ObservationReadings itself.
  // SampleOf and RolledReadingNames both walk this one order, which is what puts each value under
  // its own column.
  static const std::vector<const ObservationReading*> rolled = [] {
    std::vector<const ObservationReading*> rows;
    for (const ObservationReading& row : ObservationReadings) {
      if (row.rollup == Rollup::Kept) rows.push_back(&row);
    }
    return rows;
  }();
  return rolled;
}

// Runs nothing, only compares names; a column with the right name and another type is not
// reported. A new Kept reading with neither word nor stamp gives 13 statements: one for
// observation and four for each of the three roll-up tables. The tables must exist, because a
// missing one looks like a table without columns.
std::vector<std::string> MissingColumnsSql(sqlite3* db) {
  std::vector<std::string> statements;
  const std::vector<std::string> observation = TableColumns(db, "observation");
  for (const ObservationReading& row : ObservationReadings) {
    for (const ArchiveColumn& column : ObservationColumnsOf(row)) {
      if (!Has(observation, column.name)) statements.push_back(AddColumnSql("observation", column));
    }
  }
  for (const RollupLevel& level : RollupLevels) {
    const std::vector<std::string> rollup = TableColumns(db, level.table);
    for (const ObservationReading* row : RolledReadings()) {
      for (const ArchiveColumn& column : RollupColumnsOf(row->name)) {
        if (!Has(rollup, column.name)) statements.push_back(AddColumnSql(level.table, column));
      }
    }
  }
  return statements;
}

// SQLite reports 0 for a file whose user_version was never set, so an empty file begins at the
// first step.
int ArchiveFileVersion(sqlite3* db) { return static_cast<int>(QueryInteger(db, "PRAGMA user_version", 0)); }

std::string UpgradeArchive(sqlite3* db, int up_to) {
  std::string error;
  // The version is read and raised in the same write transaction, so two writers never both step.
  for (;;) {
    // IMMEDIATE takes the write lock before the version is read; a plain BEGIN would take it only
    // at the first write. A file at 2 goes round three times: to 3, to 4, then through the branch
    // that adds columns and returns. A later failure leaves the steps already committed in place.
    if (!ExecSql(db, "BEGIN IMMEDIATE", error)) return "cannot upgrade: " + error;
    const int version = ArchiveFileVersion(db);
    // user_version is a signed number, and a negative one must not reach Steps[version]. The
    // COMMIT here only ends a transaction that has written nothing.
    if (version < 0) {
      ExecSql(db, "COMMIT", error);
      return "has version " + std::to_string(version) + ", which no release of this program made";
    }
    if (version >= up_to) {
      // Only a version above ArchiveVersion is refused. With up_to at 2, a file at 3 passes as
      // done and is left unchanged.
      if (version > ArchiveVersion) {
        ExecSql(db, "COMMIT", error);
        return "has version " + std::to_string(version) + ", newer than this program's " +
               std::to_string(ArchiveVersion);
      }
      // A reading added to the list since the last step: its columns are added where missing.
      bool added = true;
      // Below ArchiveVersion the columns are not compared: a file stopped at version 1 has no
      // roll-up tables to alter.
      if (version == ArchiveVersion) {
        // The list is complete before the first ALTER runs. After a failure no further statement
        // is run, so error keeps the first reason.
        for (const std::string& statement : MissingColumnsSql(db)) added = added && ExecSql(db, statement, error);
      }
      if (added && ExecSql(db, "COMMIT", error)) return "";
      // ROLLBACK gets a string of its own, so that a message from it cannot replace the reason in
      // error.
      std::string ignored;
      ExecSql(db, "ROLLBACK", ignored);
      return "cannot add the columns of new readings: " + error;
    }
    // The step and its version number are committed together, as SQLite keeps both table changes
    // and user_version in the transaction. An interruption therefore cannot leave new tables under
    // the old number, which would make the step run again and fail on what already exists.
    if (!Steps[version](db, error) ||
        !ExecSql(db, "PRAGMA user_version = " + std::to_string(version + 1) + "; COMMIT", error)) {
      std::string ignored;
      ExecSql(db, "ROLLBACK", ignored);
      return "cannot upgrade to version " + std::to_string(version + 1) + ": " + error;
    }
  }
}
