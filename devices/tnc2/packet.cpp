#include "devices/tnc2/packet.h"

namespace tnc2 {

std::string MonitorLine(const Packet& packet) {
  std::size_t marked = packet.path.size();  // none
  for (std::size_t i = 0; i < packet.path.size(); ++i) {
    if (packet.path[i].repeated) marked = i;
  }
  std::string line = CallsignText(packet.source) + ">" + CallsignText(packet.destination);
  for (std::size_t i = 0; i < packet.path.size(); ++i) {
    line += "," + CallsignText(packet.path[i].call) + (i == marked ? "*" : "");
  }
  return line + ":" + packet.info;
}

}  // namespace tnc2
