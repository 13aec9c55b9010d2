// A TNC that lost its state gets the set-up again before the next beacon: after its link came back
// (it may hold half a beacon) and after it showed its prompt unasked (a power-on or reset left it in
// command mode). Beacons every 5 minutes: at the ticks of 14:04 and 14:09.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "config/tnc_dialogue.h"
#include "core/program.h"
#include "sim/whole_program.h"
#include "tests/support/problem_notices.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
constexpr std::uint64_t RunMs = 11 * MinuteMs;
const std::string WakeUp = TncWakeUp;
const std::string Conv = TncConverse;

Scenario TwoBeacons(const ConfigSettings& settings = {.beacon_minutes = "5"}) {
  return StationScenario(settings, SteadyReadings(CalmReadings()), RunMs);
}

constexpr std::uint64_t EndOfRunMs = RunMs + 1;

// The bytes sent on the TNC's port from machine time from_ms up to until_ms.
std::string SentBetween(const ScenarioResult& result, std::uint64_t from_ms, std::uint64_t until_ms = EndOfRunMs) {
  std::string text;
  for (const SentByte& sent : result.sent[2]) {
    if (sent.at_ms >= from_ms && sent.at_ms < until_ms) text += static_cast<char>(sent.byte);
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

// The run as it goes with nothing happening to the TNC: its two beacons and when the first began.
struct Undisturbed {
  ScenarioResult result;
  std::vector<ReceivedLine> beacons;
  std::uint64_t first_beacon_from_ms = 0;  // machine time of its first byte
};

// Checks that the undisturbed TNC got set_up once, at start-up, and then only the two beacons.
Undisturbed RunUndisturbed(const ConfigSettings& settings, const std::string& set_up) {
  Undisturbed run{RunScenario(TwoBeacons(settings), MeteoBcnMain), {}, 0};
  run.beacons = BeaconsSent(run.result);
  if (run.beacons.size() != 2) {
    ADD_FAILURE() << "expected two beacons, got " << run.beacons.size();
    return run;
  }
  EXPECT_EQ(SentBetween(run.result, 0), set_up + run.beacons[0].text + "\r" + run.beacons[1].text + "\r");
  const std::vector<SentByte>& sent = run.result.sent[2];
  run.first_beacon_from_ms = sent.at(set_up.size()).at_ms;
  return run;
}

const std::string TwoLineSetUp = WakeUp + "MYCALL IZ0ABC-13\r" + "MONITOR ON\r" + Conv;

TEST(TncState, LinkCutMidBeaconGetsTheSetUpBeforeTheNextBeaconWhichGoesOutWhole) {
  const Undisturbed run = RunUndisturbed({.beacon_minutes = "5"}, TwoLineSetUp);
  ASSERT_EQ(run.beacons.size(), 2u);
  const std::uint64_t cut_ms = (run.first_beacon_from_ms + run.beacons[0].at_ms) / 2;
  ASSERT_LT(run.first_beacon_from_ms, cut_ms);
  // The port retries every 5 s after the loss: the sixth retry finds the link back.
  const std::uint64_t back_ms = cut_ms + 30'000;

  Scenario scenario = TwoBeacons();
  scenario.com[2].away = {{cut_ms, back_ms}};
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  ASSERT_EQ(result.failure, "");

  // Part of the first beacon reached the TNC; then nothing until the set-up, and the beacon after it.
  const std::string cut_short = SentBetween(result, run.first_beacon_from_ms, back_ms);
  EXPECT_FALSE(cut_short.empty());
  EXPECT_LT(cut_short.size(), run.beacons[0].text.size());
  EXPECT_EQ(cut_short, run.beacons[0].text.substr(0, cut_short.size()));
  EXPECT_EQ(SentBetween(result, back_ms), TwoLineSetUp + run.beacons[1].text + "\r");
  const std::vector<ReceivedLine> beacons = BeaconsSent(result);
  ASSERT_EQ(beacons.size(), 1u) << "the half line was dropped, not sent";
  EXPECT_EQ(beacons[0].text, run.beacons[1].text);

  // One log line for it, right above the beacon's entry.
  const std::vector<int> rows = LogRowsWith(result, "TNC ricollegato: reinizializzazione");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(result.Row(rows[0] + 1).substr(0, 11), "05Dic 14:09");
}

// A TCP link (a serial server) still connecting when the ports are set up comes up before the
// set-up's first prompt: its rise is the link's first state, not a return.
TEST(TncState, ALinkThatComesUpAtTheStartIsNoReturn) {
  Scenario scenario = TwoBeacons();
  scenario.com[2].connected_from_ms = 50;
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  ASSERT_EQ(result.failure, "");
  EXPECT_EQ(BeaconsSent(result).size(), 2u);
  EXPECT_TRUE(LogRowsWith(result, "TNC ricollegato: reinizializzazione").empty());
  const std::string sent = SentBetween(result, 0);
  EXPECT_EQ(sent.find(TwoLineSetUp, 1), std::string::npos) << "the set-up ran once";
}

// What the TNC says unasked after its reset, as one burst.
struct ResetCase {
  const char* name;
  std::string said;
};

class TncReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(TncReset, GetsTheSetUpBeforeTheNextBeacon) {
  // A comment inside and one at the end: the set-up sends again what it sent at start-up, the empty
  // command the trailing comment gives included.
  const ConfigSettings settings{.beacon_minutes = "5",
                                .tnc_commands = {"MYCALL IZ0ABC-13", "* inside", "MONITOR ON", "* trailing"}};
  const std::string set_up = WakeUp + "MYCALL IZ0ABC-13\r" + "MONITOR ON\r" + "\r" + Conv;
  const Undisturbed run = RunUndisturbed(settings, set_up);
  ASSERT_EQ(run.beacons.size(), 2u);
  const std::uint64_t reset_ms = run.beacons[0].at_ms + MinuteMs;

  TncModelOptions reset;
  reset.reset_at_ms = reset_ms;
  Scenario scenario = TwoBeacons(settings);
  scenario.com[2].responder = TncResponder(reset);
  scenario.com[2].incoming.push_back({reset_ms, GetParam().said});
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  ASSERT_EQ(result.failure, "");

  EXPECT_EQ(SentBetween(result, reset_ms), set_up + run.beacons[1].text + "\r");
  const TncModel tnc = ReplayTnc(result.sent[2], reset);
  ASSERT_EQ(tnc.Packets().size(), 2u) << "no beacon was taken as a command";
  EXPECT_EQ(tnc.Packets()[1].text, run.beacons[1].text);
  EXPECT_FALSE(tnc.InCommandMode());

  const std::vector<int> rows = LogRowsWith(result, "TNC in modo comandi: reinizializzazione");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(result.Row(rows[0] + 1).substr(0, 11), "05Dic 14:09");
}

// The set-up served the reset: the beacons after the renewed one go out without another.
TEST(TncState, AResetGetsOneSetUpAndTheBeaconsAfterItNoMore) {
  constexpr std::uint64_t ThreeBeaconsMs = 16 * MinuteMs;
  const std::uint64_t reset_ms = 5 * MinuteMs;  // after the beacon of 14:04
  TncModelOptions reset;
  reset.reset_at_ms = reset_ms;
  Scenario scenario = StationScenario({.beacon_minutes = "5"}, SteadyReadings(CalmReadings()), ThreeBeaconsMs);
  scenario.com[2].responder = TncResponder(reset);
  scenario.com[2].incoming.push_back({reset_ms, "\r\ncmd:"});
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  ASSERT_EQ(result.failure, "");

  const std::string after_reset = SentBetween(result, reset_ms, ThreeBeaconsMs + 1);
  EXPECT_EQ(after_reset.find(TwoLineSetUp), 0u) << after_reset;
  EXPECT_EQ(after_reset.find(WakeUp, 1), std::string::npos) << after_reset;
  const TncModel tnc = ReplayTnc(result.sent[2], reset);
  EXPECT_EQ(tnc.Packets().size(), 3u) << "the beacons of 14:04, 14:09 and 14:14";
  EXPECT_EQ(LogRowsWith(result, "TNC in modo comandi: reinizializzazione").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    TncState, TncReset,
    ::testing::Values(ResetCase{"PromptAlone", "\r\ncmd:"},
                      // The window keeps 255 characters of a burst; the prompt after them still counts.
                      ResetCase{"PromptAfterLongBanner", "\r\n" + std::string(300, '*') + "\r\ncmd:"}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

// A TNC that still refuses a line at the renewed set-up: the refusal is logged again and its lasting
// problem raised again, not taken as over.
struct RenewalCase {
  const char* name;
  void (*disturb)(Scenario& scenario);  // between the beacons of 14:04 and 14:09
  const char* logged;                   // the log line of the renewal
};

constexpr std::uint64_t DisturbedAtMs = 6 * MinuteMs;

class RefusalAtARenewedSetUp : public ::testing::TestWithParam<RenewalCase> {};

[[noreturn]] void ProgramWithProblems() {
  ShowProblemsAsNotices();
  MeteoBcnMain();
}

TEST_P(RefusalAtARenewedSetUp, IsReportedAndLastsAgain) {
  Scenario scenario = TwoBeacons({.beacon_minutes = "5", .tnc_commands = {"MYCALL IZ0ABC-13", "FROBNICATE 1"}});
  GetParam().disturb(scenario);
  const ScenarioResult result = RunScenario(scenario, ProgramWithProblems);
  ASSERT_EQ(result.failure, "");
  ASSERT_EQ(BeaconsSent(result).size(), 2u);

  const std::string raised =
      "raised TNC set-up: the TNC refused \"FROBNICATE 1\" (?EH): meteobcn --check tells what it takes";
  std::vector<std::string> problems;  // the link's own notices aside
  std::copy_if(
      result.notices.begin(), result.notices.end(), std::back_inserter(problems),
      [](const std::string& notice) { return notice.starts_with("raised ") || notice.starts_with("cleared "); });
  EXPECT_EQ(problems, (std::vector<std::string>{raised, raised})) << "at start-up and at the renewal";
  const std::vector<int> renewal = LogRowsWith(result, GetParam().logged);
  ASSERT_EQ(renewal.size(), 1u);
  EXPECT_EQ(Trimmed(result.Row(renewal[0] + 1)), "TNC rifiuta \"FROBNICATE 1\" (?EH)");
}

INSTANTIATE_TEST_SUITE_P(
    TncState, RefusalAtARenewedSetUp,
    ::testing::Values(RenewalCase{"AfterAReset",
                                  [](Scenario& scenario) {
                                    TncModelOptions reset;
                                    reset.reset_at_ms = DisturbedAtMs;
                                    scenario.com[2].responder = TncResponder(reset);
                                    scenario.com[2].incoming.push_back({DisturbedAtMs, "\r\ncmd:"});
                                  },
                                  "TNC in modo comandi: reinizializzazione"},
                      RenewalCase{"AfterTheLinkCameBack",
                                  [](Scenario& scenario) {
                                    scenario.com[2].away = {{DisturbedAtMs, DisturbedAtMs + 30'000}};
                                  },
                                  "TNC ricollegato: reinizializzazione"}),
    [](const ::testing::TestParamInfo<RenewalCase>& info) { return std::string(info.param.name); });

}  // namespace
