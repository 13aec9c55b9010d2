// The shared state of the system: one instance of each, created at start-up, kept for the run.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/dos/clock.h"

// Ports, set by the configuration reader.
extern std::uint8_t WxPort;   // the WM-918 station, 1..4
extern std::uint8_t TncPort;  // the TNC, 1..4 (another value: no usable port)

// Weather report: published by the display, finished once a minute, sent by the beacon.
extern Text WxReport;

// The PC clock as read once per pass by the main loop.
extern ClockDate ClockToday;
extern std::uint16_t ClockHour;
extern std::uint16_t ClockMinute;
extern std::int16_t MinuteOfDay;  // ClockHour * 60 + ClockMinute, 0..1439

// Beacon interval, minutes (8-bit, wrapping unless a bound is given).
extern std::uint8_t BeaconMinutes;       // current interval
extern std::uint8_t BaseBeaconMinutes;   // normal interval
extern std::uint8_t AlertBeaconMinutes;  // interval during an alert
extern std::uint8_t AlertState;          // 0 no alert, 1..6 position in the alert cycle
extern std::uint8_t MinutesSinceBeacon;

// Station texts.
extern Text MyCall;  // NoCallDetected until the TNC set-up learns it
constexpr const char* NoCallDetected = "No Call Detected";
extern Text BeaconHeader;   // position header from the configuration, 20 characters expected
extern Text BeaconComment;  // at most 40 characters
extern Text ForecastText;   // last forecast word decoded from the station
extern bool ForecastInBeacon;

// Requests from the keys to the once-a-minute work.
extern bool RainResetPending;  // served by the next ShowWeather pass that shows a rain group
extern bool ResetRainHour;     // served by the next FinishReport

// The byte that TimedReadCOM most recently delivered from either port.
extern std::uint8_t RxByte;

// Every one of these at its start-up value.
void ResetSharedState();
