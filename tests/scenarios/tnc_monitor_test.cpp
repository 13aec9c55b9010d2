// TNC traffic in rows 12-14: one burst replaces the last, a line break after its first colon,
// 255 characters at most, red when it holds the station's own callsign exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/program.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint64_t BurstAtMs = 20'000;  // well after the start-up dialogue

ScenarioResult RunBursts(const std::vector<std::string>& bursts, const std::string& call = "IZ0ABC-13") {
  ConfigSettings settings;
  settings.tnc_commands = {"MYCALL " + call};
  Scenario scenario = StationScenario(settings, SteadyReadings(CalmReadings()), BurstAtMs + 5'000 * bursts.size());
  for (std::size_t i = 0; i < bursts.size(); ++i)
    scenario.com[2].incoming.push_back({BurstAtMs + 5'000 * i, bursts[i]});
  return RunScenario(scenario, MeteoBcnMain);
}

struct BurstCase {
  const char* name;
  const char* burst;
  const char* row12;
  const char* row13;
  Attribute attribute;
};

class Burst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burst, ShownWithOneBreakAfterFirstColon) {
  const BurstCase& c = GetParam();
  const ScenarioResult result = RunBursts({c.burst});
  EXPECT_EQ(Trimmed(result.Row(12)), c.row12);
  EXPECT_EQ(Trimmed(result.Row(13)), c.row13);
  EXPECT_EQ(Trimmed(result.Row(14)), "");
  EXPECT_EQ(result.AttributeAt(1, 12), c.attribute);
  EXPECT_EQ(result.AttributeAt(80, 14), c.attribute);  // the whole window cleared in it
}

INSTANTIATE_TEST_SUITE_P(
    TncMonitor, Burst,
    ::testing::Values(BurstCase{"HeaderAndText", "IZ0XYZ>APRS,WIDE2-1:!4123.45N/00210.12E_",
                                "IZ0XYZ>APRS,WIDE2-1:", "!4123.45N/00210.12E_", 0x71},
                      BurstCase{"TwoColons", "IZ0XYZ>APRS::IZ0QQQ   :hi", "IZ0XYZ>APRS:", ":IZ0QQQ   :hi", 0x71},
                      BurstCase{"OwnCallOtherCase", "iz0abc-13>APRS:test", "iz0abc-13>APRS:", "test", 0x71},
                      BurstCase{"OwnCallExactAnywhere", "IZ0XYZ>APRS:hello IZ0ABC-13",
                                "IZ0XYZ>APRS:", "hello IZ0ABC-13", 0x74},
                      BurstCase{"NoColon", "*** CONNECTED to IZ0XYZ", "*** CONNECTED to IZ0XYZ", "", 0x71}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

TEST(TncMonitor, UnlearntCallMatchesOnlyItsPlaceholder) {
  ConfigSettings settings;
  settings.tnc_commands = {"MONITOR ON"};
  Scenario scenario = StationScenario(settings, SteadyReadings(CalmReadings()), BurstAtMs + 5'000);
  scenario.com[2].incoming.push_back({BurstAtMs, "X>Y:No Call Detected"});
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  EXPECT_EQ(Trimmed(result.Row(13)), "No Call Detected");
  EXPECT_EQ(result.AttributeAt(1, 12), 0x74);
}

TEST(TncMonitor, LaterBurstReplacesEarlier) {
  const ScenarioResult result = RunBursts({"A>B:IZ0ABC-13 first burst, a long one", "C>D:second"});
  EXPECT_EQ(Trimmed(result.Row(12)), "C>D:");
  EXPECT_EQ(Trimmed(result.Row(13)), "second");
  EXPECT_EQ(result.AttributeAt(1, 12), 0x71);
}

// A character for every position, so the rows show which part of the burst they hold.
std::string Numbered(int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

TEST(TncMonitor, LongBurstKeepsFirst255AndScrollsToItsEnd) {
  const std::string burst = Numbered(300);
  const ScenarioResult result = RunBursts({burst});
  // 255 characters in a 3 x 80 window: the 240th scrolls it once, so it shows 81..255.
  EXPECT_EQ(result.Row(12), burst.substr(80, 80));
  EXPECT_EQ(result.Row(13), burst.substr(160, 80));
  EXPECT_EQ(Trimmed(result.Row(14)), burst.substr(240, 15));
}

TEST(TncMonitor, ColonAt254KeepsOnlyTheCarriageReturn) {
  // 253 characters, ":" and more: the line is full after the CR, so no LF and nothing after it.
  const std::string burst = Numbered(253) + ":" + "tail";
  const ScenarioResult result = RunBursts({burst});
  // The CR returns to the start of row 14 without a new row: nothing overwrites it.
  EXPECT_EQ(Trimmed(result.Row(14)), burst.substr(240, 14));
  EXPECT_EQ(result.Row(13), burst.substr(160, 80));
}

TEST(TncMonitor, BurstWithoutPauseEndsAfterTwiceTheLineAndTheRestIsTheNext) {
  // 600 characters in one piece: the first 510 are one burst, the 90 after them the next one.
  const std::string burst = Numbered(600);
  const ScenarioResult result = RunBursts({burst});
  EXPECT_EQ(result.Row(12), burst.substr(510, 80));
  EXPECT_EQ(Trimmed(result.Row(13)), burst.substr(590));
  EXPECT_EQ(Trimmed(result.Row(14)), "");
}

// A channel that never pauses, from before the first beacon is due until after Esc and the end of
// the run.
TEST(TncMonitor, FloodingChannelKeepsClockBeaconsAndKeysGoing) {
  constexpr std::uint64_t MinuteMs = 60'000;
  constexpr std::uint64_t EscAtMs = 5 * MinuteMs + 30'000;  // 14:05:30
  constexpr std::uint64_t RunMs = 7 * MinuteMs;
  const ConfigSettings settings{.beacon_minutes = "5"};
  Scenario scenario = StationScenario(settings, SteadyReadings(CalmReadings()), RunMs);
  scenario.com[2].incoming = ChannelFlood(BurstAtMs, RunMs);
  scenario.keys.push_back({EscAtMs, 0x1B});
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);

  EXPECT_FALSE(result.stopped_at_limit) << "Esc ignored";
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.Row(1, 72, 76), "14:05");  // the clock went on
  // The fifth tick, at 14:04, sends the first beacon.
  const std::vector<ReceivedLine> beacons = BeaconsSent(result);
  ASSERT_EQ(beacons.size(), 1u);
  EXPECT_GE(beacons[0].at_ms, 4 * MinuteMs);
  EXPECT_LT(beacons[0].at_ms, EscAtMs);
  EXPECT_EQ(beacons[0].text.rfind(ScenarioHeader, 0), 0u) << beacons[0].text;
}

}  // namespace
