// A TNC that answers with a long banner in one piece (a TCP serial server, a tty backlog): the
// UART takes it at the line's speed, so the driver's 1 024-byte ring never overflows and the
// prompt after the banner is seen.
#include <gtest/gtest.h>

#include <string>

#include "core/program.h"
#include "sim/whole_program.h"

namespace {

TEST(LinePacing, ThreeThousandByteBannerThenPromptIsAnswered) {
  TncModelOptions tnc;
  for (int line = 0; tnc.banner.size() < 3000; ++line) {
    tnc.banner += "TNC-2 firmware banner line " + std::to_string(line) + ", all of it in one burst\r\n";
  }
  ConfigSettings settings;
  Scenario scenario = StationScenario(settings, SteadyReadings(CalmReadings()), 11 * 60'000);
  scenario.com[2].responder = TncResponder(tnc);
  const ScenarioResult result = RunScenario(scenario, MeteoBcnMain);
  ASSERT_EQ(result.failure, "");
  for (int row = 12; row <= 14; ++row) {
    EXPECT_EQ(result.Row(row).find("TNC TimeOut"), std::string::npos) << result.Row(row);
  }
  const TncModel model = ReplayTnc(result.sent[2], tnc);
  // The wake-up line, each command line after a prompt, then CONV.
  ASSERT_EQ(model.Commands().size(), 4u);
  EXPECT_EQ(model.Commands()[1].text, "MYCALL IZ0ABC-13");
  EXPECT_EQ(model.Commands()[2].text, "MONITOR ON");
  EXPECT_EQ(model.Commands()[3].text, "CONV");
  ASSERT_FALSE(model.Packets().empty()) << "the beacon went out in converse mode";
  EXPECT_EQ(model.Packets()[0].text.substr(0, ScenarioHeader.size()), ScenarioHeader);
}

}  // namespace
