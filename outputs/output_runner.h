// One output behind a bounded queue on a thread of its own: the main loop hands it a copy of each
// record and never waits for it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "outputs/output.h"

// At most a fixed number of records; a push into a full ring drops the oldest. Only the records
// held take memory (about 1 KiB each): a queue that is mostly empty costs next to nothing.
class RecordRing {
 public:
  explicit RecordRing(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}
  // False when the oldest record gave way.
  bool Push(const Record& record);
  Record Pop();  // the oldest; only when not Empty
  bool Empty() const { return records_.empty(); }

 private:
  std::size_t capacity_;
  std::deque<Record> records_;
};

class OutputRunner {
 public:
  static constexpr std::size_t QueueRecords = 256;  // about 40 minutes of records
  // threaded: the output writes on its own thread, with every signal blocked there; otherwise each
  // record is written as it is taken (a simulation, where every run must give the same output).
  OutputRunner(std::unique_ptr<Output> output, bool threaded, std::size_t capacity = QueueRecords);
  ~OutputRunner();
  OutputRunner(const OutputRunner&) = delete;
  OutputRunner& operator=(const OutputRunner&) = delete;

  // Main thread. Never waits for the output's writing, only for its thread's turn at the queue.
  void Take(const Record& record);
  // Main thread: no more records; the output may write what it holds until deadline. True when
  // it did; otherwise its thread is left behind, with what it uses, to end with the process.
  bool Finish(std::chrono::steady_clock::time_point deadline);
  // Main thread: what the output told from its thread, as platform notices and problems.
  void PassReports();
  std::uint64_t Dropped() const { return dropped_; }
  // Main thread: whether the output has a lasting problem, as far as its reports were passed on.
  bool Troubled() const { return troubled_; }
  const Output& output() const;

 private:
  struct Shared;
  static void Run(const std::shared_ptr<Shared>& shared);
  void Dropping();

  // Held by the output's thread too, so that a thread left behind never outlives what it uses.
  std::shared_ptr<Shared> shared_;
  std::uint64_t dropped_ = 0;
  bool told_dropping_ = false;
  bool troubled_ = false;
  std::thread thread_;
};
