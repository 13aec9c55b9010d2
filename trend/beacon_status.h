// The beacon interval field of the status line, and the time-of-day schedule.
#pragma once

#include <array>
#include <cstdint>

constexpr int ScheduleCapacity = 24;
struct ScheduleEntry {
  std::uint16_t Minute;   // minute of the day, no range test
  std::uint8_t Interval;  // 5..99
};
extern std::array<ScheduleEntry, ScheduleCapacity + 1> Schedule;  // 1-based
extern std::uint8_t ScheduleCount;
extern bool AutoSchedule;
// An empty schedule, not applied.
void ResetScheduleState();

void ShowBeaconStatus(bool apply_schedule);
