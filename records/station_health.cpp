/*
 * Flattens the station's counters into a list of named figures, 5 groups of 3 and then 2 for the
 * whole line, 17 in all.
 */
#include "records/station_health.h"

#include <string_view>

namespace {

// As the frame step names the groups (GroupTimeHum, GroupTemp, ...).
constexpr std::array<std::string_view, StationGroupCount> GroupNames{"time_hum", "temp", "baro", "rain", "wind"};

// A count of 0 is still a value, never "none yet".
std::optional<std::int64_t> Count(std::uint64_t count) { return static_cast<std::int64_t>(count); }

}  // namespace

std::vector<HealthFigure> HealthFigures(const StationHealth& health) {
  std::vector<HealthFigure> figures;
  for (std::size_t group = 0; group < StationGroupCount; ++group) {
    // Group 1 gives "station_temp_frames_", so GroupNames must keep StationGroup's order.
    const std::string prefix = "station_" + std::string(GroupNames[group]) + "_frames_";
    const GroupCounts& counts = health.groups[group];
    figures.push_back({prefix + "good", Count(counts.good_frames)});
    figures.push_back({prefix + "bad", Count(counts.bad_frames)});
    figures.push_back({prefix + "stale", Count(counts.stale_frames)});
  }
  figures.push_back({"station_noise_bytes", Count(health.noise_bytes)});
  // A negative gap leaves the figure in the list without a value; 0 would count as a gap.
  figures.push_back(
      {"station_set_gap_s", health.set_gap_s < 0 ? std::nullopt : std::optional<std::int64_t>(health.set_gap_s)});
  return figures;
}
