#include "devices/tnc2/packet.h"

namespace tnc2 {

std::string MonitorLine(const Packet& packet) {
  std::size_t marked = packet.path.size();  // none
  for (std::size_t i = 0; i < packet.path.size(); ++i) {
    if (packet.path[i].repeated) marked = i;
  }
  // Appended piece by piece: GCC 12 at -O3 takes "a" + b + "c" chains for overlapping copies.
  std::string line = CallsignText(packet.source);
  line += '>';
  line += CallsignText(packet.destination);
  for (std::size_t i = 0; i < packet.path.size(); ++i) {
    line += ',';
    line += CallsignText(packet.path[i].call);
    if (i == marked) line += '*';
  }
  line += ':';
  line += packet.info;
  return line;
}

}  // namespace tnc2
