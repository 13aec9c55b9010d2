/*
 * Gathers the program's records in memory and writes them in batches to an SQLite file, one
 * transaction for each batch. Write and Tick decide when a batch is due, by the records' own
 * times, by their number or by a steady clock, and Commit then opens the file if need be, inserts,
 * prunes old rows and commits. The insert statements are built from the same tables of readings
 * and figures that the binding code walks, so columns and values have to keep one order. A failed
 * batch is dropped and counted, the file is closed, and the next batch starts from a fresh open.
 * The free functions at the end check the setting and the file before a run, without creating
 * anything.
 */
#include "outputs/archive_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

#include "archive/archive_location.h"
#include "archive/archive_schema.h"
#include "platform/host/terminal_cp437.h"
#include "records/names.h"
#include "records/station_health.h"

namespace {

constexpr UtcMs DayMs = 86'400'000;
// Measured on the records' times, not on the wall clock.
constexpr UtcMs PruneEveryMs = 3'600'000;
// Bounds the cutoff arithmetic in Prune: 1,000,000 days x 86,400,000 ms is 8.64e13, far inside 64
// bits.
constexpr int MostKeepDays = 1'000'000;

// Needs an at_ms in every alternative of Record; a new record type without one does not compile.
UtcMs AtMs(const Record& record) {
  return std::visit([](const auto& r) { return r.at_ms; }, record);
}

// Text holds CP437 bytes, while SQLite is given UTF-8. The cast matters where char is signed: byte
// 0x85 must go in as 133, not -123, and comes out as the two bytes of U+00E0.
std::string Utf8(const Text& text) {
  std::string out;
  for (const char c : text.View()) AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

// For table beacon with at_ms and line this gives "INSERT INTO beacon (at_ms, line) VALUES (?,
// ?)". Names cannot be bound as parameters, so they go into the text unquoted and must be plain
// identifiers from the program itself.
std::string InsertSql(std::string_view table, const std::vector<std::string>& columns) {
  std::string names;
  std::string values;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    names += (i == 0 ? "" : ", ") + columns[i];
    values += (i == 0 ? "?" : ", ?");
  }
  return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + values + ")";
}

// The order here is the order in which Insert binds an observation: time, the columns of each
// reading, then the four others. A column added in one place and not in the other shifts the
// values after it.
std::vector<std::string> ObservationInsertColumns() {
  std::vector<std::string> columns{"at_ms"};
  for (const ObservationReading& row : ObservationReadings) {
    for (const ArchiveColumn& column : ObservationColumnsOf(row)) columns.push_back(column.name);
  }
  for (const char* other : {"rain_baseline_time", "on_batteries", "low_battery", "states"}) columns.emplace_back(other);
  return columns;
}

// The default StationHealth serves for the names alone; Insert walks HealthFigures again for the
// values. Both calls must yield the same figures in the same order, whatever the health holds.
std::vector<std::string> MinuteInsertColumns() {
  std::vector<std::string> columns{"at_ms",
                                   "rain_last_hour_hundredths_in",
                                   "rain_hour_span_min",
                                   "pressure_change_hour_hpa",
                                   "pressure_change_hpa",
                                   "pressure_window_span_min",
                                   "alert_state",
                                   "beacon_minutes",
                                   "minutes_since_beacon"};
  for (const HealthFigure& figure : HealthFigures(StationHealth{})) columns.push_back(figure.name);
  return columns;
}

// Binds one value after another, from the first parameter.
class Binder {
 public:
  // A statement that has been stepped refuses new bindings until it is reset. The reset keeps the
  // old bindings, so a parameter left out would repeat the previous record's value; that is why
  // missing values are bound with Null.
  explicit Binder(sqlite3_stmt* statement) : statement_(statement) { sqlite3_reset(statement_); }
  Binder& Integer(long long value) {
    sqlite3_bind_int64(statement_, next_++, value);
    return *this;
  }
  Binder& Real(double value) {
    sqlite3_bind_double(statement_, next_++, value);
    return *this;
  }
  Binder& Null() {
    sqlite3_bind_null(statement_, next_++);
    return *this;
  }
  Binder& String(const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers pass temporaries, such as the
    // result of Utf8, which are gone before Run steps the statement.
    sqlite3_bind_text(statement_, next_++, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Binder& IntegerOrNull(const std::optional<std::int64_t>& value) { return value ? Integer(*value) : Null(); }
  Binder& StringOrNull(const std::optional<std::string>& value) { return value ? String(*value) : Null(); }
  bool Run(sqlite3* db, std::string& error) {
    if (sqlite3_step(statement_) == SQLITE_DONE) return true;
    error = sqlite3_errmsg(db);
    // Ends the failed execution, so that the statement does not stay active when the transaction
    // is rolled back.
    sqlite3_reset(statement_);
    return false;
  }

 private:
  sqlite3_stmt* statement_;
  int next_ = 1;
};

// Returns nullopt both for an unset variable and for an unusable one; only the latter fills
// problem.
std::optional<int> KeepDays(std::string& problem) {
  const char* value = std::getenv(ArchiveKeepVariable);
  if (value == nullptr) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long days = std::strtol(value, &end, 10);
  // strtol alone would take " 7" and "+7", hence the test of the first character, which also turns
  // away an empty value. The test of *end rejects "7d", and errno catches numbers too large for a
  // long.
  if (value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0 || days < 1 || days > MostKeepDays) {
    problem = std::string(ArchiveKeepVariable) + " \"" + value + "\" is not a whole number of days from 1 to " +
              std::to_string(MostKeepDays);
    return std::nullopt;
  }
  return static_cast<int>(days);
}

std::string ErrorText(int error) { return std::strerror(error); }

std::string Records(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

}  // namespace

// Prepared on the open connection and valid no longer than it; CloseFile drops them together.
struct ArchiveOutput::Statements {
  SqliteStatement observation, beacon, minute, status, identity;
};

// Opens nothing: the file is first touched by the first Commit that has records.
ArchiveOutput::ArchiveOutput(ArchiveSettings settings) : settings_(std::move(settings)) {}

// Defined here because Statements is complete only in this file. It commits nothing, so records
// still gathered are lost unless Close has run.
ArchiveOutput::~ArchiveOutput() = default;

std::string ArchiveOutput::Name() const { return "archive " + settings_.path; }

// What was prepared on the connection goes before the connection itself. Calling it with nothing
// open does no harm.
void ArchiveOutput::CloseFile() {
  statements_.reset();
  rollups_ = Rollups();
  db_.reset();
}

// Either leaves the file open with all statements ready, or closes it again and says why in error.
// An open file returns at once, so the set-up below runs once per opening.
bool ArchiveOutput::EnsureOpen(std::string& error) {
  if (db_) return true;
  const std::filesystem::path path(settings_.path);
  std::error_code ignored;
  // A failure here is not reported by itself: opening the file then fails and gives the reason.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  db_ = OpenSqlite(settings_.path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
  if (!db_) {
    error = "cannot open: " + error;
    return false;
  }
  // SQLite opens a file it may not write for reading only, and would refuse each write.
  if (sqlite3_db_readonly(db_.get(), "main") == 1) {
    error = "cannot be written: " +
            (::access(settings_.path.c_str(), W_OK) != 0 ? ErrorText(errno) : std::string("opened for reading only"));
    CloseFile();
    return false;
  }
  // Lets a write wait up to busy_ms for another connection's lock before it fails.
  sqlite3_busy_timeout(db_.get(), settings_.busy_ms);
  // The WAL and its index stay when the writer closes, so that a reader that may not create
  // files in the folder (the web page's service) can still open the archive.
  int persist = 1;
  sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  std::string journal;
  {
    const SqliteStatement mode = PrepareSql(db_.get(), "PRAGMA journal_mode = WAL", error);
    if (mode && sqlite3_step(mode.get()) == SQLITE_ROW) {
      journal = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
    } else if (mode) {
      error = sqlite3_errmsg(db_.get());
    }
  }
  if (journal != "wal") {
    error = "cannot use WAL: " + (journal.empty() ? error : "the file system gives " + journal);
    CloseFile();
    return false;
  }
  const std::string upgrade = UpgradeArchive(db_.get());
  if (!upgrade.empty()) {
    error = upgrade;
    CloseFile();
    return false;
  }
  auto statements = std::make_unique<Statements>();
  const auto prepare = [this, &error](SqliteStatement& statement, std::string_view table,
                                      const std::vector<std::string>& columns) {
    statement = PrepareSql(db_.get(), InsertSql(table, columns), error);
    return static_cast<bool>(statement);
  };
  // The chain stops at the first failure, which leaves its reason in error. With WAL, synchronous
  // = NORMAL skips the sync at each commit: a power cut may cost the latest transactions but does
  // not damage the file.
  const bool prepared =
      ExecSql(db_.get(), "PRAGMA synchronous = NORMAL", error) &&
      // A record every few seconds needs no page cache of SQLite's default 2 MiB, which a writer
      // running for months would fill: the pages it reads again are in the system's file cache.
      ExecSql(db_.get(), "PRAGMA cache_size = -" + std::to_string(CacheKib), error) &&
      prepare(statements->observation, "observation", ObservationInsertColumns()) &&
      prepare(statements->beacon, "beacon", {"at_ms", "line"}) &&
      prepare(statements->minute, "minute", MinuteInsertColumns()) &&
      prepare(statements->status, "status", {"at_ms", "kind", "state", "subject", "detail"}) &&
      prepare(statements->identity, "identity", {"at_ms", "callsign", "header", "comment", "version"}) &&
      rollups_.Prepare(db_.get(), RolledReadingNames(), error);
  if (!prepared) {
    CloseFile();
    return false;
  }
  // Handed over only when everything is prepared, so Insert does not meet a half-filled set.
  statements_ = std::move(statements);
  return true;
}

// Runs inside the transaction of WriteGathered; on false the caller rolls back the whole batch.
bool ArchiveOutput::Insert(const Record& record, std::string& error) {
  sqlite3* db = db_.get();
  if (const auto* r = std::get_if<ObservationRecord>(&record)) {
    Binder bind(statements_->observation.get());
    bind.Integer(r->at_ms);
    std::string states;
    // In the order of ObservationColumnsOf.
    for (const ObservationReading& row : ObservationReadings) {
      // A coded word takes two parameters, code and text, and has neither a state nor a stamp.
      if (row.word != nullptr) {
        const CodedWord& coded = r->*row.word;
        bind.Integer(coded.code).String(Utf8(coded.word));
        continue;
      }
      const Reading& reading = r->*row.reading;
      // A reading without a value is stored as NULL and its state goes into one JSON object by
      // reading name, {"a":"x","b":"y"} for two of them. The closing brace is added after the
      // loop; with every value present, states is NULL.
      if (reading.state == ReadingState::Value) {
        bind.Real(ReadingValue(reading));
      } else {
        bind.Null();
        states += (states.empty() ? "{\"" : ",\"") + std::string(row.name) + "\":\"" +
                  std::string(ReadingStateName(reading.state)) + "\"";
      }
      // Bound whatever the reading's state, since the column is there either way.
      if (row.stamp != nullptr) bind.StringOrNull(StationTimeText(r->*row.stamp));
    }
    bind.String(RainBaselineTime(*r)).Integer(r->on_batteries ? 1 : 0).Integer(r->low_battery ? 1 : 0);
    if (states.empty()) {
      bind.Null();
    } else {
      bind.String(states + "}");
    }
    // The rollups take the sample in the same transaction as the row, so a rollback undoes both in
    // the file.
    return bind.Run(db, error) && rollups_.Add(SampleOf(*r), error);
  }
  if (const auto* r = std::get_if<BeaconRecord>(&record)) {
    return Binder(statements_->beacon.get()).Integer(r->at_ms).String(Utf8(r->line)).Run(db, error);
  }
  if (const auto* r = std::get_if<MinuteRecord>(&record)) {
    Binder bind(statements_->minute.get());
    bind.Integer(r->at_ms)
        .Integer(r->rain_last_hour_hundredths_in)
        .Integer(r->rain_hour_span_min)
        .Integer(r->press_change_hour_mb)
        .Integer(r->press_change_mb)
        .Integer(r->press_window_span_min)
        .Integer(r->alert_state)
        .Integer(r->beacon_minutes)
        .Integer(r->minutes_since_beacon);
    // In the order of MinuteInsertColumns.
    for (const HealthFigure& figure : HealthFigures(r->station)) bind.IntegerOrNull(figure.value);
    return bind.Run(db, error);
  }
  if (const auto* r = std::get_if<StatusRecord>(&record)) {
    return Binder(statements_->status.get())
        .Integer(r->at_ms)
        .String(std::string(StatusKindName(r->kind)))
        .String(std::string(StatusStateName(r->state)))
        .String(r->subject)
        .String(r->detail)
        .Run(db, error);
  }
  // The last kind left. std::get throws for any other, so a new record type needs a branch above
  // or, like HealthRecord, a return in Write.
  const auto& r = std::get<IdentityRecord>(record);
  Binder bind(statements_->identity.get());
  bind.Integer(r.at_ms);
  if (r.has_callsign) {
    bind.String(Utf8(r.callsign));
  } else {
    bind.Null();
  }
  return bind.String(Utf8(r.header)).String(Utf8(r.comment)).String(Utf8(r.version)).Run(db, error);
}

// Does its work at most once per PruneEveryMs of record time, and none at all without keep_days.
// It runs before the COMMIT, so new rows and deletions succeed or fail together.
bool ArchiveOutput::Prune(std::string& error) {
  if (!settings_.keep_days || committed_at_ms_ - pruned_at_ms_ < PruneEveryMs) return true;
  const UtcMs cutoff = committed_at_ms_ - static_cast<UtcMs>(*settings_.keep_days) * DayMs;
  for (const std::string_view table : RecordTables) {
    if (!ExecSql(db_.get(), "DELETE FROM " + std::string(table) + " WHERE at_ms < " + std::to_string(cutoff), error)) {
      return false;
    }
  }
  // A bucket goes only when its end has reached the cutoff. With bucket_ms 3,600,000 and a cutoff
  // of 10,000,000, one starting at 7,000,000 ends at 10,600,000 and stays.
  for (const RollupLevel& level : RollupLevels) {
    const std::string sql = "DELETE FROM " + std::string(level.table) + " WHERE start_ms + " +
                            std::to_string(level.bucket_ms) + " <= " + std::to_string(cutoff);
    if (!ExecSql(db_.get(), sql, error)) return false;
  }
  pruned_at_ms_ = committed_at_ms_;
  return true;
}

// IMMEDIATE takes the write lock at the start, so a busy file shows up before any insert.
bool ArchiveOutput::WriteGathered(std::string& error) {
  if (!ExecSql(db_.get(), "BEGIN IMMEDIATE", error)) return false;
  bool written = true;
  for (const Record& record : gathered_) {
    if (!(written = Insert(record, error))) break;
  }
  if (written && Prune(error) && ExecSql(db_.get(), "COMMIT", error)) return true;
  std::string ignored;
  // Its own error goes to ignored, so that the caller still reports the one that caused the
  // rollback.
  ExecSql(db_.get(), "ROLLBACK", ignored);
  return false;
}

// Empties gathered_ whether the write succeeds or not, which keeps memory bounded during an
// outage. An outage gives one Problem at its start and one ProblemOver at its end, with the number
// lost between them.
void ArchiveOutput::Commit(OutputReports& reports) {
  // Set even for an empty batch, so Tick waits a full TransactionMs before it calls again.
  committed_at_ = std::chrono::steady_clock::now();
  if (gathered_.empty()) return;
  committed_at_ms_ = AtMs(gathered_.back());
  std::string error;
  if (EnsureOpen(error) && WriteGathered(error)) {
    gathered_.clear();
    if (failing_) {
      reports.ProblemOver(Name() + ": writing again; " + Records(lost_) + (lost_ == 1 ? " was" : " were") + " lost");
      failing_ = false;
      lost_ = 0;
    }
    return;
  }
  lost_ += gathered_.size();
  gathered_.clear();
  // Opened afresh next time: the file may have been replaced, or its folder mended.
  CloseFile();
  if (!failing_) {
    reports.Problem(Name() + ": " + error + "; its records are lost until it can be written, the beacon goes on");
    failing_ = true;
  }
}

void ArchiveOutput::Write(const Record& record, OutputReports& reports) {
  // The health of the moment: its counts are the minute records', its links the status records'.
  if (std::holds_alternative<HealthRecord>(record)) return;
  // The record is copied, since it outlives the call until the next Commit.
  gathered_.push_back(record);
  const UtcMs at_ms = AtMs(record);
  // The first record starts the interval; measured from 0 it would be committed alone at once.
  if (committed_at_ms_ == 0) committed_at_ms_ = at_ms;
  if (at_ms - committed_at_ms_ >= TransactionMs || gathered_.size() >= MostGathered) Commit(reports);
}

// Writes out a batch when no further record comes to trigger it. The steady clock also covers a
// wall clock set back, when the difference in Write turns negative.
void ArchiveOutput::Tick(OutputReports& reports) {
  if (std::chrono::steady_clock::now() - committed_at_ >= std::chrono::milliseconds(TransactionMs)) Commit(reports);
}

void ArchiveOutput::Close(OutputReports& reports) {
  Commit(reports);
  // Closed at this point if the last commit failed or no record ever came.
  if (db_) {
    // Everything into the file itself, so that a reader needs nothing from the WAL.
    std::string ignored;
    ExecSql(db_.get(), "PRAGMA wal_checkpoint(TRUNCATE)", ignored);
  }
  CloseFile();
  if (lost_ > 0) reports.Notice(Name() + ": " + Records(lost_) + " lost in all");
}

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The folder of the file, or the nearest one that exists, where the missing ones are made; it
// takes the WAL.
std::filesystem::path NearestFolder(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // For /a/b/c.db with only /a present this goes from /a/b to /a. The comparison with the parent
  // ends the climb at the root, which is its own parent.
  while (!std::filesystem::exists(folder, ignored) && folder.has_parent_path() && folder != folder.parent_path()) {
    folder = folder.parent_path();
  }
  return folder;
}

// What the run would meet in an SQLite file that exists: a newer version, or damage.
std::string ArchiveFileFault(const std::string& value) {
  std::string error;
  const SqliteDb db = OpenSqlite(value, SQLITE_OPEN_READONLY, error);
  if (!db) return Quoted(value) + " cannot be read: " + error;
  const int version = ArchiveFileVersion(db.get());
  // An older version is no fault, as EnsureOpen upgrades the file.
  if (version > ArchiveVersion) {
    return Quoted(value) + " has version " + std::to_string(version) + ", newer than this program's " +
           std::to_string(ArchiveVersion) + ": the run leaves it alone, and its records are lost";
  }
  // quick_check(1) stops at the first fault and gives the single row "ok" when it finds none. If
  // the check cannot be prepared or stepped, SQLite's error takes the place of its finding.
  const SqliteStatement check = PrepareSql(db.get(), "PRAGMA quick_check(1)", error);
  std::string found = error;
  if (check && sqlite3_step(check.get()) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    found = text != nullptr ? text : "";
  } else if (check) {
    found = sqlite3_errmsg(db.get());
  }
  if (found == "ok") return "";
  return Quoted(value) + " fails SQLite's integrity check (" + found +
         "): move it away (the run then starts a new one) or put a backup in its place";
}

}  // namespace

// Finds faults of the setting itself; ArchivePassingProblem looks at access rights and the state
// of the file.
std::string ArchiveSettingProblem(const std::string& value) {
  if (value.empty()) {
    return "names no file: expected a file's path, or off (there is no default without STATE_DIRECTORY, "
           "XDG_STATE_HOME or HOME)";
  }
  std::string problem;
  KeepDays(problem);
  if (!problem.empty()) return problem;
  const std::filesystem::path path(value);
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return Quoted(value) + " is a folder: expected a file's path";
  if (std::filesystem::exists(path, ignored)) {
    char header[16] = {};
    std::ifstream file(path, std::ios::binary);
    file.read(header, sizeof header);
    // The 15 letters and their closing NUL make the 16 bytes of SQLite's file header. An empty
    // file passes, as SQLite takes it for a new database; a shorter one fails against the zeros
    // left in header.
    if (file.gcount() > 0 && std::memcmp(header, "SQLite format 3", sizeof header) != 0) {
      return Quoted(value) + " is not an SQLite file";
    }
  }
  const std::filesystem::path folder = NearestFolder(path);
  if (!std::filesystem::is_directory(folder, ignored)) return Quoted(folder.string()) + " is not a folder";
  return "";
}

std::string ArchivePassingProblem(const std::string& value) {
  const std::filesystem::path path(value);
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) {
    if (::access(value.c_str(), R_OK | W_OK) != 0) {
      return Quoted(value) + " cannot be written: " + ErrorText(errno) + "; the run loses its records until it can";
    }
    const std::string fault = ArchiveFileFault(value);
    if (!fault.empty()) return fault;
  }
  const std::filesystem::path folder = NearestFolder(path);
  // Creating a file in a folder, here the archive, its WAL or a missing subfolder, takes both
  // write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "the folder " + Quoted(folder.string()) + " cannot be written: " + ErrorText(errno) +
           "; the run loses its records until it can";
  }
  return "";
}

// An unusable number of days counts as unset here, so nothing is pruned; ArchiveSettingProblem is
// where it is reported.
std::unique_ptr<Output> MakeArchive(const std::string& value) {
  std::string ignored;
  return std::make_unique<ArchiveOutput>(ArchiveSettings{value, KeepDays(ignored)});
}
