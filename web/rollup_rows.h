// The roll-up rows of a range read once, in order, and folded into buckets in C++: buckets of a
// size, or local days. SQLite's own aggregates cost about a microsecond per column and row, which
// a year of hour rows (8760 rows of 40 figures) would turn into tens of milliseconds.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "archive/archive_schema.h"

// One reading over a bucket: its extremes with the start of the row that held each, sum, count.
struct Folded {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double sum = 0;
  long long n = 0;
  UtcMs min_at = 0, max_at = 0;
  std::optional<double> Mean() const {
    return n > 0 ? std::optional<double>(sum / static_cast<double>(n)) : std::nullopt;
  }
};

struct RollupRow {
  UtcMs start_ms = 0;
  std::vector<Folded> readings = std::vector<Folded>(RolledReadings().size());  // in the order of RolledReadings()
  double wind_dir_x = 0, wind_dir_y = 0;
  long long wind_dir_n = 0;
  double rain_mm = 0;
};

std::size_t RolledIndex(std::string_view reading);
// Adds a row (or a bucket) to a bucket: extremes, sums and counts, the wind vector, the rain.
void FoldInto(RollupRow& bucket, const RollupRow& row);

// The rows of a roll-up table with start_ms in [from, to), oldest first; false when the table
// cannot be read.
bool ReadRollups(sqlite3* db, const RollupLevel& level, UtcMs from, UtcMs to,
                 const std::function<void(const RollupRow&)>& each);

// The start of the minute within an hour (hour_ms, the start of the hour row that held it) at
// which a reading had its highest (or lowest) value, the first such minute; with direction, the
// mean wind direction of that minute. hour_ms itself when the hour's minutes are gone.
UtcMs ExtremeMinute(sqlite3* db, std::string_view reading, bool highest, UtcMs hour_ms,
                    std::optional<double>* direction = nullptr);

// Rows folded into consecutive buckets: of ms each from `from`, or the local days of day_starts
// (each day's start, then the end of the last).
class Folding {
 public:
  Folding(UtcMs from, UtcMs ms, UtcMs to);
  explicit Folding(std::vector<UtcMs> day_starts);
  void Add(const RollupRow& row);
  UtcMs From() const { return starts_.empty() ? from_ : starts_.front(); }
  UtcMs To() const { return starts_.empty() ? to_ : starts_.back(); }
  UtcMs BucketStart(std::size_t i) const;
  // One per bucket, in order; one that no row fell in has records == false.
  const std::vector<RollupRow>& Buckets() const { return buckets_; }
  const std::vector<bool>& Filled() const { return filled_; }
  // The mean wind direction of a bucket, degrees from north.
  static std::optional<double> MeanDirection(const RollupRow& bucket);

 private:
  UtcMs from_ = 0, ms_ = 0, to_ = 0;
  std::vector<UtcMs> starts_;
  std::size_t day_ = 0;
  std::vector<RollupRow> buckets_;
  std::vector<bool> filled_;
};
