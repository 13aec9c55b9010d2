/*
 * Wraps the SQLite calls so that handles are closed by their owners and failures come back as
 * text, or as a fallback or an empty list where the caller gets no reason.
 */
#include "archive/sqlite_db.h"

SqliteDb OpenSqlite(const std::string& path, int flags, std::string& error) {
  sqlite3* raw = nullptr;
  const int result = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // SQLite usually gives a handle even when opening fails, and it must be closed too, so it is
  // owned before the result is looked at. The message is copied before reset closes the handle it
  // belongs to.
  SqliteDb db(raw);
  if (result != SQLITE_OK) {
    error = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(result);
    db.reset();
  }
  return db;
}

bool ExecSql(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

SqliteStatement PrepareSql(sqlite3* db, std::string_view sql, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    sqlite3_finalize(raw);
    return nullptr;
  }
  return SqliteStatement(raw);
}

long long QueryInteger(sqlite3* db, const std::string& sql, long long fallback) {
  std::string ignored;
  const SqliteStatement statement = PrepareSql(db, sql, ignored);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return fallback;
  if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL) return fallback;
  return sqlite3_column_int64(statement.get(), 0);
}

std::vector<std::string> TableColumns(sqlite3* db, std::string_view table) {
  std::string ignored;
  const SqliteStatement statement = PrepareSql(db, "SELECT name FROM pragma_table_info(?1)", ignored);
  std::vector<std::string> columns;
  if (!statement) return columns;
  // The length is passed because a string_view need not end in a zero byte.
  sqlite3_bind_text(statement.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
  }
  return columns;
}
