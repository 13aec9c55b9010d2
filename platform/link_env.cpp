/*
 * Turns one COM port's setting into a HostPort. Unset means the default serial device, "none" a
 * port without a link, a "tcp:" prefix a network link, and other non-empty text a device path. Bad
 * TCP settings and empty ones give a notice and a port without a link.
 */
#include <charconv>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/link_host.h"

namespace {

// "HOST:PORT" (HOST may be a bracketed IPv6 address); false when it is not that.
bool SplitHostPort(const std::string& spec, std::string& host, std::string& port) {
  // The last colon splits, so "[::1]:4001" gives host "::1" and port "4001".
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
  // The host is tested after the brackets are gone, which rejects "[]:80"; rest == end rejects
  // trailing text such as "80x".
  return !host.empty() && error == std::errc{} && rest == end && !port.empty() && number >= 1 && number <= 65535;
}

}  // namespace

HostPort HostPortFromSetting(int com, const char* value) {
  const std::string variable = "METEOBCN_COM" + std::to_string(com);
  if (value == nullptr) {
    // COM numbers start at 1 and device numbers at 0: COM1 is /dev/ttyS0.
    std::string path = "/dev/ttyS" + std::to_string(com - 1);
    return HostPort(com, path, std::make_unique<TtyLink>(path));
  }
  const std::string setting(value);
  if (setting == "none") {
    return HostPort();
  }
  if (setting.rfind("tcp:", 0) == 0) {
    std::string host;
    std::string port;
    if (SplitHostPort(setting.substr(4), host, port)) {
      return HostPort(com, setting, std::make_unique<TcpLink>(host, port));
    }
    PlatformNotice(variable + " \"" + setting + "\": expected tcp:HOST:PORT with a port from 1 to 65535; COM" +
                   std::to_string(com) + " is absent");
    return HostPort();
  }
  if (setting.empty()) {
    PlatformNotice(variable + " is empty: expected a device path, tcp:HOST:PORT or none; COM" + std::to_string(com) +
                   " is absent");
    return HostPort();
  }
  return HostPort(com, setting, std::make_unique<TtyLink>(setting));
}
