// Measures the live machine's pacing: a bounded wait of 65 535 polls, as the serial driver's
// read and write waits do them, should last about 0.1 s of wall time on the mean and leave the
// CPU idle. Idle waits one after another are slept through to a second's end in one sleep and
// the rest then run at once, so single waits last from nothing to a second.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/host/startup.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_regs.h"

namespace {

constexpr std::uint32_t Polls = 65535;
constexpr int Rounds = 50;
constexpr double TargetWallS = 0.1;
constexpr double WallTolerance = 0.3;
constexpr double MaxCpuShare = 0.02;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// TimedReadCOM's wait: interrupts off around a look at the ring, on again: one poll each.
void RingWait() {
  for (std::uint32_t i = 0; i < Polls; ++i) {
    DisableInterrupts();
    EnableInterrupts();
    i += LetIdlePollsPass(Polls - 1 - i);
  }
}

// WriteCOM's wait on a transmitter that never empties is not possible on an absent port, so
// this reads the line status of one: a UART register access, one poll each.
void StatusWait() {
  for (std::uint32_t i = 0; i < Polls; ++i) {
    PortIn(0x3F8 + UART_LSR);
    i += LetIdlePollsPass(Polls - 1 - i);
  }
}

bool Measure(const char* name, void (*wait)()) {
  double wall_min = 1e9;
  double wall_max = 0;
  double wall_total = 0;
  const double cpu_start = CpuSeconds();
  for (int round = 0; round < Rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    wait();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    wall_min = wall < wall_min ? wall : wall_min;
    wall_max = wall > wall_max ? wall : wall_max;
    wall_total += wall;
  }
  const double cpu = CpuSeconds() - cpu_start;
  const double share = cpu / wall_total;
  const double wall_mean = wall_total / Rounds;
  const bool wall_ok = wall_mean >= TargetWallS * (1 - WallTolerance) && wall_mean <= TargetWallS * (1 + WallTolerance);
  const bool cpu_ok = share < MaxCpuShare;
  std::printf("%-12s %d waits of %d polls: wall mean %.4f s (min %.4f, max %.4f) %s; CPU %.2f%% of one core %s\n", name,
              Rounds, Polls, wall_mean, wall_min, wall_max, wall_ok ? "ok" : "MEAN OUT OF 0.1 s +-30%", share * 100,
              cpu_ok ? "ok" : "OVER 2%");
  return wall_ok && cpu_ok;
}

}  // namespace

int main() {
  for (const char* variable : {"METEOBCN_COM1", "METEOBCN_COM2", "METEOBCN_COM3", "METEOBCN_COM4"}) {
    setenv(variable, "none", 1);
  }
  StartLiveMachine();
  RingWait();  // the first wait settles the wall-clock anchor
  const bool ring_ok = Measure("ring wait", RingWait);
  const bool status_ok = Measure("status wait", StatusWait);
  return ring_ok && status_ok ? 0 : 1;
}
