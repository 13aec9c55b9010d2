// The one-minute history (slot 1 newest, 360 oldest) and the trend quantities of FinishReport.
#pragma once

#include <array>
#include <cstdint>

constexpr int HistorySlots = 360;
constexpr std::int16_t EmptySlotMinute = 9999;

struct HistorySample {
  std::int16_t Minute;    // minute of the day, EmptySlotMinute when empty
  std::int16_t Rain;      // hundredths of an inch
  std::int16_t Pressure;  // whole millibars
};
extern std::array<HistorySample, HistorySlots + 1> History;  // 1-based

extern std::int16_t RainLastHour, PrevRainLastHour;
extern std::int16_t HourRefGap, WindowRefGap;
extern std::int16_t PressChangeHour, PressChange;

std::int16_t MinutesAgo(int slot);
void ResetHistory();
// Records the minute's sample, works out the trends and finishes WxReport.
void FinishReport();
