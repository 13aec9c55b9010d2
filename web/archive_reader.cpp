#include "web/archive_reader.h"

#include <cstdio>
#include <filesystem>

#include "archive/archive_schema.h"

namespace {

std::string UriPath(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri;
}

// The first read, which needs the WAL index: SQLITE_OK, or why not.
int FirstRead(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr);
  if (result == SQLITE_OK) result = sqlite3_step(statement) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
  sqlite3_finalize(statement);
  return result;
}

}  // namespace

SqliteDb OpenArchiveForReading(const std::string& path, std::string& error) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) {
    error = "there is no archive at " + path + " (yet): meteobcn makes it with its first records";
    return nullptr;
  }
  // NOMUTEX: a handle is used by one thread at a time, and SQLite's lock on every call of the
  // serialised mode costs a quarter of a long plot's time.
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  SqliteDb db = OpenSqlite(UriPath(path) + "?mode=ro", flags, error);
  if (db && FirstRead(db.get()) != SQLITE_OK) {
    error = sqlite3_errmsg(db.get());
    // No WAL index, and none can be made here: no writer has the file open (a writer keeps
    // one), so with an empty WAL the file alone holds everything and cannot change under us.
    const std::string wal = path + "-wal";
    const bool wal_empty = !std::filesystem::exists(wal, ignored) || std::filesystem::file_size(wal, ignored) == 0;
    db = wal_empty ? OpenSqlite(UriPath(path) + "?mode=ro&immutable=1", flags, error) : nullptr;
    if (db && FirstRead(db.get()) != SQLITE_OK) db.reset();
    if (!db) error = "cannot read the archive " + path + ": " + (wal_empty ? error : "its WAL cannot be read here");
  }
  if (!db) {
    if (error.find(path) == std::string::npos) error = "cannot read the archive " + path + ": " + error;
    return nullptr;
  }
  sqlite3_busy_timeout(db.get(), 1000);
  const int version = ArchiveFileVersion(db.get());
  if (version != ArchiveVersion) {
    error = "the archive " + path + " has version " + std::to_string(version) + ", this page reads version " +
            std::to_string(ArchiveVersion) + (version < ArchiveVersion ? " (meteobcn upgrades it when it runs)" : "");
    return nullptr;
  }
  if (!MissingColumnsSql(db.get()).empty()) {
    error = "the archive " + path + " has no columns yet for readings newer than it (meteobcn adds them when it runs)";
    return nullptr;
  }
  return db;
}
