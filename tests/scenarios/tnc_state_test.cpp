// A TNC that lost its state gets the set-up again before the next beacon: after its link came back
// (it may hold half a beacon) and after it showed its prompt unasked (a power-on or reset left it in
// command mode). Beacons every 5 minutes: at the ticks of 14:04 and 14:09.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/program.h"
#include "tests/support/whole_program.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
constexpr std::uint64_t RunMs = 11 * MinuteMs;
const std::string WakeUp = TncWakeUp;
const std::string Conv = TncConverse;

Scenario TwoBeacons(const ConfigSettings& settings = {.beacon_minutes = "5"}) {
  return StationScenario(settings, SteadyReadings(CalmReadings()), RunMs);
}

// The bytes sent on the TNC's port from machine time from_ms on.
std::string SentFrom(const ScenarioResult& result, std::uint64_t from_ms) {
  std::string text;
  for (const SentByte& sent : result.sent[2]) {
    if (sent.at_ms >= from_ms) text += static_cast<char>(sent.byte);
  }
  return text;
}

// The rows of the log window holding exactly text.
std::vector<int> LogRowsWith(const ScenarioResult& result, const std::string& text) {
  std::vector<int> rows;
  for (int row = 15; row <= 25; ++row) {
    if (Trimmed(result.Row(row)) == text) rows.push_back(row);
  }
  return rows;
}

// The run as it goes with nothing happening to the TNC: the times of its two beacons, and their text.
struct Undisturbed {
  ScenarioResult result;
  std::vector<ReceivedLine> beacons;
  std::uint64_t first_beacon_from_ms = 0;  // its first byte
};

Undisturbed RunUndisturbed(const ConfigSettings& settings = {.beacon_minutes = "5"}) {
  Undisturbed run{RunScenario(TwoBeacons(settings), MeteoBcnMain), {}, 0};
  run.beacons = BeaconsSent(run.result);
  const auto& sent = run.result.sent[2];
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i].at_ms == run.beacons.at(0).at_ms && sent[i].byte == '\r') {
      run.first_beacon_from_ms = sent.at(i - run.beacons[0].text.size()).at_ms;
      break;
    }
  }
  return run;
}

TEST(TncState, UndisturbedTncGetsItsSetUpOnce) {
  const Undisturbed run = RunUndisturbed();
  ASSERT_EQ(run.beacons.size(), 2u);
  EXPECT_EQ(ReplayTnc(run.result.sent[2]).Commands().size(), 4u) << "wake-up, two lines, CONV";
  EXPECT_TRUE(LogRowsWith(run.result, "TNC ricollegato: reinizializzazione").empty());
  EXPECT_TRUE(LogRowsWith(run.result, "TNC in modo comandi: reinizializzazione").empty());
}

TEST(TncState, LinkCutMidBeaconGetsTheSetUpBeforeTheNextBeaconWhichGoesOutWhole) {
  const Undisturbed run = RunUndisturbed();
  ASSERT_EQ(run.beacons.size(), 2u);
  const std::uint64_t cut_ms = (run.first_beacon_from_ms + run.beacons[0].at_ms) / 2;
  ASSERT_LT(run.first_beacon_from_ms, cut_ms);
  const std::uint64_t back_ms = cut_ms + 30'000;  // opened again 5 s after the loss was found: 35 s

  Scenario scenario = TwoBeacons();
  scenario.com[2].away = {{cut_ms, back_ms}};
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  ASSERT_EQ(result.failure, "");

  // Half the first beacon reached the TNC; then nothing until the set-up, and the beacon after it.
  const std::string before_cut = SentFrom(result, run.first_beacon_from_ms).substr(0, 10);
  EXPECT_EQ(before_cut, run.beacons[0].text.substr(0, 10));
  EXPECT_EQ(SentFrom(result, back_ms),
            WakeUp + "MYCALL IZ0ABC-13\r" + "MONITOR ON\r" + Conv + run.beacons[1].text + "\r");
  const std::vector<ReceivedLine> beacons = BeaconsSent(result);
  ASSERT_EQ(beacons.size(), 1u) << "the half line was dropped, not sent";
  EXPECT_EQ(beacons[0].text, run.beacons[1].text);

  // One log line for it, right above the beacon's entry.
  const std::vector<int> rows = LogRowsWith(result, "TNC ricollegato: reinizializzazione");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(result.Row(rows[0] + 1).substr(0, 11), "05Dic 14:09");
}

TEST(TncState, TncResetToCommandModeGetsTheSetUpBeforeTheNextBeacon) {
  // A comment inside and one at the end: the set-up sends again what it sent at start-up, the empty
  // command the trailing comment gives included.
  const ConfigSettings settings{.beacon_minutes = "5",
                                .tnc_commands = {"MYCALL IZ0ABC-13", "* inside", "MONITOR ON", "* trailing"}};
  const Undisturbed run = RunUndisturbed(settings);
  ASSERT_EQ(run.beacons.size(), 2u);
  const std::uint64_t reset_ms = run.beacons[0].at_ms + MinuteMs;

  TncModelOptions reset;
  reset.reset_at_ms = reset_ms;
  Scenario scenario = TwoBeacons(settings);
  scenario.com[2].responder = TncResponder(reset);
  scenario.com[2].incoming.push_back({reset_ms, "\r\ncmd:"});
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  ASSERT_EQ(result.failure, "");

  const std::string set_up = WakeUp + "MYCALL IZ0ABC-13\r" + "MONITOR ON\r" + "\r" + Conv;
  EXPECT_EQ(SentFrom(result, 0).substr(0, set_up.size()), set_up) << "the start-up's set-up";
  EXPECT_EQ(SentFrom(result, reset_ms), set_up + run.beacons[1].text + "\r");
  const TncModel tnc = ReplayTnc(result.sent[2], reset);
  ASSERT_EQ(tnc.Packets().size(), 2u) << "no beacon was taken as a command";
  EXPECT_EQ(tnc.Packets()[1].text, run.beacons[1].text);
  EXPECT_FALSE(tnc.InCommandMode());

  const std::vector<int> rows = LogRowsWith(result, "TNC in modo comandi: reinizializzazione");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(result.Row(rows[0] + 1).substr(0, 11), "05Dic 14:09");
}

}  // namespace
