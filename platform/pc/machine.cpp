/*
 * Runs machine time from one service point to the next and lets waits skip the polls between.
 * MachinePoll advances the shared poll clock and calls Serve once next_service_ns is reached;
 * Serve runs the host watch, then the UARTs, and sets the next point from the earliest event.
 * LetIdlePollsPass relies on that point: it jumps by whole ticks and stops short of it.
 */
#include "platform/pc/machine.h"

#include <algorithm>
#include <cstdint>

#include "platform/pc/pc.h"
#include "platform/pc/uart.h"

namespace {

struct Machine {
  std::uint64_t limit_ns = NoEventNs;
  void (*on_limit)() = nullptr;
  const HostWatch* host_watch = nullptr;
  bool serving = false;
  bool idle_jumps = true;
  std::uint64_t services = 0;
};

Machine machine;
void (*wait_step_hook)() = nullptr;  // not the machine's state: ResetMachine keeps it
machine_state::PollClock& machine_clock = machine_state::poll_clock;

}  // namespace

void machine_state::Serve() {
  if (machine.serving) {
    return;
  }
  machine.serving = true;
  ++machine.services;
  machine_state::poll_moved = true;
  if (machine.host_watch != nullptr) {
    machine.host_watch->look(machine_clock.now_ns);
  }
  ServeUarts(machine_clock.now_ns);
  // Asked after the UARTs were served: a reply a line made to a byte sent just now is an event too.
  std::uint64_t next = std::min(machine.limit_ns, UartsNextEventNs(machine_clock.now_ns));
  if (machine.host_watch != nullptr) {
    next = std::min(next, machine.host_watch->next_look_ns(machine_clock.now_ns));
  }
  machine_clock.next_service_ns = std::max(next, machine_clock.now_ns + 1);
  machine.serving = false;
  if (machine_clock.now_ns >= machine.limit_ns && machine.on_limit != nullptr) {
    auto* on_limit = machine.on_limit;
    // Cleared before the call, so a poll inside on_limit cannot run it again and a limit set there
    // is kept.
    machine.on_limit = nullptr;
    on_limit();
  }
}

void MachineDelay(unsigned delay_ms) {
  const std::uint64_t until_ns = machine_clock.now_ns + std::uint64_t{delay_ms} * 1'000'000;
  while (machine_clock.now_ns < until_ns) {
    MachinePoll();
    if (machine_clock.now_ns < until_ns) {
      // The last poll is the one that reaches until_ns, so only those before it may pass.
      const std::uint64_t before_last = (until_ns - machine_clock.now_ns - 1) / machine_clock.tick_ns;
      // From 0, a 1 ms delay at tick 1526 polls once to 1526; 998473 / 1526 lets 654 more pass, to
      // 999530, and the next real poll ends it at 1001056.
      LetIdlePollsPass(static_cast<std::uint32_t>(std::min<std::uint64_t>(before_last, UINT32_MAX)));
    }
  }
}

std::uint32_t LetIdlePollsPass(std::uint32_t max_polls) {
  if (wait_step_hook != nullptr && !machine.serving) {
    wait_step_hook();
  }
  const std::uint64_t now = machine_clock.now_ns;
  const std::uint64_t tick = machine_clock.tick_ns;
  if (machine_state::poll_moved) {
    machine_state::poll_moved = false;
    return 0;
  }
  // The last test also keeps the unsigned subtraction below from wrapping when the service point
  // is already past.
  if (!machine.idle_jumps || max_polls == 0 || machine.serving ||
      (cpu_state::interrupts_enabled && cpu_state::pending_irq >= 0) || machine_clock.next_service_ns <= now + tick) {
    return 0;
  }
  // The polls that end before the next service point do nothing but move machine time.
  const std::uint64_t before_event = (machine_clock.next_service_ns - now - 1) / tick;
  // With now 0, tick 1526 and a service point at 3052, before_event is 1: the poll landing exactly
  // on the point still runs.
  const std::uint64_t idle = std::min<std::uint64_t>(before_event, max_polls);
  std::uint64_t reached = now + idle * tick;
  if (machine.host_watch != nullptr && machine.host_watch->sleep_until != nullptr) {
    const IdleSpan span{now, reached, machine_clock.next_service_ns, max_polls < before_event, machine.services};
    reached = std::clamp(machine.host_watch->sleep_until(span), now, reached);
  }
  // Rounded down, so a wake in mid-tick leaves the clock where a poll would have ended.
  const std::uint64_t passed = (reached - now) / tick;
  machine_clock.now_ns = now + passed * tick;
  if (passed < idle) {
    MachineServeSoon();  // woken early: what woke it is served at the next poll
  }
  return static_cast<std::uint32_t>(passed);
}

void SetWaitStepHook(void (*hook)()) { wait_step_hook = hook; }

void SetIdleJumps(bool on) { machine.idle_jumps = on; }

void ResetMachine(std::uint64_t poll_tick_ns) {
  // The limit, its callback and the host watch are dropped; only this choice is carried over.
  const bool idle_jumps = machine.idle_jumps;
  machine = Machine{};
  machine.idle_jumps = idle_jumps;
  machine_clock = machine_state::PollClock{};
  machine_clock.tick_ns = poll_tick_ns;
  ResetPc();
}

void SetMachineLimit(std::uint64_t limit_ns, void (*on_limit)()) {
  machine.limit_ns = limit_ns;
  machine.on_limit = on_limit;
  machine_clock.next_service_ns = std::min(machine_clock.next_service_ns, limit_ns);
}

void MachineServeSoon() {
  machine_clock.next_service_ns = std::min(machine_clock.next_service_ns, machine_clock.now_ns);
}

// The pointer is kept, not a copy, so the watch must outlive its registration.
void SetHostWatch(const HostWatch* watch) { machine.host_watch = watch; }
