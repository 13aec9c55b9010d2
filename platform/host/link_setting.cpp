/*
 * Turns the text of a COM port's setting into a port object, or into a one-line verdict with
 * warnings that builds no port. Both entry points deal with an unset, empty or "none" value
 * themselves and give the rest to one parser, which splits it at commas, matches each element to a
 * table of prefixes and stops at the first fault. The table row then decides whether an element
 * becomes a raw link or a packet path. The makers don't test their text again, so they may run
 * only on elements the parser has passed.
 */
#include "platform/host/link_setting.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/aprs_is_framing.h"
#include "platform/host/device_access.h"
#include "platform/host/kiss_framing.h"
#include "platform/host/notice.h"
#include "platform/host/packet_path.h"
#include "platform/host/tcp_link.h"
#include "platform/host/tnc_stand_in.h"
#include "platform/host/tty_link.h"

namespace {

// "HOST:PORT" (HOST may be a bracketed IPv6 address); false when it is not that.
bool SplitHostPort(const std::string& spec, TcpServer& server) {
  // The last colon divides host from port, so the colons inside an IPv6 address stay with the
  // host: "[::1]:4001" gives "::1" and "4001".
  const std::size_t colon = spec.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    return false;
  }
  std::string host = spec.substr(0, colon);
  const std::string port = spec.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  unsigned number = 0;
  const char* end = port.data() + port.size();
  const auto [rest, error] = std::from_chars(port.data(), end, number);
  // The server is filled in even when the result is false, so a caller must look at the result or
  // know that the text has passed before.
  server = {host, port};
  // from_chars stops at the first character that is no digit, so "80x" fails because rest is short
  // of end. A number too large for unsigned fails by its error code, and "[]:80" by its empty
  // host.
  return !host.empty() && error == std::errc{} && rest == end && !port.empty() && number >= 1 && number <= 65535;
}

// "HOST:PORT|HOST:PORT|..."; empty when any of them is not that.
std::vector<TcpServer> ServerList(const std::string& spec) {
  std::vector<TcpServer> servers;
  std::size_t from = 0;
  while (true) {
    const std::size_t bar = spec.find('|', from);
    TcpServer server;
    // At the last server bar is npos, and the huge count that results makes substr take all that
    // remains. A trailing bar leaves an empty piece, which fails and empties the whole list.
    if (!SplitHostPort(spec.substr(from, bar - from), server)) return {};
    servers.push_back(server);
    if (bar == std::string::npos) return servers;
    from = bar + 1;
  }
}

bool IsTcp(const std::string& rest) {
  TcpServer server;
  return SplitHostPort(rest, server);
}

// A path of any folder: Dire Wolf's -p link (/tmp/kisstnc) points at the pseudo-terminal of the day.
bool IsKiss(const std::string& rest) {
  // The path must be absolute and must not end in a slash, so "/" alone is refused. Whether the
  // device exists is not asked here.
  return (rest.rfind("tcp:", 0) == 0 && IsTcp(rest.substr(4))) ||
         (rest.size() > 1 && rest[0] == '/' && rest.back() != '/');
}

bool IsServerList(const std::string& rest) { return !ServerList(rest).empty(); }

std::unique_ptr<Link> MakeTcpLink(const std::string& rest) {
  TcpServer server;
  // The result can be ignored because IsTcp or IsKiss has already accepted the same text during
  // parsing.
  SplitHostPort(rest, server);
  return std::make_unique<TcpLink>(std::vector<TcpServer>{server});
}

// A KISS TNC on tcp:HOST:PORT (a software TNC such as Dire Wolf) or on a serial device.
std::unique_ptr<PacketPath> MakeKissPath(const std::string& subject, const std::string& rest) {
  // Four characters are cut because "tcp:" is still in front here: the table took off only
  // "kiss:".
  std::unique_ptr<Link> transport =
      rest.rfind("tcp:", 0) == 0 ? MakeTcpLink(rest.substr(4)) : std::make_unique<TtyLink>(rest);
  const std::string label = "KISS TNC " + rest;
  return std::make_unique<PacketPath>(subject, label, std::move(transport), std::make_unique<KissFraming>(label));
}

std::unique_ptr<PacketPath> MakeAprsIsPath(const std::string& subject, const std::string& rest) {
  const std::string label = "APRS-IS server " + rest;
  return std::make_unique<PacketPath>(
      subject, label, std::make_unique<TcpLink>(ServerList(rest)),
      std::make_unique<AprsIsFraming>(label, AprsIsPasscode(std::getenv(AprsIsPasscodeVariable))));
}

// The kinds of link a setting names by its prefix; anything else is a device path. A raw link
// carries the dialogue to a real TNC (or the station); a packet path goes behind the TNC-2 model.
struct LinkKind {
  // Includes the colon and is compared with case, so "TCP:host:1" matches no row and counts as a
  // device path.
  std::string_view prefix;
  std::string_view form;  // what the element looks like, for the message when it does not
  bool (*well_formed)(const std::string& rest);
  // Each row sets exactly one of make_raw and make_path, and the code below tells raw links from
  // packet paths by testing these for nullptr.
  std::unique_ptr<Link> (*make_raw)(const std::string& rest);  // nullptr: a packet path
  std::unique_ptr<PacketPath> (*make_path)(const std::string& subject, const std::string& rest);
};
// No prefix begins with another one, so an element matches one row at most. "kiss:tcp:HOST:PORT"
// is a kiss: element, since the comparison is made at the start of the text only.
constexpr std::array<LinkKind, 3> LinkKinds{{
    {"tcp:", "tcp:HOST:PORT with a port from 1 to 65535", IsTcp, MakeTcpLink, nullptr},
    {"kiss:", "kiss:tcp:HOST:PORT (a port from 1 to 65535) or kiss:/PATH", IsKiss, nullptr, MakeKissPath},
    {"aprs-is:", "aprs-is:HOST:PORT or aprs-is:HOST:PORT|HOST:PORT|... with ports from 1 to 65535", IsServerList,
     nullptr, MakeAprsIsPath},
}};

constexpr LinkForm Forms[] = {
    {"a device path", "/dev/ttyUSB0, or better its stable name under /dev/serial/by-id/", "/dev/ttyUSB0"},
    {"tcp:HOST:PORT", "a network serial server passing the bytes raw (ser2net: a raw port)", "tcp:127.0.0.1:4001"},
    {"kiss:tcp:HOST:PORT", "a software TNC speaking KISS over TCP (Dire Wolf: KISSPORT 8001)",
     "kiss:tcp:127.0.0.1:8001"},
    {"kiss:/PATH", "a TNC speaking KISS on a serial line or a pseudo-terminal", "kiss:/tmp/kisstnc"},
    {"aprs-is:HOST:PORT", "an APRS-IS or CWOP server (cwop.aprs.net:14580), one packet per 5 minutes",
     "aprs-is:127.0.0.1:14580|127.0.0.2:14580"},
    {"none", "nothing", "none"},
};

// Each kind of link is among the forms the docs list.
constexpr bool EveryKindListed() {
  // Runs at compile time and checks one direction only: a form without a prefix of its own, such
  // as "none", is allowed.
  for (const LinkKind& kind : LinkKinds) {
    bool listed = false;
    for (const LinkForm& form : Forms) listed = listed || form.form.starts_with(kind.prefix);
    if (!listed) return false;
  }
  return true;
}
static_assert(EveryKindListed(), "a link kind without its form in Forms");

// Built from the table, so a new kind of link appears in the messages without a change here.
std::string KindsForMessage() {
  std::string kinds = "a device path";
  for (const LinkKind& kind : LinkKinds) kinds += ", " + std::string(kind.prefix) + "...";
  return kinds + " or none, or a comma-separated list of them for the TNC's port";
}

struct Element {
  std::string text;
  // Points into the constant table, so it stays valid when the element is copied.
  const LinkKind* kind = nullptr;  // nullptr: a device path
  // The text after the prefix, or the whole text when there is no kind.
  std::string rest;
};

// The elements of a setting and what is wrong with it (empty when nothing is).
struct Parsed {
  std::vector<Element> elements;
  std::string problem;
};

// Splits first and checks afterwards, because some rules depend on whether there is more than one
// element. The result holds at least one element, also when a problem is reported.
Parsed Parse(const std::string& setting) {
  Parsed parsed;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = setting.find(',', from);
    // An empty stretch between commas becomes an empty element rather than being skipped, so
    // "a,,b" has three and the second is reported below.
    Element element{setting.substr(from, comma - from), nullptr, {}};
    element.rest = element.text;
    for (const LinkKind& kind : LinkKinds) {
      if (element.text.rfind(kind.prefix, 0) == 0) {
        element.kind = &kind;
        element.rest = element.text.substr(kind.prefix.size());
      }
    }
    parsed.elements.push_back(element);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  const bool list = parsed.elements.size() > 1;
  int raw = 0;
  // The loop ends at the first problem, so the message names the leftmost element at fault.
  for (std::size_t i = 0; i < parsed.elements.size() && parsed.problem.empty(); ++i) {
    const Element& element = parsed.elements[i];
    const std::string named = list ? "element " + std::to_string(i + 1) + " \"" + element.text + "\"" : "";
    if (element.kind != nullptr && !element.kind->well_formed(element.rest)) {
      parsed.problem = (list ? named : "\"" + element.text + "\"") + ": expected " + std::string(element.kind->form);
    } else if (list && (element.text.empty() || element.text == "none")) {
      // Only a list is tested for these, as the callers handle a lone empty or "none" value before
      // parsing. Without this test "none" inside a list would pass as a device path.
      parsed.problem = named + ": expected " + KindsForMessage();
    } else if (element.kind == nullptr || element.kind->make_raw != nullptr) {
      // In "/dev/ttyS0,tcp:h:1" the second element brings raw to 2 and is the one named. A single
      // element never gets past 1.
      if (++raw > 1) parsed.problem = named + ": a list takes one device or tcp: link at most (the TNC that answers)";
    }
  }
  return parsed;
}

std::string Com(int com) { return "COM" + std::to_string(com); }

// Where DOS's COMn is on Linux when nothing else is set.
std::string DefaultDevice(int com) { return "/dev/ttyS" + std::to_string(com - 1); }

// Takes raw elements only: for a packet path make_raw is nullptr and must not be called.
std::unique_ptr<Link> MakeRaw(const Element& element) {
  return element.kind == nullptr ? std::make_unique<TtyLink>(element.text) : element.kind->make_raw(element.rest);
}

}  // namespace

std::span<const LinkForm> LinkForms() { return Forms; }

HostPort HostPortFromSetting(int com, const char* value) {
  const std::string variable = "METEOBCN_" + Com(com);
  const std::string absent = "; " + Com(com) + " is absent";
  // Unset and empty differ: unset falls back to the PC's usual device, while empty is reported and
  // leaves the port absent.
  if (value == nullptr) {
    std::string path = DefaultDevice(com);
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
  const Parsed parsed = Parse(setting);
  if (!parsed.problem.empty()) {
    PlatformNotice(variable + " " + parsed.problem + absent);
    return HostPort();
  }
  std::vector<std::unique_ptr<PacketPath>> paths;
  // Points into parsed.elements, which must stay unchanged until the port is built. The parser
  // lets one raw element through at most, so no earlier one is overwritten.
  const Element* raw = nullptr;
  for (const Element& element : parsed.elements) {
    if (element.kind != nullptr && element.kind->make_path != nullptr) {
      paths.push_back(element.kind->make_path(Com(com) + " " + element.text, element.rest));
    } else {
      raw = &element;
    }
  }
  // With no packet path the one element must be raw, so the pointer is set here.
  if (paths.empty()) return HostPort(com, setting, MakeRaw(*raw));
  if (raw == nullptr) return HostPort(com, setting, std::make_unique<TncStandIn>(Com(com), std::move(paths)));
  return HostPort(com, setting, std::make_unique<TncStandIn>(Com(com), raw->text, MakeRaw(*raw), std::move(paths)));
}

namespace {

// Why the run would not find the device at path, or "" when it would.
std::string DeviceWarning(const std::string& path) {
  // stat follows symbolic links, so a link whose target is gone also counts as not there. It looks
  // at the path without opening the device.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return path + " is not there: an adapter not plugged in? The run opens it when it comes";
    return path + ": " + std::strerror(errno);
  }
  const std::string advice = DeviceAccessAdvice(path);
  return advice.empty() ? "" : path + ": this user may not read and write it: " + advice;
}

// Why the name does not resolve, or "" when it does.
std::string NameWarning(const TcpServer& server) {
  const Resolution found = ResolveName(server.host, server.port);
  // A lookup that reports no error but brings no address counts as a failure too.
  if (found.error.empty() && !found.addresses.empty()) return "";
  return "the name " + server.host + " does not resolve (" + (found.error.empty() ? "no address" : found.error) +
         "): the run keeps trying";
}

std::vector<std::string> ElementWarnings(const Element& element) {
  std::vector<TcpServer> servers;
  std::string device;
  // Stays empty for a device path, which has no table row.
  const std::string_view prefix = element.kind != nullptr ? element.kind->prefix : std::string_view();
  if (element.kind == nullptr) {
    device = element.text;
  } else if (prefix == "aprs-is:") {
    servers = ServerList(element.rest);
  } else {
    // Gives "h:1" for both "tcp:h:1" and "kiss:tcp:h:1", and an empty text for
    // "kiss:/tmp/kisstnc", which is then looked at as a device.
    const std::string tcp = prefix == "tcp:"                     ? element.rest
                            : element.rest.rfind("tcp:", 0) == 0 ? element.rest.substr(4)
                                                                 : "";
    if (!tcp.empty()) {
      TcpServer server;
      SplitHostPort(tcp, server);
      servers.push_back(server);
    } else {
      device = element.rest;
    }
  }
  std::vector<std::string> warnings;
  if (!device.empty()) {
    if (std::string warning = DeviceWarning(device); !warning.empty()) warnings.push_back(warning);
  }
  // Each server of a list is looked up, so one element can bring several warnings.
  for (const TcpServer& server : servers) {
    if (std::string warning = NameWarning(server); !warning.empty()) warnings.push_back(warning);
  }
  return warnings;
}

}  // namespace

LinkSettingCheck CheckLinkSetting(int com, const char* value, bool station_port) {
  const std::string variable = "METEOBCN_" + Com(com);
  if (value == nullptr) {
    const std::string device = DefaultDevice(com);
    // A warning leaves the setting usable: the device may still turn up during the run.
    LinkSettingCheck check{variable + " unset: " + device, true, {}};
    if (std::string warning = DeviceWarning(device); !warning.empty()) check.warnings.push_back(warning);
    return check;
  }
  const std::string setting(value);
  if (setting == "none") return {variable + " none: no device", true, {}};
  // The empty value must be caught before parsing, since the parser would accept it as a device
  // path with no name.
  const Parsed parsed = setting.empty() ? Parsed{{}, "is empty: expected " + KindsForMessage()} : Parse(setting);
  if (!parsed.problem.empty())
    return {variable + " " + parsed.problem + "; " + Com(com) + " would be absent", false, {}};
  // The parser does not know which port it works for, so this rule is applied here, after the
  // faults in the text itself.
  if (station_port && parsed.elements.size() > 1) {
    return {variable + " \"" + setting + "\": a list of links serves the TNC's port only, and " + Com(com) +
                " is the station's",
            false,
            {}};
  }
  std::string gives;
  for (const Element& element : parsed.elements) {
    if (!gives.empty()) gives += ", and ";
    if (element.kind == nullptr || element.kind->make_raw != nullptr) {
      // A lone raw link is given by its text only, because it may lead to the station instead of a
      // TNC.
      gives += (parsed.elements.size() > 1 ? "the TNC on " : "") + element.text;
    } else {
      gives += element.kind->prefix == "kiss:" ? "a KISS TNC on " + element.rest
                                               : "APRS-IS, servers tried in order: " + element.rest;
    }
  }
  const LinkKind* first = parsed.elements[0].kind;
  const bool model = parsed.elements.size() > 1 || (first != nullptr && first->make_path != nullptr);
  // "tcp:h:1,aprs-is:s:2" sets both flags, while "aprs-is:s:2" alone sets only model.
  const bool raw_too = model && std::any_of(parsed.elements.begin(), parsed.elements.end(), [](const Element& e) {
                         return e.kind == nullptr || e.kind->make_raw != nullptr;
                       });
  if (model) {
    gives += raw_too ? " (the TNC answers the set-up; its converse lines are mirrored)"
                     : " (the TNC-2 model answers the set-up)";
  }
  LinkSettingCheck check{variable + ": " + gives, true, {}};
  for (const Element& element : parsed.elements) {
    for (std::string& warning : ElementWarnings(element)) check.warnings.push_back(std::move(warning));
    check.aprs_is = check.aprs_is || (element.kind != nullptr && element.kind->prefix == "aprs-is:");
  }
  return check;
}
