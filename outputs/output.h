// An output: where records go besides the screen and the TNC (a file, a broker, a database). It
// runs on a thread of its own, behind a bounded queue (outputs/output_runner.h).
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"

// What an output says about itself from its thread, told on the main thread later (at its next
// record): a notice, a lasting problem, or the end of that problem.
struct OutputNotice {
  enum class Kind { Notice, Problem, ProblemOver } kind = Kind::Notice;
  std::string message;
};

// Thread-safe: the output's thread adds, the main thread takes.
class OutputReports {
 public:
  void Notice(std::string message) { Add({OutputNotice::Kind::Notice, std::move(message)}); }
  void Problem(std::string message) { Add({OutputNotice::Kind::Problem, std::move(message)}); }
  void ProblemOver(std::string message) { Add({OutputNotice::Kind::ProblemOver, std::move(message)}); }
  std::vector<OutputNotice> Take();

 private:
  void Add(OutputNotice notice);

  std::mutex mutex_;
  std::vector<OutputNotice> notices_;
};

class Output {
 public:
  virtual ~Output() = default;
  // For notices: "JSON lines /var/log/meteobcn/weather.jsonl".
  virtual std::string Name() const = 0;
  // On the output's thread, one record at a time, in the order they were handed. A failure is
  // told through reports; the record is then lost, and the output goes on with the next.
  virtual void Write(const Record& record, OutputReports& reports) = 0;
  // On the output's thread, about this often, records or not (a keep-alive, a commit, a
  // reconnect); none: the thread sleeps until the next record. Never in a simulation, where the
  // records alone drive an output, so that every run writes the same.
  virtual std::optional<std::chrono::milliseconds> TickEvery() const { return std::nullopt; }
  virtual void Tick(OutputReports& /*reports*/) {}
  // On the output's thread, after the last record at the end of the program: write what it holds.
  virtual void Close(OutputReports& /*reports*/) {}
};
