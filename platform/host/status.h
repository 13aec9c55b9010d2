// The platform's status records: each link's state and each lasting notice, handed to whoever
// listens (the outputs), as the system hands its own records.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "records/records.h"

using StatusTaker = void (*)(const StatusRecord& record);
void SetStatusTaker(StatusTaker taker);

void HandStatus(StatusKind kind, StatusState state, std::string subject, std::string detail);

// One link's state as status records: a record for each change of its state or of its reason.
// Retries of the same failure make none (a retry's connecting, its down with the same reason):
// they are counted, and the record that ends the failure says how many attempts failed.
class LinkStatus {
 public:
  explicit LinkStatus(std::string subject) : subject_(std::move(subject)) {}
  void Report(StatusState state, const std::string& detail);

 private:
  std::string subject_;
  std::optional<StatusState> state_;  // as last handed
  std::string detail_;
  int failed_ = 0;  // attempts failed as the down record says, while no other record came
};
