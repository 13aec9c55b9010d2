#include "platform/machine.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/console.h"
#include "platform/link.h"
#include "platform/pc.h"
#include "platform/uart.h"

namespace {

// Live pacing. Links are looked at every ServiceIntervalNs of machine time; the machine sleeps
// only once it is PacingSlackNs ahead of the wall clock, so an idle wait costs a few hundred
// wake-ups a second, not one per poll. A machine held up by the program's own work catches up
// at most MaxLagNs, so a long computation is not followed by a burst of short waits.
constexpr std::uint64_t ServiceIntervalNs = 1'000'000;
constexpr std::uint64_t HeldByteServiceNs = 10'000;  // a transmitter is looked at this often while it holds a byte
constexpr std::int64_t PacingSlackNs = 20'000'000;
constexpr std::int64_t MaxLagNs = 50'000'000;
constexpr std::int64_t FdCheckNs = 100'000;  // at least this much wall time between idle fd checks
constexpr std::uint64_t MaxPollTickNs = 1'000'000'000;
constexpr int KeyboardFd = 0;

struct Machine {
  MachineMode mode = MachineMode::Simulation;
  std::uint64_t limit_ns = NoEventNs;
  void (*on_limit)() = nullptr;
  bool serving = false;
  std::int64_t wall_anchor_ns = 0;  // wall clock reading at machine time 0
  std::int64_t last_fd_check_ns = 0;
  bool key_waiting = false;  // a key the program has not read yet: no use waking for it again
  bool keyboard_usable = true;
};

Machine machine;
machine_state::PollClock& machine_clock = machine_state::poll_clock;

std::int64_t WallNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool Readable(int fd) {
  pollfd one{fd, POLLIN, 0};
  return ::poll(&one, 1, 0) > 0 && (one.revents & POLLIN) != 0;
}

// How long the machine may sleep now, and whether the descriptors are due for a look.
struct Pace {
  std::int64_t sleep_ns = 0;
  bool check_fds = false;
};

Pace LivePace() {
  const std::int64_t wall = WallNs();
  const std::int64_t machine_ns = static_cast<std::int64_t>(machine_clock.now_ns);
  const std::int64_t lead = machine_ns - (wall - machine.wall_anchor_ns);
  if (lead < -MaxLagNs) {
    machine.wall_anchor_ns = wall - machine_ns - MaxLagNs;
  }
  Pace pace;
  if (lead > PacingSlackNs) {
    pace.sleep_ns = lead;
    pace.check_fds = true;
  } else {
    pace.check_fds = wall - machine.last_fd_check_ns >= FdCheckNs;
  }
  if (pace.check_fds) {
    machine.last_fd_check_ns = wall;
  }
  return pace;
}

// Waits in poll(2) on the links and the keyboard for at most sleep_ns; revents per COM port.
std::array<short, ComPortCount> WaitForLinks(std::int64_t sleep_ns) {
  std::array<pollfd, ComPortCount + 1> fds{};
  std::array<int, ComPortCount> slot{};
  nfds_t count = 0;
  for (int i = 0; i < ComPortCount; ++i) {
    const HostPort& port = HostPorts()[i];
    slot[i] = -1;
    if (port.Fd() >= 0) {
      slot[i] = static_cast<int>(count);
      fds[count++] = pollfd{port.Fd(), port.WaitEvents(), 0};
    }
  }
  const bool live = machine.mode == MachineMode::Live;
  if (live && machine.key_waiting && sleep_ns > 0 && !Readable(KeyboardFd)) {
    machine.key_waiting = false;
  }
  int keyboard_slot = -1;
  if (live && machine.keyboard_usable && !machine.key_waiting) {
    keyboard_slot = static_cast<int>(count);
    fds[count++] = pollfd{KeyboardFd, POLLIN, 0};
  }
  if (sleep_ns > 0) {
    ConsoleFlush();
  }
  const timespec timeout{static_cast<time_t>(sleep_ns / 1'000'000'000), static_cast<long>(sleep_ns % 1'000'000'000)};
  std::array<short, ComPortCount> revents{};
  if (count == 0 && sleep_ns == 0) {
    return revents;
  }
  if (::ppoll(fds.data(), count, &timeout, nullptr) <= 0) {
    return revents;
  }
  for (int i = 0; i < ComPortCount; ++i) {
    if (slot[i] >= 0) {
      revents[i] = fds[slot[i]].revents;
    }
  }
  if (keyboard_slot >= 0) {
    const short seen = fds[keyboard_slot].revents;
    if ((seen & POLLNVAL) != 0) {
      machine.keyboard_usable = false;
    } else if ((seen & POLLIN) != 0) {
      machine.key_waiting = true;
    }
  }
  return revents;
}

}  // namespace

MachineMode CurrentMachineMode() { return machine.mode; }

void machine_state::Serve() {
  if (machine.serving) {
    return;
  }
  machine.serving = true;
  Pace pace;
  if (machine.mode == MachineMode::Live) {
    pace = LivePace();
  } else {
    pace.check_fds = true;  // simulation never sleeps; a descriptor (a test's pty) is looked at each time
  }
  std::array<short, ComPortCount> revents{};
  if (pace.check_fds) {
    revents = WaitForLinks(pace.sleep_ns);
  }
  bool has_fd = false;
  for (int i = 0; i < ComPortCount; ++i) {
    HostPort& port = HostPorts()[i];
    port.Serve(machine_clock.now_ns, revents[i]);
    has_fd = has_fd || port.Fd() >= 0;
  }
  ServeUarts(machine_clock.now_ns);
  // Asked after the UARTs were served: a reply a link made to a byte sent just now is an event too.
  std::uint64_t next = machine.limit_ns;
  for (const HostPort& port : HostPorts()) {
    next = std::min(next, port.NextEventNs());
  }
  if (machine.mode == MachineMode::Live || has_fd) {
    next = std::min(next, machine_clock.now_ns + ServiceIntervalNs);
  }
  // A byte waiting in a transmitter goes out as soon as its line is free, not at the next
  // access of the program to that UART.
  if (AnyHeldByte()) {
    next = std::min(next, machine_clock.now_ns + HeldByteServiceNs);
  }
  machine_clock.next_service_ns = std::max(next, machine_clock.now_ns + 1);
  machine.serving = false;
  if (machine_clock.now_ns >= machine.limit_ns && machine.on_limit != nullptr) {
    auto* on_limit = machine.on_limit;
    machine.on_limit = nullptr;
    on_limit();
  }
}

void MachineDelay(unsigned delay_ms) {
  const std::uint64_t until_ns = machine_clock.now_ns + std::uint64_t{delay_ms} * 1'000'000;
  while (machine_clock.now_ns < until_ns) {
    MachinePoll();
  }
}

void ResetMachine(MachineMode mode, std::uint64_t poll_tick_ns) {
  machine = Machine{};
  machine_clock = machine_state::PollClock{};
  machine.mode = mode;
  machine_clock.tick_ns = poll_tick_ns;
  machine.wall_anchor_ns = WallNs();
  ResetPc();
}

void SetMachineLimit(std::uint64_t limit_ns, void (*on_limit)()) {
  machine.limit_ns = limit_ns;
  machine.on_limit = on_limit;
  machine_clock.next_service_ns = std::min(machine_clock.next_service_ns, limit_ns);
}

void MachineServeSoon() { machine_clock.next_service_ns = std::min(machine_clock.next_service_ns, machine_clock.now_ns); }

std::uint64_t PollTickFromEnvironment(const char* value) {
  if (value == nullptr) {
    return DefaultPollTickNs;
  }
  std::uint64_t tick = 0;
  const char* end = value + std::strlen(value);
  const auto [rest, error] = std::from_chars(value, end, tick);
  if (error != std::errc{} || rest != end || rest == value || tick == 0 || tick > MaxPollTickNs) {
    PlatformNotice("METEOBCN_POLL_NS \"" + std::string(value) + "\" is not a number of nanoseconds from 1 to " +
                   std::to_string(MaxPollTickNs) + "; using the default, " + std::to_string(DefaultPollTickNs) + " ns");
    return DefaultPollTickNs;
  }
  return tick;
}
