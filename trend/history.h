// The one-minute history (slot 1 newest, 360 oldest) and the trend quantities: the steps that
// FinishReport (trend/finish.h) runs once a minute.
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

// The newest slots, stored since the samples' ages last broke: only these serve as references.
extern int ComparableSlots;
// The timer tick count (platform/dos/ticks.h) at which slot 1 was stored.
extern std::uint32_t NewestSampleTicks;

// The clock of day has moved against the timer since the newest sample (a change to or from
// summer time, a time synchronisation), or the station was silent so long that the minutes of
// day of older samples come round again: their ages by the clock are no longer true.
bool SampleAgesBroken();
// From now on no sample stored so far serves as a reference.
void ForgetSampleAges();

// The width characters after the first `letter` of WxReport as a number; 0 when the letter is
// absent or the characters are not a whole number.
int ReportFieldValue(char letter, int width);

std::int16_t MinutesAgo(int slot);
void ResetHistory();
// ResetHistory and every figure read back from the report at zero, as at start-up.
void ResetTrendState();

// The hour's and the window's reference slots.
struct References {
  int hour_slot;
  int window_slot;
  // No sample qualified although slot 1 holds one: after a silence of the station slot 1 serves
  // and is hours old, so what is taken from that reference reads as no change.
  bool hour_stale;
  bool window_stale;
};

// The number of digits of the "P" field at rain_field, and its whole number (0 without one).
int RainFieldDigits(int rain_field);
std::int16_t ReadReportRain(int rain_field);
// Moves the recorded totals down when ReportRain starts below the newest sample's.
void FollowRainBaseline();
References FindReferences();
void CountRainLastHour(const References& refs);
void WorkOutPressChanges(std::int16_t report_pressure, const References& refs);
// The minute's sample into slot 1, the others one slot older.
void StoreSample(std::int16_t report_pressure);
