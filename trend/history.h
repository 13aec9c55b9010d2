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

extern std::int16_t ReportRain;  // the report's "P" field as read back by the latest step
extern std::int16_t RainLastHour, PrevRainLastHour;
extern std::int16_t HourRefGap, WindowRefGap;
extern std::int16_t PressChangeHour, PressChange;

// The width characters after the first `letter` of WxReport as a number; 0 when the letter is
// absent or the characters are not a whole number.
int ReportFieldValue(char letter, int width);

std::int16_t MinutesAgo(int slot);
void ResetHistory();
// Records the minute's sample, works out the trends and finishes WxReport.
void FinishReport();
