// The observations of a range, with the readings asked for, as CSV or JSON, made part by part so
// that a year is never held in memory.
#pragma once

#include <string>
#include <vector>

#include "archive/sqlite_db.h"
#include "records/records.h"

enum class ExportFormat { Csv, Json };

class ExportStream {
 public:
  // readings: observation columns, already checked.
  ExportStream(SqliteDb db, std::vector<std::string> readings, UtcMs from, UtcMs to, ExportFormat format);
  // The next part of the document (about RowsPerPart rows); false when there is none left.
  bool Next(std::string& part);
  static constexpr int RowsPerPart = 500;

 private:
  std::string Row(sqlite3_stmt* row) const;

  SqliteDb db_;
  SqliteStatement statement_;
  std::vector<std::string> readings_;
  ExportFormat format_;
  bool started_ = false;
  bool done_ = false;
  bool first_row_ = true;
};
