// Machine time and pacing. Every EnableInterrupts and every UART register access is one poll:
// machine time advances by a poll tick, the host links are served and pending IRQs dispatched.
// Live mode keeps machine time in step with the wall clock, sleeping in poll(2) on the links and
// the keyboard when it runs ahead; simulation mode never sleeps.
#pragma once

#include <cstdint>

#include "platform/cpu_state.h"

enum class MachineMode { Live, Simulation };

// Default poll tick: 65 535 polls last about 0.1 s. METEOBCN_POLL_NS overrides it in live mode.
constexpr std::uint64_t DefaultPollTickNs = 1526;

// What the inline poll reads; machine.cpp owns it.
namespace machine_state {
struct PollClock {
  std::uint64_t now_ns = 0;
  std::uint64_t tick_ns = DefaultPollTickNs;
  std::uint64_t next_service_ns = 0;  // when the links and the UARTs are next looked at
};
inline PollClock poll_clock;
void Serve();
}  // namespace machine_state

MachineMode CurrentMachineMode();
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

// Live start: host links from METEOBCN_COM1..4, the wall clock pacing, METEOBCN_POLL_NS.
void StartLiveMachine();

// The platform's side of the machine.
// Machine time to 0 and the PC to its power-on state; the host links are installed apart (link.h).
void ResetMachine(MachineMode mode, std::uint64_t poll_tick_ns);
// Once machine time reaches limit_ns, on_limit runs (once) at a poll.
void SetMachineLimit(std::uint64_t limit_ns, void (*on_limit)());
// A link has something to deliver before the time it announced (it just opened, a reply came).
void MachineServeSoon();
// METEOBCN_POLL_NS as given (nullptr: unset): the tick it asks for, or the default with a notice.
std::uint64_t PollTickFromEnvironment(const char* value);
