#include "platform/host/pacing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>

#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "platform/dos/platform_end.h"
#include "platform/host/host_port.h"
#include "platform/pc/machine.h"

namespace {

// Live, the machine sleeps through idle polls only when they end more than PacingSlackNs ahead of
// the wall clock, so that the short steps of a paced line (a byte time each) cost no wake-up: the
// machine may run that much ahead. A machine held up by the program's own work catches up at most
// MaxLagNs, so a long computation is not followed by a burst of short waits; the passes a long
// sleep went past are owed besides, and run back to back. Under a simulated machine the
// descriptors (a test's pseudo-terminal) are looked at every LookIntervalNs.
constexpr std::int64_t PacingSlackNs = 20'000'000;
constexpr std::int64_t MaxLagNs = 50'000'000;
constexpr std::uint64_t LookIntervalNs = 1'000'000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
// The host's clock of day counts as set when it moves this far against the wall clock; two
// readings of the pair are never that far apart.
constexpr std::int64_t ClockSetNs = 2'000'000;

std::int64_t Reading(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}
std::int64_t HostWallNs() { return Reading(CLOCK_MONOTONIC); }
std::int64_t HostUtcNs() { return Reading(CLOCK_REALTIME); }
constexpr PacingHost SystemHost{HostWallNs, HostUtcNs, ::ppoll};

// What one ppoll(2) saw, handed to the links and the keyboard when machine time reaches it.
struct Seen {
  std::array<short, ComPortCount + 1> link_events{};
  bool key = false;
  bool keyboard_gone = false;
  bool signal = false;
};

// The program's passes as its waits show them: a wait that ends by its own bound, with no
// service point since the one before, ends an idle pass.
struct Passes {
  std::uint64_t last_end_ns = 0;     // where the latest wait that ended by its bound ended
  std::uint64_t services = 0;        // the machine's service points at its start
  std::uint64_t last_length_ns = 0;  // the latest idle pass's length (0: the latest was not idle)
  std::uint64_t learnt_ns = 0;       // a length seen twice in a row; kept across bursts
  std::uint64_t clock_after_ns = 0;  // how long after its wait a pass reads the clock of day
};

struct Pacing {
  const PacingHost* host = &SystemHost;
  bool live = false;
  std::int64_t wall_anchor_ns = 0;  // wall clock reading at machine time 0
  std::int64_t utc_offset_ns = 0;   // the host's clock of day less the wall clock
  int keyboard_fd = -1;
  bool key_waiting = false;         // a key the program has not read yet: no use waking for it again
  std::int64_t horizon_ns = 0;      // wall clock no sleep goes past (0: none)
  std::uint64_t clock_read_ns = 0;  // machine time of the latest reading of the clock of day
  std::uint64_t owed_until_ns = 0;  // where the latest long sleep took the wall clock
  bool woken_ahead = false;         // a ppoll(2) woke past the wait it slept in:
  std::uint64_t woken_at_ns = 0;    // what it saw is served at this machine time
  Seen seen_ahead;
  Passes passes;
};

Pacing pacing;

// Waits in ppoll(2) on the links and the keyboard for at most sleep_ns. True when a descriptor
// (or a signal) ended the wait; seen then says what came.
bool WaitForLinks(std::int64_t sleep_ns, Seen& seen) {
  std::array<pollfd, ComPortCount + 1> fds{};
  std::array<int, ComPortCount + 1> slot{};
  nfds_t count = 0;
  for (int com = 1; com <= ComPortCount; ++com) {
    const HostPort& port = HostPorts()[com];
    slot[com] = -1;
    if (port.Fd() >= 0) {
      slot[com] = static_cast<int>(count);
      fds[count++] = pollfd{port.Fd(), port.WaitEvents(), 0};
    }
  }
  int keyboard_slot = -1;
  if (pacing.live && pacing.keyboard_fd >= 0 && !pacing.key_waiting) {
    keyboard_slot = static_cast<int>(count);
    fds[count++] = pollfd{pacing.keyboard_fd, POLLIN, 0};
  }
  if (sleep_ns > 0) {
    ConsoleFlush();
  }
  if (count == 0 && sleep_ns == 0) {
    return false;
  }
  const timespec timeout{static_cast<time_t>(sleep_ns / NsPerSecond), static_cast<long>(sleep_ns % NsPerSecond)};
  // The break signals get in only inside ppoll(2): one that came just before it ends the sleep at
  // once instead of being slept through.
  const sigset_t break_signals = BreakSignalSet();
  sigset_t open_mask;
  sigprocmask(SIG_BLOCK, &break_signals, &open_mask);
  const int ready = BreakRequested() ? -1 : pacing.host->ppoll(fds.data(), count, &timeout, &open_mask);
  sigprocmask(SIG_SETMASK, &open_mask, nullptr);
  if (ready == 0) {
    return false;
  }
  if (ready < 0) {
    seen.signal = true;
    return true;
  }
  for (int com = 1; com <= ComPortCount; ++com) {
    if (slot[com] >= 0) {
      seen.link_events[com] = fds[slot[com]].revents;
    }
  }
  if (keyboard_slot >= 0) {
    const short events = fds[keyboard_slot].revents;
    seen.keyboard_gone = (events & POLLNVAL) != 0;
    seen.key = (events & POLLIN) != 0;
  }
  return true;
}

void HandOver(const Seen& seen) {
  if (seen.signal) {
    pacing.key_waiting = true;  // a signal: a resize is read through the keyboard
    return;                     // and a break is served at the program's next step
  }
  for (int com = 1; com <= ComPortCount; ++com) {
    if (seen.link_events[com] != 0) {
      HostPorts()[com].NoteReady(seen.link_events[com]);
      MachineServeSoon();  // read at the next poll, also when it woke at the very end of the wait
    }
  }
  if (seen.keyboard_gone) {
    pacing.keyboard_fd = -1;
  } else if (seen.key) {
    pacing.key_waiting = true;
  }
}

bool AnyLinkFd() {
  return std::any_of(HostPorts().begin(), HostPorts().end(), [](const HostPort& port) { return port.Fd() >= 0; });
}

// Under a simulated machine only: live, the descriptors are waited on in SleepUntil.
void Look(std::uint64_t /*now_ns*/) {
  Seen seen;
  if (!pacing.live && WaitForLinks(0, seen)) {
    HandOver(seen);
  }
}

std::uint64_t NextLookNs(std::uint64_t now_ns) {
  return !pacing.live && AnyLinkFd() ? now_ns + LookIntervalNs : NoEventNs;
}

// The clock of day at machine time, as in a simulation, so that a pass run late reads the time it
// stands for; it follows the host's clock when that is set (summer time is the time zone's).
std::int64_t UtcAtMachineTime() {
  const std::int64_t wall = pacing.host->wall_ns();
  const std::int64_t offset = pacing.host->utc_ns() - wall;
  if (offset - pacing.utc_offset_ns > ClockSetNs || pacing.utc_offset_ns - offset > ClockSetNs) {
    pacing.utc_offset_ns = offset;
  }
  pacing.clock_read_ns = MachineTimeNs();
  return pacing.wall_anchor_ns + static_cast<std::int64_t>(pacing.clock_read_ns) + pacing.utc_offset_ns;
}

// Learns the pass length from a wait that ends by its bound; true when this pass is idle as the
// ones before it were: nothing came since the previous pass's wait, its length is the learnt
// one and no key waits.
bool IdleAsBefore(const IdleSpan& span) {
  Passes& passes = pacing.passes;
  const bool quiet = passes.last_end_ns != 0 && span.services == passes.services && span.until_ns > passes.last_end_ns;
  const std::uint64_t length = span.until_ns - passes.last_end_ns;
  if (quiet && pacing.clock_read_ns > passes.last_end_ns && pacing.clock_read_ns <= span.now_ns) {
    passes.clock_after_ns = pacing.clock_read_ns - passes.last_end_ns;
  }
  if (quiet && length == passes.last_length_ns) {
    passes.learnt_ns = length;
  }
  passes.last_length_ns = quiet ? length : 0;
  passes.last_end_ns = span.until_ns;
  passes.services = span.services;
  return quiet && length == passes.learnt_ns && !pacing.key_waiting;
}

// The end of the wait of the first pass that will read a new second of the clock of day, no
// later than the machine's next event or the wall clock's horizon.
std::uint64_t EndOfIdleSeconds(const IdleSpan& span) {
  const std::uint64_t length = pacing.passes.learnt_ns;
  const std::int64_t read_at = static_cast<std::int64_t>(span.until_ns + pacing.passes.clock_after_ns);
  const std::int64_t utc = pacing.wall_anchor_ns + read_at + pacing.utc_offset_ns;
  const auto to_next_second = static_cast<std::uint64_t>(NsPerSecond - (utc % NsPerSecond + NsPerSecond) % NsPerSecond);
  std::uint64_t end = span.until_ns + (to_next_second + length - 1) / length * length;
  end = std::min(end, span.next_event_ns);
  const std::int64_t horizon_ns = pacing.horizon_ns - pacing.wall_anchor_ns;
  if (pacing.horizon_ns != 0 && horizon_ns > 0) {
    end = std::min(end, static_cast<std::uint64_t>(horizon_ns));
  }
  return std::max(end, span.until_ns);
}

std::uint64_t SleepUntil(const IdleSpan& span) {
  const bool idle = span.ends_wait && IdleAsBefore(span);
  if (pacing.woken_ahead) {
    if (span.until_ns < pacing.woken_at_ns) {
      return span.until_ns;  // an owed pass: nothing had come yet
    }
    pacing.woken_ahead = false;
    HandOver(pacing.seen_ahead);
    return std::max(pacing.woken_at_ns, span.now_ns);
  }
  const std::int64_t wall = pacing.host->wall_ns();
  if (pacing.horizon_ns != 0 && wall >= pacing.horizon_ns) {
    pacing.horizon_ns = 0;
  }
  const std::int64_t lag_from = static_cast<std::int64_t>(std::max(span.now_ns, pacing.owed_until_ns)) + MaxLagNs;
  if (wall - pacing.wall_anchor_ns > lag_from) {
    pacing.wall_anchor_ns = wall - lag_from;
  }
  const std::uint64_t end = idle ? EndOfIdleSeconds(span) : span.until_ns;
  const std::int64_t sleep_ns = pacing.wall_anchor_ns + static_cast<std::int64_t>(end) - wall;
  Seen seen;
  if (sleep_ns <= PacingSlackNs) {
    return span.until_ns;
  }
  if (!WaitForLinks(sleep_ns, seen)) {
    pacing.owed_until_ns = end;
    return span.until_ns;
  }
  const std::int64_t woken_ns = pacing.host->wall_ns() - pacing.wall_anchor_ns;
  if (woken_ns <= static_cast<std::int64_t>(span.until_ns)) {
    HandOver(seen);
    return woken_ns > static_cast<std::int64_t>(span.now_ns) ? static_cast<std::uint64_t>(woken_ns) : span.now_ns;
  }
  // Past this wait: the passes before it run first, and what came is served at its time.
  pacing.owed_until_ns = static_cast<std::uint64_t>(woken_ns);
  pacing.woken_ahead = true;
  pacing.woken_at_ns = static_cast<std::uint64_t>(woken_ns);
  pacing.seen_ahead = seen;
  return span.until_ns;
}

constexpr HostWatch LiveWatch{Look, NextLookNs, SleepUntil};
constexpr HostWatch LookingWatch{Look, NextLookNs, nullptr};

}  // namespace

void SetPacingHost(const PacingHost* host) { pacing.host = host != nullptr ? host : &SystemHost; }

void StartPacing(bool live) {
  const PacingHost* host = pacing.host;
  const int keyboard_fd = pacing.keyboard_fd;
  pacing = Pacing{};
  pacing.host = host;
  pacing.keyboard_fd = keyboard_fd;
  pacing.live = live;
  pacing.wall_anchor_ns = host->wall_ns() - static_cast<std::int64_t>(MachineTimeNs());
  pacing.utc_offset_ns = host->utc_ns() - host->wall_ns();
  SetUtcReading(live ? UtcAtMachineTime : nullptr);
  SetHostWatch(live ? &LiveWatch : &LookingWatch);
}

void SetPacingKeyboard(int fd) { pacing.keyboard_fd = fd; }

bool KeyboardMayHaveKeys() { return !pacing.live || pacing.keyboard_fd < 0 || pacing.key_waiting; }

void KeyboardRead() { pacing.key_waiting = false; }

std::int64_t PacingWallNs() { return pacing.host->wall_ns(); }

void WakeNoLaterThan(std::int64_t wall_ns) { pacing.horizon_ns = wall_ns; }
