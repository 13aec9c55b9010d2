// When the station sends each group: time/humidity, temperature, barometer and rain once every
// 10 s, wind twice, spread over the cycle so that no two frames go out together.
#pragma once

#include <cstdint>
#include <vector>

namespace wm918sim {

enum class Group { TimeHum, Temp, Baro, Rain, Wind };

constexpr std::uint64_t CycleMs = 10'000;

struct DueFrame {
  std::uint64_t at_ms;  // elapsed time of the run at which the frame goes out
  Group group;
};

// The frames due at elapsed times t with from_ms <= t < to_ms, in time order.
std::vector<DueFrame> FramesDue(std::uint64_t from_ms, std::uint64_t to_ms);

std::uint8_t GroupId(Group group);

}  // namespace wm918sim
