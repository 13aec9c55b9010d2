#include "web/health.h"

#include <cstdint>
#include <optional>

#include "archive/sqlite_db.h"
#include "records/station_health.h"
#include "web/calendar.h"

namespace {

struct Frames {
  std::int64_t good = 0;
  std::int64_t bad = 0;
};

// "a + b + ..." of the minute row's columns of every group's good (or bad) frames.
std::string SumOf(const char* ending) {
  std::string sum;
  for (const HealthFigure& figure : HealthFigures(StationHealth{})) {
    if (!figure.name.ends_with(ending)) continue;
    sum += (sum.empty() ? "" : " + ") + figure.name;
  }
  return sum;
}

// The minute rows that count the frames (the versions before 4 wrote none), from from_ms to to_ms,
// oldest first; last: only the newest of them.
std::string FramesSql(bool last) {
  return "SELECT " + SumOf("_frames_good") + ", " + SumOf("_frames_bad") +
         " FROM minute WHERE at_ms > ?1 AND at_ms <= ?2 AND station_wind_frames_good IS NOT NULL ORDER BY at_ms" +
         (last ? " DESC LIMIT 1" : "");
}

// The counts grow within a run; one lower than the row before is a new run, counted from 0.
std::optional<Frames> FramesOfLastHour(sqlite3* db, UtcMs now_ms) {
  std::string ignored;
  const SqliteStatement base = PrepareSql(db, FramesSql(true), ignored);
  const SqliteStatement rows = PrepareSql(db, FramesSql(false), ignored);
  if (!base || !rows) return std::nullopt;
  Frames before;
  sqlite3_bind_int64(base.get(), 1, 0);
  sqlite3_bind_int64(base.get(), 2, now_ms - HourMs);
  if (sqlite3_step(base.get()) == SQLITE_ROW) {
    before = {sqlite3_column_int64(base.get(), 0), sqlite3_column_int64(base.get(), 1)};
  }
  sqlite3_bind_int64(rows.get(), 1, now_ms - HourMs);
  sqlite3_bind_int64(rows.get(), 2, now_ms);
  std::optional<Frames> hour;
  while (sqlite3_step(rows.get()) == SQLITE_ROW) {
    const Frames counted{sqlite3_column_int64(rows.get(), 0), sqlite3_column_int64(rows.get(), 1)};
    const bool new_run = counted.good < before.good || counted.bad < before.bad;
    if (new_run) before = Frames{};
    hour = Frames{hour.value_or(Frames{}).good + counted.good - before.good,
                  hour.value_or(Frames{}).bad + counted.bad - before.bad};
    before = counted;
  }
  return hour;
}

}  // namespace

std::string HealthJson(sqlite3* db, UtcMs now_ms) {
  std::string ignored;
  const SqliteStatement newest = PrepareSql(db, "SELECT max(at_ms) FROM observation", ignored);
  const bool any =
      newest && sqlite3_step(newest.get()) == SQLITE_ROW && sqlite3_column_type(newest.get(), 0) != SQLITE_NULL;
  const UtcMs set_ms = any ? sqlite3_column_int64(newest.get(), 0) : 0;
  const UtcMs since_ms = now_ms - set_ms;
  std::string out = "\"health\":{\"station_sending\":";
  out += any && since_ms <= static_cast<UtcMs>(StationSendingSeconds) * 1000 ? "true" : "false";
  out += ",\"minutes_since_set\":" + (any ? std::to_string(since_ms > 0 ? since_ms / MinuteMs : 0) : "null");
  const std::optional<Frames> hour = FramesOfLastHour(db, now_ms);
  out += ",\"frames_hour\":" +
         (hour ? "{\"good\":" + std::to_string(hour->good) + ",\"bad\":" + std::to_string(hour->bad) + "}" : "null");
  return out + "}";
}
