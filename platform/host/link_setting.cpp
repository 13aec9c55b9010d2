#include "platform/host/link_setting.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/aprs_is_framing.h"
#include "platform/host/kiss_framing.h"
#include "platform/host/notice.h"
#include "platform/host/tcp_link.h"
#include "platform/host/tnc_stand_in.h"
#include "platform/host/tty_link.h"

namespace {

// "HOST:PORT" (HOST may be a bracketed IPv6 address); false when it is not that.
bool SplitHostPort(const std::string& spec, std::string& host, std::string& port) {
  const std::size_t colon = spec.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    return false;
  }
  host = spec.substr(0, colon);
  port = spec.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  unsigned number = 0;
  const char* end = port.data() + port.size();
  const auto [rest, error] = std::from_chars(port.data(), end, number);
  return !host.empty() && error == std::errc{} && rest == end && !port.empty() && number >= 1 && number <= 65535;
}

std::unique_ptr<Link> MakeTcpLink(const std::string& rest) {
  std::string host;
  std::string port;
  if (!SplitHostPort(rest, host, port)) return nullptr;
  return std::make_unique<TcpLink>(host, port);
}

// A KISS TNC on tcp:HOST:PORT (a software TNC such as Dire Wolf) or on a serial device.
std::unique_ptr<Link> MakeKissLink(const std::string& rest) {
  std::unique_ptr<Link> transport;
  if (rest.rfind("tcp:", 0) == 0) {
    transport = MakeTcpLink(rest.substr(4));
  } else if (rest.rfind("/dev/", 0) == 0 && rest.size() > 5) {
    transport = std::make_unique<TtyLink>(rest);
  }
  if (transport == nullptr) return nullptr;
  const std::string label = "KISS TNC " + rest;
  return std::make_unique<TncStandIn>(label, std::move(transport), std::make_unique<KissFraming>(label));
}

std::unique_ptr<Link> MakeAprsIsLink(const std::string& rest) {
  std::unique_ptr<Link> transport = MakeTcpLink(rest);
  if (transport == nullptr) return nullptr;
  const std::string label = "APRS-IS server " + rest;
  return std::make_unique<TncStandIn>(
      label, std::move(transport),
      std::make_unique<AprsIsFraming>(label, AprsIsPasscode(std::getenv("METEOBCN_APRSIS_PASSCODE"))));
}

// The kinds of link a setting names by its prefix; anything else is a device path.
struct LinkKind {
  std::string_view prefix;
  std::string_view form;  // what the setting looks like, for the message when it does not
  std::unique_ptr<Link> (*make)(const std::string& rest);  // nullptr: rest is not of that form
};
constexpr std::array<LinkKind, 3> LinkKinds{{
    {"tcp:", "tcp:HOST:PORT with a port from 1 to 65535", MakeTcpLink},
    {"kiss:", "kiss:tcp:HOST:PORT (a port from 1 to 65535) or kiss:/dev/PATH", MakeKissLink},
    {"aprs-is:", "aprs-is:HOST:PORT with a port from 1 to 65535", MakeAprsIsLink},
}};

std::string KindsForMessage() {
  std::string kinds = "a device path";
  for (const LinkKind& kind : LinkKinds) kinds += ", " + std::string(kind.prefix) + "...";
  return kinds + " or none";
}

}  // namespace

HostPort HostPortFromSetting(int com, const char* value) {
  const std::string variable = "METEOBCN_COM" + std::to_string(com);
  const std::string absent = "; COM" + std::to_string(com) + " is absent";
  if (value == nullptr) {
    std::string path = "/dev/ttyS" + std::to_string(com - 1);
    return HostPort(com, path, std::make_unique<TtyLink>(path));
  }
  const std::string setting(value);
  if (setting == "none") {
    return HostPort();
  }
  if (setting.empty()) {
    PlatformNotice(variable + " is empty: expected " + KindsForMessage() + absent);
    return HostPort();
  }
  for (const LinkKind& kind : LinkKinds) {
    if (setting.rfind(kind.prefix, 0) != 0) continue;
    std::unique_ptr<Link> link = kind.make(setting.substr(kind.prefix.size()));
    if (link == nullptr) {
      PlatformNotice(variable + " \"" + setting + "\": expected " + std::string(kind.form) + absent);
      return HostPort();
    }
    return HostPort(com, setting, std::move(link));
  }
  return HostPort(com, setting, std::make_unique<TtyLink>(setting));
}
