// A station line with noise, bad checksums and silent groups: each minute record counts exactly
// the frames and bytes the station sent up to it, and tells the gap a silence left between sets.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/whole_program.h"
#include "tests/support/program_with_outputs.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::uint64_t SecondMs = 1'000;
constexpr std::uint64_t MinuteMs = 60 * SecondMs;
constexpr std::uint64_t RunMs = 15 * MinuteMs;

// From 14:00:00: noise at 14:02:02.5 and 14:03:02.5; every temperature frame from 14:05 to 14:07
// with a bad checksum; the rain group silent from 14:09 to 14:12 and the temperature group from
// 14:10 to 14:12.
constexpr std::uint64_t BadTempFromMs = 5 * MinuteMs, BadTempToMs = 7 * MinuteMs;
constexpr std::uint64_t RainSilentFromMs = 9 * MinuteMs, TempSilentFromMs = 10 * MinuteMs;
constexpr std::uint64_t SilentToMs = 12 * MinuteMs;
const std::vector<ScriptedBytes> Noise{{2 * MinuteMs + 2'500, "\x01\x02\x03"},
                                       {3 * MinuteMs + 2'500, std::string("\x10\x20\x00\x40", 4)}};

constexpr std::size_t Groups = 5;
constexpr std::uint8_t GroupIds[Groups] = {wm918::TimeHumId, wm918::TempId, wm918::BaroId, wm918::RainId,
                                           wm918::WindId};
constexpr const char* GroupNames[Groups] = {"time_hum", "temp", "baro", "rain", "wind"};

bool BadChecksum(const ScriptedBytes& frame) {
  return static_cast<std::uint8_t>(frame.bytes[0]) == wm918::TempId && frame.at_ms >= BadTempFromMs &&
         frame.at_ms < BadTempToMs;
}

Scenario TroubledLine() {
  // The station starts a second after the program, which is listening by then: a frame it had
  // caught halfway would be noise.
  const SendsFrame sends = [](std::uint8_t id, std::uint64_t at_ms) {
    if (at_ms < SecondMs) return false;
    if (at_ms < RainSilentFromMs || at_ms >= SilentToMs) return true;
    return id != wm918::RainId && (id != wm918::TempId || at_ms < TempSilentFromMs);
  };
  Scenario scenario = StationScenario({}, SteadyReadings(CalmReadings()), RunMs, sends);
  std::vector<ScriptedBytes>& incoming = scenario.com[1].incoming;
  for (ScriptedBytes& frame : incoming) {
    if (BadChecksum(frame)) frame.bytes.back() = static_cast<char>(frame.bytes.back() ^ 0x01);
  }
  incoming.insert(incoming.end(), Noise.begin(), Noise.end());
  std::stable_sort(incoming.begin(), incoming.end(),
                   [](const ScriptedBytes& a, const ScriptedBytes& b) { return a.at_ms < b.at_ms; });
  return scenario;
}

struct TroubledResult {
  ScenarioResult result;
  std::vector<json> minutes;
};

const TroubledResult& TroubledRun() {
  static const TroubledResult run = [] {
    const fs::path file = fs::temp_directory_path() / ("station_health_" + std::to_string(::getpid()) + ".jsonl");
    fs::remove(file);
    ::setenv("METEOBCN_JSONL", file.c_str(), 1);
    ::setenv("METEOBCN_ARCHIVE", "off", 1);
    TroubledResult result{RunScenario(TroubledLine(), ProgramWithOutputs), {}};
    ::unsetenv("METEOBCN_JSONL");
    ::unsetenv("METEOBCN_ARCHIVE");
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      json record = json::parse(line);
      if (record["type"] == "minute") result.minutes.push_back(std::move(record));
    }
    fs::remove(file);
    return result;
  }();
  return run;
}

// Machine time of a record: the simulated clock starts at 14:00:00.00 on the scenario's day.
std::uint64_t RunMsOf(const json& record) {
  const std::string time = record["time"];  // 2026-12-05T14:05:00.030Z
  const auto field = [&time](std::size_t at, std::size_t size) { return std::stoull(time.substr(at, size)); };
  return ((field(11, 2) - 14) * 60 + field(14, 2)) * MinuteMs + field(17, 2) * SecondMs + field(20, 3);
}

TEST(StationHealth, EachMinuteCountsWhatTheStationSentUpToIt) {
  const TroubledResult& run = TroubledRun();
  ASSERT_EQ(run.result.failure, "");
  ASSERT_GE(run.minutes.size(), 10u) << "a minute record in each minute with complete sets";
  const std::vector<ScriptedBytes> sent = TroubledLine().com[1].incoming;
  for (const json& minute : run.minutes) {
    const std::uint64_t at_ms = RunMsOf(minute);
    std::uint64_t good[Groups] = {}, bad[Groups] = {}, noise = 0;
    for (const ScriptedBytes& bytes : sent) {
      if (bytes.at_ms > at_ms) break;
      const auto id = static_cast<std::uint8_t>(bytes.bytes[0]);
      const auto group = std::find(std::begin(GroupIds), std::end(GroupIds), id) - std::begin(GroupIds);
      if (group == Groups) {
        noise += bytes.bytes.size();
      } else {
        ++(BadChecksum(bytes) ? bad : good)[group];
      }
    }
    for (std::size_t g = 0; g < Groups; ++g) {
      const std::string prefix = std::string("station_") + GroupNames[g] + "_frames_";
      EXPECT_EQ(minute[prefix + "good"], good[g]) << minute["time"] << " " << GroupNames[g];
      EXPECT_EQ(minute[prefix + "bad"], bad[g]) << minute["time"] << " " << GroupNames[g];
    }
    EXPECT_EQ(minute["station_noise_bytes"], noise) << minute["time"];
  }
  EXPECT_EQ(run.minutes.back()["station_temp_frames_bad"], 12) << "one a cycle for two minutes";
  EXPECT_EQ(run.minutes.back()["station_noise_bytes"], 7);
}

// A temperature group read at 14:09:53 was dropped at 14:10:53 with no set completed: the rain
// group was silent. The other groups kept coming, and a set took every flag with it.
TEST(StationHealth, OnlyAGroupLeftUnusedForAMinuteIsStale) {
  for (const json& minute : TroubledRun().minutes) {
    for (std::size_t g = 0; g < Groups; ++g) {
      const bool dropped = g == 1 && RunMsOf(minute) >= SilentToMs;
      EXPECT_EQ(minute[std::string("station_") + GroupNames[g] + "_frames_stale"], dropped ? 1 : 0)
          << minute["time"] << " " << GroupNames[g];
    }
  }
}

// The sets come every 10 s. From the set of 14:05:00 the bad temperatures hold the next one to
// 14:07:05, the first wind frame after a good temperature (the sets come at 5 s past from then
// on); from the set of 14:09:05 the silent rain holds it to 14:12:10.
TEST(StationHealth, SetGapIsTenSecondsButAfterASilenceItsLength) {
  const std::vector<json>& minutes = TroubledRun().minutes;
  ASSERT_FALSE(minutes.empty());
  EXPECT_TRUE(minutes.front()["station_set_gap_s"].is_null()) << minutes.front()["time"] << ": the first set";
  for (std::size_t i = 1; i < minutes.size(); ++i) {
    const std::uint64_t minute = RunMsOf(minutes[i]) / MinuteMs;
    const int gap = minute == 7 ? 125 : minute == 12 ? 185 : 10;
    EXPECT_EQ(minutes[i]["station_set_gap_s"], gap) << minutes[i]["time"];
  }
}

}  // namespace
