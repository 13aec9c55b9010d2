/*
 * Plays a link script against the machine time its caller passes in, which must not run backwards
 * because the indices only advance. Due bytes move from the sorted script into ready_, replies
 * join them there, and Receive takes from the front. Open, Receive and Send fail while the device
 * is away; Open alone steps past finished spans, so a lost link has to be closed and opened again.
 */
#include "sim/scripted_link.h"

#include <algorithm>

#include "platform/pc/machine.h"

namespace {

constexpr std::uint64_t NsPerMs = 1'000'000;

// A time too large for nanoseconds becomes NoEventNs instead of wrapping to an early one.
std::uint64_t DueNs(std::uint64_t at_ms) { return at_ms > NoEventNs / NsPerMs ? NoEventNs : at_ms * NsPerMs; }

}  // namespace

ScriptedLink::ScriptedLink(const LinkScript& script)
    : incoming_(script.incoming),
      responder_(script.responder),
      away_(script.away),
      connected_from_ns_(DueNs(script.connected_from_ms)) {
  std::stable_sort(incoming_.begin(), incoming_.end(),
                   [](const ScriptedBytes& a, const ScriptedBytes& b) { return a.at_ms < b.at_ms; });
  // An empty span takes nothing away, and would stay the next event for ever.
  std::erase_if(away_, [](const AwaySpan& span) { return span.until_ms <= span.at_ms; });
  std::sort(away_.begin(), away_.end(), [](const AwaySpan& a, const AwaySpan& b) { return a.at_ms < b.at_ms; });
}

bool ScriptedLink::AwayAt(std::uint64_t now_ns, std::string& error) const {
  for (std::size_t i = next_away_; i < away_.size(); ++i) {
    // The end is exclusive: a span of 100..200 ms is away at 100 and back at 200.
    if (DueNs(away_[i].at_ms) <= now_ns && now_ns < DueNs(away_[i].until_ms)) {
      error = "device away";
      return true;
    }
  }
  return false;
}

bool ScriptedLink::Open(std::uint64_t now_ns, std::string& error) {
  seen_ns_ = now_ns;
  if (AwayAt(now_ns, error)) {
    return false;
  }
  while (next_away_ < away_.size() && DueNs(away_[next_away_].until_ms) <= now_ns) {
    ++next_away_;
  }
  // Only a reopening discards: reopened at 200 ms, the link drops bytes due at 150 and still
  // delivers those due at 250. A first open keeps what is already due.
  if (reopening_) {
    MoveDue(now_ns);
    ready_.clear();
    reopening_ = false;
  }
  return true;
}

void ScriptedLink::Close() {
  ready_.clear();
  reopening_ = true;
}

void ScriptedLink::MoveDue(std::uint64_t now_ns) {
  while (next_incoming_ < incoming_.size() && DueNs(incoming_[next_incoming_].at_ms) <= now_ns) {
    const std::string& bytes = incoming_[next_incoming_].bytes;
    ready_.insert(ready_.end(), bytes.begin(), bytes.end());
    ++next_incoming_;
  }
}

long ScriptedLink::Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) {
  seen_ns_ = now_ns;
  if (AwayAt(now_ns, error)) {
    return -1;
  }
  MoveDue(now_ns);
  const std::size_t count = std::min(size, ready_.size());
  std::copy_n(ready_.begin(), count, buffer);
  ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(count));
  return static_cast<long>(count);
}

bool ScriptedLink::Send(std::uint8_t byte, std::uint64_t now_ns, std::string& error) {
  seen_ns_ = now_ns;
  if (AwayAt(now_ns, error)) {
    return false;
  }
  sent_.push_back(SentByte{now_ns / NsPerMs, byte});
  if (responder_) {
    // Bytes that fell due before this one was sent stay ahead of the reply.
    MoveDue(now_ns);
    const std::string reply = responder_(byte, now_ns / NsPerMs);
    if (!reply.empty()) {
      ready_.insert(ready_.end(), reply.begin(), reply.end());
      MachineServeSoon();
    }
  }
  return true;
}

std::uint64_t ScriptedLink::NextEventNs() const {
  // Waiting bytes make the link due at once, whatever the script holds next.
  if (!ready_.empty()) {
    return 0;
  }
  const std::uint64_t next_bytes =
      next_incoming_ < incoming_.size() ? DueNs(incoming_[next_incoming_].at_ms) : NoEventNs;
  // The loss is found when it happens, as poll(2) reports a hang-up.
  const std::uint64_t next_loss = next_away_ < away_.size() ? DueNs(away_[next_away_].at_ms) : NoEventNs;
  // Measured from the last call's time, as this method receives none; once that time is reached,
  // connecting is no longer an event.
  const std::uint64_t connecting = seen_ns_ < connected_from_ns_ ? connected_from_ns_ : NoEventNs;
  return std::min({next_bytes, next_loss, connecting});
}
