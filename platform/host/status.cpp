/*
 * Passes each status record, stamped with the UTC time of the call, to one replaceable taker;
 * without one, it is dropped.
 */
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
