// The archive: every record into an SQLite file (WAL), gathered and written in one transaction
// about once a minute, with the roll-ups kept as the observations come. A copy for the web page
// and for sqlite3, never read back by the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/rollups.h"
#include "archive/sqlite_db.h"
#include "outputs/output.h"

struct ArchiveSettings {
  std::string path;
  std::optional<int> keep_days;  // none: everything is kept
  int busy_ms = 2000;            // how long a write waits for a file another process holds
};

class ArchiveOutput final : public Output {
 public:
  static constexpr UtcMs TransactionMs = 60'000;
  static constexpr std::size_t MostGathered = 4096;  // a bound for a clock that stands still
  static constexpr int CacheKib = 64;                // the page cache of SQLite for the writer

  explicit ArchiveOutput(ArchiveSettings settings);
  ~ArchiveOutput() override;
  ArchiveOutput(const ArchiveOutput&) = delete;
  ArchiveOutput& operator=(const ArchiveOutput&) = delete;

  std::string Name() const override;
  void Write(const Record& record, OutputReports& reports) override;
  std::optional<std::chrono::milliseconds> TickEvery() const override { return std::chrono::seconds(10); }
  void Tick(OutputReports& reports) override;
  void Close(OutputReports& reports) override;

 private:
  struct Statements;
  bool EnsureOpen(std::string& error);
  bool WriteGathered(std::string& error);
  bool Insert(const Record& record, std::string& error);
  bool Prune(std::string& error);
  void Commit(OutputReports& reports);
  void CloseFile();

  ArchiveSettings settings_;
  SqliteDb db_;
  std::unique_ptr<Statements> statements_;
  Rollups rollups_;
  std::vector<Record> gathered_;
  UtcMs committed_at_ms_ = 0;  // the time of the newest record at the last commit (0: none yet)
  UtcMs pruned_at_ms_ = 0;
  std::chrono::steady_clock::time_point committed_at_ = std::chrono::steady_clock::now();
  bool failing_ = false;
  std::uint64_t lost_ = 0;
};

// The setting's problem for --check and the start ("" when it is usable): a file that is an
// SQLite file or can be made; with METEOBCN_ARCHIVE_KEEP a whole number of days.
std::string ArchiveSettingProblem(const std::string& value);
// For --check, what the run would live through, losing records until it is mended: a file or a
// folder that cannot be written, a file of a newer version, or one that fails SQLite's check.
std::string ArchivePassingProblem(const std::string& value);
std::unique_ptr<Output> MakeArchive(const std::string& value);
