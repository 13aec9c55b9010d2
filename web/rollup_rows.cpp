/*
 * Reads roll-up rows from SQLite and merges them into the buckets of a plot or summary.
 * ReadRollups hands its rows to a callback, Folding::Add picks the bucket for a row, and FoldInto
 * merges the two. The order of RolledReadings ties it together: the SELECT list, the readings of a
 * row and RolledIndex all follow it. ExtremeMinute goes back to the minute table for a finer time
 * than an hour row holds.
 */
#include "web/rollup_rows.h"

#include <cmath>
#include <numbers>
#include <string>

#include "archive/sqlite_db.h"

// An unknown name gives the number of rolled readings, one past the last index, so the result
// needs a check before it is used as one.
std::size_t RolledIndex(std::string_view reading) {
  const std::vector<const ObservationReading*>& rolled = RolledReadings();
  for (std::size_t i = 0; i < rolled.size(); ++i) {
    if (rolled[i]->name == reading) return i;
  }
  return rolled.size();
}

bool ReadRollups(sqlite3* db, const RollupLevel& level, UtcMs from, UtcMs to,
                 const std::function<void(const RollupRow&)>& each) {
  // Column 0 is the start and each reading then takes four, so the reading at index 2 has its
  // minimum in column 9 and its count in column 12. The reads below rely on this order.
  std::string columns = "start_ms";
  for (const ObservationReading* reading : RolledReadings()) {
    const std::string r(reading->name);
    columns += ", " + r + "_min, " + r + "_max, " + r + "_sum, " + r + "_n";
  }
  std::string ignored;
  const SqliteStatement statement =
      PrepareSql(db,
                 "SELECT " + columns + ", wind_dir_x, wind_dir_y, wind_dir_n, rain_mm FROM " +
                     std::string(level.table) + " WHERE start_ms >= ?1 AND start_ms < ?2 ORDER BY start_ms",
                 ignored);
  if (!statement) return false;
  sqlite3_stmt* s = statement.get();
  sqlite3_bind_int64(s, 1, from);
  sqlite3_bind_int64(s, 2, to);
  // One row is refilled for the whole query, so the callback must copy what it wants to keep.
  RollupRow row;
  while (sqlite3_step(s) == SQLITE_ROW) {
    row.start_ms = sqlite3_column_int64(s, 0);
    int at = 1;
    for (Folded& reading : row.readings) {
      reading.n = sqlite3_column_int64(s, at + 3);
      const bool any = reading.n > 0;
      // SQLite reads a NULL as 0, which would pass for a real minimum. An empty reading gets the
      // infinities back, which also clears the previous row's values.
      reading.min = any ? sqlite3_column_double(s, at) : Folded{}.min;
      reading.max = any ? sqlite3_column_double(s, at + 1) : Folded{}.max;
      reading.sum = sqlite3_column_double(s, at + 2);
      reading.min_at = reading.max_at = row.start_ms;
      at += 4;
    }
    row.wind_dir_x = sqlite3_column_double(s, at);
    row.wind_dir_y = sqlite3_column_double(s, at + 1);
    row.wind_dir_n = sqlite3_column_int64(s, at + 2);
    row.rain_mm = sqlite3_column_double(s, at + 3);
    each(row);
  }
  return true;
}

Folding::Folding(UtcMs from, UtcMs ms, UtcMs to) : from_(from), ms_(ms), to_(to) {
  // Rounded up so that a last, partial bucket counts: 0 to 250 in steps of 100 gives three.
  const auto count = static_cast<std::size_t>(to > from ? (to - from + ms - 1) / ms : 0);
  buckets_.resize(count);
  filled_.resize(count);
}

Folding::Folding(std::vector<UtcMs> day_starts) : starts_(std::move(day_starts)) {
  const std::size_t count = starts_.empty() ? 0 : starts_.size() - 1;
  buckets_.resize(count);
  filled_.resize(count);
}

UtcMs Folding::BucketStart(std::size_t i) const {
  return starts_.empty() ? from_ + static_cast<UtcMs>(i) * ms_ : starts_[i];
}

void Folding::Add(const RollupRow& row) {
  std::size_t i = 0;
  if (starts_.empty()) {
    // A Folding made from an empty list of days comes here too, with from_ and to_ both 0: the row
    // is dropped before the division by ms_, which is 0 as well.
    if (row.start_ms < from_ || row.start_ms >= to_) return;
    i = static_cast<std::size_t>((row.start_ms - from_) / ms_);
  } else {
    // Rows come in order: the day only moves on.
    while (day_ + 1 < starts_.size() && row.start_ms >= starts_[day_ + 1]) ++day_;
    // With starts 0, 100 and 200, a row at 150 falls in day 1; one at 200 moves day_ to 2, past
    // the last bucket, and is dropped.
    if (day_ + 1 >= starts_.size() || row.start_ms < starts_[day_]) return;
    i = day_;
  }
  FoldInto(buckets_[i], row);
  filled_[i] = true;
}

void FoldInto(RollupRow& bucket, const RollupRow& row) {
  for (std::size_t r = 0; r < row.readings.size(); ++r) {
    const Folded& in = row.readings[r];
    Folded& out = bucket.readings[r];
    if (in.n == 0) continue;
    // The comparison is strict, so of equal extremes the one folded first keeps its time.
    if (in.min < out.min) {
      out.min = in.min;
      out.min_at = in.min_at;
    }
    if (in.max > out.max) {
      out.max = in.max;
      out.max_at = in.max_at;
    }
    // Sums and counts are added separately to weight the mean: a sum of 10 from one sample and 60
    // from four give 14, not the 12.5 of averaged means.
    out.sum += in.sum;
    out.n += in.n;
  }
  bucket.wind_dir_x += row.wind_dir_x;
  bucket.wind_dir_y += row.wind_dir_y;
  bucket.wind_dir_n += row.wind_dir_n;
  bucket.rain_mm += row.rain_mm;
}

std::optional<double> Folding::MeanDirection(const RollupRow& bucket) {
  if (bucket.wind_dir_n == 0) return std::nullopt;
  // x comes before y, so the angle runs clockwise from north: x = -1 with y = 0 gives -90,
  // returned as 270.
  const double degrees = std::atan2(bucket.wind_dir_x, bucket.wind_dir_y) * 180 / std::numbers::pi;
  return degrees < 0 ? degrees + 360 : degrees;
}

UtcMs ExtremeMinute(sqlite3* db, std::string_view reading, bool highest, UtcMs hour_ms,
                    std::optional<double>* direction) {
  const std::string r(reading);
  std::string ignored;
  // Minutes without the reading are excluded: SQLite sorts NULL first, so one of them would be
  // picked as the lowest.
  const SqliteStatement statement =
      PrepareSql(db,
                 "SELECT start_ms, wind_dir_x, wind_dir_y, wind_dir_n FROM rollup_minute WHERE start_ms >= ?1 AND "
                 "start_ms < ?1 + 3600000 AND " +
                     r + "_n > 0 ORDER BY " + r + (highest ? "_max DESC" : "_min ASC") + ", start_ms LIMIT 1",
                 ignored);
  if (!statement) return hour_ms;
  sqlite3_bind_int64(statement.get(), 1, hour_ms);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return hour_ms;
  // direction is left untouched when the minute has no wind direction, and also when hour_ms was
  // returned above.
  if (direction != nullptr && sqlite3_column_int64(statement.get(), 3) > 0) {
    RollupRow minute;
    minute.wind_dir_x = sqlite3_column_double(statement.get(), 1);
    minute.wind_dir_y = sqlite3_column_double(statement.get(), 2);
    minute.wind_dir_n = sqlite3_column_int64(statement.get(), 3);
    *direction = Folding::MeanDirection(minute);
  }
  return sqlite3_column_int64(statement.get(), 0);
}
