// The weather window (screen rows 1-10) and the report fields assembled in the same pass.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/dos/clock.h"

extern std::int16_t RainRate;        // mm per hour of the last rain group shown
extern std::int16_t RainBaseline;    // station rain total (mm) at the last baseline
extern std::int16_t RainSinceReset;  // station total minus RainBaseline, mm
extern std::int16_t RainBaseHour, RainBaseMinute;
extern ClockDate RainBaseDate;  // the PC date of the last baseline
extern std::int16_t RainToday;  // mm since the PC's midnight, or the first set of the day
// No rain seen, no baseline taken.
void ResetWeatherState();

void ShowWeather();
// Step 3 of a pass: ShowWeather while WindOk; after a complete set, the five flags cleared.
void DisplayTrigger();
// The screen's word for the station's pressure trend, padded to its column; empty for an unknown code.
Text TrendWord(int code);
constexpr int TrendColumns = 11;
