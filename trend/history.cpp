#include "trend/history.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "config/configuration.h"
#include "core/shared.h"
#include "platform/dos/ticks.h"
#include "trend/finish.h"

std::array<HistorySample, HistorySlots + 1> History{};
std::int16_t ReportRain = 0;
std::int16_t RainLastHour = 0;
std::int16_t PrevRainLastHour = 0;
std::int16_t HourRefGap = 0;
std::int16_t WindowRefGap = 0;
std::int16_t PressChangeHour = 0;
std::int16_t PressChange = 0;
int ComparableSlots = HistorySlots;
std::uint32_t NewestSampleTicks = 0;

namespace {

constexpr int MinutesPerDay = 1440;
constexpr int HourMinutes = 60;
constexpr std::uint32_t MinuteSeconds = 60;
// "P" has three digits, four from 1000 hundredths of an inch on, five at most (32767).
constexpr int RainFieldMostDigits = 5;
constexpr int PressChangeHourLimit = 9;
constexpr int PressChangeLimit = 99;
// Two samples' clock minutes differ from the time between them by the seconds within those
// minutes, less than one; a few seconds more allow for reading the clock and the timer apart.
constexpr std::uint32_t AgeSlackSeconds = 65;
// A sample this much older than the newest would have a minute of day that comes round again
// within the history's reach.
constexpr std::uint32_t AgesRoundAgainSeconds = (MinutesPerDay - HistorySlots) * MinuteSeconds;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A figure beyond 16 bits is held at the nearest end instead of wrapping to the other sign.
std::int16_t HeldToInt16(int value) {
  using Limits = std::numeric_limits<std::int16_t>;
  return static_cast<std::int16_t>(std::clamp<int>(value, Limits::min(), Limits::max()));
}

}  // namespace

int RainFieldDigits(int rain_field) {
  if (rain_field == 0) return 0;
  int digits = 0;
  while (digits < RainFieldMostDigits && IsDigit(WxReport.At(rain_field + 1 + digits))) ++digits;
  return digits;
}

// However many digits the field has.
std::int16_t ReadReportRain(int rain_field) {
  if (rain_field == 0) return 0;
  const int rain = TextToNumber(Copy(WxReport, rain_field + 1, RainFieldDigits(rain_field))).value;
  return HeldToInt16(rain);
}

bool SampleAgesBroken() {
  if (History[1].Minute == EmptySlotMinute) return false;
  const std::uint32_t timer_ticks = TimerTicks() - NewestSampleTicks;
  if (timer_ticks >= TicksInSeconds(AgesRoundAgainSeconds)) return true;
  const auto clock_minutes = static_cast<std::uint32_t>(MinutesAgo(1));  // 0..1439: slot 1 holds a sample
  const auto clock_ticks = static_cast<std::int64_t>(TicksInSeconds(clock_minutes * MinuteSeconds));
  return std::abs(static_cast<std::int64_t>(timer_ticks) - clock_ticks) >= TicksInSeconds(AgeSlackSeconds);
}

void ForgetSampleAges() { ComparableSlots = 0; }

// One pass from the oldest comparable slot to the newest finds both references. The tests are
// strict, so of two samples equally near the target age the older one (met first) stays, and a
// sample aged 0 or less (an empty slot's age is far below 0) can never beat the starting gap.
References FindReferences() {
  References refs{1, 1, false, false};
  bool hour_found = false;
  bool window_found = false;
  HourRefGap = HourMinutes;
  WindowRefGap = PressWindow;
  for (int slot = ComparableSlots; slot >= 1; --slot) {
    const int age = MinutesAgo(slot);
    const int hour_gap = std::abs(HourMinutes - age);
    if (hour_gap < HourRefGap) {
      HourRefGap = static_cast<std::int16_t>(hour_gap);
      refs.hour_slot = slot;
      hour_found = true;
    }
    const int window_gap = std::abs(PressWindow - age);
    if (window_gap < WindowRefGap) {
      WindowRefGap = static_cast<std::int16_t>(window_gap);
      refs.window_slot = slot;
      window_found = true;
    }
  }
  // An empty slot 1 (start-up, key T) keeps serving as it is: its limits give no pressure change.
  const bool recorded = History[1].Minute != EmptySlotMinute;
  refs.hour_stale = recorded && !hour_found;
  refs.window_stale = recorded && !window_found;
  return refs;
}

// A new rain baseline (midnight, the station's total reset or wrapped, key P) starts the report's
// total again below the newest sample's. Moving every recorded total down by the same drop keeps
// the differences across the baseline true, so rain of the hour before it still counts.
void FollowRainBaseline() {
  const int drop = History[1].Rain - ReportRain;
  if (History[1].Minute == EmptySlotMinute || drop <= 0) return;
  for (int slot = 1; slot <= HistorySlots; ++slot) {
    if (History[slot].Minute != EmptySlotMinute) History[slot].Rain = HeldToInt16(History[slot].Rain - drop);
  }
}

// Key R restarts the hour's count: every sample up to the reference takes today's total.
void CountRainLastHour(const References& refs) {
  if (ResetRainHour) {
    ResetRainHour = false;
    for (int slot = 1; slot <= refs.hour_slot; ++slot) History[slot].Rain = ReportRain;
  }
  PrevRainLastHour = RainLastHour;
  const int rain = refs.hour_stale ? 0 : ReportRain - History[refs.hour_slot].Rain;
  RainLastHour = HeldToInt16(rain < 0 ? 0 : rain);
}

// Only an empty slot (pressure 0) gives a large rise, so rises beyond the limit read as none;
// a fall keeps its size.
void WorkOutPressChanges(std::int16_t report_pressure, const References& refs) {
  const int hour_change = refs.hour_stale ? 0 : report_pressure - History[refs.hour_slot].Pressure;
  PressChangeHour = static_cast<std::int16_t>(std::abs(hour_change) > PressChangeHourLimit ? 0 : hour_change);
  const int change = refs.window_stale ? 0 : report_pressure - History[refs.window_slot].Pressure;
  PressChange = static_cast<std::int16_t>(change > PressChangeLimit ? 0 : change);
}

void StoreSample(std::int16_t report_pressure) {
  for (int slot = HistorySlots; slot >= 2; --slot) History[slot] = History[slot - 1];
  History[1] = HistorySample{MinuteOfDay, ReportRain, report_pressure};
  NewestSampleTicks = TimerTicks();
  ComparableSlots = std::min(ComparableSlots + 1, HistorySlots);
}

int ReportFieldValue(char letter, int width) {
  const int position = Pos(Text::OfChar(letter), WxReport);
  if (position == 0) return 0;
  return TextToNumber(Copy(WxReport, position + 1, width)).value;
}

std::int16_t MinutesAgo(int slot) {
  int age = MinuteOfDay - History[slot].Minute;
  if (age < 0) age += MinutesPerDay;
  return static_cast<std::int16_t>(age);
}

void ResetHistory() {
  DryHourMinutes = 0;
  DryMinutes = 0;
  TrendCycle = 0;
  RainResetPending = true;
  for (int slot = 1; slot <= HistorySlots; ++slot) History[slot] = HistorySample{EmptySlotMinute, 0, 0};
  ComparableSlots = HistorySlots;  // empty slots never qualify anyway
  RainLastHour = 0;
}

void ResetTrendState() {
  ResetHistory();
  ReportRain = PrevRainLastHour = 0;
  HourRefGap = WindowRefGap = PressChangeHour = PressChange = 0;
  NewestSampleTicks = 0;
}
