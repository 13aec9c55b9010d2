// tncsim: a TNC on a pseudo-terminal or a serial device, for trying the beacon without a radio.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>

#include "devices/tnc2/command_interpreter.h"
#include "devices/tnc2/packet.h"
#include "tools/simport/cli.h"
#include "tools/simport/port.h"
#include "tools/tncsim/monitor.h"
#include "tools/tncsim/options.h"

namespace {

using Clock = std::chrono::steady_clock;
using tnc2::CommandInterpreter;

// The power-on greeting: the banner and the first prompt.
constexpr const char* Banner =
    "\r\ntncsim TNC simulator\r\nAX.25 text interface, commands: MYCALL UNPROTO MONITOR ECHO CONV\r\ncmd:";

// Makes control and non-ASCII bytes visible for the trace. The loop variable is unsigned because a
// negative char would pass the c < 0x20 test and give a negative index into Hex. Byte 0x1B becomes
// "\x1B": 0x1B >> 4 is 1, and 0x1B & 0x0F is 11, the digit B.
std::string Escaped(const std::string& bytes) {
  std::string shown;
  for (const unsigned char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      static constexpr char Hex[] = "0123456789ABCDEF";
      shown += std::string("\\x") + Hex[c >> 4] + Hex[c & 0x0F];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// Reads the heard packets and opens the log before the port, so a bad file ends the run with 2
// before a terminal is created or a device touched. A port that cannot be opened, or a line that
// fails later, gives 1; a requested stop gives 0.
int Run(const tncsim::Options& options) {
  tncsim::HeardPackets heard;
  if (!options.play_file.empty()) {
    std::ifstream file(options.play_file);
    if (!file) {
      std::cerr << "tncsim: " << options.play_file << ": cannot open the heard-packets file\n";
      return 2;
    }
    heard = tncsim::ReadHeardPackets(file);
    // All problems are printed before giving up, so the file can be corrected in one go.
    for (const std::string& problem : heard.errors)
      std::cerr << "tncsim: " << options.play_file << ": " << problem << "\n";
    if (!heard.errors.empty()) return 2;
  }

  std::ofstream log_file;
  if (!options.log_file.empty()) {
    log_file.open(options.log_file, std::ios::app);
    if (!log_file) {
      std::cerr << "tncsim: " << options.log_file << ": cannot open the log for writing\n";
      return 2;
    }
  }
  std::ostream& log = options.log_file.empty() ? std::cout : log_file;

  std::string error;
  std::optional<simport::Port> port = options.device.empty()
                                          ? simport::Port::OpenPty(error)
                                          : simport::Port::OpenDevice(options.device, options.baud, error);
  if (!port) {
    std::cerr << "tncsim: " << error << "\n";
    return 1;
  }
  // std::endl flushes, so a script reading this output through a pipe gets the path while the
  // simulator is still running.
  std::cout << port->Path() << std::endl;
  if (!options.path_file.empty() && !simport::WritePathFile("tncsim", options.path_file, port->Path())) return 2;

  CommandInterpreter tnc;
  port->WriteSome(Banner);
  const auto play_interval = std::chrono::seconds(options.play_interval_s);
  std::size_t next_heard = 0;
  // The largest time point means that playback is off: the comparison with now in the loop does
  // not succeed until converse mode sets a real time.
  Clock::time_point next_play = Clock::time_point::max();

  while (!simport::StopRequested()) {
    pollfd waiting{port->Fd(), POLLIN, 0};
    // The 100 ms limit lets the loop notice a stop request or a due packet on a silent line. EINTR
    // must not break out: the loop condition then sees the flag that the signal set.
    if (::poll(&waiting, 1, 100) < 0 && errno != EINTR) break;
    if ((waiting.revents & (POLLERR | POLLNVAL)) != 0) {
      std::cerr << "tncsim: " << port->Path() << ": the line failed; stopping\n";
      return 1;
    }
    const std::string received = port->ReadSome();
    if (!received.empty()) {
      // Taken before Feed, which may change the mode while it handles the bytes.
      const CommandInterpreter::Mode before = tnc.CurrentMode();
      const CommandInterpreter::Output out = tnc.Feed(received);
      port->WriteSome(out.reply);
      if (options.trace)
        std::cerr << "tncsim: in \"" << Escaped(received) << "\" out \"" << Escaped(out.reply) << "\"\n";
      for (const tnc2::Packet& packet : out.packets)
        log << tncsim::LogLine(std::time(nullptr), tnc2::MonitorLine(packet)) << std::endl;
      // Only a change of mode touches the schedule, so further input in converse mode does not
      // postpone the next packet. With an interval of 20, the first one is due 20 seconds after
      // converse mode was entered.
      if (before != tnc.CurrentMode()) {
        next_play = tnc.CurrentMode() == CommandInterpreter::Mode::Converse ? Clock::now() + play_interval
                                                                            : Clock::time_point::max();
      }
    }
    // The test for an empty list also protects the modulo below from a division by zero.
    if (!heard.packets.empty() && Clock::now() >= next_play) {
      // With monitoring off the packet is skipped, not kept: the index and the time advance all
      // the same.
      if (tnc.Monitoring()) port->WriteSome(heard.packets[next_heard] + "\r\n");
      next_heard = (next_heard + 1) % heard.packets.size();
      // Counted from the planned time and not from now, so the delays of the poll do not add up:
      // 20, 40, 60 seconds.
      next_play += play_interval;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return simport::ToolMain<tncsim::Options>("tncsim", argc, argv, tncsim::ParseOptions, tncsim::Usage, Run);
}
