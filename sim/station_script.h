// A scripted WM-918 for whole-program scenarios: frames from the encoder at the station's own
// cadence (time/humidity, temperature, barometer and rain every 10 s each, wind every 5 s).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "devices/wm918/encoder.h"
#include "sim/scenario.h"
#include "sim/simulated_machine.h"

// The readings the station sends at a machine time.
using ReadingsAt = std::function<wm918::Readings(std::uint64_t at_ms)>;
// Whether the station sends the frame of group id at a machine time (a missing sensor, a gap).
using SendsFrame = std::function<bool(std::uint8_t id, std::uint64_t at_ms)>;

constexpr std::uint64_t StationCycleMs = 10'000;

// Every frame from from_ms up to (not including) to_ms. Within each 10 s cycle the wind frame at
// its start completes the set begun in the cycle before, so a complete set arrives every 10 s.
std::vector<ScriptedBytes> StationFrames(const ReadingsAt& readings, std::uint64_t from_ms, std::uint64_t to_ms,
                                         const SendsFrame& sends = {});

// The same readings all the time.
ReadingsAt SteadyReadings(const wm918::Readings& readings = {});

// A present COM link carrying the frames.
LinkScript StationLink(const ReadingsAt& readings, std::uint64_t to_ms, const SendsFrame& sends = {});
