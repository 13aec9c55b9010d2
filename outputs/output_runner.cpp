#include "outputs/output_runner.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <utility>

#include "platform/host/notice.h"

namespace {

constexpr std::size_t WaitingRecords = 16;
constexpr long FinishLookNs = 2'000'000;

}  // namespace

std::vector<OutputNotice> OutputReports::Take() {
  // The main thread does not wait: what the output is adding now is told next time.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return {};
  return std::exchange(notices_, {});
}

void OutputReports::Add(OutputNotice notice) {
  std::lock_guard lock(mutex_);
  notices_.push_back(std::move(notice));
}

bool RecordRing::Push(const Record& record) {
  const bool room = count_ < slots_.size();
  if (!room) {
    head_ = (head_ + 1) % slots_.size();
    --count_;
  }
  slots_[(head_ + count_) % slots_.size()] = record;
  ++count_;
  return room;
}

Record RecordRing::Pop() {
  Record record = std::move(slots_[head_]);
  head_ = (head_ + 1) % slots_.size();
  --count_;
  return record;
}

OutputRunner::OutputRunner(std::unique_ptr<Output> output, bool threaded, std::size_t capacity)
    : output_(std::move(output)), queue_(capacity), waiting_(WaitingRecords) {
  if (!threaded) return;
  // A break signal must reach the main thread, which serves it; the new thread inherits the mask.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

OutputRunner::~OutputRunner() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void OutputRunner::Run() {
  for (;;) {
    Record record;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.Empty(); });
      if (queue_.Empty()) break;
      record = queue_.Pop();
    }
    output_->Write(record, reports_);
  }
  done_ = true;
}

void OutputRunner::Dropping() {
  ++dropped_;
  if (told_dropping_) return;
  told_dropping_ = true;
  PlatformNotice(output_->Name() + ": cannot keep up; its oldest records are dropped");
}

void OutputRunner::Take(const Record& record) {
  PassReports();
  if (!thread_.joinable()) {
    output_->Write(record, reports_);
    PassReports();
    return;
  }
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (!waiting_.Push(record)) Dropping();
    return;
  }
  while (!waiting_.Empty()) {
    if (!queue_.Push(waiting_.Pop())) Dropping();
  }
  if (!queue_.Push(record)) Dropping();
  lock.unlock();
  wake_.notify_one();
}

bool OutputRunner::Finish(std::chrono::steady_clock::time_point deadline) {
  if (!thread_.joinable()) {
    PassReports();
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    while (!waiting_.Empty()) {
      if (!queue_.Push(waiting_.Pop())) ++dropped_;
    }
    closing_ = true;
  }
  wake_.notify_one();
  // Looked at, not waited on: the end may run inside a fatal signal's handler.
  while (!done_ && std::chrono::steady_clock::now() < deadline) {
    const timespec pause{0, FinishLookNs};
    nanosleep(&pause, nullptr);
  }
  PassReports();
  if (!done_) {
    thread_.detach();
    return false;
  }
  thread_.join();
  return true;
}

void OutputRunner::PassReports() {
  for (OutputNotice& notice : reports_.Take()) {
    switch (notice.kind) {
      case OutputNotice::Kind::Notice:
        PlatformNotice(notice.message);
        break;
      case OutputNotice::Kind::Problem:
        PlatformProblem(output_->Name(), notice.message);
        break;
      case OutputNotice::Kind::ProblemOver:
        EndPlatformProblem(output_->Name());
        if (!notice.message.empty()) PlatformNotice(notice.message);
        break;
    }
  }
}
