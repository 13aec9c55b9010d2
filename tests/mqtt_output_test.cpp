// The MQTT output against a real broker (Debian's mosquitto, started by the test on a loopback
// port of its own): Home Assistant's discovery, the streams, the retained availability, a broker
// that is down, killed, slow or refuses the login, and TLS with a test CA.
#include "outputs/mqtt_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "outputs/output_runner.h"
#include "platform/host/notice.h"
#include "records/readings.h"
#include "tests/support/ha_templates.h"
#include "tests/support/loopback.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/time_scale.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string Base = "meteobcn/IZ0ABC-13/";
const std::string Node = "meteobcn_iz0abc-13";
// One sensor for each reading of the list, and the station's own entities (its beacon paths'
// come with a health record).
const std::size_t Entities =
    DiscoveryConfigs("homeassistant", StationTopics("meteobcn", "IZ0ABC-13"), {"IZ0ABC-13", "1.0.0", ""}).size();

IdentityRecord Identity(const std::string& callsign) {
  IdentityRecord identity;
  identity.has_callsign = true;
  identity.callsign = Text(callsign);
  identity.version = Text("1.0.0");
  return identity;
}

// A set with its outdoor humidity sensor missing.
ObservationRecord Observation(std::int32_t outdoor_tenths_c = 235) {
  ObservationRecord o;
  o.indoor_temp_c = ValueReading(215, 1);
  o.outdoor_temp_c = ValueReading(outdoor_tenths_c, 1);
  o.indoor_humidity = ValueReading(40);
  o.outdoor_humidity = MissingReading();
  o.pressure_hpa = ValueReading(10132, 1);
  o.forecast = {1, Text("Sereno")};
  o.trend = {2, Text("stazionaria")};
  o.wind_speed_mps = ValueReading(45, 1);
  o.wind_direction_deg = ValueReading(275);
  o.rain_total_mm = ValueReading(127);
  return o;
}

MqttSettings Settings(std::uint16_t port) {
  MqttSettings settings;
  settings.address.host = "127.0.0.1";
  settings.address.port = port;
  return settings;
}

bool IsState(const ReceivedMessage& m) { return m.topic == Base + "state"; }
bool IsConfig(const ReceivedMessage& m) {
  return m.topic.starts_with("homeassistant/") && m.topic.ends_with("/config");
}

// The notices the runner passed on so far, until one holds text (up to the subscriber's patience).
std::string WaitForNotice(OutputRunner& runner, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + MqttSubscriber::Patience;
  while (std::chrono::steady_clock::now() < deadline) {
    runner.PassReports();
    for (const std::string& notice : PlatformNotices()) {
      if (notice.find(text) != std::string::npos) return notice;
    }
    std::this_thread::sleep_for(20ms);
  }
  return "";
}

std::string AllNotices() {
  std::string all;
  for (const std::string& notice : PlatformNotices()) all += notice + "\n";
  return all;
}

class MqttBroker : public ::testing::Test {
 protected:
  explicit MqttBroker(BrokerKind kind = BrokerKind::Open) : broker_(kind) {}
  void SetUp() override { ASSERT_EQ(broker_.Error(), ""); }

  std::unique_ptr<OutputRunner> Runner(const MqttSettings& settings) {
    return std::make_unique<OutputRunner>(std::make_unique<MqttOutput>(settings), true);
  }

  MosquittoBroker broker_;
};

// Units Home Assistant takes for each device class a weather station uses.
const std::map<std::string, std::set<std::string>> AcceptedUnits{
    {"temperature", {"\u00b0C", "\u00b0F", "K"}},
    {"humidity", {"%"}},
    {"atmospheric_pressure", {"Pa", "hPa", "kPa", "bar", "cbar", "mbar", "mmHg", "inHg", "psi"}},
    {"wind_speed", {"m/s", "km/h", "mph", "kn", "ft/s"}},
    {"wind_direction", {"\u00b0"}},
    {"precipitation", {"mm", "cm", "in"}},
    {"precipitation_intensity", {"mm/h", "mm/d", "in/h", "in/d"}},
};
// The state classes each device class may have; a class not listed may have none.
const std::map<std::string, std::set<std::string>> AcceptedStateClasses{
    {"wind_direction", {"measurement_angle"}},
    {"precipitation", {"measurement", "total", "total_increasing"}},
};
const std::set<std::string> BinaryClasses{"battery", "power", "connectivity"};

bool IsId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
  });
}

HealthRecord Health() {
  HealthRecord health;
  health.station_sending = true;
  health.frames_good = 1234;
  health.frames_bad = 5;
  health.beacon_minutes = 10;
  health.last_beacon_ms = 1'796'479'200'000;  // 2026-12-05T14:00:00Z
  health.beacons_lost = 2;
  AddBeaconPath(health.host, {BeaconPathKind::Tnc, true});
  AddBeaconPath(health.host, {BeaconPathKind::AprsIs, false});
  AddBeaconPath(health.host, {BeaconPathKind::Tnc, false});
  return health;
}

// Every config against Home Assistant's rules (docs: the device, the origin, ids, classes, units,
// enum options), and what each template shows for the state and the health it reads, as Jinja
// renders it.
TEST_F(MqttBroker, DiscoveryConfigsFollowHomeAssistantsRules) {
  MqttSubscriber subscriber(broker_.Port());
  ASSERT_TRUE(subscriber.Subscribed());
  MqttSettings settings = Settings(broker_.Port());
  settings.web_url = "http://meteo.local:8080/";
  auto runner = Runner(settings);
  runner->Take(Identity("IZ0ABC-13"));
  ObservationRecord observation = Observation();
  observation.low_battery = true;
  runner->Take(observation);
  runner->Take(Health());
  const std::size_t paths = 3;
  const std::vector<ReceivedMessage> configs = subscriber.WaitForCount(
      [](const ReceivedMessage& m) { return IsConfig(m) && !m.payload.empty(); }, Entities + paths);
  ASSERT_EQ(configs.size(), Entities + paths) << broker_.Log();
  const auto state = subscriber.WaitFor(IsState);
  const auto health = subscriber.WaitFor([](const ReceivedMessage& m) { return m.topic == Base + "health"; });
  ASSERT_TRUE(state && health);

  std::vector<TemplateCase> cases;
  std::map<std::string, json> by_object;
  std::set<std::string> unique_ids;
  std::set<json> devices;
  for (const ReceivedMessage& message : configs) {
    SCOPED_TRACE(message.topic);
    static const std::regex topic("homeassistant/(sensor|binary_sensor)/" + Node + "/([^/]+)/config");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(message.topic, parts, topic));
    const std::string component = parts[1];
    const json config = json::parse(message.payload);
    by_object[parts[2]] = config;
    EXPECT_TRUE(IsId(parts[2]) && IsId(config.value("unique_id", "")));
    unique_ids.insert(config.value("unique_id", ""));
    for (const char* key : {"name", "unique_id", "state_topic", "value_template", "expire_after", "device", "origin"}) {
      EXPECT_TRUE(config.contains(key)) << key;
    }
    EXPECT_FALSE(config.contains("object_id")) << "deprecated since 2025.10";
    EXPECT_EQ(config["origin"]["name"], "meteobcn");
    devices.insert(config["device"]);
    const std::string device_class = config.value("device_class", "");
    const std::string state_class = config.value("state_class", "");
    if (component == "binary_sensor") {
      EXPECT_TRUE(BinaryClasses.contains(device_class)) << device_class;
      EXPECT_FALSE(config.contains("unit_of_measurement") || config.contains("state_class"));
    } else if (device_class == "enum") {
      EXPECT_FALSE(config["options"].empty());
      EXPECT_FALSE(config.contains("unit_of_measurement") || config.contains("state_class")) << "not with options";
    } else if (device_class == "timestamp") {
      EXPECT_FALSE(config.contains("unit_of_measurement") || config.contains("state_class"));
    } else if (!device_class.empty()) {
      ASSERT_TRUE(AcceptedUnits.contains(device_class)) << device_class;
      EXPECT_TRUE(AcceptedUnits.at(device_class).contains(config.value("unit_of_measurement", "")));
      const std::set<std::string> classes = AcceptedStateClasses.contains(device_class)
                                                ? AcceptedStateClasses.at(device_class)
                                                : std::set<std::string>{"measurement"};
      EXPECT_TRUE(classes.contains(state_class)) << device_class << " with " << state_class;
    }
    // Health's entities are diagnostics that turn off, not unavailable, when the station is silent.
    const bool of_health = config.value("state_topic", "") == Base + "health";
    EXPECT_TRUE(of_health || config.value("state_topic", "") == Base + "state");
    EXPECT_EQ(config.value("entity_category", ""), of_health ? "diagnostic" : "");
    EXPECT_EQ(config.value("availability_topic", ""), of_health ? "" : Base + "availability");
    cases.push_back({config.value("value_template", ""), of_health ? health->payload : state->payload});
  }
  EXPECT_EQ(unique_ids.size(), configs.size());
  ASSERT_EQ(devices.size(), 1u) << "one device for all";
  EXPECT_EQ(*devices.begin(), json::parse(R"({"identifiers":[")" + Node + R"("],"name":"IZ0ABC-13",)" +
                                          R"("manufacturer":"Oregon Scientific","model":"WM-918",)" +
                                          R"("sw_version":"1.0.0","configuration_url":"http://meteo.local:8080/"})"));

  const std::vector<std::string> shown = RenderTemplates(cases);
  ASSERT_EQ(shown.size(), cases.size()) << "python3 with Jinja2 (python3-jinja2) renders the templates";
  std::map<std::string, std::string> shown_by_object;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    const std::string object = configs[i].topic.substr(0, configs[i].topic.rfind('/'));
    shown_by_object[object.substr(object.rfind('/') + 1)] = shown[i];
  }
  const std::map<std::string, std::string> expected{
      {"outdoor_temp_c", "23.5"},
      {"outdoor_humidity_pct", "None"},
      {"forecast", "Sereno"},
      {"trend", "stazionaria"},
      {"wind_direction_deg", "275"},
      {"low_battery", "ON"},
      {"mains_power", "ON"},
      {"station_link", "ON"},
      {"frames_bad", "5"},
      {"beacons_lost", "2"},
      {"last_beacon", "2026-12-05T14:00:00.000Z"},
      {"tnc_link", "ON"},
      {"aprs_is_link", "OFF"},
      {"tnc_link_2", "OFF"},
  };
  for (const auto& [object, text] : expected) EXPECT_EQ(shown_by_object[object], text) << object;
  for (const auto& [object, config] : by_object) {
    if (config.value("device_class", "") == "enum") {
      EXPECT_NE(std::find(config["options"].begin(), config["options"].end(), shown_by_object[object]),
                config["options"].end())
          << object << " shows a word of its options";
    }
  }
  EXPECT_EQ(by_object["wind_direction_deg"]["state_class"], "measurement_angle");
  EXPECT_EQ(by_object["rain_today_mm"]["state_class"], "total_increasing");
  EXPECT_EQ(by_object["rain_today_mm"]["device_class"], "precipitation");
  EXPECT_EQ(by_object["rain_total_mm"]["state_class"], "total_increasing");
  EXPECT_EQ(by_object["low_battery"]["device_class"], "battery");
  EXPECT_EQ(by_object["mains_power"]["device_class"], "power");
  for (const char* link : {"station_link", "tnc_link", "aprs_is_link", "tnc_link_2"}) {
    EXPECT_EQ(by_object[link]["device_class"], "connectivity") << link;
  }

  // Retained for who comes later; the paths a run with more of them could have made are removed.
  MqttSubscriber later(broker_.Port(), {}, "homeassistant/#");
  const std::vector<ReceivedMessage> kept = later.WaitForCount(IsConfig, Entities + paths);
  EXPECT_EQ(kept.size(), Entities + paths);
  for (const ReceivedMessage& message : kept) EXPECT_TRUE(message.retained) << message.topic;
  MqttSubscriber health_later(broker_.Port(), {}, Base + "health");
  const auto kept_health = health_later.WaitFor([](const ReceivedMessage&) { return true; });
  ASSERT_TRUE(kept_health);
  EXPECT_TRUE(kept_health->retained) << "the latest health is kept for Home Assistant's next start";
  EXPECT_TRUE(subscriber.WaitFor("homeassistant/binary_sensor/" + Node + "/aprs_is_link_2/config", ""));
  EXPECT_TRUE(subscriber.WaitFor("homeassistant/binary_sensor/" + Node + "/tnc_link_3/config", ""));
}

TEST_F(MqttBroker, StreamsCarryEachRecordWithNullForAMissingSensor) {
  MqttSubscriber subscriber(broker_.Port());
  ASSERT_TRUE(subscriber.Subscribed());
  auto runner = Runner(Settings(broker_.Port()));
  runner->Take(Identity("IZ0ABC-13"));
  runner->Take(Observation(-12));
  runner->Take(BeaconRecord{0, Text("!4123.45N/00210.12E_275/010g020t029r000p000P000b10132h55 Sereno")});
  MinuteRecord minute;
  minute.alert_state = 2;
  runner->Take(minute);
  const auto state = subscriber.WaitFor(IsState);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->retained);
  const json s = json::parse(state->payload);
  EXPECT_EQ(s["outdoor_temp_c"], -1.2);
  EXPECT_EQ(s["pressure_hpa"], 1013.2);
  EXPECT_TRUE(s["outdoor_humidity_pct"].is_null()) << state->payload;
  EXPECT_EQ(s["states"]["outdoor_humidity_pct"], "sensor_missing");
  EXPECT_TRUE(subscriber.WaitFor(Base + "beacon", "!4123.45N/00210.12E_275/010g020t029r000p000P000b10132h55 Sereno"));
  const auto trend = subscriber.WaitFor([](const ReceivedMessage& m) { return m.topic == Base + "trend"; });
  ASSERT_TRUE(trend);
  EXPECT_EQ(json::parse(trend->payload)["type"], "minute");
  EXPECT_EQ(json::parse(trend->payload)["alert_state"], 2);
}

// The topics of the messages matching, once count different ones came (up to the patience).
std::set<std::string> Topics(MqttSubscriber& subscriber, bool (*match)(const ReceivedMessage&), std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + MqttSubscriber::Patience;
  std::set<std::string> topics;
  while (topics.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (const ReceivedMessage& m : subscriber.Messages()) {
      if (match(m)) topics.insert(m.topic);
    }
    std::this_thread::sleep_for(20ms);
  }
  return topics;
}

// Whether the payloads came in this order (others between them).
bool CameInOrder(MqttSubscriber& subscriber, const std::vector<std::string>& payloads) {
  const auto deadline = std::chrono::steady_clock::now() + MqttSubscriber::Patience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::size_t next = 0;
    for (const ReceivedMessage& m : subscriber.Messages()) {
      if (next < payloads.size() && m.payload == payloads[next]) ++next;
    }
    if (next == payloads.size()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST_F(MqttBroker, AvailabilityIsRetainedAndOfflineWhileTheStationIsSilent) {
  MqttSubscriber watcher(broker_.Port(), {}, Base + "availability");
  ASSERT_TRUE(watcher.Subscribed());
  MqttSettings settings = Settings(broker_.Port());
  settings.station_silence = 1s;
  auto runner = Runner(settings);
  runner->Take(Identity("IZ0ABC-13"));
  runner->Take(Observation());
  ASSERT_TRUE(CameInOrder(watcher, {"online", "offline"})) << "the station was silent; " << AllNotices();
  watcher.Clear();
  runner->Take(Observation());
  EXPECT_TRUE(CameInOrder(watcher, {"online"})) << "again with the next set";
  // One who subscribes later is told the availability the broker kept.
  MqttSubscriber later(broker_.Port(), {}, Base + "availability");
  const auto kept = later.WaitFor([](const ReceivedMessage&) { return true; });
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->retained);
}

TEST_F(MqttBroker, ReconnectsAfterTheBrokerIsKilledAndPublishesDiscoveryAgain) {
  MqttSubscriber subscriber(broker_.Port());
  ASSERT_TRUE(subscriber.Subscribed());
  auto runner = Runner(Settings(broker_.Port()));
  runner->Take(Identity("IZ0ABC-13"));
  runner->Take(Observation(100));
  ASSERT_TRUE(subscriber.WaitFor(IsState));
  broker_.Kill();
  EXPECT_NE(WaitForNotice(*runner, "connection lost"), "") << AllNotices();
  subscriber.Clear();
  ASSERT_TRUE(broker_.Start()) << broker_.Error();
  // The broker kept nothing (no persistence): what comes is sent again.
  EXPECT_EQ(Topics(subscriber, IsConfig, Entities).size(), Entities);
  EXPECT_TRUE(subscriber.WaitFor(Base + "availability", "online"));
  runner->Take(Observation(99));
  const auto state = subscriber.WaitFor(IsState);
  ASSERT_TRUE(state);
  EXPECT_EQ(json::parse(state->payload)["outdoor_temp_c"], 9.9);
  const std::string back = WaitForNotice(*runner, "connected");
  EXPECT_NE(back, "");
  EXPECT_FALSE(PlatformProblemLasts(WaitForNotice(*runner, "connection lost")));
}

// Driven on the test's thread, so that every record has reached the output before the broker is back.
TEST_F(MqttBroker, BrokerDownHoldsTheNewestMessagesAndCountsTheDropped) {
  broker_.Kill();
  MqttOutput output(Settings(broker_.Port()));
  OutputReports reports;
  output.Write(Identity("IZ0ABC-13"), reports);
  constexpr int Sets = 100;
  for (int n = 1; n <= Sets; ++n) output.Write(Observation(n), reports);
  std::string told;
  for (const OutputNotice& notice : reports.Take()) told += notice.message + "\n";
  EXPECT_NE(told.find("cannot connect: Connection refused; trying again in 1 s"), std::string::npos) << told;

  ASSERT_TRUE(broker_.Start()) << broker_.Error();
  MqttSubscriber subscriber(broker_.Port());
  ASSERT_TRUE(subscriber.Subscribed());
  const auto deadline = std::chrono::steady_clock::now() + MqttSubscriber::Patience;
  std::vector<ReceivedMessage> states;
  while (states.size() < MqttOutput::PendingMessages && std::chrono::steady_clock::now() < deadline) {
    output.Tick(reports);
    for (const OutputNotice& notice : reports.Take()) told += notice.message + "\n";
    std::this_thread::sleep_for(20ms);
    states.clear();
    for (const ReceivedMessage& m : subscriber.Messages()) {
      if (IsState(m)) states.push_back(m);
    }
  }
  ASSERT_EQ(states.size(), MqttOutput::PendingMessages);
  const int first_kept = Sets - static_cast<int>(MqttOutput::PendingMessages) + 1;
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(json::parse(states[i].payload)["outdoor_temp_c"], (first_kept + static_cast<int>(i)) / 10.0) << i;
  }
  EXPECT_NE(told.find(std::to_string(first_kept - 1) + " messages dropped while the broker was away"),
            std::string::npos)
      << told;
}

// Each return of the broker tells the messages dropped while it was away that time, not since the
// start: two outages, each with more sets than are held.
TEST_F(MqttBroker, EachOutageCountsOnlyTheMessagesItDropped) {
  MqttOutput output(Settings(broker_.Port()));
  OutputReports reports;
  std::string told;
  const auto tick_until = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + MqttSubscriber::Patience;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      output.Tick(reports);
      for (const OutputNotice& notice : reports.Take()) told += notice.message + "\n";
      std::this_thread::sleep_for(20ms);
    }
    return done();
  };
  const auto said = [&](const std::string& words) { return told.find(words) != std::string::npos; };
  output.Write(Identity("IZ0ABC-13"), reports);
  ASSERT_TRUE(tick_until([&] { return said(": connected"); })) << told;
  const int held = static_cast<int>(MqttOutput::PendingMessages);
  for (const int dropped : {6, 2}) {
    SCOPED_TRACE(dropped);
    broker_.Kill();
    ASSERT_TRUE(tick_until([&] { return said("connection lost"); })) << told;
    for (int n = 0; n < held + dropped; ++n) output.Write(Observation(n), reports);
    told.clear();
    ASSERT_TRUE(broker_.Start()) << broker_.Error();
    MqttSubscriber subscriber(broker_.Port());
    ASSERT_TRUE(subscriber.Subscribed());
    // Until every held set is sent, so that none is left for the next outage.
    ASSERT_TRUE(tick_until([&] {
      const std::vector<ReceivedMessage> got = subscriber.Messages();
      return std::count_if(got.begin(), got.end(), IsState) == held;
    }));
    EXPECT_TRUE(said(": connected; " + std::to_string(dropped) + " messages dropped while the broker was away"))
        << told;
  }
}

TEST_F(MqttBroker, CallsignChangeRemovesTheOldStationsRetainedMessages) {
  MqttSubscriber subscriber(broker_.Port());
  ASSERT_TRUE(subscriber.Subscribed());
  auto runner = Runner(Settings(broker_.Port()));
  runner->Take(Identity("NOCALL"));
  runner->Take(Observation());
  ASSERT_EQ(
      subscriber
          .WaitForCount([](const ReceivedMessage& m) { return m.topic.find("meteobcn_nocall/") != std::string::npos; },
                        Entities)
          .size(),
      Entities);
  runner->Take(Identity("IZ0ABC-13"));
  runner->Take(Observation());
  const auto is_new = [](const ReceivedMessage& m) { return m.topic.find(Node + "/") != std::string::npos; };
  EXPECT_EQ(subscriber.WaitForCount(is_new, Entities).size(), Entities);
  EXPECT_TRUE(subscriber.WaitFor("homeassistant/sensor/meteobcn_nocall/pressure_hpa/config", ""));
  EXPECT_TRUE(subscriber.WaitFor("meteobcn/NOCALL/availability", ""));
  MqttSubscriber later(broker_.Port(), {}, "homeassistant/sensor/meteobcn_nocall/#");
  ASSERT_TRUE(later.Subscribed());
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(later.Messages().empty()) << "the broker keeps nothing of the old callsign";
}

TEST_F(MqttBroker, PrefixesChooseTheTopicsAndDiscoveryCanBeOff) {
  MqttSubscriber subscriber(broker_.Port());
  ASSERT_TRUE(subscriber.Subscribed());
  MqttSettings settings = Settings(broker_.Port());
  settings.prefix = "home/weather";
  settings.discovery = "";
  auto runner = Runner(settings);
  runner->Take(Identity("iz0abc/13+"));
  runner->Take(Observation());
  ASSERT_TRUE(subscriber.WaitFor([](const ReceivedMessage& m) { return m.topic == "home/weather/IZ0ABC_13_/state"; }));
  EXPECT_TRUE(subscriber.WaitFor("home/weather/IZ0ABC_13_/availability", "online"));
  for (const ReceivedMessage& m : subscriber.Messages()) {
    EXPECT_TRUE(m.topic.starts_with("home/weather/IZ0ABC_13_/")) << m.topic;
  }
}

TEST_F(MqttBroker, SilentBrokerIsGivenUpAndTriedAgain) {
  const LoopbackSocket silent = OpenLoopback(Loopback::Listening);
  ASSERT_GE(silent.fd, 0);
  MqttSettings settings = Settings(silent.port);
  settings.answer_wait = 1s;
  auto runner = Runner(settings);
  runner->Take(Identity("IZ0ABC-13"));
  runner->Take(Observation());
  EXPECT_NE(WaitForNotice(*runner, "no answer within 1 s; trying again in 1 s"), "") << AllNotices();
  ::close(silent.fd);
}

// A broker that stops reading and answering (stopped, its connection open): the notice says the
// ping went unanswered, not "Unknown error".
TEST_F(MqttBroker, ABrokerThatStopsAnsweringIsLostAtItsKeepAlive) {
  MqttSubscriber subscriber(broker_.Port());
  ASSERT_TRUE(subscriber.Subscribed());
  MqttSettings settings = Settings(broker_.Port());
  settings.keep_alive = 5s;
  auto runner = Runner(settings);
  runner->Take(Identity("IZ0ABC-13"));
  runner->Take(Observation());
  ASSERT_TRUE(subscriber.WaitFor(IsState));
  broker_.Freeze();
  const std::string told = WaitForNotice(*runner, "connection lost");
  broker_.Thaw();
  EXPECT_NE(told.find("connection lost: the broker answered no ping within the keep-alive of 5 s"), std::string::npos)
      << AllNotices();
}

TEST(MqttConnectionPause, DoublesAfterEachFailedAttempt) {
  const LoopbackSocket refusing = OpenLoopback(Loopback::Refusing);
  ASSERT_GE(refusing.fd, 0);
  MqttConnection connection(Settings(refusing.port));
  connection.Begin({"meteobcn/X/availability", "offline"});
  std::vector<long> pauses;
  const auto deadline = std::chrono::steady_clock::now() + Scaled(10s);
  while (pauses.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    const MqttEvents events = connection.Service();
    if (events.failure) pauses.push_back(events.retry_in.count());
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4}));
  EXPECT_EQ(connection.Pause(), 8s);
  ::close(refusing.fd);
}

class PasswordBroker : public MqttBroker {
 protected:
  PasswordBroker() : MqttBroker(BrokerKind::Password) {}
};

TEST_F(PasswordBroker, RefusedLoginIsAProblemThatNeverShowsThePassword) {
  MqttSettings settings = Settings(broker_.Port());
  settings.address.user = MosquittoBroker::User;
  settings.password = "not-the-password-Zq8";
  auto refused = Runner(settings);
  refused->Take(Identity("IZ0ABC-13"));
  const std::string told = WaitForNotice(*refused, "refused the login");
  EXPECT_NE(told, "") << AllNotices();
  EXPECT_NE(told.find("MQTT mqtt://station@127.0.0.1:" + std::to_string(broker_.Port())), std::string::npos) << told;

  MqttSubscriber subscriber(broker_.Port(), {MosquittoBroker::User, MosquittoBroker::Password, {}});
  ASSERT_TRUE(subscriber.Subscribed());
  settings.password = MosquittoBroker::Password;
  auto accepted = Runner(settings);
  accepted->Take(Identity("IZ0ABC-13"));
  accepted->Take(Observation());
  EXPECT_TRUE(subscriber.WaitFor(IsState));
  EXPECT_EQ(AllNotices().find("not-the-password-Zq8"), std::string::npos) << AllNotices();
  EXPECT_EQ(AllNotices().find(MosquittoBroker::Password), std::string::npos) << AllNotices();
}

class TlsBroker : public MqttBroker {
 protected:
  TlsBroker() : MqttBroker(BrokerKind::Tls) {}
  MqttSettings TlsSettings() {
    MqttSettings settings = Settings(broker_.Port());
    settings.address.tls = true;
    settings.address.host = "localhost";  // the name the test certificate gives
    return settings;
  }
};

TEST_F(TlsBroker, ConnectsWithTheCaFile) {
  MqttSubscriber subscriber(broker_.Port(), {"", "", broker_.CaFile()});
  ASSERT_TRUE(subscriber.Subscribed()) << broker_.Log();
  MqttSettings settings = TlsSettings();
  settings.ca_file = broker_.CaFile();
  auto runner = Runner(settings);
  runner->Take(Identity("IZ0ABC-13"));
  runner->Take(Observation());
  EXPECT_TRUE(subscriber.WaitFor(IsState)) << AllNotices() << broker_.Log();
}

// The system's store as OpenSSL finds it (SSL_CERT_FILE names it here).
TEST_F(TlsBroker, ConnectsWithTheSystemStore) {
  MqttSubscriber subscriber(broker_.Port(), {"", "", broker_.CaFile()});
  ASSERT_TRUE(subscriber.Subscribed()) << broker_.Log();
  ::setenv("SSL_CERT_FILE", broker_.CaFile().c_str(), 1);
  auto runner = Runner(TlsSettings());
  runner->Take(Identity("IZ0ABC-13"));
  runner->Take(Observation());
  EXPECT_TRUE(subscriber.WaitFor(IsState)) << AllNotices() << broker_.Log();
  runner.reset();
  ::unsetenv("SSL_CERT_FILE");
}

// The notice names the check of the certificate that failed, not only "A TLS error occurred".
TEST_F(TlsBroker, RefusesABrokerItsCaDidNotSign) {
  MqttSettings settings = TlsSettings();
  settings.ca_file = broker_.OtherCaFile();
  auto runner = Runner(settings);
  runner->Take(Identity("IZ0ABC-13"));
  runner->Take(Observation());
  EXPECT_NE(WaitForNotice(*runner, "mqtts://localhost:" + std::to_string(broker_.Port()) +
                                       ": cannot connect: TLS: the broker's certificate was refused: self-signed "
                                       "certificate in certificate chain; trying again"),
            "")
      << AllNotices();
}

class TlsBrokerForAnotherName : public MqttBroker {
 protected:
  TlsBrokerForAnotherName() : MqttBroker(BrokerKind::TlsForAnotherName) {}
};

TEST_F(TlsBrokerForAnotherName, RefusesItsCertificateForTheHostItDoesNotName) {
  MqttSettings settings = Settings(broker_.Port());
  settings.address.tls = true;
  settings.ca_file = broker_.CaFile();
  auto runner = Runner(settings);
  runner->Take(Identity("IZ0ABC-13"));
  EXPECT_NE(WaitForNotice(*runner, "cannot connect: TLS: the broker's certificate is not for 127.0.0.1; trying"), "")
      << AllNotices();
}

// Refused by the system's store, every attempt says why, and the attempt after the store took the
// broker's CA connects (the library refused every attempt after the first one).
TEST_F(TlsBroker, TheSystemStoreRefusesAtEachAttemptUntilItTakesTheCa) {
  MqttSubscriber subscriber(broker_.Port(), {"", "", broker_.CaFile()});
  ASSERT_TRUE(subscriber.Subscribed()) << broker_.Log();
  const std::filesystem::path store =
      std::filesystem::temp_directory_path() / ("meteobcn-store-" + std::to_string(::getpid()) + ".pem");
  std::filesystem::copy_file(broker_.OtherCaFile(), store, std::filesystem::copy_options::overwrite_existing);
  ::setenv("SSL_CERT_FILE", store.c_str(), 1);
  auto runner = Runner(TlsSettings());
  runner->Take(Identity("IZ0ABC-13"));
  const std::string refused =
      "cannot connect: TLS: the broker's certificate was refused: self-signed certificate in certificate chain";
  EXPECT_NE(WaitForNotice(*runner, refused), "") << AllNotices();
  std::this_thread::sleep_for(Scaled(4s));  // the attempts after 1 s and 3 s
  runner->PassReports();
  EXPECT_EQ(AllNotices().find("Invalid function arguments"), std::string::npos) << AllNotices();
  const std::filesystem::path taking = store.string() + ".new";
  std::filesystem::copy_file(broker_.CaFile(), taking, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(taking, store);
  runner->Take(Observation());
  EXPECT_TRUE(subscriber.WaitFor(IsState)) << AllNotices() << broker_.Log();
  runner.reset();
  ::unsetenv("SSL_CERT_FILE");
  std::filesystem::remove(store);
}

}  // namespace
