// The MQTT output's settings: the broker's address (METEOBCN_MQTT=mqtt://[USER@]HOST[:PORT] or
// mqtts://...), the password, the CA, the topic prefix and Home Assistant's discovery prefix, each
// checked as --check and the start check them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct MqttAddress {
  bool tls = false;
  std::string user;  // empty: no login
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  std::uint16_t port = 0;
};

struct MqttSettings {
  MqttAddress address;
  std::string password;                      // a secret: never shown
  std::string ca_file;                       // empty: the system's CA store (mqtts:// only)
  std::string prefix = "meteobcn";           // topics: PREFIX/CALLSIGN/...
  std::string discovery = "homeassistant";   // empty: no discovery configs
  std::string web_url;                       // the web page, for the device's configuration_url; "": none
  std::chrono::seconds station_silence{60};  // a station silent this long is offline
  std::chrono::seconds answer_wait{10};      // a connect left unanswered this long has failed
  std::chrono::seconds keep_alive{60};       // a ping after this long without a message; no answer: lost
};

constexpr const char* MqttVariable = "METEOBCN_MQTT";
constexpr const char* MqttPasswordVariable = "METEOBCN_MQTT_PASSWORD";
constexpr const char* MqttCaVariable = "METEOBCN_MQTT_CA";
constexpr const char* MqttPrefixVariable = "METEOBCN_MQTT_PREFIX";
constexpr const char* MqttDiscoveryVariable = "METEOBCN_MQTT_DISCOVERY";
constexpr const char* WebUrlVariable = "METEOBCN_WEB_URL";
constexpr const char* DiscoveryOff = "off";

// nullopt with the reason in problem when the value is no broker address.
std::optional<MqttAddress> ParseMqttAddress(const std::string& value, std::string& problem);
// "mqtts://bob@broker.lan:8883", never with a password.
std::string MqttAddressText(const MqttAddress& address);

// Each "" when the value can be used, otherwise why not. The address's check also weighs the
// settings that go with it (a password needs a user, a CA needs mqtts://).
std::string MqttSettingProblem(const std::string& value);
std::string MqttPasswordProblem(const std::string& value);
std::string MqttCaProblem(const std::string& value);
std::string MqttPrefixProblem(const std::string& value);
std::string MqttDiscoveryProblem(const std::string& value);
// An http:// or https:// address with a host, of printable characters.
std::string WebUrlProblem(const std::string& value);
// The address as --check and the notices show it: a password written into it is masked.
std::string MqttSettingShown(const std::string& value);

// The settings of the environment, for an address without a problem.
MqttSettings MqttSettingsFromEnvironment(const std::string& value);
