// The station's line as the frame step saw it since the start: one struct, handed with each minute
// record, that whoever reports the station's health reads whole; and its figures as the outputs
// name them, one list for the JSON and the archive alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The five WM-918 groups, in the order of their ids (0x8F to 0xCF).
enum class StationGroup : std::uint8_t { TimeHum, Temp, Baro, Rain, Wind };
inline constexpr std::size_t StationGroupCount = 5;

// Counts since the start. 64 bits, since a line of noise at 9600 baud could pass 32 in weeks.
struct GroupCounts {
  std::uint64_t good_frames = 0;   // the checksum matched
  std::uint64_t bad_frames = 0;    // it did not
  std::uint64_t stale_frames = 0;  // good, but dropped unused once more than 60 s old
};

struct StationHealth {
  std::array<GroupCounts, StationGroupCount> groups{};  // indexed by StationGroup
  std::uint64_t noise_bytes = 0;  // bytes that began no frame, skipped while looking for a group id
  // Seconds from the complete set before the latest one to it (about 10; a silence of the station
  // shows as its length); -1 before the second set.
  std::int32_t set_gap_s = -1;
};

// A figure as the outputs name it (the JSON key, the archive's column); no value: none yet.
struct HealthFigure {
  std::string name;
  std::optional<std::int64_t> value;
};
// Every figure of health, in one fixed order: per group its good, bad and stale frames, then the
// noise bytes and the gap between the last two sets.
std::vector<HealthFigure> HealthFigures(const StationHealth& health);
