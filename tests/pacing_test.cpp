// The live pacing over a wall clock, a clock of day and a ppoll(2) of the test's own: where its
// sleeps end, the short waits that get none, what a key or a link's byte that wakes one counts
// from, the clock of day read at machine time and set on the host, and a break signal that comes
// just before a sleep.
#include "platform/host/pacing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/dos/ticks.h"
#include "platform/host/host_port.h"
#include "platform/host/link.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "sim/simulated_machine.h"

namespace {

constexpr std::int64_t Ms = 1'000'000;
constexpr std::int64_t Second = 1'000 * Ms;
constexpr std::uint32_t WaitPolls = 65'535;                            // the driver's bounded wait
constexpr std::uint64_t PassNs = (WaitPolls + 1) * DefaultPollTickNs;  // the wait and one poll
constexpr std::int64_t StartWall = 7'000 * Second;
constexpr std::int64_t StartUtc = 1'796'000'000 * Second + 500 * Ms;  // half a second in: 2026-11-29 23:33:20.5 UTC
int keyboard_fd = -1;  // a pipe's end, never written: the fake ppoll says when a key comes

struct Sleep {
  std::int64_t from_ns;   // wall clock at the call
  std::int64_t until_ns;  // where its timeout ends
  std::int64_t woke_ns;   // wall clock at the return
  int ready;
};

struct Fake {
  std::int64_t wall_ns = StartWall;
  std::int64_t utc_offset_ns = StartUtc - StartWall;
  std::int64_t key_at_ns = -1;        // wall clock at which the keyboard becomes readable
  int link_fd = -1;                   // COM1's link, a pipe: its byte is written and ppoll
  int link_write_fd = -1;             // says it is readable
  std::int64_t link_at_ns = -1;       // at this wall clock
  std::int64_t clock_set_at_ns = -1;  // wall clock at which the host's clock is set by clock_set_by_ns
  std::int64_t clock_set_by_ns = 0;
  bool real_ppoll = false;  // a break signal, then ppoll(2) itself: the break must end the sleep
  std::vector<Sleep> sleeps;
};
Fake fake;

void SetHostClockIfDue() {
  if (fake.clock_set_at_ns >= 0 && fake.wall_ns >= fake.clock_set_at_ns) {
    fake.utc_offset_ns += fake.clock_set_by_ns;
    fake.clock_set_at_ns = -1;
  }
}

std::int64_t FakeWall() { return fake.wall_ns; }
std::int64_t FakeUtc() {
  SetHostClockIfDue();
  return fake.wall_ns + fake.utc_offset_ns;
}

bool WaitsOn(int fd, const pollfd* fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd == fd && (fds[i].events & POLLIN) != 0) return true;
  }
  return false;
}

int Ready(int fd, pollfd* fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = fds[i].fd == fd ? POLLIN : 0;
  return 1;
}

int FakePpoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  const std::int64_t from = fake.wall_ns;
  const std::int64_t until = from + timeout->tv_sec * Second + timeout->tv_nsec;
  int ready = 0;
  if (fake.real_ppoll) {
    ::kill(::getpid(), SIGQUIT);  // after the pacing's last look at the break request
    ready = ::ppoll(fds, count, timeout, mask);
  } else if (fake.key_at_ns >= 0 && fake.key_at_ns < until && WaitsOn(keyboard_fd, fds, count)) {
    fake.wall_ns = std::max(from, fake.key_at_ns);
    fake.key_at_ns = -1;
    ready = Ready(keyboard_fd, fds, count);
  } else if (fake.link_at_ns >= 0 && fake.link_at_ns < until && WaitsOn(fake.link_fd, fds, count)) {
    fake.wall_ns = std::max(from, fake.link_at_ns);
    fake.link_at_ns = -1;
    const char byte = 'x';
    EXPECT_EQ(::write(fake.link_write_fd, &byte, 1), 1);
    ready = Ready(fake.link_fd, fds, count);
  } else {
    fake.wall_ns = until;
  }
  fake.sleeps.push_back({from, until, fake.wall_ns, ready});
  return ready;
}

constexpr PacingHost FakeHost{FakeWall, FakeUtc, FakePpoll};

// A link over a pipe that says at which machine times it was read, and what it gave.
struct Read {
  std::uint64_t now_ns;
  std::int64_t wall_ns;
  long got;
};
std::vector<Read> link_reads;

class PipeLink final : public Link {
 public:
  explicit PipeLink(int fd) : fd_(fd) {}
  bool Open(std::uint64_t, std::string&) override { return true; }
  void Close() override {}
  int Fd() const override { return fd_; }
  short WaitEvents() const override { return POLLIN; }
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string&) override {
    const long got = std::max<long>(::read(fd_, buffer, size), 0);
    link_reads.push_back({now_ns, fake.wall_ns, got});
    return got;
  }
  bool CanSend(std::uint64_t) const override { return true; }
  bool Send(std::uint8_t, std::uint64_t, std::string&) override { return true; }

 private:
  int fd_;
};

// One pass of the program's loop as the pacing sees it: the station wait to its bound, a poll, the
// clock of day read, the keyboard looked at.
struct Pass {
  std::uint64_t wait_end_ns;
  std::uint64_t read_ns;
  std::int64_t wall_at_read_ns;
  ClockTime time;
  std::uint32_t ticks;
  bool key;
};

Pass RunPass() {
  for (std::uint32_t poll = 0; poll < WaitPolls; ++poll) {
    DisableInterrupts();
    EnableInterrupts();
    poll += LetIdlePollsPass(WaitPolls - 1 - poll);
  }
  Pass pass{};
  pass.wait_end_ns = MachineTimeNs();
  EnableInterrupts();
  pass.read_ns = MachineTimeNs();
  pass.wall_at_read_ns = fake.wall_ns;
  pass.time = GetTime();
  pass.ticks = TimerTicks();
  pass.key = KeyboardMayHaveKeys();
  if (pass.key) KeyboardRead();
  return pass;
}

std::vector<Pass> RunFor(std::int64_t machine_ns) {
  std::vector<Pass> passes;
  while (static_cast<std::int64_t>(MachineTimeNs()) < machine_ns) passes.push_back(RunPass());
  return passes;
}

// Machine time of a wall clock reading, for a pacing that never had to drop lag.
std::uint64_t MachineAt(std::int64_t wall_ns) { return static_cast<std::uint64_t>(wall_ns - StartWall); }

std::int64_t UtcSecondOf(const ClockTime& time) { return (time.hour * 60 + time.minute) * 60 + time.second; }

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    fake = Fake{};
    if (keyboard_fd < 0) {
      ASSERT_EQ(::pipe(keyboard_pipe_), 0);
      keyboard_fd = keyboard_pipe_[0];
    }
    StartSimulatedMachine({});
    SetPacingHost(&FakeHost);
    SetPacingKeyboard(keyboard_fd);
    StartPacing(true);
  }
  void TearDown() override {
    StartPacing(false);
    SetPacingKeyboard(-1);
    SetPacingHost(nullptr);
    ::close(keyboard_pipe_[0]);
    ::close(keyboard_pipe_[1]);
    keyboard_fd = -1;
  }

 private:
  int keyboard_pipe_[2] = {-1, -1};
};

TEST_F(Pacing, IdlePassesSleepToTheWaitOfThePassThatReadsANewSecond) {
  const std::vector<Pass> passes = RunFor(10 * Second);
  ASSERT_GT(passes.size(), 90u);
  const std::vector<Sleep> sleeps = fake.sleeps;
  // The same passes at the same machine times as a machine that never sleeps.
  fake = Fake{};
  StartSimulatedMachine({});
  StartPacing(false);
  const std::vector<Pass> unpaced = RunFor(10 * Second);
  ASSERT_EQ(passes.size(), unpaced.size());
  for (std::size_t i = 0; i < passes.size(); ++i) {
    ASSERT_EQ(passes[i].wait_end_ns, unpaced[i].wait_end_ns) << "pass " << i;
    // Read at machine time: the clock of day the pass stands for, not the wall clock's.
    EXPECT_EQ(passes[i].time.second, (StartUtc + static_cast<std::int64_t>(passes[i].read_ns)) / Second % 60);
  }
  // Past the first three passes (two equal lengths), a sleep ends only at the end of the wait of
  // a pass that reads a new second, and one sleep does each second.
  std::size_t long_sleeps = 0;
  for (const Sleep& sleep : sleeps) {
    const std::uint64_t woke = MachineAt(sleep.woke_ns);
    if (woke <= passes[3].wait_end_ns || woke > passes.back().wait_end_ns) continue;
    std::size_t at = 0;
    while (at < passes.size() && passes[at].wait_end_ns != MachineAt(sleep.woke_ns)) ++at;
    ASSERT_LT(at, passes.size()) << "a sleep ended at machine time " << MachineAt(sleep.woke_ns)
                                 << ", at the wait of no pass";
    EXPECT_NE(passes[at].time.second, passes[at - 1].time.second) << "pass " << at;
    ++long_sleeps;
  }
  EXPECT_EQ(long_sleeps, 10u) << "the new seconds at 0.5 s, 1.5 s, ... 9.5 s of machine time";
}

// Waits that end within the slack ahead of the wall clock (a paced line's byte times, a millisecond
// or two) get no sleep of their own: the machine runs up to 20 ms ahead, then one sleep brings the
// wall clock to the wait that went past the slack.
TEST_F(Pacing, WaitsWithinTheSlackRunWithoutASleepOfTheirOwn) {
  constexpr std::int64_t SlackNs = 20 * Ms;
  constexpr int Waits = 200;
  // 1 and 2 ms in turn: no length comes twice in a row, so no wait is an idle pass's.
  for (int i = 0; i < Waits; ++i) MachineDelay(i % 2 == 0 ? 1 : 2);
  const auto ran_ns = static_cast<std::int64_t>(MachineTimeNs());  // 300 ms and a few poll ticks
  ASSERT_FALSE(fake.sleeps.empty());
  EXPECT_LE(fake.sleeps.size(), static_cast<std::size_t>(ran_ns / SlackNs));
  for (const Sleep& sleep : fake.sleeps) {
    EXPECT_GT(sleep.until_ns - sleep.from_ns, SlackNs);
    EXPECT_LE(sleep.until_ns - sleep.from_ns, SlackNs + 2 * Ms) << "no further ahead than the slack and one wait";
  }
}

// A station's byte that wakes a long sleep is read at the machine time it came at: the passes the
// sleep went past run first, and the link is served in the pass where machine time reaches it.
TEST_F(Pacing, ALinksByteThatWakesALongSleepIsReadAtItsMachineTime) {
  int link_pipe[2];
  ASSERT_EQ(::pipe2(link_pipe, O_NONBLOCK), 0);
  fake.link_fd = link_pipe[0];
  fake.link_write_fd = link_pipe[1];
  link_reads.clear();
  HostPorts()[1] = HostPort(1, "pipe", std::make_unique<PipeLink>(link_pipe[0]));
  HostPorts()[1].Touch(0);
  const std::int64_t byte_at = StartWall + 3'250 * Ms;  // in the sleep from 3.0 s to the pass that reads 3.5 s
  fake.link_at_ns = byte_at;
  RunFor(5 * Second);
  HostPorts()[1] = HostPort();
  ::close(link_pipe[0]);
  ::close(link_pipe[1]);

  bool woke_a_long_sleep = false;
  for (const Sleep& sleep : fake.sleeps) {
    woke_a_long_sleep = woke_a_long_sleep || (sleep.woke_ns == byte_at && sleep.ready == 1 &&
                                              sleep.until_ns - sleep.from_ns > 100 * Ms && sleep.until_ns > byte_at);
  }
  EXPECT_TRUE(woke_a_long_sleep);
  // Read only once ppoll(2) said it was readable, until it gave nothing more.
  ASSERT_FALSE(link_reads.empty());
  EXPECT_EQ(link_reads[0].got, 1);
  for (const Read& read : link_reads) {
    EXPECT_GE(read.now_ns, MachineAt(byte_at));
    EXPECT_LE(read.now_ns, MachineAt(byte_at) + 1 * Ms) << "read at the machine time it came at";
    EXPECT_EQ(read.wall_ns, byte_at) << "and at once by the wall clock";
  }
}

TEST_F(Pacing, AKeyThatWakesALongSleepCountsFromItsMachineTime) {
  const std::int64_t key_at = StartWall + 3'250 * Ms;  // in the sleep from 3.0 s to the pass that reads 3.5 s
  fake.key_at_ns = key_at;
  const std::vector<Pass> passes = RunFor(5 * Second);
  std::size_t seen = 0;
  while (seen < passes.size() && !passes[seen].key) ++seen;
  ASSERT_LT(seen, passes.size()) << "the key was seen";
  EXPECT_GE(passes[seen].read_ns, 3'250u * Ms);
  EXPECT_LT(passes[seen - 1].read_ns, 3'250u * Ms) << "seen in the first pass after it came";
  EXPECT_LE(passes[seen].read_ns, 3'350u * Ms) << "a key is read within 100 ms";
  EXPECT_LE(passes[seen].wall_at_read_ns - key_at, 100 * Ms) << "read within 100 ms of its coming";
  for (std::size_t i = seen + 1; i < passes.size(); ++i) EXPECT_FALSE(passes[i].key) << "pass " << i;
}

// The host's clock set forward and back while the program runs: every reading after the change
// (by the wall clock) shows it, at machine time; the timer does not jump.
TEST_F(Pacing, TheClockOfDayFollowsTheHostsClockWhenItIsSet) {
  struct Step {
    std::int64_t by_ns;
  };
  for (const Step step : {Step{3'600 * Second}, Step{-90 * Second}}) {
    SCOPED_TRACE(step.by_ns / Second);
    SetUp();
    fake.clock_set_at_ns = StartWall + 2'450 * Ms;
    fake.clock_set_by_ns = step.by_ns;
    const std::vector<Pass> passes = RunFor(5 * Second);
    bool stepped = false;
    for (std::size_t i = 0; i < passes.size(); ++i) {
      const Pass& pass = passes[i];
      const bool after = pass.wall_at_read_ns >= StartWall + 2'450 * Ms;
      stepped = stepped || after;
      const std::int64_t utc = StartUtc + static_cast<std::int64_t>(pass.read_ns) + (after ? step.by_ns : 0);
      EXPECT_EQ(UtcSecondOf(pass.time), utc / Second % 86'400) << "pass " << i;
      EXPECT_EQ(pass.time.hundredths, utc % Second / (10 * Ms)) << "pass " << i;
      if (i > 0) {
        EXPECT_LE(pass.ticks - passes[i - 1].ticks, 2u) << "pass " << i;
      }
    }
    EXPECT_TRUE(stepped);
  }
}

// The notice over the screen is taken away when its time is up, and the machine's next event (here
// the run limit) comes at its time: no sleep goes past either.
TEST_F(Pacing, NoSleepGoesPastTheNoticeCoverOrTheMachinesNextEvent) {
  static bool limit_reached = false;
  static std::int64_t wall_at_limit = 0;
  limit_reached = false;
  SetMachineLimit(4'450 * Ms, [] {
    limit_reached = true;
    wall_at_limit = fake.wall_ns;
  });
  RunFor(2 * Second);
  WakeNoLaterThan(StartWall + 2'730 * Ms);
  RunFor(5 * Second);
  ASSERT_TRUE(limit_reached);
  EXPECT_EQ(wall_at_limit, StartWall + 4'450 * Ms);
  bool woke_at_horizon = false;
  for (const Sleep& sleep : fake.sleeps) {
    EXPECT_FALSE(sleep.from_ns < StartWall + 2'730 * Ms && sleep.until_ns > StartWall + 2'730 * Ms);
    EXPECT_FALSE(sleep.from_ns < StartWall + 4'450 * Ms && sleep.until_ns > StartWall + 4'450 * Ms);
    woke_at_horizon = woke_at_horizon || sleep.woke_ns == StartWall + 2'730 * Ms;
  }
  EXPECT_TRUE(woke_at_horizon);
}

// The break signals are let in only inside ppoll(2): one that lands after the pacing looked at the
// break request, before the sleep began, ends a long sleep at once.
TEST_F(Pacing, ABreakSignalJustBeforeALongSleepEndsItAtOnce) {
  static volatile sig_atomic_t signalled = 0;
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = [](int) { signalled = 1; };
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGQUIT, &action, &previous), 0);
  RunFor(1 * Second);  // the pass length learnt: the next idle wait sleeps to the next second
  while (MachineTimeNs() + PassNs < MachineAt(fake.wall_ns)) RunPass();  // the owed passes
  fake.real_ppoll = true;
  signalled = 0;
  DisableInterrupts();
  EnableInterrupts();  // the wait's first poll, as in every pass
  LetIdlePollsPass(WaitPolls - 1);
  fake.real_ppoll = false;
  sigaction(SIGQUIT, &previous, nullptr);
  ASSERT_FALSE(fake.sleeps.empty());
  const Sleep& sleep = fake.sleeps.back();
  EXPECT_GT(sleep.until_ns - sleep.from_ns, 500 * Ms) << "a long sleep";
  EXPECT_EQ(sleep.ready, -1) << "ppoll(2) ended by the signal";
  EXPECT_EQ(signalled, 1);
  EXPECT_TRUE(KeyboardMayHaveKeys()) << "taken as a wake-up: a resize is read through the keyboard";
}

}  // namespace
