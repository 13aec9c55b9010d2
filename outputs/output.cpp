#include "outputs/output.h"

#include <utility>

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
