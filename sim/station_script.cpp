/*
 * Turns a function of time into the byte stream of a weather station, as input for a scripted
 * link. StationFrames walks the cadence table cycle by cycle, asks for the readings due at each
 * slot and encodes them; StationLink wraps the frames in a link that is present from time 0.
 */
#include "sim/station_script.h"

#include <array>
#include <string>

namespace {

struct CadenceSlot {
  std::uint64_t offset_ms;  // within the 10 s cycle
  std::uint8_t id;
};

// Wind twice per cycle, each other group once, spread over the cycle.
constexpr std::array<CadenceSlot, 6> Cadence = {{
    {0, wm918::WindId},
    {1'000, wm918::TimeHumId},
    {3'000, wm918::TempId},
    {5'000, wm918::WindId},
    {6'000, wm918::BaroId},
    {8'000, wm918::RainId},
}};

// Wind doubles as the default, so an id without a case of its own is sent as a wind frame.
wm918::Frame Encode(std::uint8_t id, const wm918::Readings& readings) {
  switch (id) {
    case wm918::TimeHumId:
      return wm918::EncodeTimeHum(readings);
    case wm918::TempId:
      return wm918::EncodeTemp(readings);
    case wm918::BaroId:
      return wm918::EncodeBaro(readings);
    case wm918::RainId:
      return wm918::EncodeRain(readings);
    default:
      return wm918::EncodeWind(readings);
  }
}

}  // namespace

// Covers from_ms up to but not including to_ms: with a 10 s cycle, 0 to 12,000 gives six frames,
// then those at 10,000 and 11,000.
std::vector<ScriptedBytes> StationFrames(const ReadingsAt& readings, std::uint64_t from_ms, std::uint64_t to_ms,
                                         const SendsFrame& sends) {
  std::vector<ScriptedBytes> frames;
  for (std::uint64_t cycle_ms = from_ms; cycle_ms < to_ms; cycle_ms += StationCycleMs) {
    for (const CadenceSlot& slot : Cadence) {
      const std::uint64_t at_ms = cycle_ms + slot.offset_ms;
      // Leaving at the first late slot relies on the table's offsets ascending.
      if (at_ms >= to_ms) break;
      // An empty filter lets every frame through.
      if (sends && !sends(slot.id, at_ms)) continue;
      const std::vector<std::uint8_t> wire = Encode(slot.id, readings(at_ms)).Wire();
      frames.push_back({at_ms, std::string(wire.begin(), wire.end())});
    }
  }
  return frames;
}

// The readings are captured by copy, so the returned function may outlive the argument.
ReadingsAt SteadyReadings(const wm918::Readings& readings) {
  return [readings](std::uint64_t) { return readings; };
}

LinkScript StationLink(const ReadingsAt& readings, std::uint64_t to_ms, const SendsFrame& sends) {
  LinkScript link;
  link.present = true;
  link.incoming = StationFrames(readings, 0, to_ms, sends);
  return link;
}
