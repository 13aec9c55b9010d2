#include "platform/host/pacing.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>

#include "platform/dos/console.h"
#include "platform/dos/platform_end.h"
#include "platform/host/host_port.h"
#include "platform/pc/machine.h"

namespace {

// Live, the machine sleeps through idle polls only when they end more than PacingSlackNs ahead of
// the wall clock, so that the short steps of a paced line (a byte time each) cost no wake-up: the
// machine may run that much ahead. A machine held up by the program's own work catches up at most
// MaxLagNs, so a long computation is not followed by a burst of short waits. Under a simulated
// machine the descriptors (a test's pseudo-terminal) are looked at every LookIntervalNs.
constexpr std::int64_t PacingSlackNs = 20'000'000;
constexpr std::int64_t MaxLagNs = 50'000'000;
constexpr std::uint64_t LookIntervalNs = 1'000'000;

struct Pacing {
  bool live = false;
  std::int64_t wall_anchor_ns = 0;  // wall clock reading at machine time 0
  int keyboard_fd = -1;
  bool key_waiting = false;  // a key the program has not read yet: no use waking for it again
};

Pacing pacing;

std::int64_t WallNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Waits in ppoll(2) on the links and the keyboard for at most sleep_ns; hands each link what
// was reported for it. True when a descriptor (or a signal) ended the wait.
bool WaitForLinks(std::int64_t sleep_ns) {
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
  const timespec timeout{static_cast<time_t>(sleep_ns / 1'000'000'000), static_cast<long>(sleep_ns % 1'000'000'000)};
  // The break signals get in only inside ppoll(2): one that came just before it ends the sleep at
  // once instead of being slept through.
  const sigset_t break_signals = BreakSignalSet();
  sigset_t open_mask;
  sigprocmask(SIG_BLOCK, &break_signals, &open_mask);
  const int ready = BreakRequested() ? -1 : ::ppoll(fds.data(), count, &timeout, &open_mask);
  sigprocmask(SIG_SETMASK, &open_mask, nullptr);
  if (ready == 0) {
    return false;
  }
  if (ready < 0) {
    pacing.key_waiting = true;  // a signal: a resize is read through the keyboard
    return true;                // and a break is served at the program's next step
  }
  for (int com = 1; com <= ComPortCount; ++com) {
    if (slot[com] >= 0) {
      HostPorts()[com].NoteReady(fds[slot[com]].revents);
    }
  }
  if (keyboard_slot >= 0) {
    const short seen = fds[keyboard_slot].revents;
    if ((seen & POLLNVAL) != 0) {
      pacing.keyboard_fd = -1;
    } else if ((seen & POLLIN) != 0) {
      pacing.key_waiting = true;
    }
  }
  return true;
}

bool AnyLinkFd() {
  return std::any_of(HostPorts().begin(), HostPorts().end(), [](const HostPort& port) { return port.Fd() >= 0; });
}

// Under a simulated machine only: live, the descriptors are waited on in SleepUntil.
void Look(std::uint64_t /*now_ns*/) {
  if (!pacing.live) {
    WaitForLinks(0);
  }
}

std::uint64_t NextLookNs(std::uint64_t now_ns) {
  return !pacing.live && AnyLinkFd() ? now_ns + LookIntervalNs : NoEventNs;
}

std::uint64_t SleepUntil(std::uint64_t now_ns, std::uint64_t until_ns) {
  const std::int64_t wall = WallNs();
  if (wall - (pacing.wall_anchor_ns + static_cast<std::int64_t>(now_ns)) > MaxLagNs) {
    pacing.wall_anchor_ns = wall - static_cast<std::int64_t>(now_ns) - MaxLagNs;
  }
  const std::int64_t sleep_ns = pacing.wall_anchor_ns + static_cast<std::int64_t>(until_ns) - wall;
  if (sleep_ns <= PacingSlackNs || !WaitForLinks(sleep_ns)) {
    return until_ns;
  }
  const std::int64_t woken_at = WallNs() - pacing.wall_anchor_ns;
  return woken_at > static_cast<std::int64_t>(now_ns) ? static_cast<std::uint64_t>(woken_at) : now_ns;
}

constexpr HostWatch LiveWatch{Look, NextLookNs, SleepUntil};
constexpr HostWatch LookingWatch{Look, NextLookNs, nullptr};

}  // namespace

void StartPacing(bool live) {
  pacing.live = live;
  pacing.wall_anchor_ns = WallNs() - static_cast<std::int64_t>(MachineTimeNs());
  pacing.key_waiting = false;
  SetHostWatch(live ? &LiveWatch : &LookingWatch);
}

void SetPacingKeyboard(int fd) { pacing.keyboard_fd = fd; }

bool KeyboardMayHaveKeys() { return !pacing.live || pacing.keyboard_fd < 0 || pacing.key_waiting; }

void KeyboardRead() { pacing.key_waiting = false; }
