/*
 * Checks and reads packets in monitor form and stamps lines for the log. ReadHeardPackets takes
 * bounded lines from the stream, drops comments and blanks, and sorts the rest by the verdict of
 * MonitorLineProblem into packets and numbered errors. A bad line does not stop the reading, but
 * an overlong one does.
 */
#include "tools/tncsim/monitor.h"

#include <array>

#include "devices/tnc2/callsign.h"

namespace tncsim {
namespace {

// A digipeater that has repeated the packet carries a "*".
bool ValidAddress(std::string_view call, bool may_be_repeated) {
  // "WIDE1-1*" is checked as "WIDE1-1"; only one star is removed.
  if (may_be_repeated && !call.empty() && call.back() == '*') call.remove_suffix(1);
  return tnc2::ParseCallsign(call).has_value();
}

}  // namespace

std::string MonitorLineProblem(std::string_view line) {
  // The first colon ends the addresses, so the text may hold further colons, and a ">" in the text
  // is not taken for the arrow.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "no \":\" after the addresses";
  const std::string_view addresses = line.substr(0, colon);
  const std::size_t arrow = addresses.find('>');
  if (arrow == std::string_view::npos) return "no \">\" between source and destination";
  if (!ValidAddress(addresses.substr(0, arrow), false))
    return "source \"" + std::string(addresses.substr(0, arrow)) + "\" is no callsign";
  std::string_view rest = addresses.substr(arrow + 1);
  bool first = true;
  // For "N0CALL>APRS,WIDE1-1*:hi" the first turn checks "APRS", where no star is allowed, and the
  // second "WIDE1-1*", where one is. A trailing comma leaves an empty address to be checked.
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view call = rest.substr(0, comma);
    if (!ValidAddress(call, !first)) return "address \"" + std::string(call) + "\" is no callsign";
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
    first = false;
  }
  if (colon + 1 == line.size()) return "no text after the \":\"";
  return {};
}

namespace {

// The next line without its LF, at most MaxMonitorLine + 1 characters of it; false at the end.
bool ReadBoundedLine(std::istream& in, std::string& line) {
  line.clear();
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    if (c == '\n') return true;
    line += static_cast<char>(c);
    // Returns with 513 characters, which is how the caller recognises an overlong line.
    if (line.size() > MaxMonitorLine) return true;
  }
  // A last line without LF still counts; after a final LF there is nothing left and the reading
  // ends.
  return !line.empty();
}

}  // namespace

HeardPackets ReadHeardPackets(std::istream& in) {
  HeardPackets result;
  std::string line;
  // Blank and comment lines are counted too, so the numbers in the messages match the file.
  for (int number = 1; ReadBoundedLine(in, line); ++number) {
    // Tested before the CR is dropped, so 512 characters plus a CR are already too long.
    if (line.size() > MaxMonitorLine) {
      result.errors.push_back("line " + std::to_string(number) + ": longer than " + std::to_string(MaxMonitorLine) +
                              " characters; the rest of the file is not read");
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const std::string problem = MonitorLineProblem(line);
    if (problem.empty()) {
      result.packets.push_back(line);
    } else {
      result.errors.push_back("line " + std::to_string(number) + ": " + problem);
    }
  }
  return result;
}

std::string LogLine(std::time_t when, std::string_view packet) {
  std::tm local{};
  localtime_r(&when, &local);
  // The stamp takes 19 characters for a four-digit year, well within the array.
  std::array<char, 32> stamp{};
  const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &local);
  return std::string(stamp.data(), length) + " " + std::string(packet);
}

}  // namespace tncsim
