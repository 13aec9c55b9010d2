/*
 * Answers the page's two questions of the archive as JSON text: how things stand now, and the
 * series of a span for its plots. NowJson joins the newest rows of several tables with the members
 * that today and health supply. SeriesJson first lets PlanOf choose the roll-up level and the
 * buckets, then folds the rows into points and rain bars in one pass, and at last writes the
 * filled buckets. Missing values are kept apart from zero throughout, as null or as a bucket left
 * out.
 */
#include "web/queries.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/sqlite_db.h"
#include "common/units.h"
#include "web/health.h"
#include "web/json_text.h"
#include "web/rollup_rows.h"
#include "web/shown.h"
#include "web/today.h"

namespace {

constexpr UtcMs StaleMs = 120'000;
constexpr int ShownBeacons = 10;
constexpr int UsualBeaconMinutes = 30;

// SQLite would turn NULL into 0.0, which is a valid reading, so the type is asked first.
std::optional<double> Column(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(statement, column);
}

std::string TextColumn(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return "null";
  // SQLite can return a null pointer here when memory runs out, even though the column is not
  // NULL.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return JsonText(text != nullptr ? text : "");
}

// Each row as the JSON object of its columns, by their names, joined into an array.
std::string RowsJson(sqlite3* db, const std::string& sql) {
  // A statement that cannot be prepared gives "[]", the same as one without rows, and the error
  // text is dropped.
  std::string ignored;
  const SqliteStatement statement = PrepareSql(db, sql, ignored);
  std::string out = "[";
  while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
    out += out.size() > 1 ? ",{" : "{";
    for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
      out += (i == 0 ? "" : ",") + JsonText(sqlite3_column_name(statement.get(), i)) + ":";
      const int type = sqlite3_column_type(statement.get(), i);
      // Integers are written in full, since times in milliseconds should not pass through a
      // double. What is neither integer nor float, NULL included, goes to TextColumn.
      out += type == SQLITE_INTEGER ? std::to_string(sqlite3_column_int64(statement.get(), i))
             : type == SQLITE_FLOAT ? JsonNumber(sqlite3_column_double(statement.get(), i))
                                    : TextColumn(statement.get(), i);
    }
    out += "}";
  }
  return out + "]";
}

// The newest observation as an object, or "null" when there is none or the statement fails. The
// SELECT list and the reading of the row below both walk ObservationReadings, so a change in one
// walk needs the same in the other.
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
  // at is the next column to read. Each reading moves it on by the columns it owns, and after the
  // loop it stands at on_batteries.
  for (const ObservationReading& reading : ObservationReadings) {
    out += (at == 1 ? "{" : ",{") + std::string("\"name\":") + JsonText(reading.name) +
           ",\"label\":" + JsonText(LabelOf(reading, language));
    if (reading.word != nullptr) {
      const long long code = sqlite3_column_int64(row, at);
      out += ",\"code\":" + std::to_string(code) + ",\"text\":" + JsonText(WordOf(reading.name, code, language)) + "}";
      // A reading with words has two columns. The second is passed over, because the text is made
      // from the code in the page's language.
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
    // The newest time over the record tables, so that a station still sending something else is
    // not called stale for want of observations. An empty table counts as 0.
    newest = std::max<UtcMs>(newest, QueryInteger(db, "SELECT max(at_ms) FROM " + std::string(table), 0));
  }
  const long long last_beacon = QueryInteger(db, "SELECT max(at_ms) FROM beacon", 0);
  // At least one minute, whatever the row says. Without a minute row the usual interval is taken.
  const long long interval = std::max<long long>(
      1, QueryInteger(db, "SELECT beacon_minutes FROM minute ORDER BY id DESC LIMIT 1", UsualBeaconMinutes));
  // Two minutes of grace: at an interval of 30 the beacons count as stopped once the last is more
  // than 32 minutes, or 1,920,000 ms, old.
  const bool beacons_stopped = last_beacon == 0 || now_ms - last_beacon > (interval + 2) * 60'000;
  std::string out = "{\"now_ms\":" + std::to_string(now_ms) + ",\"newest_ms\":" + std::to_string(newest);
  out += ",\"stale\":" + std::string(newest == 0 || now_ms - newest > StaleMs ? "true" : "false");
  out += ",\"beacons_stopped\":" + std::string(beacons_stopped ? "true" : "false");
  out += ",\"beacon_minutes\":" + std::to_string(interval);
  out += ",\"observation\":" + ObservationJson(db, language);
  // TodayJson and HealthJson bring their own member names, so just the comma is added here.
  out += "," + TodayJson(db, now_ms, NewestObservation(db), language);
  out += "," + HealthJson(db, now_ms);
  const std::string identity =
      RowsJson(db, "SELECT at_ms, callsign, header, comment, version FROM identity ORDER BY id DESC LIMIT 1");
  // The query gives at most one row, so cutting off the outer brackets turns "[{...}]" into the
  // object itself.
  out += ",\"identity\":" + (identity == "[]" ? std::string("null") : identity.substr(1, identity.size() - 2));
  out += ",\"beacons\":" +
         RowsJson(db, "SELECT at_ms, line FROM beacon ORDER BY id DESC LIMIT " + std::to_string(ShownBeacons));
  // The newest row of each subject (SQLite takes the other columns from the row of max()).
  out += ",\"links\":" + RowsJson(db,
                                  "SELECT subject, state, detail, max(at_ms) AS at_ms FROM status WHERE kind = 'link' "
                                  "GROUP BY subject ORDER BY subject");
  // The newest row of each subject is found first and its state tested after. Testing the state
  // inside would bring back a notice whose later row ended it.
  out += ",\"notices\":" +
         RowsJson(db,
                  "SELECT subject, detail, at_ms FROM (SELECT subject, state, detail, max(at_ms) AS at_ms FROM status "
                  "WHERE kind = 'notice' GROUP BY subject) WHERE state = 'raised' ORDER BY at_ms");
  return out + "}";
}

namespace {

// The points of a span: buckets of a whole number of the coarsest roll-up whose rows fit in one,
// aligned on their size, so that each row falls in one and a point stands at its start; for a
// bucket of a day or more, the local days (made of the hour rows: a day is 23 or 25 hours at a
// change of summer time).
struct Plan {
  const RollupLevel* level = &RollupLevels[0];
  UtcMs bucket_ms = 0;  // DayMs for the local days
  Folding points;
  Folding rain;
};

std::vector<UtcMs> LastLocalDays(UtcMs newest, int days) {
  const LocalTime last = LocalTimeOf(newest);
  // The newest day counts as one of the days, hence the + 1. On the 3rd with 7 days the day asked
  // for is -3, so LocalMidnight has to carry it into the month before.
  return LocalDayStarts(LocalMidnight(last.year, last.month, last.day - days + 1), days);
}

Plan PlanOf(const Span& span, int columns, UtcMs newest) {
  // The end is exclusive, and one more millisecond takes in the newest record.
  const UtcMs to = newest + 1;
  // Divided rounding up, so that the points do not outnumber the columns: 86,400,000 ms over 800
  // columns give 108,000 ms, unless finest_ms is larger.
  UtcMs ms = std::max<UtcMs>(span.finest_ms, (span.ms + columns - 1) / columns);
  if (ms >= DayMs) {
    std::vector<UtcMs> days = LastLocalDays(newest, static_cast<int>(span.ms / DayMs));
    return Plan{&RollupLevels[1], DayMs, Folding(days), Folding(days)};
  }
  const RollupLevel* level = &RollupLevels[0];
  // The last level that fits wins, so RollupLevels must run from fine to coarse. When none fits,
  // the first one stays and the next step raises ms to its size.
  for (const RollupLevel& candidate : RollupLevels) {
    if (candidate.bucket_ms <= ms) level = &candidate;
  }
  // Up to a whole number of the level's rows: with rows of 60,000 ms, 108,000 becomes 120,000.
  ms = (ms + level->bucket_ms - 1) / level->bucket_ms * level->bucket_ms;
  // Rounded down to a multiple of the bucket, so the first point may begin a little before the
  // span does.
  const UtcMs from = (to - span.ms) / ms * ms;
  if (span.rain_bar_ms >= DayMs) {
    const LocalTime first = LocalTimeOf(from);
    // Daily rain bars begin at the local midnight before the first point, so that the first bar
    // holds its whole day. The number of days is rounded up to reach the end.
    const UtcMs first_day = LocalMidnight(first.year, first.month, first.day);
    return Plan{level, ms, Folding(from, ms, to),
                Folding(LocalDayStarts(first_day, static_cast<int>((to - first_day + DayMs - 1) / DayMs)))};
  }
  return Plan{level, ms, Folding(from, ms, to), Folding(from / HourMs * HourMs, HourMs, to)};
}

}  // namespace

// The plan is counted back from the newest observation and not from the clock, so after a silence
// the plot still ends at the last data. If the roll-ups cannot be read the answer is "null".
std::string SeriesJson(sqlite3* db, const Span& span, int columns, Language language) {
  Plan plan = PlanOf(span, columns, NewestObservation(db));
  // Points and rain can begin at different times. Reading from the earlier one fills both in a
  // single pass.
  const UtcMs from = std::min(plan.points.From(), plan.rain.From());
  if (!ReadRollups(db, *plan.level, from, plan.points.To(), [&plan](const RollupRow& row) {
        plan.points.Add(row);
        plan.rain.Add(row);
      })) {
    return "null";
  }
  struct Series {
    std::string t, min, max, mean;
  };
  const std::vector<const ObservationReading*>& rolled = RolledReadings();
  std::vector<Series> series(rolled.size());
  std::string times, direction;
  for (std::size_t b = 0; b < plan.points.Buckets().size(); ++b) {
    // Buckets without rows are left out, not written as null, so the times can have gaps.
    if (!plan.points.Filled()[b]) continue;
    const RollupRow& bucket = plan.points.Buckets()[b];
    const std::string t = std::to_string(plan.points.BucketStart(b));
    const std::string comma = times.empty() ? "" : ",";
    times += comma + t;
    for (std::size_t i = 0; i < rolled.size(); ++i) {
      const Folded& reading = bucket.readings[i];
      // Each reading has its own list of times, because a bucket may hold rows and still lack this
      // reading. Its t, min, max and mean stay equally long.
      if (reading.n == 0) continue;
      const std::string next = series[i].t.empty() ? "" : ",";
      series[i].t += next + t;
      series[i].min += next + JsonNumber(Shown(*rolled[i], reading.min));
      series[i].max += next + JsonNumber(Shown(*rolled[i], reading.max));
      series[i].mean += next + JsonNumber(Shown(*rolled[i], reading.Mean()));
    }
    // Written for each filled bucket without a test, so that it stays in step with times, which
    // the directions share.
    direction += comma + JsonNumber(Folding::MeanDirection(bucket));
  }
  std::string rain_t, rain_mm;
  for (std::size_t b = 0; b < plan.rain.Buckets().size(); ++b) {
    if (!plan.rain.Filled()[b]) continue;
    const std::string comma = rain_t.empty() ? "" : ",";
    rain_t += comma + std::to_string(plan.rain.BucketStart(b));
    rain_mm += comma + JsonNumber(plan.rain.Buckets()[b].rain_mm);
  }
  std::string out = "{\"span\":" + JsonText(span.name) + ",\"from_ms\":" + std::to_string(plan.points.From()) +
                    ",\"to_ms\":" + std::to_string(plan.points.To()) +
                    ",\"bucket_ms\":" + std::to_string(plan.bucket_ms) + ",\"level\":" + JsonText(plan.level->table) +
                    ",\"series\":{";
  for (std::size_t i = 0; i < rolled.size(); ++i) {
    out += (i == 0 ? "" : ",") + JsonText(rolled[i]->name) + ":{\"unit\":" + JsonText(rolled[i]->unit.shown_symbol) +
           ",\"t\":[" + series[i].t + "],\"min\":[" + series[i].min + "],\"max\":[" + series[i].max + "],\"mean\":[" +
           series[i].mean + "]}";
  }
  out += "},\"t\":[" + times + "],\"wind_direction_deg\":[" + direction + "]";
  out += ",\"rain\":{\"bar_ms\":" + std::to_string(span.rain_bar_ms) + ",\"t\":[" + rain_t + "],\"mm\":[" + rain_mm +
         "]},\"labels\":{";
  // Labels cover all the readings of an observation, also those that have no series above.
  for (const ObservationReading& reading : ObservationReadings) {
    // Comparing addresses finds the first element, which takes no comma. This needs the loop to go
    // by reference.
    out += (&reading == ObservationReadings.data() ? "" : ",") + JsonText(reading.name) + ":" +
           JsonText(LabelOf(reading, language));
  }
  return out + "}}";
}
