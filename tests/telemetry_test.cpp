// The telemetry's lines as the format bounds them: the definitions' fields and messages within
// their lengths, the good frames' step that keeps a report's frames in 8 bits, the values capped
// at 255, and the bits of the paths.
#include "core/telemetry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Empty fields are kept: "a,,b" gives three parts and an empty text gives one empty part, so a
// missing name still counts as a field.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', from)) {
    parts.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  parts.push_back(text.substr(from));
  return parts;
}

// An APRS message's text holds 67 characters at most.
constexpr std::size_t MessageTextMost = 67;

TEST(TelemetryDefinitions, FieldsAndMessagesKeepTheFormatsLimits) {
  // PARM. and UNIT.: A1..A5, then B1..B7 (B8 is left out).
  const std::size_t limits[] = {7, 7, 6, 6, 5, 6, 5, 4, 4, 4, 3, 3};
  for (const char* call : {"IZ0ABC-13", "N0CALL", "K1A"}) {
    SCOPED_TRACE(call);
    const std::array<Text, 4> lines = TelemetryDefinitions(Text(call), 10);
    for (const Text& line : lines) {
      const std::string text = line.Str();
      // The colon, nine characters of call and second colon make 11. The test stops here on a
      // shorter line, because the unsigned subtraction below would wrap.
      ASSERT_GT(text.size(), 11u);
      EXPECT_EQ(text.substr(0, 11), ":" + (std::string(call) + "         ").substr(0, 9) + ":") << "padded to 9";
      EXPECT_LE(text.size() - 11, MessageTextMost) << text;
    }
    for (int kind = 0; kind < 2; ++kind) {
      // Skips the 11 characters of the addressee and the five of "PARM." or "UNIT.", leaving only
      // the comma-separated names.
      const std::vector<std::string> fields = Split(lines[static_cast<std::size_t>(kind)].Str().substr(16));
      ASSERT_EQ(fields.size(), std::size(limits));
      for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_GE(fields[i].size(), 1u);
        EXPECT_LE(fields[i].size(), limits[i]) << fields[i];
      }
    }
    EXPECT_EQ(Split(lines[2].Str().substr(16)).size(), 15u) << "three coefficients for each analog channel";
    const std::string bits = lines[3].Str().substr(16);
    // Eight bits and their comma take nine characters; what follows is the title.
    EXPECT_EQ(bits.substr(0, 9), "11111111,");
    EXPECT_LE(bits.size() - 9, 23u) << "the project's title";
    EXPECT_TRUE(bits.substr(9).starts_with("meteobcn")) << bits;
  }
}

TEST(TelemetryDefinitions, GoodFramesStepKeepsAReportsFramesWithin255Steps) {
  for (int minutes = TelemetryMinutesLeast; minutes <= TelemetryMinutesMost; ++minutes) {
    const int step = GoodFramesStep(minutes);
    // The two bounds hold the step from both sides. At 10 minutes there are 360 frames: a step of
    // 2 covers 510 of them, and 360 / 200 + 1 allows no more than 2. At 1440 minutes, 51840 frames
    // allow 259 + 1 = 260.
    EXPECT_LE(36 * minutes, 255 * step) << minutes << " minutes: the station's frames would not fit";
    EXPECT_LE(step, 36 * minutes / 200 + 1) << minutes << " minutes: no coarser than needed";
  }
  EXPECT_EQ(GoodFramesStep(10), 2);
  EXPECT_EQ(GoodFramesStep(1440), 260);
  // At 60 minutes the 2160 frames give a step of 2160 / 200 + 1 = 11, which is sent as the first
  // channel's middle coefficient; the other channels go out unscaled.
  EXPECT_EQ(TelemetryDefinitions(Text("N0CALL"), 60)[2].Str().substr(11), "EQNS.0,11,0,0,1,0,0,1,0,0,1,0,0,1,0");
}

// The baseline the value tests start from. The sending station accounts for the single 1 in the
// "00001000" expected below.
HealthRecord Health() {
  HealthRecord health;
  health.station_sending = true;
  health.beacon_minutes = 10;
  return health;
}

TEST(TelemetryValues, CountsSinceTheLastReportCappedAt255) {
  HealthRecord last = Health();
  last.frames_good = 1000;
  last.frames_bad = 7;
  last.beacons_lost = 2;
  HealthRecord now = last;
  now.frames_good = 1000 + 359;  // 179.5 steps of 2: rounded up
  now.frames_bad = 7 + 300;
  now.beacons_lost = 2 + 3;
  now.minutes_since_set = 4000;
  now.beacon_minutes = 99;
  const TelemetryValues values = TelemetryValuesOf(now, &last, 10);
  // The 300 bad frames and the 4000 minutes both stop at 255. The lost beacons are a difference, 5
  // - 2 = 3, while the beacon minutes are the current 99 and not a change from 10.
  EXPECT_EQ(values.analog, (std::array<std::uint8_t, 5>{180, 255, 255, 3, 99}));
  // With no earlier record the counters are taken whole, so the lost beacons read 5 instead of 3.
  const TelemetryValues first = TelemetryValuesOf(now, nullptr, 10);
  EXPECT_EQ(first.analog[0], 255) << "since the start: 1359 frames are more than 255 steps";
  EXPECT_EQ(first.analog[3], 5);
  EXPECT_EQ(TelemetryReport(7, values).Str(), "T#007,180,255,255,003,099,00001000");
}

TEST(TelemetryValues, EachPathKindIsUpOnlyWhenAllOfItAreAndOneIs) {
  struct Case {
    std::vector<BeaconPath> paths;
    bool tnc, aprs_is;
  };
  // In the fourth case the failed Tnc path comes last, in the fifth the failed AprsIs path comes
  // first, so keeping just the first or just the last state of a kind would not pass. A kind with
  // no path at all reads as down.
  const Case cases[] = {
      {{}, false, false},
      {{{BeaconPathKind::Tnc, true}}, true, false},
      {{{BeaconPathKind::Tnc, true}, {BeaconPathKind::AprsIs, true}}, true, true},
      {{{BeaconPathKind::Tnc, true}, {BeaconPathKind::Tnc, false}, {BeaconPathKind::AprsIs, true}}, false, true},
      {{{BeaconPathKind::AprsIs, false}, {BeaconPathKind::AprsIs, true}}, false, false},
  };
  for (const Case& c : cases) {
    HealthRecord now = Health();
    for (const BeaconPath& path : c.paths) AddBeaconPath(now.host, path);
    const TelemetryValues values = TelemetryValuesOf(now, nullptr, 10);
    EXPECT_EQ(values.bits[2], c.tnc) << c.paths.size() << " paths";
    EXPECT_EQ(values.bits[3], c.aprs_is) << c.paths.size() << " paths";
  }
  HealthRecord now = Health();
  now.on_batteries = now.low_battery = true;
  now.station_sending = false;
  now.host.archive_writing = now.host.output_problem = true;
  // The bits start at 26: six characters of "T#000," and five values of three digits with a comma
  // each. With the station silent and no paths, the four flags set above are the only ones up.
  EXPECT_EQ(TelemetryReport(0, TelemetryValuesOf(now, nullptr, 10)).Str().substr(26), "11000110");
}

}  // namespace
