#include "sim/scripted_link.h"

#include <algorithm>

#include "platform/pc/machine.h"

namespace {

constexpr std::uint64_t NsPerMs = 1'000'000;

std::uint64_t DueNs(std::uint64_t at_ms) { return at_ms > NoEventNs / NsPerMs ? NoEventNs : at_ms * NsPerMs; }

}  // namespace

ScriptedLink::ScriptedLink(const LinkScript& script) : incoming_(script.incoming), responder_(script.responder) {
  std::stable_sort(incoming_.begin(), incoming_.end(),
                   [](const ScriptedBytes& a, const ScriptedBytes& b) { return a.at_ms < b.at_ms; });
}

bool ScriptedLink::Open(std::uint64_t /*now_ns*/, std::string& /*error*/) { return true; }

void ScriptedLink::MoveDue(std::uint64_t now_ns) {
  while (next_incoming_ < incoming_.size() && DueNs(incoming_[next_incoming_].at_ms) <= now_ns) {
    const std::string& bytes = incoming_[next_incoming_].bytes;
    ready_.insert(ready_.end(), bytes.begin(), bytes.end());
    ++next_incoming_;
  }
}

long ScriptedLink::Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& /*error*/) {
  MoveDue(now_ns);
  const std::size_t count = std::min(size, ready_.size());
  std::copy_n(ready_.begin(), count, buffer);
  ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(count));
  return static_cast<long>(count);
}

bool ScriptedLink::Send(std::uint8_t byte, std::uint64_t now_ns, std::string& /*error*/) {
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
  if (!ready_.empty()) {
    return 0;
  }
  return next_incoming_ < incoming_.size() ? DueNs(incoming_[next_incoming_].at_ms) : NoEventNs;
}
