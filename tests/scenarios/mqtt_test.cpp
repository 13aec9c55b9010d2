// The whole program with the MQTT output on, as the environment turns it on: what the broker gets
// is what the screen of the same run shows, and a broker that is down or never answers leaves the
// bytes on the ports exactly as they are without it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "app/wiring.h"
#include "core/program.h"
#include "outputs/outputs.h"
#include "sim/whole_program.h"
#include "tests/support/ha_templates.h"
#include "tests/support/loopback.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/program_with_outputs.h"
#include "tests/support/recorded_mqtt.h"

namespace {

using nlohmann::json;

constexpr std::uint64_t RunMs = 30 * 60'000;  // six beacons, fewer records than the runner's queue holds
const std::string Base = "meteobcn/IZ0ABC-13/";

// The program as main starts it: the outputs of the environment, on threads of their own.
void ProgramWithThreadedOutputs() {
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
        ProgramWithThreadedOutputs);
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

// Milliseconds of the day from a record's "time", "2026-12-05T14:05:00.120Z".
long DayMs(const json& record) {
  const std::string time = record["time"];
  return ((std::stol(time.substr(11, 2)) * 60 + std::stol(time.substr(14, 2))) * 60 + std::stol(time.substr(17, 2))) *
             1000 +
         std::stol(time.substr(20, 3));
}

// What the recorded MQTT output published, for the program below.
std::string Published;

[[noreturn]] void ProgramWithRecordedMqtt() {
  ::setenv("METEOBCN_ARCHIVE", "off", 1);
  StartOutput(RecordedMqttOutput(Published), false);
  ProgramWithOutputs();
}

// A line of the recorded output: "TOPIC [retained] PAYLOAD".
std::pair<std::string, std::string> TopicAndPayload(const std::string& line) {
  const std::size_t topic_end = line.find(' ');
  std::size_t payload = topic_end + 1;
  if (line.compare(payload, 9, "retained ") == 0) payload += 9;
  return {line.substr(0, topic_end), line.substr(payload)};
}

// The station stops at 14:05: its link in Home Assistant, read from the health that keeps coming,
// turns off within 70 s of its last complete set.
TEST(MqttWholeProgram, ASilentStationTurnsItsLinkOffWithinSeventySeconds) {
  Published = testing::TempDir() + "silent_station_" + std::to_string(::getpid()) + ".mqtt";
  std::remove(Published.c_str());
  constexpr std::uint64_t SilentFromMs = 5 * 60'000;
  const SendsFrame sends = [](std::uint8_t, std::uint64_t at_ms) { return at_ms < SilentFromMs; };
  const ScenarioResult result =
      RunScenario(StationScenario({}, SteadyReadings(CalmReadings()), 8 * 60'000, sends), ProgramWithRecordedMqtt);
  ASSERT_EQ(result.failure, "");
  long last_set_ms = -1;
  std::optional<json> link_config;
  std::vector<std::string> healths;
  std::ifstream file(Published);
  for (std::string line; std::getline(file, line);) {
    const auto [topic, payload] = TopicAndPayload(line);
    if (topic == Base + "state") last_set_ms = DayMs(json::parse(payload));
    if (topic == Base + "health") healths.push_back(payload);
    if (topic.ends_with("/station_link/config")) link_config = json::parse(payload);
  }
  std::remove(Published.c_str());
  ASSERT_TRUE(link_config);
  ASSERT_GT(last_set_ms, 4 * 60'000 + 14 * 3'600'000);
  // The health after the last set: on at first, then off, soon enough.
  const auto after = [&](const std::string& payload) { return DayMs(json::parse(payload)) > last_set_ms; };
  const auto first_after = std::find_if(healths.begin(), healths.end(), after);
  ASSERT_NE(first_after, healths.end());
  std::vector<TemplateCase> cases;
  for (auto health = first_after; health != healths.end(); ++health)
    cases.push_back({(*link_config)["value_template"], *health});
  const std::vector<std::string> shown = RenderTemplates(cases);
  ASSERT_EQ(shown.size(), cases.size());
  const auto off = std::find(shown.begin(), shown.end(), "OFF");
  ASSERT_NE(off, shown.end()) << "the link never turned off";
  const json first_off = json::parse(cases[static_cast<std::size_t>(off - shown.begin())].payload);
  EXPECT_LE(DayMs(first_off) - last_set_ms, 70'000) << first_off.dump();
  EXPECT_TRUE(std::all_of(off, shown.end(), [](const std::string& s) { return s == "OFF"; })) << "and stays off";
  EXPECT_FALSE(link_config->contains("availability_topic")) << "off, not unavailable";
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
    with = RunScenario(scenario, ProgramWithThreadedOutputs);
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
