#include "platform/host/status.h"

#include <utility>

#include "platform/dos/clock.h"

namespace {

StatusTaker Taker = nullptr;

}  // namespace

void SetStatusTaker(StatusTaker taker) { Taker = taker; }

void HandStatus(StatusKind kind, StatusState state, std::string subject, std::string detail) {
  if (Taker == nullptr) return;
  Taker(StatusRecord{UtcMilliseconds(), kind, state, std::move(subject), std::move(detail)});
}

void LinkStatus::Report(StatusState state, const std::string& detail) {
  const bool down = state_ == StatusState::Down;
  if (down && state == StatusState::Connecting) return;  // a retry: its outcome is what counts
  if (down && state == StatusState::Down && detail == detail_) {
    ++failed_;
    return;
  }
  if (state_ == state && detail_ == detail) return;
  std::string said = detail;
  if (failed_ > 1) said += (said.empty() ? "" : "; ") + std::to_string(failed_) + " attempts failed before this";
  state_ = state;
  detail_ = detail;
  failed_ = state == StatusState::Down ? 1 : 0;
  HandStatus(StatusKind::Link, state, subject_, std::move(said));
}
