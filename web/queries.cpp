#include "web/queries.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/sqlite_db.h"
#include "common/units.h"
#include "web/json_text.h"

namespace {

constexpr UtcMs StaleMs = 120'000;
constexpr UtcMs HourMs = 3'600'000;
constexpr UtcMs DayMs = 86'400'000;
constexpr int ShownBeacons = 10;
constexpr int UsualBeaconMinutes = 30;

std::optional<double> Column(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(statement, column);
}

std::string TextColumn(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return "null";
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return JsonText(text != nullptr ? text : "");
}

// Each row as the JSON object of its columns, by their names, joined into an array.
std::string RowsJson(sqlite3* db, const std::string& sql) {
  std::string ignored;
  const SqliteStatement statement = PrepareSql(db, sql, ignored);
  std::string out = "[";
  while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
    out += out.size() > 1 ? ",{" : "{";
    for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
      out += (i == 0 ? "" : ",") + JsonText(sqlite3_column_name(statement.get(), i)) + ":";
      const int type = sqlite3_column_type(statement.get(), i);
      out += type == SQLITE_INTEGER ? std::to_string(sqlite3_column_int64(statement.get(), i))
             : type == SQLITE_FLOAT ? JsonNumber(sqlite3_column_double(statement.get(), i))
                                    : TextColumn(statement.get(), i);
    }
    out += "}";
  }
  return out + "]";
}

std::string_view Label(const ObservationReading& row, Language language) {
  return language == Language::Italian ? row.italian : row.english;
}

std::optional<double> Shown(const ObservationReading& row, std::optional<double> value) {
  if (!value) return std::nullopt;
  return Convert(*value, row.unit.to_shown);
}

std::string ObservationJson(sqlite3* db, Language language) {
  std::string columns = "at_ms";
  for (const ObservationReading& row : ObservationReadings) {
    for (const ArchiveColumn& column : ObservationColumnsOf(row)) columns += ", " + column.name;
  }
  std::string ignored;
  const SqliteStatement statement = PrepareSql(
      db, "SELECT " + columns + ", on_batteries, low_battery, states FROM observation ORDER BY id DESC LIMIT 1",
      ignored);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return "null";
  sqlite3_stmt* row = statement.get();
  std::string out = "{\"at_ms\":" + std::to_string(sqlite3_column_int64(row, 0)) + ",\"readings\":[";
  // The columns in the order of ObservationColumnsOf.
  int at = 1;
  for (const ObservationReading& reading : ObservationReadings) {
    out += (at == 1 ? "{" : ",{") + std::string("\"name\":") + JsonText(reading.name) +
           ",\"label\":" + JsonText(Label(reading, language));
    if (reading.word != nullptr) {
      out += ",\"text\":" + TextColumn(row, at + 1) + "}";
      at += 2;
      continue;
    }
    out += ",\"unit\":" + JsonText(reading.unit.shown_symbol) +
           ",\"value\":" + JsonNumber(Shown(reading, Column(row, at++)));
    if (reading.stamp != nullptr) out += ",\"station_time\":" + TextColumn(row, at++);
    out += "}";
  }
  out += "],\"on_batteries\":" + std::string(sqlite3_column_int(row, at) != 0 ? "true" : "false");
  out += ",\"low_battery\":" + std::string(sqlite3_column_int(row, at + 1) != 0 ? "true" : "false");
  return out + ",\"states\":" + TextColumn(row, at + 2) + "}";
}

UtcMs NewestObservation(sqlite3* db) { return QueryInteger(db, "SELECT max(at_ms) FROM observation", 0); }

}  // namespace

std::string NowJson(sqlite3* db, UtcMs now_ms, Language language) {
  UtcMs newest = 0;
  for (const std::string_view table : RecordTables) {
    newest = std::max<UtcMs>(newest, QueryInteger(db, "SELECT max(at_ms) FROM " + std::string(table), 0));
  }
  const long long last_beacon = QueryInteger(db, "SELECT max(at_ms) FROM beacon", 0);
  const long long interval = std::max<long long>(
      1, QueryInteger(db, "SELECT beacon_minutes FROM minute ORDER BY id DESC LIMIT 1", UsualBeaconMinutes));
  const bool beacons_stopped = last_beacon == 0 || now_ms - last_beacon > (interval + 2) * 60'000;
  std::string out = "{\"now_ms\":" + std::to_string(now_ms) + ",\"newest_ms\":" + std::to_string(newest);
  out += ",\"stale\":" + std::string(newest == 0 || now_ms - newest > StaleMs ? "true" : "false");
  out += ",\"beacons_stopped\":" + std::string(beacons_stopped ? "true" : "false");
  out += ",\"beacon_minutes\":" + std::to_string(interval);
  out += ",\"observation\":" + ObservationJson(db, language);
  const std::string identity =
      RowsJson(db, "SELECT at_ms, callsign, header, comment, version FROM identity ORDER BY id DESC LIMIT 1");
  out += ",\"identity\":" + (identity == "[]" ? std::string("null") : identity.substr(1, identity.size() - 2));
  out += ",\"beacons\":" +
         RowsJson(db, "SELECT at_ms, line FROM beacon ORDER BY id DESC LIMIT " + std::to_string(ShownBeacons));
  // The newest row of each subject (SQLite takes the other columns from the row of max()).
  out += ",\"links\":" + RowsJson(db,
                                  "SELECT subject, state, detail, max(at_ms) AS at_ms FROM status WHERE kind = 'link' "
                                  "GROUP BY subject ORDER BY subject");
  out += ",\"notices\":" +
         RowsJson(db,
                  "SELECT subject, detail, at_ms FROM (SELECT subject, state, detail, max(at_ms) AS at_ms FROM status "
                  "WHERE kind = 'notice' GROUP BY subject) WHERE state = 'raised' ORDER BY at_ms");
  return out + "}";
}

std::string SeriesJson(sqlite3* db, const Span& span, int columns, Language language) {
  const UtcMs to = NewestObservation(db) + 1;
  const UtcMs from = to - span.ms;
  const UtcMs bucket = std::max<UtcMs>(1, (span.ms + columns - 1) / columns);
  // The coarsest roll-up whose rows fit whole in a bucket.
  const RollupLevel* level = &RollupLevels[0];
  for (const RollupLevel& candidate : RollupLevels) {
    if (candidate.bucket_ms <= bucket) level = &candidate;
  }
  std::string select = "SELECT (start_ms - ?1) / ?2 AS b";
  for (const ObservationReading* reading : RolledReadings()) {
    const std::string r(reading->name);
    select += ", min(" + r + "_min), max(" + r + "_max), sum(" + r + "_sum), sum(" + r + "_n)";
  }
  select += ", sum(wind_dir_x), sum(wind_dir_y), sum(wind_dir_n), sum(rain_mm) FROM " + std::string(level->table) +
            " WHERE start_ms >= ?1 AND start_ms < ?3 GROUP BY b ORDER BY b";
  std::string ignored;
  const SqliteStatement statement = PrepareSql(db, select, ignored);
  if (!statement) return "null";
  sqlite3_bind_int64(statement.get(), 1, from);
  sqlite3_bind_int64(statement.get(), 2, bucket);
  sqlite3_bind_int64(statement.get(), 3, to);
  struct Series {
    std::string t, min, max, mean;
  };
  const std::vector<const ObservationReading*>& rolled = RolledReadings();
  std::vector<Series> series(rolled.size());
  std::string times, direction, rain;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    sqlite3_stmt* row = statement.get();
    const std::string t = std::to_string(from + sqlite3_column_int64(row, 0) * bucket);
    const std::string comma = times.empty() ? "" : ",";
    times += comma + t;
    int at = 1;
    for (std::size_t i = 0; i < rolled.size(); ++i, at += 4) {
      const long long n = sqlite3_column_int64(row, at + 3);
      if (n == 0) continue;
      const std::string next = series[i].t.empty() ? "" : ",";
      series[i].t += next + t;
      series[i].min += next + JsonNumber(Shown(*rolled[i], Column(row, at)));
      series[i].max += next + JsonNumber(Shown(*rolled[i], Column(row, at + 1)));
      series[i].mean +=
          next + JsonNumber(Shown(*rolled[i], sqlite3_column_double(row, at + 2) / static_cast<double>(n)));
    }
    std::optional<double> mean_direction;
    if (sqlite3_column_int64(row, at + 2) > 0) {
      double degrees =
          std::atan2(sqlite3_column_double(row, at), sqlite3_column_double(row, at + 1)) * 180 / std::numbers::pi;
      mean_direction = degrees < 0 ? degrees + 360 : degrees;
    }
    direction += comma + JsonNumber(mean_direction);
    rain += comma + JsonNumber(sqlite3_column_double(row, at + 3));
  }
  std::string out = "{\"span\":" + JsonText(span.name) + ",\"from_ms\":" + std::to_string(from) +
                    ",\"to_ms\":" + std::to_string(to) + ",\"bucket_ms\":" + std::to_string(bucket) +
                    ",\"level\":" + JsonText(level->table) + ",\"series\":{";
  for (std::size_t i = 0; i < rolled.size(); ++i) {
    out += (i == 0 ? "" : ",") + JsonText(rolled[i]->name) + ":{\"unit\":" + JsonText(rolled[i]->unit.shown_symbol) +
           ",\"t\":[" + series[i].t + "],\"min\":[" + series[i].min + "],\"max\":[" + series[i].max + "],\"mean\":[" +
           series[i].mean + "]}";
  }
  out += "},\"t\":[" + times + "],\"wind_direction_deg\":[" + direction + "],\"rain_mm\":[" + rain + "]";
  const auto totals = [&](std::string_view table, UtcMs size) {
    return RowsJson(db, "SELECT start_ms, rain_mm FROM " + std::string(table) + " WHERE start_ms + " +
                            std::to_string(size) + " > " + std::to_string(from) + " AND start_ms < " +
                            std::to_string(to) + " ORDER BY start_ms");
  };
  out += ",\"rain_hourly\":" + (span.ms <= 7 * DayMs ? totals("rollup_hour", HourMs) : std::string("[]"));
  out += ",\"rain_daily\":" + totals("rollup_day", DayMs) + ",\"labels\":{";
  for (const ObservationReading& reading : ObservationReadings) {
    out += (&reading == ObservationReadings.data() ? "" : ",") + JsonText(reading.name) + ":" +
           JsonText(Label(reading, language));
  }
  return out + "}}";
}
