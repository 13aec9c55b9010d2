// Machine time. Every EnableInterrupts and every UART register access is one poll: machine time
// advances by a poll tick, and at the service points the lines and the UARTs move on and pending
// IRQs are dispatched. What keeps machine time in step with the wall clock (live pacing) is the
// host side's, registered as the host watch; without one the machine never sleeps (simulation).
#pragma once

#include <cstdint>

#include "platform/pc/cpu_state.h"

// Default poll tick: 65 535 polls last about 0.1 s.
constexpr std::uint64_t DefaultPollTickNs = 1526;

// What the inline poll reads; machine.cpp owns it.
namespace machine_state {
struct PollClock {
  std::uint64_t now_ns = 0;
  std::uint64_t tick_ns = DefaultPollTickNs;
  std::uint64_t next_service_ns = 0;  // when the lines and the UARTs are next looked at
};
inline PollClock poll_clock;
// Set when a poll served the lines or dispatched an interrupt: what the program checked before
// that poll may have changed, so no idle polls may pass until it has looked again.
inline bool poll_moved = false;
void Serve();
}  // namespace machine_state

inline std::uint64_t MachineTimeNs() { return machine_state::poll_clock.now_ns; }
// Inline, since every wait of the program is a loop of polls.
inline void MachinePoll() {
  machine_state::PollClock& clock = machine_state::poll_clock;
  clock.now_ns += clock.tick_ns;
  if (clock.now_ns >= clock.next_service_ns) {
    machine_state::Serve();
  }
  if (cpu_state::interrupts_enabled && cpu_state::pending_irq >= 0) {
    DispatchPendingInterrupt();
  }
}
// Delay's time advance: machine time moves by delay_ms, served like polls.
void MachineDelay(unsigned delay_ms);

// For the waits of the driver, which count every poll: lets up to max_polls polls pass in one step
// when none of them can change anything (no interrupt pending, no event of a line, a UART, the
// host side or the run limit due before them) and says how many passed. Live, the host side sleeps
// through them until the wall clock reaches the machine time they end at, or less when a
// descriptor wakes it. What a program can observe stays as if each poll had run.
std::uint32_t LetIdlePollsPass(std::uint32_t max_polls);
// Runs at the start of every such step (every wait of the driver, every Delay), outside the
// service of the lines: the layer above ends the program there when asked to, however long the
// wait would last. One hook; it stays across ResetMachine.
void SetWaitStepHook(void (*hook)());
// Poll by poll (false), as the PC ran, for comparing with the jumps; on by default.
void SetIdleJumps(bool on);

// Machine time to 0, the PC to its power-on state, no host watch; attached lines stay.
void ResetMachine(std::uint64_t poll_tick_ns);
// Once machine time reaches limit_ns, on_limit runs (once) at a poll.
void SetMachineLimit(std::uint64_t limit_ns, void (*on_limit)());
// A line has something to deliver before the time it announced (it just opened, a reply came).
void MachineServeSoon();

// Idle polls about to pass in one step, as the host side is told of them.
struct IdleSpan {
  std::uint64_t now_ns;         // where they start
  std::uint64_t until_ns;       // where they end
  std::uint64_t next_event_ns;  // the machine's next event (a line, a UART, the host side, the run limit)
  bool ends_wait;               // they end the wait by its own bound, not by an event
  std::uint64_t services;       // service points since the machine started
};

// The host side at every service point: look runs before the lines are served (looks at the
// host's descriptors); next_look_ns after, the machine time by which it wants to look again.
// sleep_until (may be nullptr: no sleeping) lets the idle polls of span pass in wall time, and
// returns the machine time reached: span.until_ns, less when a descriptor woke it.
struct HostWatch {
  void (*look)(std::uint64_t now_ns);
  std::uint64_t (*next_look_ns)(std::uint64_t now_ns);
  std::uint64_t (*sleep_until)(const IdleSpan& span);
};
void SetHostWatch(const HostWatch* watch);
