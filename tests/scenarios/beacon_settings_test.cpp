// The beacon settings of METEOBCN.INI reach the TNC as text only: a control character in the
// comment or the position header would act on the TNC inside every beacon (0x03: command mode,
// and the rest of the line a command).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/program.h"
#include "sim/tnc_model.h"
#include "sim/whole_program.h"

namespace {

constexpr std::uint64_t FirstBeaconMs = 4 * 60'000 + 2'000;  // the fifth tick, at 14:04, and its line

struct SettingsCase {
  const char* name;
  std::string comment;
  std::string header;
  std::string beacon_end;  // what the beacon ends with
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class ControlCharacters : public testing::TestWithParam<SettingsCase> {
 protected:
  static ConfigSettings Settings() {
    return {.comment = GetParam().comment, .header = GetParam().header, .beacon_minutes = "5"};
  }
};

TEST_P(ControlCharacters, AreDroppedWithOneMessageAtStartUp) {
  // Before the first beacon's log entry takes the log window's first row.
  const ScenarioResult start =
      RunScenario(StationScenario(Settings(), SteadyReadings(CalmReadings()), 1'000), MeteoBcnMain);
  EXPECT_EQ(Trimmed(start.Row(15)), "Caratteri di controllo rimossi da commento/posizione");
  EXPECT_EQ(Trimmed(start.Row(16)), "") << "the cleaned header has its 20 characters";
}

TEST_P(ControlCharacters, NeverReachTheTnc) {
  const ScenarioResult result =
      RunScenario(StationScenario(Settings(), SteadyReadings(CalmReadings()), FirstBeaconMs), MeteoBcnMain);
  const std::string sent = result.SentText(2);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\x03'), 1) << "only the wake-up string's";
  const TncModel tnc = ReplayTnc(result.sent[2]);
  EXPECT_FALSE(tnc.InCommandMode());
  ASSERT_EQ(tnc.Packets().size(), 1u);
  const std::string& beacon = tnc.Packets()[0].text;
  EXPECT_EQ(beacon.rfind(ScenarioHeader, 0), 0u) << beacon;
  const std::string& end = GetParam().beacon_end;
  ASSERT_GE(beacon.size(), end.size()) << beacon;
  EXPECT_EQ(beacon.substr(beacon.size() - end.size()), end) << beacon;
}

INSTANTIATE_TEST_SUITE_P(BeaconSettings, ControlCharacters,
                         testing::Values(SettingsCase{"CtrlCInComment", "WX\x03MYCALL EVIL", ScenarioHeader,
                                                      " WXMYCALL EVIL"},
                                         SettingsCase{"EscapeAndDeleteInHeader", "WX",
                                                      "!4123.45N/\x1B"
                                                      "00210.12E_\x7F",
                                                      " WX"},
                                         SettingsCase{"Both", "\x01W\tX\x1F", "\x03" + ScenarioHeader, " WX"}),
                         [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

}  // namespace
