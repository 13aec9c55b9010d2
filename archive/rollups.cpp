/*
 * Merges every observation into one row per bucket of each roll-up table. SampleOf flattens a
 * record into optional values, Prepare compiles one upsert per level, and Add binds a sample to
 * each of them. The order of RolledReadings ties the sample's values to the SQL parameters, which
 * are matched by position alone. Prepare must succeed before Add, and samples must come in the
 * order of the rain counter, since Add remembers its last value between calls.
 */
#include "archive/rollups.h"

#include <cmath>
#include <numbers>

namespace {

// Parameters are numbered in the order add is called: ?1 is start_ms, ?2 to ?41 are min, max, sum
// and count of the ten readings, ?42 to ?44 the wind, ?45 the rain. Add binds in this same order,
// so the two must change together.
std::string UpsertSql(std::string_view table) {
  std::string names = "start_ms, records";
  std::string values = "?1, 1";
  std::string merge = "records = records + 1";
  int parameter = 2;
  const auto add = [&](const std::string& column, const std::string& how) {
    names += ", " + column;
    values += ", ?" + std::to_string(parameter++);
    merge += ", " + column + " = " + how;
  };
  for (const std::string_view reading : RolledReadings) {
    const std::string name(reading);
    // min() of SQLite is NULL when either side is; coalesce keeps the side that has a value.
    add(name + "_min",
        "coalesce(min(" + name + "_min, excluded." + name + "_min), " + name + "_min, excluded." + name + "_min)");
    add(name + "_max",
        "coalesce(max(" + name + "_max, excluded." + name + "_max), " + name + "_max, excluded." + name + "_max)");
    add(name + "_sum", name + "_sum + excluded." + name + "_sum");
    add(name + "_n", name + "_n + excluded." + name + "_n");
  }
  for (const std::string column : {"wind_dir_x", "wind_dir_y", "wind_dir_n", "rain_mm"}) {
    add(column, column + " + excluded." + column);
  }
  return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + values + ") ON CONFLICT(start_ms) DO " +
         "UPDATE SET " + merge;
}

// A name that no observation column has gives a missing reading, not an error, so its roll-up
// columns would stay empty.
Reading ObservationReading(const ObservationRecord& record, std::string_view name) {
  for (const ObservationColumn& column : ObservationColumns()) {
    if (column.name == name) return record.*column.reading;
  }
  return MissingReading();
}

std::optional<double> ValueOf(const Reading& reading) {
  if (reading.state != ReadingState::Value) return std::nullopt;
  return ReadingValue(reading);
}

// Division truncates toward zero, so a time before 1970 lands one bucket late: -1 with buckets of
// 60000 gives 0, which is moved back to -60000.
UtcMs BucketStart(UtcMs at_ms, UtcMs bucket_ms) {
  const UtcMs floor = at_ms / bucket_ms * bucket_ms;
  return floor > at_ms ? floor - bucket_ms : floor;
}

}  // namespace

// A value of 215 with 1 decimal is 215 / 10 = 21.5.
double ReadingValue(const Reading& reading) {
  double scale = 1;
  for (int i = 0; i < reading.decimals; ++i) scale *= 10;
  return reading.value / scale;
}

RollupSample SampleOf(const ObservationRecord& record) {
  RollupSample sample;
  sample.at_ms = record.at_ms;
  for (std::size_t i = 0; i < RolledReadings.size(); ++i) {
    sample.values[i] = ValueOf(ObservationReading(record, RolledReadings[i]));
  }
  sample.wind_direction_deg = ValueOf(record.wind_direction_deg);
  sample.rain_total_mm = ValueOf(record.rain_total_mm);
  return sample;
}

// Minimum and maximum may be NULL, for a bucket where the reading never had a value; sums and
// counts start at 0 so that they can be added to.
std::string RollupColumnsSql() {
  std::string columns = "records INTEGER NOT NULL";
  for (const std::string_view reading : RolledReadings) {
    const std::string name(reading);
    columns += ", " + name + "_min REAL, " + name + "_max REAL, " + name + "_sum REAL NOT NULL DEFAULT 0, " + name +
               "_n INTEGER NOT NULL DEFAULT 0";
  }
  return columns +
         ", wind_dir_x REAL NOT NULL DEFAULT 0, wind_dir_y REAL NOT NULL DEFAULT 0, wind_dir_n INTEGER NOT NULL "
         "DEFAULT 0, rain_mm REAL NOT NULL DEFAULT 0";
}

bool Rollups::Prepare(sqlite3* db, std::string& error, bool after_last_record) {
  // Borrowed, not owned: the connection must stay open while Add is in use.
  db_ = db;
  for (std::size_t level = 0; level < RollupLevels.size(); ++level) {
    upserts_[level] = PrepareSql(db, UpsertSql(RollupLevels[level].table), error);
    if (!upserts_[level]) return false;
  }
  // Forgets the counter of an earlier Prepare, which would otherwise give the first sample a false
  // rise.
  last_rain_total_.reset();
  if (!after_last_record) return true;
  const SqliteStatement last = PrepareSql(
      db, "SELECT rain_total_mm FROM observation WHERE rain_total_mm IS NOT NULL ORDER BY id DESC LIMIT 1", error);
  if (!last) return false;
  if (sqlite3_step(last.get()) == SQLITE_ROW) last_rain_total_ = sqlite3_column_double(last.get(), 0);
  return true;
}

bool Rollups::Add(const RollupSample& sample, std::string& error) {
  // The rain is the rise of the counter since the last observation that had it; a counter that
  // went down was reset at the station, and counts from its new value.
  double rain_mm = 0;
  // Counters of 10.0, 10.4, 0.2 and 0.5 give 0, 0.4, 0 and 0.3 mm. A sample without the counter
  // leaves the last one in place, so a rise across the gap goes to the next sample that has it.
  if (sample.rain_total_mm) {
    if (last_rain_total_ && *sample.rain_total_mm > *last_rain_total_)
      rain_mm = *sample.rain_total_mm - *last_rain_total_;
    last_rain_total_ = sample.rain_total_mm;
  }
  for (std::size_t level = 0; level < RollupLevels.size(); ++level) {
    sqlite3_stmt* upsert = upserts_[level].get();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(upsert);
    int parameter = 1;
    sqlite3_bind_int64(upsert, parameter++, BucketStart(sample.at_ms, RollupLevels[level].bucket_ms));
    for (const std::optional<double>& value : sample.values) {
      // A single sample is both the minimum and the maximum of its bucket, so the value is bound
      // twice.
      for (int twice = 0; twice < 2; ++twice) {
        if (value) {
          sqlite3_bind_double(upsert, parameter++, *value);
        } else {
          sqlite3_bind_null(upsert, parameter++);
        }
      }
      // Zero rather than NULL here: adding NULL would make the whole sum NULL, and these columns
      // are NOT NULL.
      sqlite3_bind_double(upsert, parameter++, value.value_or(0));
      sqlite3_bind_int(upsert, parameter++, value ? 1 : 0);
    }
    // Directions are summed as unit vectors, as plain degrees do not average across north: 350 and
    // 10 would give 180, while their vectors add up to x = 0, y = 1.97, which is north.
    const double radians = sample.wind_direction_deg.value_or(0) * std::numbers::pi / 180;
    sqlite3_bind_double(upsert, parameter++, sample.wind_direction_deg ? std::sin(radians) : 0);
    sqlite3_bind_double(upsert, parameter++, sample.wind_direction_deg ? std::cos(radians) : 0);
    sqlite3_bind_int(upsert, parameter++, sample.wind_direction_deg ? 1 : 0);
    sqlite3_bind_double(upsert, parameter++, rain_mm);
    if (sqlite3_step(upsert) != SQLITE_DONE) {
      error = sqlite3_errmsg(db_);
      sqlite3_reset(upsert);
      return false;
    }
  }
  return true;
}
