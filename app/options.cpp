#include "app/options.h"

#include <string_view>

namespace {

constexpr std::string_view ProgramName = "meteobcn";
constexpr std::string_view Version = METEOBCN_VERSION;

}  // namespace

ProgramOptions ParseOptions(int argc, const char* const* argv) {
  if (argc <= 1) return {};
  if (argc > 2) return {ProgramMode::UsageError, "one option at most"};
  const std::string_view option = argv[1];
  if (option == "--help") return {ProgramMode::Help, {}};
  if (option == "--version") return {ProgramMode::Version, {}};
  if (option == "--check") return {ProgramMode::Check, {}};
  std::string shown;
  for (const char c : option) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return {ProgramMode::UsageError, "unknown option \"" + shown + "\""};
}

std::string VersionText() { return std::string(ProgramName) + " " + std::string(Version) + "\n"; }

std::string UsageErrorText(const std::string& error) {
  return std::string(ProgramName) + ": " + error + " (usage: meteobcn [--help | --version | --check])\n";
}

std::string HelpText() {
  return R"(usage: meteobcn [--help | --version | --check]

An APRS weather beacon: reads a WM-918 weather station on one serial port, shows its readings on
an 80x25 screen and has a TNC on another port send a weather report every few minutes. It reads
METEOBCN.INI from the current directory.

  (no option)  run the beacon
  --help       this text
  --version    the name and version
  --check      read METEOBCN.INI as a run would and tell, line by line, what each entry gives and
               which entries fall back to a default; exit code 0 when none does, 1 otherwise

Keys while it runs:
  Esc  end (exit code 0)              + / -  beacon interval one minute longer / shorter
  A    time-of-day schedule on / off  V      forecast word in the beacon on / off
  R    reset the rain of the last hour
  P    reset the rain total           T      reset the whole minute history
  Ctrl-C, SIGTERM or SIGHUP end it at once with exit code 255.

Environment:
  METEOBCN_COM1 .. METEOBCN_COM4  what each COM port is connected to: a device (/dev/ttyUSB0),
                                  tcp:HOST:PORT, kiss:tcp:HOST:PORT or kiss:/dev/PATH (a KISS TNC
                                  such as Dire Wolf), aprs-is:HOST:PORT, or none;
                                  unset: /dev/ttyS0 .. /dev/ttyS3
  METEOBCN_APRSIS_PASSCODE        the passcode of the APRS-IS login (default -1, unverified)
  METEOBCN_MQTT                   an MQTT broker for the weather and Home Assistant:
                                  mqtt://[USER@]HOST[:PORT] or mqtts://[USER@]HOST[:PORT]; with it
                                  METEOBCN_MQTT_PASSWORD, _CA, _PREFIX and _DISCOVERY (docs/mqtt.md)
  METEOBCN_POLL_NS                nanoseconds of one poll of the emulated PC (for tests)

Without a terminal on standard output (as a service) no screen is drawn: every line of the log
window and every notice goes to standard error, one line each.

More: man meteobcn; the settings are described in /usr/share/doc/meteobcn/configuration.md.
)";
}
