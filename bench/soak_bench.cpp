// A month of the whole program at the default poll tick: a steady station (a complete set every
// 10 s) and a TNC that answers the dialogue and counts the beacons. Both links make their bytes as
// machine time comes, so nothing grows with the length of the run but what the program holds.
// Checks that every beacon comes in its minute (one each 10 minutes, less than a second into it)
// and that the resident memory is flat from the first simulated day to the last.
//   soak_bench [DAYS]   (default 30)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/configuration.h"
#include "core/program.h"
#include "platform/dos/exit.h"
#include "platform/host/host_port.h"
#include "platform/pc/machine.h"
#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint64_t NsPerMs = 1'000'000;
constexpr std::uint64_t MsPerMinute = 60'000;
constexpr std::uint64_t MsPerDay = 24 * 60 * MsPerMinute;
constexpr std::uint64_t BeaconEveryMinutes = 10;
constexpr std::size_t MaxDays = 60;
constexpr std::size_t MaxBeacons = MaxDays * 24 * 60 / BeaconEveryMinutes + 1;

std::uint64_t run_days = 30;
// Fixed tables, touched at the start: the bench's own memory does not grow while it runs.
std::array<std::uint64_t, MaxBeacons> beacon_at_ms;
std::size_t beacons = 0;
std::size_t extra_beacons = 0;                 // beyond the table: counted, not kept
std::array<long, MaxDays + 1> rss_kib_at_day;  // [d]: when simulated day d began (0: at the start)
std::size_t days_sampled = 0;
std::chrono::steady_clock::time_point started;
std::filesystem::path scratch;  // holds METEOBCN.INI, read at the start

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

// The WM-918: one 10 s cycle of frames at a time, made when machine time reaches it.
class SteadyStation : public Link {
 public:
  bool Open(std::uint64_t, std::string&) override { return true; }
  void Close() override {}
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string&) override {
    const std::uint64_t now_ms = now_ns / NsPerMs;
    while (days_sampled <= run_days && now_ms >= days_sampled * MsPerDay)
      rss_kib_at_day[days_sampled++] = ResidentKib();
    while (now_ms >= next_cycle_ms_) {
      for (const ScriptedBytes& frame : StationFrames(readings_, next_cycle_ms_, next_cycle_ms_ + StationCycleMs)) {
        pending_.push_back(frame);
      }
      next_cycle_ms_ += StationCycleMs;
    }
    std::size_t count = 0;
    while (count < size && !pending_.empty() && pending_.front().at_ms <= now_ms) {
      std::string& bytes = pending_.front().bytes;
      const std::size_t take = std::min(size - count, bytes.size());
      std::copy_n(bytes.begin(), take, buffer + count);
      count += take;
      bytes.erase(0, take);
      if (bytes.empty()) pending_.pop_front();
    }
    return static_cast<long>(count);
  }
  bool CanSend(std::uint64_t) const override { return true; }
  bool Send(std::uint8_t, std::uint64_t, std::string&) override { return true; }
  std::uint64_t NextEventNs() const override {
    const std::uint64_t day_ms = days_sampled <= run_days ? days_sampled * MsPerDay : NoEventNs / NsPerMs;
    const std::uint64_t next_ms = pending_.empty() ? next_cycle_ms_ : pending_.front().at_ms;
    return std::min(next_ms, day_ms) * NsPerMs;
  }

 private:
  ReadingsAt readings_ = SteadyReadings(CalmReadings());
  std::uint64_t next_cycle_ms_ = 0;
  std::deque<ScriptedBytes> pending_;
};

// The TNC: "cmd:" after every command line until CONV; then every line is a beacon.
class CountingTnc : public Link {
 public:
  bool Open(std::uint64_t, std::string&) override { return true; }
  void Close() override {}
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t, std::string&) override {
    const std::size_t count = std::min(size, reply_.size());
    std::copy_n(reply_.begin(), count, buffer);
    reply_.erase(0, count);
    return static_cast<long>(count);
  }
  bool CanSend(std::uint64_t) const override { return true; }
  bool Send(std::uint8_t byte, std::uint64_t now_ns, std::string&) override {
    if (byte != '\r') {
      if (!converse_ && line_.size() < 255) line_ += static_cast<char>(byte);
      return true;
    }
    if (converse_) {
      if (beacons < beacon_at_ms.size()) {
        beacon_at_ms[beacons++] = now_ns / NsPerMs;
      } else {
        ++extra_beacons;
      }
    } else {
      converse_ = line_ == "CONV";
      if (!converse_) reply_ += "\r\ncmd:";
    }
    line_.clear();
    return true;
  }
  std::uint64_t NextEventNs() const override { return reply_.empty() ? NoEventNs : 0; }

 private:
  bool converse_ = false;
  std::string line_;
  std::string reply_;
};

// At the end of the run: the beacons against their minutes, the memory against the first day.
void Report() {
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Ticks at the first complete set of each minute (10 s, then every whole minute); the beacon
  // follows the tick that makes ten, so beacon k comes in minute 10k - 1 of the run.
  const std::size_t expected = run_days * 24 * 60 / BeaconEveryMinutes;
  // Exact: beacon k in minute 10k - 1, less than a second into it (the tick's pass and the line's
  // own time at 9600 baud, which follows the report's length).
  constexpr std::uint64_t WithinMs = 1'000;
  std::uint64_t earliest_ms = MsPerMinute;
  std::uint64_t latest_ms = 0;
  std::size_t first_wrong = 0;
  for (std::size_t k = 1; k <= beacons; ++k) {
    const std::uint64_t minute_ms = (k * BeaconEveryMinutes - 1) * MsPerMinute;
    const std::uint64_t at_ms = beacon_at_ms[k - 1];
    const bool in_minute = at_ms >= minute_ms && at_ms - minute_ms < WithinMs;
    if (!in_minute && first_wrong == 0) first_wrong = k;
    if (in_minute) {
      earliest_ms = std::min(earliest_ms, at_ms - minute_ms);
      latest_ms = std::max(latest_ms, at_ms - minute_ms);
    }
  }
  const bool times_exact = beacons == expected && extra_beacons == 0 && first_wrong == 0;
  long first_day = days_sampled > 1 ? rss_kib_at_day[1] : -1;
  long most = first_day;
  for (std::size_t d = 1; d < days_sampled; ++d) most = std::max(most, rss_kib_at_day[d]);
  const long last_day = days_sampled > 1 ? rss_kib_at_day[days_sampled - 1] : -1;
  // Flat: no more than a few pages above the first day's at any later day.
  constexpr long FlatKib = 64;
  const bool flat = first_day > 0 && most - first_day <= FlatKib;
  std::printf("%llu simulated days in %.1f s of wall time\n", static_cast<unsigned long long>(run_days), wall_s);
  std::printf("beacons: %zu of %zu expected, one each %llu min, %llu to %llu ms into its minute: %s\n",
              beacons + extra_beacons, expected, static_cast<unsigned long long>(BeaconEveryMinutes),
              static_cast<unsigned long long>(earliest_ms), static_cast<unsigned long long>(latest_ms),
              times_exact ? "exact" : "NOT exact");
  if (first_wrong != 0) {
    std::printf("  beacon %zu at %llu ms of the run\n", first_wrong,
                static_cast<unsigned long long>(beacon_at_ms[first_wrong - 1]));
  }
  std::printf("resident memory: %ld KiB at start, %ld KiB after day 1, %ld KiB at most, %ld KiB after day %zu: %s\n",
              rss_kib_at_day[0], first_day, most, last_day, days_sampled - 1, flat ? "flat" : "GROWS");
  std::fflush(stdout);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  Halt(times_exact && flat ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  run_days = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 30;
  if (run_days < 2 || run_days > MaxDays) {
    std::fprintf(stderr, "usage: soak_bench [DAYS]  (simulated days, 2 to %zu)\n", MaxDays);
    return 2;
  }
  beacon_at_ms.fill(0);
  rss_kib_at_day.fill(0);
  scratch = std::filesystem::temp_directory_path() / ("meteobcn-soak-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  std::ofstream(ConfigFileName, std::ios::binary) << ConfigText({});
  UseMemoryConsole();
  UseScriptedKeys({});
  UseSimulatedClock(ClockDate{2026, 12, 5, 6}, ClockTime{14, 0, 0, 0});
  ResetMachine(DefaultPollTickNs);
  HostPorts()[1] = HostPort(1, "station", std::make_unique<SteadyStation>());
  HostPorts()[2] = HostPort(2, "tnc", std::make_unique<CountingTnc>());
  for (int com = 3; com <= ComPortCount; ++com) HostPorts()[com] = HostPort();
  AttachHostPorts();
  // The run ends within the minute after the last beacon's, before the next tick.
  SetMachineLimit((run_days * MsPerDay + 30'000) * NsPerMs, Report);
  started = std::chrono::steady_clock::now();
  MeteoBcnMain();
}
