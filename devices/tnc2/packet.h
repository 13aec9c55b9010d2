// One unnumbered-information packet as a TNC-2 sends and hears it, and its monitor form
// (SOURCE>DEST,DIGI1,DIGI2*:info) in which a TNC-2 shows heard packets.
#pragma once

#include <string>
#include <vector>

#include "devices/tnc2/callsign.h"

namespace tnc2 {

constexpr std::size_t MaxDigipeaters = 8;

struct Digipeater {
  Callsign call;
  bool repeated = false;  // the has-been-repeated bit
  bool operator==(const Digipeater&) const = default;
};

struct Packet {
  Callsign source;
  Callsign destination;
  std::vector<Digipeater> path;  // at most MaxDigipeaters
  std::string info;
  bool operator==(const Packet&) const = default;
};

// "SOURCE>DEST,DIGI...:info" without a line end; the last digipeater that has repeated the packet
// is marked with "*", as a TNC-2 marks the station it heard it from.
std::string MonitorLine(const Packet& packet);

}  // namespace tnc2
