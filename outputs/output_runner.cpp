#include "outputs/output_runner.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <utility>

#include "platform/host/notice.h"

namespace {

constexpr long FinishLookNs = 2'000'000;

}  // namespace

bool RecordRing::Push(const Record& record) {
  const bool room = records_.size() < capacity_;
  if (!room) records_.pop_front();
  records_.push_back(record);
  return room;
}

Record RecordRing::Pop() {
  Record record = std::move(records_.front());
  records_.pop_front();
  return record;
}

struct OutputRunner::Shared {
  Shared(std::unique_ptr<Output> output, std::size_t capacity) : output(std::move(output)), queue(capacity) {}
  std::unique_ptr<Output> output;
  OutputReports reports;
  std::mutex mutex;
  std::condition_variable wake;
  RecordRing queue;
  bool closing = false;
  std::atomic<bool> done{false};
};

OutputRunner::OutputRunner(std::unique_ptr<Output> output, bool threaded, std::size_t capacity)
    : shared_(std::make_shared<Shared>(std::move(output), capacity)) {
  if (!threaded) return;
  // A break signal must reach the main thread, which serves it; the new thread inherits the mask.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread([shared = shared_] { Run(shared); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

OutputRunner::~OutputRunner() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
  }
  shared_->wake.notify_one();
  thread_.join();
}

const Output& OutputRunner::output() const { return *shared_->output; }

void OutputRunner::Run(const std::shared_ptr<Shared>& shared) {
  Output& output = *shared->output;
  const std::optional<std::chrono::milliseconds> tick_every = output.TickEvery();
  auto next_tick = std::chrono::steady_clock::now() + tick_every.value_or(std::chrono::milliseconds(0));
  // Evaluated with the mutex held, so a wake sent before the wait began is not missed and a
  // spurious one is ignored.
  const auto ready = [&shared] { return shared->closing || !shared->queue.Empty(); };
  for (;;) {
    Record record;
    bool ticking = false;
    {
      std::unique_lock lock(shared->mutex);
      if (!tick_every) {
        shared->wake.wait(lock, ready);
      } else {
        // False from wait_until means the tick came due with no record and no closing.
        ticking = !shared->wake.wait_until(lock, next_tick, ready);
      }
      if (!ticking) {
        // An empty queue here means closing; records still queued at closing are written before
        // the loop ends.
        if (shared->queue.Empty()) break;
        record = shared->queue.Pop();
      }
    }
    if (!ticking) output.Write(record, shared->reports);
    // Checked after a write too, or a steady flow of records would keep the wait from ever timing
    // out. The next tick counts from now, so a long write is not followed by a burst of late ones.
    if (tick_every && std::chrono::steady_clock::now() >= next_tick) {
      output.Tick(shared->reports);
      next_tick = std::chrono::steady_clock::now() + *tick_every;
    }
  }
  output.Close(shared->reports);
  shared->done = true;
}

void OutputRunner::Dropping() {
  // Each loss is counted, but only the first is told; EndOutputs gives the total.
  ++dropped_;
  if (told_dropping_) return;
  told_dropping_ = true;
  PlatformNotice(output().Name() + ": cannot keep up; its oldest records are dropped");
}

void OutputRunner::Take(const Record& record) {
  PassReports();
  if (!thread_.joinable()) {
    shared_->output->Write(record, shared_->reports);
    PassReports();
    return;
  }
  // The output's thread holds the queue only to put a record in or take one out, never while it
  // writes: the wait is that short. A record set aside for a later hand-off instead could wait
  // for good when none came (the last before a quiet spell, or the first one on a slow machine).
  std::unique_lock lock(shared_->mutex);
  if (!shared_->queue.Push(record)) Dropping();
  lock.unlock();
  shared_->wake.notify_one();
}

bool OutputRunner::Finish(std::chrono::steady_clock::time_point deadline) {
  if (!thread_.joinable()) {
    if (!shared_->done.exchange(true)) shared_->output->Close(shared_->reports);
    PassReports();
    return true;
  }
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
  }
  shared_->wake.notify_one();
  // Looked at, not waited on: the end may run inside a fatal signal's handler.
  while (!shared_->done && std::chrono::steady_clock::now() < deadline) {
    const timespec pause{0, FinishLookNs};
    nanosleep(&pause, nullptr);
  }
  PassReports();
  if (!shared_->done) {
    thread_.detach();
    return false;
  }
  thread_.join();
  return true;
}

void OutputRunner::PassReports() {
  for (OutputNotice& notice : shared_->reports.Take()) {
    switch (notice.kind) {
      case OutputNotice::Kind::Notice:
        PlatformNotice(notice.message);
        break;
      case OutputNotice::Kind::Problem:
        troubled_ = true;
        PlatformProblem(output().Name(), notice.message);
        break;
      case OutputNotice::Kind::ProblemOver:
        troubled_ = false;
        EndPlatformProblem(output().Name());
        if (!notice.message.empty()) PlatformNotice(notice.message);
        break;
    }
  }
}
