// The whole program with the MQTT output on, as the environment turns it on: what the broker gets
// is what the screen of the same run shows, and a broker that is down or never answers leaves the
// bytes on the ports exactly as they are without it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "app/wiring.h"
#include "core/program.h"
#include "sim/whole_program.h"
#include "tests/support/loopback.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"

namespace {

using nlohmann::json;

constexpr std::uint64_t RunMs = 30 * 60'000;  // six beacons, fewer records than the runner's queue holds
const std::string Base = "meteobcn/IZ0ABC-13/";

// The program as main starts it: the outputs of the environment, on threads of their own.
void ProgramWithOutputs() {
  ConnectOutputs(true);
  MeteoBcnMain();
}

// METEOBCN_MQTT for as long as it lives.
class MqttSetting {
 public:
  explicit MqttSetting(std::uint16_t port) {
    ::setenv("METEOBCN_MQTT", ("mqtt://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  }
  ~MqttSetting() { ::unsetenv("METEOBCN_MQTT"); }
  MqttSetting(const MqttSetting&) = delete;
  MqttSetting& operator=(const MqttSetting&) = delete;
};

wm918::Readings WithoutOutdoorHumidity() {
  wm918::Readings readings = CalmReadings();
  readings.outdoor_humidity_pct = std::nullopt;
  return readings;
}

// The first number in a screen text after what the pattern's group stands for.
std::string Shown(const std::string& row, const std::string& pattern) {
  std::smatch found;
  return std::regex_search(row, found, std::regex(pattern)) ? found[1].str() : "(not on the screen)";
}

TEST(MqttWholeProgram, StateIsWhatTheScreenOfTheSameRunShows) {
  MosquittoBroker broker(BrokerKind::Open);
  ASSERT_EQ(broker.Error(), "");
  MqttSubscriber subscriber(broker.Port());
  ASSERT_TRUE(subscriber.Subscribed());
  ScenarioResult result;
  {
    const MqttSetting setting(broker.Port());
    result = RunScenario(
        StationScenario(ConfigSettings{.beacon_minutes = "5"}, SteadyReadings(WithoutOutdoorHumidity()), RunMs),
        ProgramWithOutputs);
  }
  ASSERT_EQ(result.failure, "");
  const std::vector<ReceivedMessage> states =
      subscriber.WaitForCount([](const ReceivedMessage& m) { return m.topic == Base + "state"; }, 1);
  ASSERT_FALSE(states.empty()) << broker.Log();
  const json state = json::parse(states.back().payload);

  const std::string degree = "\xF8";  // code page 437, as the screen holds it
  EXPECT_EQ(Shown(result.Row(2), "In ([-0-9.]+)" + degree + "C"), state["indoor_temp_c"].dump());
  EXPECT_EQ(Shown(result.Row(2), "Out ([-0-9.]+)" + degree + "C"), state["outdoor_temp_c"].dump());
  EXPECT_EQ(Shown(result.Row(3), "In ([0-9]+) %"), state["indoor_humidity_pct"].dump());
  EXPECT_EQ(Shown(result.Row(3), "Out (--) %"), "--");
  EXPECT_TRUE(state["outdoor_humidity_pct"].is_null()) << "a missing sensor is null, never 0: " << state.dump();
  EXPECT_EQ(Shown(result.Row(5), "Press.: ([0-9]+)mb"),
            std::to_string(static_cast<int>(state["pressure_hpa"].get<double>())));
  EXPECT_EQ(Shown(result.Row(5), "Previsone: ([A-Za-z]+)"), state["forecast"]["word"]);
  EXPECT_EQ(std::stoi(Shown(result.Row(8), "([0-9]+)mm Tot\\.")), state["rain_total_mm"]);

  // A beacon as the TNC took it, and the end said as offline.
  const std::vector<ReceivedLine> sent = BeaconsSent(result);
  ASSERT_FALSE(sent.empty());
  const auto beacon = subscriber.WaitFor([](const ReceivedMessage& m) { return m.topic == Base + "beacon"; });
  ASSERT_TRUE(beacon);
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const ReceivedLine& line) {
    return line.text == beacon->payload;
  })) << beacon->payload;
  EXPECT_TRUE(subscriber.WaitFor(Base + "availability", "offline"));
}

enum class DeadBroker { Refusing, Silent };

class MqttBrokerAway : public ::testing::TestWithParam<DeadBroker> {};

TEST_P(MqttBrokerAway, PortTracesAreTheSameAsWithoutTheOutput) {
  Scenario scenario = StationScenario(ConfigSettings{.beacon_minutes = "5", .alert_minutes = "1"},
                                      SteadyReadings(CalmReadings()), 12 * 60'000);
  scenario.trace_data = true;
  const ScenarioResult without = RunScenario(scenario, MeteoBcnMain);
  const LoopbackSocket away =
      OpenLoopback(GetParam() == DeadBroker::Refusing ? Loopback::Refusing : Loopback::Listening);
  ASSERT_GE(away.fd, 0);
  ScenarioResult with;
  {
    const MqttSetting setting(away.port);
    with = RunScenario(scenario, ProgramWithOutputs);
  }
  ::close(away.fd);
  ASSERT_EQ(without.failure, "");
  ASSERT_EQ(with.failure, "");
  ASSERT_GT(without.data_trace.size(), 1000u);
  EXPECT_EQ(with.exit_code, without.exit_code);
  EXPECT_TRUE(with.data_trace == without.data_trace) << "the port traces differ";
  for (int row = 1; row <= ScreenRows; ++row) EXPECT_EQ(with.Row(row), without.Row(row)) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(WholeProgram, MqttBrokerAway, ::testing::Values(DeadBroker::Refusing, DeadBroker::Silent),
                         [](const ::testing::TestParamInfo<DeadBroker>& info) {
                           return info.param == DeadBroker::Refusing ? "Refusing" : "Silent";
                         });

}  // namespace
