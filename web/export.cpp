/*
 * Runs one ordered query over the archive and turns its rows into CSV or JSON text, a batch per
 * call. The constructor prepares the query, and Next steps it on from where the last call stopped,
 * so the open statement holds the position in the document. Flags remember whether the opening, a
 * first row and the ending have been written.
 */
#include "web/export.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "web/json_text.h"

namespace {

std::string IsoTime(UtcMs at_ms) {
  // Drops the milliseconds, so 1500 gives 1970-01-01T00:00:01Z; each row carries at_ms as well.
  const auto seconds = static_cast<time_t>(at_ms / 1000);
  tm broken{};
  gmtime_r(&seconds, &broken);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", broken.tm_year + 1900, broken.tm_mon + 1,
                broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec);
  return text;
}

std::string Value(sqlite3_stmt* row, int column) {
  // An empty text stands for NULL: an empty field in CSV, which Row turns into null for JSON.
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", sqlite3_column_double(row, column));
  return text;
}

}  // namespace

ExportStream::ExportStream(SqliteDb db, std::vector<std::string> readings, UtcMs from, UtcMs to, ExportFormat format)
    : db_(std::move(db)), readings_(std::move(readings)), format_(format) {
  std::string columns = "at_ms";
  for (const std::string& reading : readings_) columns += ", " + reading;
  std::string ignored;
  // Column names cannot be bound as values, so they enter the SQL as given. The range excludes its
  // end, so adjoining ranges share no row.
  statement_ = PrepareSql(
      db_.get(), "SELECT " + columns + " FROM observation WHERE at_ms >= ?1 AND at_ms < ?2 ORDER BY at_ms", ignored);
  if (statement_) {
    sqlite3_bind_int64(statement_.get(), 1, from);
    sqlite3_bind_int64(statement_.get(), 2, to);
  }
}

std::string ExportStream::Row(sqlite3_stmt* row) const {
  const UtcMs at_ms = sqlite3_column_int64(row, 0);
  if (format_ == ExportFormat::Csv) {
    std::string line = IsoTime(at_ms) + "," + std::to_string(at_ms);
    for (std::size_t i = 0; i < readings_.size(); ++i) line += "," + Value(row, static_cast<int>(i) + 1);
    return line + "\r\n";
  }
  std::string object = "{\"time\":\"" + IsoTime(at_ms) + "\",\"at_ms\":" + std::to_string(at_ms);
  for (std::size_t i = 0; i < readings_.size(); ++i) {
    const std::string value = Value(row, static_cast<int>(i) + 1);
    object += "," + JsonText(readings_[i]) + ":" + (value.empty() ? "null" : value);
  }
  return object + "}";
}

bool ExportStream::Next(std::string& part) {
  part.clear();
  if (done_) return false;
  if (!started_) {
    started_ = true;
    if (format_ == ExportFormat::Csv) {
      part = "time,at_ms";
      for (const std::string& reading : readings_) part += "," + reading;
      part += "\r\n";
    } else {
      part = "[";
    }
  }
  for (int rows = 0; rows < RowsPerPart; ++rows) {
    if (!statement_ || sqlite3_step(statement_.get()) != SQLITE_ROW) {
      done_ = true;
      // Without rows the document is "[" and "]", still a valid empty array.
      if (format_ == ExportFormat::Json) part += first_row_ ? "]\n" : "\n]\n";
      break;
    }
    if (format_ == ExportFormat::Json) part += first_row_ ? "\n" : ",\n";
    first_row_ = false;
    part += Row(statement_.get());
  }
  // The part that ends the document also returns true, and it can be empty: after exactly 500 CSV
  // rows the second call adds nothing.
  return true;
}
