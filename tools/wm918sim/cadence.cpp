/*
 * Lays a fixed ten-second pattern of six frames over a stretch of elapsed time and lists those
 * that fall in it, holding no state between calls, so a caller that passes adjoining windows gets
 * each frame once.
 */
#include "tools/wm918sim/cadence.h"

#include <array>

#include "devices/wm918/encoder.h"

namespace wm918sim {
namespace {

struct Slot {
  std::uint64_t offset_ms;
  Group group;
};

// Wind every 5 s, the other four every 10 s, 1.5 s apart: a set is complete 8.5 s into the run.
constexpr std::array<Slot, 6> Cycle{{{500, Group::TimeHum},
                                     {2000, Group::Temp},
                                     {3500, Group::Wind},
                                     {5000, Group::Baro},
                                     {6500, Group::Rain},
                                     {8500, Group::Wind}}};

}  // namespace

std::vector<DueFrame> FramesDue(std::uint64_t from_ms, std::uint64_t to_ms) {
  std::vector<DueFrame> due;
  // Rounding down to the cycle's start keeps the slots still ahead in a cycle already begun: a
  // window from 12300 to 14000 starts at 10000, skips 10500 and 12000, and yields 13500.
  for (std::uint64_t cycle_start = from_ms / CycleMs * CycleMs; cycle_start < to_ms; cycle_start += CycleMs) {
    for (const Slot& slot : Cycle) {
      const std::uint64_t at = cycle_start + slot.offset_ms;
      if (at >= from_ms && at < to_ms) due.push_back({at, slot.group});
    }
  }
  return due;
}

std::uint8_t GroupId(Group group) {
  switch (group) {
    case Group::TimeHum:
      return wm918::TimeHumId;
    case Group::Temp:
      return wm918::TempId;
    case Group::Baro:
      return wm918::BaroId;
    case Group::Rain:
      return wm918::RainId;
    case Group::Wind:
      break;
  }
  return wm918::WindId;
}

}  // namespace wm918sim
