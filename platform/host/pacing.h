// Live pacing: machine time kept in step with the wall clock, and the host's descriptors (the
// links, the keyboard) looked at while the machine waits.
#pragma once

#include <poll.h>
#include <signal.h>

#include <cstdint>

// Registers the pacing as the machine's host watch. live: machine time follows the wall clock,
// sleeping in ppoll(2) when it runs ahead, and the clock of day is read at machine time;
// otherwise nothing sleeps and the descriptors are only looked at (a test's pseudo-terminal
// under a simulated machine).
void StartPacing(bool live);
// The keyboard's descriptor, woken on while the program has not read what is there (-1: none).
void SetPacingKeyboard(int fd);
// Whether the keyboard may have something to read: live, only once ppoll(2) has seen it readable
// (or a signal, such as a resize, woke the machine); otherwise always.
bool KeyboardMayHaveKeys();
// The keyboard was read: a key arriving from now on is news again.
void KeyboardRead();

// The wall clock the machine keeps step with, in nanoseconds.
std::int64_t PacingWallNs();
// Something shown until wall_ns (a notice over the screen) is taken away then: no sleep goes past
// it. One such time, the latest given.
void WakeNoLaterThan(std::int64_t wall_ns);

// What the pacing reads and waits with; a test gives its own, before StartPacing (nullptr: the host's).
struct PacingHost {
  std::int64_t (*wall_ns)();  // steady: CLOCK_MONOTONIC
  std::int64_t (*utc_ns)();   // the host's clock of day, which steps when it is set: CLOCK_REALTIME
  int (*ppoll)(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);
};
void SetPacingHost(const PacingHost* host);
