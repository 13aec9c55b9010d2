// Report finishing, once a minute: the minute's sample into the history, the trend quantities,
// and the edits that turn the assembled report into the beacon text, made after the trend
// quantities are known and before the history shifts.
#pragma once

#include <cstdint>

extern std::uint8_t DryMinutes;      // 0..120: dry steps in a row; "P" is left out while above 9
extern std::uint8_t DryHourMinutes;  // 0..30: steps without rain in the last hour; "r" is sent while below 15
extern std::uint8_t TrendCycle;      // 0..40: the long pressure remark comes up while above its limit

// Records the minute's sample, works out the trends and finishes WxReport.
void FinishReport();

// rain_field: position of the "P" field before any edit, 0 when the report has none;
// previous_rain: the newest sample's total as the previous report gave it, before a new
// baseline moved the history.
void EditRainFields(int rain_field, std::int16_t previous_rain);
void AdvanceTrendCycle();
void AdvanceAlertAndRemark(int hour_ref_slot);
void AppendSuffix();
