// What each COM port is connected to, from the environment (METEOBCN_COM1..4).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_port.h"

// One form a METEOBCN_COMn value takes, as --help, the README, docs/configuration.md, the man page
// and packaging/meteobcn.default list it, with an example of it that the run accepts.
struct LinkForm {
  std::string_view form;
  std::string_view meaning;
  std::string_view example;
};
std::span<const LinkForm> LinkForms();

// The link of COMn from METEOBCN_COMn's value (nullptr: unset, the PC's /dev/ttyS(n-1)): a device
// path, tcp:HOST:PORT, kiss:tcp:HOST:PORT, kiss:/dev/PATH, aprs-is:HOST:PORT[|HOST:PORT...] or
// none; or, for the TNC's port, a comma-separated list of them with one device or tcp: link at
// most (the TNC that answers; without one the TNC-2 model answers). A value that is none of these
// gets a notice naming the element at fault, and an absent port.
HostPort HostPortFromSetting(int com, const char* value);

// For --check: what METEOBCN_COMn's value gives, in one line, without opening anything; usable is
// false for a value the run would refuse, or for a list on the station's port.
struct LinkSettingCheck {
  std::string line;
  bool usable = true;
  // What the run would find, looked at without opening anything (opening a tty raises DTR and
  // RTS, which can key a transmitter): a device that is not there or that this user may not read
  // and write, a name that does not resolve. The run lives through each, so they are warnings.
  std::vector<std::string> warnings;
  bool aprs_is = false;  // an element logs in to APRS-IS
};
LinkSettingCheck CheckLinkSetting(int com, const char* value, bool station_port);
