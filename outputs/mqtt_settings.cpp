/*
 * Checks the MQTT settings given as text and reads them from the environment. The functions named
 * Problem return an empty text for a good value and otherwise words that continue a message about
 * it. ParseMqttAddress does the parsing for both sides: MqttSettingProblem calls it to learn what
 * is wrong, MqttSettingsFromEnvironment to get the values, dropping the problem, so the checks
 * have to come first. A password has its own variable and is refused inside the address;
 * MqttSettingShown hides one that was put there anyway.
 */
#include "outputs/mqtt_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view PlainScheme = "mqtt://";
constexpr std::string_view TlsScheme = "mqtts://";
constexpr std::uint16_t PlainPort = 1883;
constexpr std::uint16_t TlsPort = 8883;
// The longest DNS name in text form. The messages below spell out 253 and 200 themselves, so a
// limit and its message must change together.
constexpr std::size_t MaxHostLength = 253;
constexpr std::size_t MaxPrefixLength = 200;
constexpr std::size_t MaxLoginLength = 65535;  // MQTT's strings carry a 16-bit length
constexpr const char* AddressForm = "expected mqtt://[USER@]HOST[:PORT] or mqtts://[USER@]HOST[:PORT]";

// The cast matters for bytes from 0x80 up: as a negative char they would compare below 0x20, and
// UTF-8 text would be refused as control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// Unset and set to nothing both give an empty text; where the difference counts, IsSet tells them
// apart.
std::string Environment(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? std::string() : std::string(value);
}

bool IsSet(const char* variable) { return std::getenv(variable) != nullptr; }

// The part after the scheme; empty when the value has no known scheme.
std::string_view AfterScheme(std::string_view value, bool& tls) {
  // tls is written in every case, false for an unknown scheme. A scheme with nothing after it also
  // gives an empty rest, so the caller answers both with the expected form.
  tls = value.starts_with(TlsScheme);
  if (tls) return value.substr(TlsScheme.size());
  if (value.starts_with(PlainScheme)) return value.substr(PlainScheme.size());
  return {};
}

bool ParsePort(std::string_view digits, std::uint16_t& port) {
  // Five digits at most keep the number at 99999 or below, so the sum cannot overflow: 70000 gets
  // through here and fails the range check, 00080 is read as 80. The port is left untouched on
  // failure.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned long number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  if (number == 0 || number > 65535) return false;
  port = static_cast<std::uint16_t>(number);
  return true;
}

// The host and the port of "HOST[:PORT]" or "[IPV6][:PORT]".
bool ParseHostPort(std::string_view text, MqttAddress& address, std::string& problem) {
  std::string_view host = text;
  std::string_view port;
  bool has_port = false;
  // An IPv6 address holds colons itself, so the brackets are what separates it from the port:
  // [::1]:1884 gives the host ::1 and the port 1884. The host is kept without brackets, and
  // MqttAddressText puts them back.
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      problem = "an IPv6 address lacks its ]";
      return false;
    }
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) {
      problem = "unexpected text after the IPv6 address";
      return false;
    }
    has_port = !rest.empty();
    if (has_port) port = rest.substr(1);
    for (const char c : host) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) {
        problem = "the IPv6 address holds a character it cannot have";
        return false;
      }
    }
  } else {
    // The first colon ends the host, so an IPv6 address without brackets fails: ::1 leaves an
    // empty host, and fe80::1 leaves the port text :1, which is no number.
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      has_port = true;
    }
    for (const char c : host) {
      if (!HostCharacter(c)) {
        problem = "the host name holds a character it cannot have";
        return false;
      }
    }
  }
  if (host.empty()) {
    problem = "names no host";
    return false;
  }
  if (host.size() > MaxHostLength) {
    problem = "the host name is longer than 253 characters";
    return false;
  }
  address.host = std::string(host);
  // Without a port the field keeps its value and ParseMqttAddress fills in the default. A colon
  // with nothing after it does count as a port, and is refused below.
  if (!has_port) return true;
  if (!ParsePort(port, address.port)) {
    problem = "the port is not a number from 1 to 65535";
    return false;
  }
  return true;
}

// Where "USER:PASSWORD@" puts its password: [first, last) of the value; first == last when none.
void PasswordSpan(std::string_view value, std::size_t& first, std::size_t& last) {
  first = last = 0;
  const std::size_t scheme = value.find("://");
  if (scheme == std::string_view::npos) return;
  const std::size_t start = scheme + 3;
  const std::size_t at = value.rfind('@');
  if (at == std::string_view::npos || at < start) return;
  const std::size_t colon = value.find(':', start);
  if (colon == std::string_view::npos || colon > at) return;
  first = colon + 1;
  last = at;
}

// A prefix that topics begin with: levels of text, without MQTT's wildcards.
std::string TopicPrefixProblem(std::string_view value) {
  if (value.empty()) return "is empty: expected the first levels of a topic, such as meteobcn";
  if (value.size() > MaxPrefixLength) return "is longer than 200 characters";
  for (const char c : value) {
    if (IsControl(c)) return "holds a control character";
    if (c == '+' || c == '#') return "holds + or #, which are MQTT's wildcards and cannot start a topic";
  }
  // The topics are made by joining further levels with a /, so one at either end would leave an
  // empty level. front and back need the value that the first check found not empty.
  if (value.front() == '/' || value.back() == '/') return "starts or ends with /";
  if (value.find("//") != std::string_view::npos) return "holds an empty level (//)";
  return "";
}

}  // namespace

std::optional<MqttAddress> ParseMqttAddress(const std::string& value, std::string& problem) {
  MqttAddress address;
  const std::string_view rest = AfterScheme(value, address.tls);
  if (rest.empty()) {
    problem = value.empty() ? std::string("is empty: ") + AddressForm : AddressForm;
    return std::nullopt;
  }
  // Done on everything after the scheme before it is split, so that it covers the user name too,
  // which gets no other check of its characters.
  for (const char c : rest) {
    if (IsControl(c) || c == ' ') {
      problem = "holds a blank or a control character";
      return std::nullopt;
    }
  }
  // Even a lone / at the end is refused.
  const std::size_t path = rest.find_first_of("/?#");
  if (path != std::string_view::npos) {
    problem = std::string("has a path after the host: ") + AddressForm + " (METEOBCN_MQTT_PREFIX sets the topics)";
    return std::nullopt;
  }
  std::string_view host_port = rest;
  // The last @ separates the user, so a user name may hold one itself: in a@b@host the user is
  // a@b.
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user = rest.substr(0, at);
    // Any colon before the @ is taken as the start of a password. The message does not repeat the
    // value.
    if (user.find(':') != std::string_view::npos) {
      problem = "holds a password, which would be shown: give it in METEOBCN_MQTT_PASSWORD instead";
      return std::nullopt;
    }
    if (user.empty()) {
      problem = "has an @ without a user before it";
      return std::nullopt;
    }
    if (user.size() > MaxLoginLength) {
      problem = "the user name is too long";
      return std::nullopt;
    }
    address.user = std::string(user);
    host_port = rest.substr(at + 1);
  }
  if (!ParseHostPort(host_port, address, problem)) return std::nullopt;
  // ParsePort refuses 0, so 0 here means that the address gave no port.
  if (address.port == 0) address.port = address.tls ? TlsPort : PlainPort;
  return address;
}

std::string MqttAddressText(const MqttAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return std::string(address.tls ? TlsScheme : PlainScheme) + (address.user.empty() ? "" : address.user + "@") +
         (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::string MqttSettingProblem(const std::string& value) {
  std::string problem;
  const std::optional<MqttAddress> address = ParseMqttAddress(value, problem);
  if (!address) return problem;
  // MQTT 3.1.1 allows no password without a user name. IsSet is used rather than the value, so a
  // variable set to nothing is reported as well.
  if (IsSet(MqttPasswordVariable) && address->user.empty()) {
    return std::string(MqttPasswordVariable) + " is set, but the address names no user: mqtt://USER@HOST";
  }
  if (IsSet(MqttCaVariable) && !address->tls) {
    return std::string(MqttCaVariable) + " is set, but the address is mqtt://, which does not use TLS: mqtts://";
  }
  return "";
}

std::string MqttPasswordProblem(const std::string& value) {
  if (value.empty()) return "is empty";
  if (value.size() > MaxLoginLength) return "is longer than MQTT allows (65535 bytes)";
  return "";
}

std::string MqttCaProblem(const std::string& value) {
  if (value.empty()) return "is empty: expected a PEM file of CA certificates";
  // stat follows symbolic links, so a link to a file will do. The test for a regular file is
  // needed because a directory can pass the access check too. The contents are not looked at.
  struct stat file {};
  if (::stat(value.c_str(), &file) != 0) return "\"" + value + "\" cannot be read: " + std::strerror(errno);
  if (!S_ISREG(file.st_mode)) return "\"" + value + "\" is not a file";
  if (::access(value.c_str(), R_OK) != 0) return "\"" + value + "\" cannot be read: " + std::strerror(errno);
  return "";
}

std::string MqttPrefixProblem(const std::string& value) { return TopicPrefixProblem(value); }

std::string MqttDiscoveryProblem(const std::string& value) {
  // Accepted ahead of the prefix rules, which off would also pass as an ordinary topic level;
  // MqttSettingsFromEnvironment turns it into the empty text that means no discovery.
  if (value == DiscoveryOff) return "";
  const std::string problem = TopicPrefixProblem(value);
  return problem.empty() ? "" : problem + " (or off, for no discovery)";
}

std::string WebUrlProblem(const std::string& value) {
  const std::string form = "expected the web page's address, http://HOST[:PORT][/PATH] or https://...";
  const std::size_t scheme = value.starts_with("http://") ? 7 : value.starts_with("https://") ? 8 : 0;
  if (scheme == 0) return form;
  if (value.size() == scheme || value[scheme] == '/') return "names no host: " + form;
  if (value.size() > MaxPrefixLength) return "is longer than 200 characters";
  for (const char c : value) {
    if (IsControl(c) || c == ' ' || c == '"' || c == '\\') return "holds a blank, a quote or a control character";
  }
  return "";
}

std::string MqttSettingShown(const std::string& value) {
  std::size_t first = 0;
  std::size_t last = 0;
  PasswordSpan(value, first, last);
  if (first == last) return value;
  return value.substr(0, first) + "(not shown)" + value.substr(last);
}

MqttSettings MqttSettingsFromEnvironment(const std::string& value) {
  MqttSettings settings;
  std::string problem;
  // A value that does not parse leaves a default address here, without a word to the caller.
  settings.address = ParseMqttAddress(value, problem).value_or(MqttAddress{});
  settings.password = Environment(MqttPasswordVariable);
  settings.ca_file = Environment(MqttCaVariable);
  // Assigned only when the variable is set, so that otherwise the default of MqttSettings stands;
  // the discovery prefix below works the same way.
  if (IsSet(MqttPrefixVariable)) settings.prefix = Environment(MqttPrefixVariable);
  if (IsSet(MqttDiscoveryVariable)) {
    const std::string discovery = Environment(MqttDiscoveryVariable);
    settings.discovery = discovery == DiscoveryOff ? "" : discovery;
  }
  // Unset gives an empty text, which leaves the link to the web page out of the device block.
  settings.web_url = Environment(WebUrlVariable);
  return settings;
}
