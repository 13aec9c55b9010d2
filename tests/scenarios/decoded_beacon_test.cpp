// A cloudburst beyond what the notation's rain fields hold, read by an APRS decoder (Dire Wolf's
// decode_aprs): "P" and "r" hold at 999 on air, so the pressure and the humidity after them are
// still read, while the screen and the log keep the true figures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "sim/whole_program.h"
#include "tests/support/beacon_fields.h"
#include "tests/support/decode_aprs.h"

namespace {

constexpr std::uint64_t MinuteMs = 60'000;
constexpr std::uint64_t RunMs = 10 * MinuteMs;

// 40 mm a minute from 14:01: 320 mm, 1260 hundredths of an inch, by the beacon at 14:09.
const ScenarioResult& Cloudburst() {
  static const ScenarioResult result = [] {
    const ReadingsAt readings = [](std::uint64_t at_ms) {
      wm918::Readings r = CalmReadings();
      r.rain_rate_mm_per_h = 999;
      r.rain_total_mm = 127 + (at_ms < MinuteMs ? 0 : static_cast<int>(40 * (at_ms / MinuteMs)));
      return r;
    };
    const ConfigSettings settings{.beacon_minutes = "5", .alert_minutes = "5"};
    return RunScenario(StationScenario(settings, readings, RunMs), MeteoBcnMain);
  }();
  return result;
}

TEST(DecodedBeacon, RainFieldsHoldAtThreeDigitsOnAir) {
  const std::vector<ReceivedLine> beacons = BeaconsSent(Cloudburst());
  ASSERT_EQ(beacons.size(), 2u);
  const std::string& beacon = beacons[1].text;
  EXPECT_NE(Fields(beacon).find("r999P999b"), std::string::npos) << beacon;
  EXPECT_EQ(FieldValue(beacon, 'b'), 10132) << beacon;
  EXPECT_EQ(FieldValue(beacon, 'h'), 55) << beacon;
  // The screen's rain row (360 mm by the end) and the log entry's figures are true; the log
  // shows the line as it went on air.
  EXPECT_NE(Cloudburst().Row(8).find("360mm dalle 14:00"), std::string::npos) << Cloudburst().Row(8);
  const std::string entry = Trimmed(Cloudburst().Row(16));
  EXPECT_EQ(entry.substr(0, 23), "05Dic 14:09 r09=320.0mm") << entry;
  EXPECT_NE(entry.find(Fields(beacon)), std::string::npos) << entry;
}

TEST(DecodedBeacon, DecoderReadsPressureAndHumidityAfterHeldRain) {
  if (!HaveDecodeAprs()) {
    GTEST_SKIP() << "decode_aprs (Debian package direwolf) is not installed";
  }
  const std::vector<ReceivedLine> beacons = BeaconsSent(Cloudburst());
  ASSERT_EQ(beacons.size(), 2u);
  const std::string decoded = DecodeAprs({"IZ0ABC-13>APRS:" + beacons[1].text});
  EXPECT_NE(decoded.find("rain 9.99 in last hour, rain 9.99 since midnight"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("barometer 29.92"), std::string::npos) << decoded;  // 1013.2 mb
  EXPECT_NE(decoded.find("humidity 55"), std::string::npos) << decoded;
}

}  // namespace
