// SQLite handles that close themselves, and the few calls both the archive's writer and its
// readers make.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

struct SqliteFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Opens with the flags of sqlite3_open_v2; on failure an empty handle and the reason in error.
SqliteDb OpenSqlite(const std::string& path, int flags, std::string& error);
// Runs statements that return no rows; false with SQLite's message in error.
bool ExecSql(sqlite3* db, const std::string& sql, std::string& error);
// An empty handle with SQLite's message in error when the statement does not compile.
SqliteStatement PrepareSql(sqlite3* db, std::string_view sql, std::string& error);
// The first column of the first row as an integer; fallback when there is no row or no value.
long long QueryInteger(sqlite3* db, const std::string& sql, long long fallback);
// The names of a table's columns, in their order (none when there is no such table).
std::vector<std::string> TableColumns(sqlite3* db, std::string_view table);
