/*
 * Merges each observation into one row per minute, hour and day. Prepare compiles one upsert per
 * table and sets where the rain counter starts; Add then binds a sample to each upsert in turn.
 * UpsertSql numbers its parameters in exactly the order Add binds them, so the two must change
 * together. Add opens no transaction: the three rows change as one only inside the caller's.
 */
#include "archive/rollups.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

std::string UpsertSql(std::string_view table, const std::vector<std::string>& readings) {
  std::string names = "start_ms, records";
  std::string values = "?1, 1";
  std::string merge = "records = records + 1";
  // Parameter 1 is the bucket's start, then come four per reading and four for wind and rain. Two
  // readings use ?2 to ?9, the wind ?10 to ?12 and rain_mm ?13.
  int parameter = 2;
  const auto add = [&](const std::string& column, const std::string& how) {
    names += ", " + column;
    values += ", ?" + std::to_string(parameter++);
    merge += ", " + column + " = " + how;
  };
  for (const std::string& name : readings) {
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

std::optional<double> ValueOf(const Reading& reading) {
  if (reading.state != ReadingState::Value) return std::nullopt;
  return ReadingValue(reading);
}

UtcMs BucketStart(UtcMs at_ms, UtcMs bucket_ms) {
  // Integer division rounds towards zero, which is too late for times before 1970: for -1 and a
  // minute it gives 0, corrected to -60000. A time of 90000 gives 60000.
  const UtcMs floor = at_ms / bucket_ms * bucket_ms;
  return floor > at_ms ? floor - bucket_ms : floor;
}

}  // namespace

double ReadingValue(const Reading& reading) {
  // A value of 215 with one decimal is 21.5; scale is a double, so the division keeps the
  // fraction.
  double scale = 1;
  for (int i = 0; i < reading.decimals; ++i) scale *= 10;
  return reading.value / scale;
}

RollupSample SampleOf(const ObservationRecord& record) {
  RollupSample sample;
  sample.at_ms = record.at_ms;
  for (const ObservationReading* row : RolledReadings()) sample.values.push_back(ValueOf(record.*row->reading));
  sample.wind_direction_deg = ValueOf(record.wind_direction_deg);
  sample.rain_total_mm = ValueOf(record.rain_total_mm);
  return sample;
}

std::vector<std::string> RolledReadingNames() {
  std::vector<std::string> names;
  for (const ObservationReading* row : RolledReadings()) names.emplace_back(row->name);
  return names;
}

bool Rollups::Prepare(sqlite3* db, std::vector<std::string> readings, std::string& error, bool after_last_record) {
  db_ = db;
  readings_ = std::move(readings);
  for (std::size_t level = 0; level < RollupLevels.size(); ++level) {
    upserts_[level] = PrepareSql(db, UpsertSql(RollupLevels[level].table, readings_), error);
    if (!upserts_[level]) return false;
  }
  last_rain_total_.reset();
  if (!after_last_record) return true;
  // Records without a counter are passed over. If none has one, the first sample only sets the
  // starting point and counts no rain.
  const SqliteStatement last = PrepareSql(
      db, "SELECT rain_total_mm FROM observation WHERE rain_total_mm IS NOT NULL ORDER BY id DESC LIMIT 1", error);
  if (!last) return false;
  if (sqlite3_step(last.get()) == SQLITE_ROW) last_rain_total_ = sqlite3_column_double(last.get(), 0);
  return true;
}

bool Rollups::Add(const RollupSample& sample, std::string& error) {
  // A value too many or too few would shift every later parameter into the wrong column.
  if (sample.values.size() != readings_.size()) {
    error = "a roll-up sample of " + std::to_string(sample.values.size()) + " readings for " +
            std::to_string(readings_.size());
    return false;
  }
  // The rain is the rise of the counter since the last observation that had it; a counter that
  // went down was reset at the station, and counts from its new value.
  double rain_mm = 0;
  // Counters of 100, none, 100.5, 0.2 and 0.7 give 0, 0, 0.5, 0 and 0.5 mm: a gap keeps the old
  // total, and a fall only sets the new one.
  if (sample.rain_total_mm) {
    if (last_rain_total_ && *sample.rain_total_mm > *last_rain_total_)
      rain_mm = *sample.rain_total_mm - *last_rain_total_;
    last_rain_total_ = sample.rain_total_mm;
  }
  for (std::size_t level = 0; level < RollupLevels.size(); ++level) {
    sqlite3_stmt* upsert = upserts_[level].get();
    // SQLite refuses to bind to a statement that has been stepped and not reset. A reset keeps the
    // old bindings, so missing values are bound as NULL explicitly.
    sqlite3_reset(upsert);
    int parameter = 1;
    sqlite3_bind_int64(upsert, parameter++, BucketStart(sample.at_ms, RollupLevels[level].bucket_ms));
    for (const std::optional<double>& value : sample.values) {
      // A single sample is both the minimum and the maximum of its row.
      for (int twice = 0; twice < 2; ++twice) {
        if (value) {
          sqlite3_bind_double(upsert, parameter++, *value);
        } else {
          sqlite3_bind_null(upsert, parameter++);
        }
      }
      sqlite3_bind_double(upsert, parameter++, value.value_or(0));
      sqlite3_bind_int(upsert, parameter++, value ? 1 : 0);
    }
    // Directions are summed as unit vectors, because degrees wrap: 350 and 10 give x 0 and y about
    // 1.97, which is north, where their plain mean would be 180.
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
