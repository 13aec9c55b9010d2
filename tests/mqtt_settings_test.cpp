// The MQTT output's settings: the broker's address, the settings that go with it, the callsign as
// a topic level, and --check's lines, which never show the password.
#include "outputs/mqtt_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "outputs/mqtt_discovery.h"
#include "outputs/outputs.h"
#include "outputs/status_board.h"

namespace {

struct AddressCase {
  const char* name;
  const char* value;
  const char* problem;  // "" when usable
  const char* text;     // MqttAddressText when usable
};

class MqttAddressParse : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MqttAddressParse, GivesTheAddressOrWhyNot) {
  const AddressCase& c = GetParam();
  std::string problem;
  const std::optional<MqttAddress> address = ParseMqttAddress(c.value, problem);
  if (*c.problem == '\0') {
    ASSERT_TRUE(address) << problem;
    EXPECT_EQ(MqttAddressText(*address), c.text);
  } else {
    EXPECT_FALSE(address);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MqttAddressParse,
    ::testing::Values(AddressCase{"Plain", "mqtt://broker.lan", "", "mqtt://broker.lan:1883"},
                      AddressCase{"Tls", "mqtts://broker.lan", "", "mqtts://broker.lan:8883"},
                      AddressCase{"UserAndPort", "mqtt://station@10.0.0.2:1884", "", "mqtt://station@10.0.0.2:1884"},
                      AddressCase{"Ipv6", "mqtts://[fd00::1]:8884", "", "mqtts://[fd00::1]:8884"},
                      AddressCase{"Empty", "", "is empty", ""},
                      AddressCase{"OtherScheme", "http://broker.lan", "expected mqtt://", ""},
                      AddressCase{"NoHost", "mqtt://", "expected mqtt://", ""},
                      AddressCase{"UserOnly", "mqtt://station@", "names no host", ""},
                      AddressCase{"PasswordInside", "mqtt://station:secret@broker", "give it in METEOBCN_MQTT_PASSWORD",
                                  ""},
                      AddressCase{"Path", "mqtt://broker/weather", "has a path", ""},
                      AddressCase{"PortZero", "mqtt://broker:0", "port is not a number from 1 to 65535", ""},
                      AddressCase{"PortTooBig", "mqtt://broker:65536", "port is not a number", ""},
                      AddressCase{"PortNotNumber", "mqtt://broker:mqtt", "port is not a number", ""},
                      AddressCase{"Blank", "mqtt://bro ker", "blank or a control character", ""},
                      AddressCase{"Control", "mqtt://broker\x1b[2J", "blank or a control character", ""},
                      AddressCase{"BadHostCharacter", "mqtt://bro$ker", "cannot have", ""},
                      AddressCase{"UnclosedIpv6", "mqtt://[fd00::1", "lacks its ]", ""},
                      AddressCase{"EmptyUser", "mqtt://@broker", "without a user", ""}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// The variables of the MQTT output, unset before and after.
class MqttEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (const char* variable :
         {MqttVariable, MqttPasswordVariable, MqttCaVariable, MqttPrefixVariable, MqttDiscoveryVariable}) {
      ::unsetenv(variable);
    }
  }
  // The lines of the MQTT settings (the other outputs have theirs, the archive one by default).
  static std::string CheckLines(int& bad) {
    std::string all;
    for (const std::string& line : CheckOutputSettings(bad)) {
      if (line.find("METEOBCN_MQTT") != std::string::npos) all += line + "\n";
    }
    return all;
  }
};

TEST_F(MqttEnvironment, CheckNeverShowsThePasswordWhereverItIsWritten) {
  const std::string secret = "hunter2-QX";
  ::setenv(MqttVariable, ("mqtt://station:" + secret + "@broker.lan").c_str(), 1);
  ::setenv(MqttPasswordVariable, secret.c_str(), 1);
  int bad = 0;
  const std::string lines = CheckLines(bad);
  EXPECT_EQ(lines.find(secret), std::string::npos) << lines;
  EXPECT_NE(lines.find("output METEOBCN_MQTT=\"mqtt://station:(not shown)@broker.lan\": holds a password"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("output METEOBCN_MQTT_PASSWORD=(set, not shown): usable"), std::string::npos) << lines;
  EXPECT_EQ(bad, 1);
}

TEST_F(MqttEnvironment, CheckWeighsEachSettingThatGoesWithTheAddress) {
  ::setenv(MqttVariable, "mqtt://broker.lan", 1);
  ::setenv(MqttPasswordVariable, "x", 1);
  ::setenv(MqttCaVariable, "/nonexistent/ca.crt", 1);
  ::setenv(MqttPrefixVariable, "home/+/wx", 1);
  ::setenv(MqttDiscoveryVariable, "off", 1);
  int bad = 0;
  const std::string lines = CheckLines(bad);
  EXPECT_NE(lines.find("output METEOBCN_MQTT=\"mqtt://broker.lan\": METEOBCN_MQTT_PASSWORD is set, but the address "
                       "names no user"),
            std::string::npos)
      << lines;
  EXPECT_NE(
      lines.find(
          "output METEOBCN_MQTT_CA=\"/nonexistent/ca.crt\": \"/nonexistent/ca.crt\" cannot be read: No such file"),
      std::string::npos)
      << lines;
  EXPECT_NE(lines.find("output METEOBCN_MQTT_PREFIX=\"home/+/wx\": holds + or #"), std::string::npos) << lines;
  EXPECT_NE(lines.find("output METEOBCN_MQTT_DISCOVERY=\"off\": usable"), std::string::npos) << lines;
  EXPECT_EQ(bad, 3);
}

TEST_F(MqttEnvironment, CaFileAsksForTls) {
  const std::string ca = ::testing::TempDir() + "mqtt_settings_ca.crt";
  std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";
  ::setenv(MqttCaVariable, ca.c_str(), 1);
  ::setenv(MqttVariable, "mqtt://broker.lan", 1);
  EXPECT_NE(MqttSettingProblem("mqtt://broker.lan").find("mqtts://"), std::string::npos);
  EXPECT_EQ(MqttSettingProblem("mqtts://broker.lan"), "");
  EXPECT_EQ(MqttCaProblem(ca), "");
  const MqttSettings settings = MqttSettingsFromEnvironment("mqtts://broker.lan");
  EXPECT_EQ(settings.ca_file, ca);
  EXPECT_EQ(settings.discovery, "homeassistant");
  EXPECT_EQ(settings.prefix, "meteobcn");
}

TEST_F(MqttEnvironment, SettingsWithoutTheAddressAreNotUsed) {
  ::setenv(MqttPrefixVariable, "home/wx", 1);
  int bad = 0;
  EXPECT_EQ(CheckLines(bad), "output METEOBCN_MQTT_PREFIX=\"home/wx\": not used without METEOBCN_MQTT\n");
  EXPECT_EQ(bad, 0);
}

TEST(MqttTopicPrefixes, TakeLevelsWithoutWildcards) {
  EXPECT_EQ(MqttPrefixProblem("home/weather"), "");
  EXPECT_NE(MqttPrefixProblem(""), "");
  EXPECT_NE(MqttPrefixProblem("home/#"), "");
  EXPECT_NE(MqttPrefixProblem("/home"), "");
  EXPECT_NE(MqttPrefixProblem("home//wx"), "");
  EXPECT_NE(MqttPrefixProblem(std::string(201, 'a')), "");
  EXPECT_EQ(MqttDiscoveryProblem("off"), "");
  EXPECT_NE(MqttDiscoveryProblem("ha+").find("or off"), std::string::npos);
}

struct CallsignCase {
  const char* name;
  bool has_callsign;
  const char* callsign;
  const char* level;
};

class TopicCallsignOf : public ::testing::TestWithParam<CallsignCase> {};

TEST_P(TopicCallsignOf, IsOneSafeLevel) {
  IdentityRecord identity;
  identity.has_callsign = GetParam().has_callsign;
  identity.callsign = Text(GetParam().callsign);
  EXPECT_EQ(TopicCallsign(identity), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(Callsigns, TopicCallsignOf,
                         ::testing::Values(CallsignCase{"AsLearnt", true, "IZ0ABC-13", "IZ0ABC-13"},
                                           CallsignCase{"LowerCase", true, "iz0abc-13", "IZ0ABC-13"},
                                           CallsignCase{"Wildcards", true, "A+B#C/D", "A_B_C_D"},
                                           CallsignCase{"ControlAndHigh", true,
                                                        "K\x01\xF8"
                                                        "1",
                                                        "K__1"},
                                           CallsignCase{"None", false, "", "NOCALL"},
                                           CallsignCase{"Empty", true, "", "NOCALL"}),
                         [](const ::testing::TestParamInfo<CallsignCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(StatusBoard, HoldsEachLinksLatestStateAndTheNoticesThatLast) {
  StatusBoard board;
  EXPECT_TRUE(board.Take({0, StatusKind::Link, StatusState::Connecting, "COM1", "/dev/ttyUSB0"}));
  EXPECT_TRUE(board.Take({0, StatusKind::Link, StatusState::Up, "COM1", "/dev/ttyUSB0"}));
  EXPECT_FALSE(board.Take({0, StatusKind::Link, StatusState::Up, "COM1", "/dev/ttyUSB0"})) << "no change";
  EXPECT_TRUE(board.Take({0, StatusKind::Notice, StatusState::Raised, "COM2", "COM2: cannot open \"x\""}));
  EXPECT_EQ(board.Json(),
            "{\"links\":{\"COM1\":{\"state\":\"up\",\"detail\":\"/dev/ttyUSB0\"}},"
            "\"notices\":{\"COM2\":\"COM2: cannot open \\\"x\\\"\"}}");
  EXPECT_TRUE(board.Take({0, StatusKind::Notice, StatusState::Cleared, "COM2", ""}));
  EXPECT_FALSE(board.Take({0, StatusKind::Notice, StatusState::Cleared, "COM2", ""}));
  EXPECT_EQ(board.Json(), "{\"links\":{\"COM1\":{\"state\":\"up\",\"detail\":\"/dev/ttyUSB0\"}},\"notices\":{}}");
}

TEST(StatusBoard, KeepsABoundedNumberOfSubjects) {
  StatusBoard board;
  for (std::size_t n = 0; n < StatusBoard::MaxSubjects; ++n) {
    EXPECT_TRUE(board.Take({0, StatusKind::Notice, StatusState::Raised, "s" + std::to_string(n), "x"}));
  }
  EXPECT_FALSE(board.Take({0, StatusKind::Notice, StatusState::Raised, "one too many", "x"}));
  EXPECT_EQ(board.Json().find("one too many"), std::string::npos);
}

}  // namespace
