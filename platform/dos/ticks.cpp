#include "platform/dos/ticks.h"

#include "platform/pc/machine.h"

namespace {

constexpr std::uint64_t NsPerMs = 1'000'000;
constexpr std::uint64_t MsPerSecond = 1'000;

}  // namespace

// Machine time runs from 0 at the start, in step with the wall clock when live: the timer the
// BIOS counted. Milliseconds keep the product within 64 bits for centuries.
std::uint32_t TimerTicks() {
  const std::uint64_t ms = MachineTimeNs() / NsPerMs;
  return static_cast<std::uint32_t>(ms * TimerHz / (TimerDivisor * MsPerSecond));
}
