// Packets in monitor form (SOURCE>DEST[,DIGI...]:text): the heard-packets file that the TNC plays
// back to the program, and the time-stamped lines of the transmit log.
#pragma once

#include <ctime>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tncsim {

struct HeardPackets {
  std::vector<std::string> packets;
  std::vector<std::string> errors;  // "line 3: ..." for every line that is not a packet
};

// One packet per line; blank lines and lines starting with "#" are skipped; a CR before the
// line end is dropped. A line longer than MaxMonitorLine ends the reading with an error: such a
// file holds no packets (a binary file, /dev/zero), and reading on would only fill memory.
constexpr std::size_t MaxMonitorLine = 512;
HeardPackets ReadHeardPackets(std::istream& in);

// Empty when the line is a well-formed monitor line, else what is wrong with it.
std::string MonitorLineProblem(std::string_view line);

// "2026-12-05 14:30:00 N0CALL>APRS:text", local time.
std::string LogLine(std::time_t when, std::string_view packet);

}  // namespace tncsim
