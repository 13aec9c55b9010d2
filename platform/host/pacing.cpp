#include "platform/host/pacing.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>

#include "platform/dos/console.h"
#include "platform/host/host_port.h"
#include "platform/pc/machine.h"

namespace {

// Links are looked at every ServiceIntervalNs of machine time; the machine sleeps only once it
// is PacingSlackNs ahead of the wall clock, so an idle wait costs a few hundred wake-ups a second,
// not one per poll. A machine held up by the program's own work catches up at most MaxLagNs, so a
// long computation is not followed by a burst of short waits.
constexpr std::uint64_t ServiceIntervalNs = 1'000'000;
constexpr std::int64_t PacingSlackNs = 20'000'000;
constexpr std::int64_t MaxLagNs = 50'000'000;
constexpr std::int64_t FdCheckNs = 100'000;  // at least this much wall time between idle fd checks

struct Pacing {
  bool live = false;
  std::int64_t wall_anchor_ns = 0;  // wall clock reading at machine time 0
  std::int64_t last_fd_check_ns = 0;
  int keyboard_fd = -1;
  bool key_waiting = false;  // a key the program has not read yet: no use waking for it again
};

Pacing pacing;

std::int64_t WallNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How long the machine may sleep now, and whether the descriptors are due for a look.
struct Pace {
  std::int64_t sleep_ns = 0;
  bool check_fds = false;
};

Pace LivePace(std::uint64_t now_ns) {
  const std::int64_t wall = WallNs();
  const std::int64_t machine_ns = static_cast<std::int64_t>(now_ns);
  const std::int64_t lead = machine_ns - (wall - pacing.wall_anchor_ns);
  if (lead < -MaxLagNs) {
    pacing.wall_anchor_ns = wall - machine_ns - MaxLagNs;
  }
  Pace pace;
  if (lead > PacingSlackNs) {
    pace.sleep_ns = lead;
    pace.check_fds = true;
  } else {
    pace.check_fds = wall - pacing.last_fd_check_ns >= FdCheckNs;
  }
  if (pace.check_fds) {
    pacing.last_fd_check_ns = wall;
  }
  return pace;
}

// Waits in ppoll(2) on the links and the keyboard for at most sleep_ns; hands each link what
// was reported for it.
void WaitForLinks(std::int64_t sleep_ns) {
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
    return;
  }
  const timespec timeout{static_cast<time_t>(sleep_ns / 1'000'000'000), static_cast<long>(sleep_ns % 1'000'000'000)};
  if (::ppoll(fds.data(), count, &timeout, nullptr) <= 0) {
    return;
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
}

bool AnyLinkFd() {
  return std::any_of(HostPorts().begin(), HostPorts().end(), [](const HostPort& port) { return port.Fd() >= 0; });
}

void Look(std::uint64_t now_ns) {
  Pace pace;
  if (pacing.live) {
    pace = LivePace(now_ns);
  } else {
    pace.check_fds = true;  // nothing sleeps; a descriptor (a test's pty) is looked at each time
  }
  if (pace.check_fds) {
    WaitForLinks(pace.sleep_ns);
  }
}

std::uint64_t NextLookNs(std::uint64_t now_ns) {
  return pacing.live || AnyLinkFd() ? now_ns + ServiceIntervalNs : NoEventNs;
}

constexpr HostWatch PacingWatch{Look, NextLookNs};

}  // namespace

void StartPacing(bool live) {
  pacing.live = live;
  pacing.wall_anchor_ns = WallNs() - static_cast<std::int64_t>(MachineTimeNs());
  pacing.last_fd_check_ns = 0;
  pacing.key_waiting = false;
  SetHostWatch(&PacingWatch);
}

void SetPacingKeyboard(int fd) { pacing.keyboard_fd = fd; }

void KeyboardRead() { pacing.key_waiting = false; }
