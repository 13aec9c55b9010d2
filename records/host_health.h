// What the host knows of the station's health beside the system: the paths the TNC port's lines
// take and the outputs. A plain struct that the host fills when the system asks (the reader it
// registers with SetHostHealthReader, core/health.h), so that the system knows nothing of the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A path that puts the lines on the radio (a TNC on the port, a KISS TNC), or one that sends them
// to the Internet (an APRS-IS server).
enum class BeaconPathKind : std::uint8_t { Tnc, AprsIs };

struct BeaconPath {
  BeaconPathKind kind = BeaconPathKind::Tnc;
  bool up = false;
};

// A longer list of links has its first ones in the table; its losses are all counted.
constexpr std::size_t BeaconPathsKept = 8;

struct HostHealth {
  std::uint8_t path_count = 0;  // of paths, in the order of the port's setting
  std::array<BeaconPath, BeaconPathsKept> paths{};
  std::uint64_t packets_lost = 0;  // packets the paths could not send, since the start
  bool archive_on = false;         // the archive is one of the outputs
  bool archive_writing = false;    // and it has no lasting problem
  bool output_problem = false;     // some output has a lasting problem
};

// Adds a path to the table when it has room.
inline void AddBeaconPath(HostHealth& health, BeaconPath path) {
  if (health.path_count < BeaconPathsKept) health.paths[health.path_count++] = path;
}

// Whether every path of the kind is up, and there is one.
inline bool PathsUp(const HostHealth& health, BeaconPathKind kind) {
  bool any = false;
  for (std::size_t i = 0; i < health.path_count; ++i) {
    if (health.paths[i].kind != kind) continue;
    if (!health.paths[i].up) return false;
    any = true;
  }
  return any;
}
