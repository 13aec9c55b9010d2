/*
 * Gathers the figures around the newest observation and writes them as members of a JSON object
 * whose braces the caller adds. TodayJson folds today's hour rows into one bucket, which gives the
 * extremes and today's rain; the other rain totals and the pressures are queries of their own.
 * Extremes and rain follow the clock, now_ms, while the pressure change follows the newest record,
 * newest_ms. A reading without samples is left out of the extremes, a missing position becomes
 * null, and rain that cannot be read counts as 0.
 */
#include "web/today.h"

#include <string_view>

#include "archive/sqlite_db.h"
#include "web/calendar.h"
#include "web/json_text.h"
#include "web/position.h"
#include "web/rollup_rows.h"
#include "web/shown.h"

namespace {

// The readings of today's highs and lows; the gust has a high only, with its direction.
constexpr std::string_view Extremes[] = {"outdoor_temp_c", "outdoor_humidity_pct", "pressure_hpa", "gust_speed_mps"};
constexpr UtcMs PressureWindowMs = 3 * HourMs;
constexpr UtcMs PressureSlackMs = 15 * MinuteMs;  // the reading 3 hours ago may be that much older

double RainBetween(sqlite3* db, std::string_view table, UtcMs from, UtcMs to) {
  std::string ignored;
  // A table name cannot be a bound parameter, so it is joined into the text; the callers below
  // pass fixed names. Rows count by their start, and the end is exclusive.
  const SqliteStatement statement = PrepareSql(
      db, "SELECT coalesce(sum(rain_mm), 0) FROM " + std::string(table) + " WHERE start_ms >= ?1 AND start_ms < ?2",
      ignored);
  if (!statement) return 0;
  sqlite3_bind_int64(statement.get(), 1, from);
  sqlite3_bind_int64(statement.get(), 2, to);
  return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_double(statement.get(), 0) : 0;
}

// The mean pressure of the newest minute at or before at_ms, no older than the slack.
std::optional<double> PressureAt(sqlite3* db, UtcMs at_ms) {
  std::string ignored;
  const SqliteStatement statement =
      PrepareSql(db,
                 "SELECT start_ms, pressure_hpa_sum / pressure_hpa_n FROM rollup_minute "
                 "WHERE start_ms <= ?1 AND pressure_hpa_n > 0 ORDER BY start_ms DESC LIMIT 1",
                 ignored);
  if (!statement) return std::nullopt;
  sqlite3_bind_int64(statement.get(), 1, at_ms);
  // The query passes over minutes without pressure and may land far back, so the age is checked
  // here. Asked for 09:00, it takes a row of 08:47 and refuses one of 08:44.
  if (sqlite3_step(statement.get()) != SQLITE_ROW ||
      sqlite3_column_int64(statement.get(), 0) < at_ms - PressureSlackMs) {
    return std::nullopt;
  }
  return sqlite3_column_double(statement.get(), 1);
}

std::string ExtremesJson(sqlite3* db, const RollupRow& day, Language language) {
  std::string out = "[";
  for (const std::string_view name : Extremes) {
    const ObservationReading* reading = ReadingNamed(name);
    const std::size_t index = RolledIndex(name);
    // The index is compared with the size before it is used, and the page may get fewer entries
    // than Extremes has names.
    if (reading == nullptr || index >= day.readings.size() || day.readings[index].n == 0) continue;
    const Folded& folded = day.readings[index];
    const bool gust = name == "gust_speed_mps";
    std::optional<double> direction;
    // This call also fills direction, so it has to come before the gust's direction is written
    // below.
    const UtcMs high_at = ExtremeMinute(db, name, true, folded.max_at, gust ? &direction : nullptr);
    // The opening bracket alone is one character, so a longer text means an entry came before.
    // This holds even when the first readings were skipped.
    out += (out.size() > 1 ? ",{" : "{") + std::string("\"name\":") + JsonText(name) +
           ",\"label\":" + JsonText(LabelOf(*reading, language)) + ",\"unit\":" + JsonText(reading->unit.shown_symbol) +
           ",\"high\":" + JsonNumber(Shown(*reading, folded.max)) + ",\"high_at\":" + std::to_string(high_at);
    if (gust) {
      out += ",\"direction_deg\":" + JsonNumber(direction);
    } else {
      out += ",\"low\":" + JsonNumber(Shown(*reading, folded.min)) +
             ",\"low_at\":" + std::to_string(ExtremeMinute(db, name, false, folded.min_at));
    }
    out += "}";
  }
  return out + "]";
}

std::string PositionJson(sqlite3* db) {
  std::string ignored;
  const SqliteStatement identity = PrepareSql(db, "SELECT header FROM identity ORDER BY id DESC LIMIT 1", ignored);
  if (!identity || sqlite3_step(identity.get()) != SQLITE_ROW) return "null";
  // The text belongs to the statement, which lives until the function returns. A NULL column gives
  // a null pointer, replaced by an empty header.
  const auto* header = reinterpret_cast<const char*>(sqlite3_column_text(identity.get(), 0));
  const std::optional<Position> position = PositionOfHeader(header != nullptr ? header : "");
  if (!position) return "null";
  return "{\"latitude_deg\":" + JsonNumber(position->latitude_deg) +
         ",\"longitude_deg\":" + JsonNumber(position->longitude_deg) +
         ",\"shown\":" + JsonText(DegreesMinutes(*position)) + "}";
}

}  // namespace

std::string TodayJson(sqlite3* db, UtcMs now_ms, UtcMs newest_ms, Language language) {
  const LocalTime now = LocalTimeOf(now_ms);
  const UtcMs today = LocalMidnight(now.year, now.month, now.day);
  Folding day(LocalDayStarts(today, 1));
  ReadRollups(db, RollupLevels[1], day.From(), day.To(), [&day](const RollupRow& row) { day.Add(row); });
  // front() relies on the single day requested from LocalDayStarts above.
  const RollupRow& totals = day.Buckets().front();
  std::string out =
      "\"today\":{\"from_ms\":" + std::to_string(today) + ",\"extremes\":" + ExtremesJson(db, totals, language) + "}";
  // The extra millisecond lets a minute row starting exactly now count. At 12:30:20 the last hour
  // is the rows of 11:31 to 12:30. On the first of a month yesterday is asked for as day 0, which
  // LocalMidnight has to carry back.
  out +=
      ",\"rain\":{\"last_hour_mm\":" + JsonNumber(RainBetween(db, "rollup_minute", now_ms - HourMs, now_ms + 1)) +
      ",\"today_mm\":" + JsonNumber(totals.rain_mm) + ",\"yesterday_mm\":" +
      JsonNumber(RainBetween(db, "rollup_hour", LocalMidnight(now.year, now.month, now.day - 1), today)) +
      ",\"month_mm\":" + JsonNumber(RainBetween(db, "rollup_hour", LocalMidnight(now.year, now.month, 1), day.To())) +
      ",\"year_mm\":" + JsonNumber(RainBetween(db, "rollup_hour", LocalMidnight(now.year, 1, 1), day.To())) + "}";
  // Both ends hang on the newest record, so the comparison stays three hours wide when records
  // come late. If either is missing, no change is given.
  const std::optional<double> latest = PressureAt(db, newest_ms);
  const std::optional<double> before = PressureAt(db, newest_ms - PressureWindowMs);
  out += ",\"pressure_change_3h\":" +
         JsonNumber(latest && before ? std::optional<double>(*latest - *before) : std::nullopt);
  return out + ",\"position\":" + PositionJson(db);
}
