// Checks of what METEOBCN.INI puts on the air, for --check: the callsign of each MYCALL line, the
// position header, and lines that sit in the wrong place. Each answer is "" when the text can be
// used as it stands, otherwise what is wrong, for a person to read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CallsignCheck {
  std::string problem;  // the TNC refuses it, or it is the sample's placeholder
  std::string note;     // usable, but a TNC changes it (upper case)
};
// The callsign as written after MYCALL: an AX.25 callsign, 1 to 6 letters and digits, an SSID 0 to 15.
CallsignCheck CheckCallsign(std::string_view written);

// The position header as an APRS position without time stamp, "!4530.00N/00910.00E_": "!" or "=",
// latitude ddmm.mmN, symbol table, longitude dddmm.mmE, and the weather station's symbol "_", which
// decoders need to read the report after it. Blanks for the last digits (position ambiguity) count.
std::string PositionProblem(std::string_view header);

// A TNC command line made only of numbers and times of day ("1 07:00 10"): the schedule, pushed
// down by a missing line above it.
bool LooksLikeSchedule(std::string_view line);

// A port entry written as a device path ("/dev/ttyUSB0"): where the path goes instead, for the COM
// port the run takes for the entry.
std::string PortEntryHint(int port, std::string_view line);
// The TNC speed entry as written: the advice for a number the entry cannot hold (38400).
std::string SpeedEntryHint(std::string_view line);

// The position of the sample METEOBCN.INI's header, in Milan.
inline constexpr std::string_view SamplePosition = "4530.00N/00910.00E";

// The APRS-IS login of a TNC port with an aprs-is: link, from the callsign the TNC takes, the value
// of METEOBCN_APRSIS_PASSCODE (nullptr: unset; never shown) and the position header: how the run
// logs in, and what it lives through but should not (the station placed at the sample's position,
// a licensed callsign without its passcode, whose packets APRS-IS does not pass on, a passcode
// that is none).
struct AprsIsLoginCheck {
  std::string line;
  std::vector<std::string> warnings;
};
AprsIsLoginCheck CheckAprsIsLogin(std::string_view call, const char* passcode, std::string_view header);
