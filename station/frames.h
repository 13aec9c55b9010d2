// WM-918 frame reception: the five group buffers (1-based: element i is the i-th data byte),
// their checksum flags and the complete-set flag.
#pragma once

#include <array>
#include <cstdint>

#include "records/station_health.h"

constexpr std::uint8_t GroupIdTimeHum = 0x8F;
constexpr std::uint8_t GroupIdTemp = 0x9F;
constexpr std::uint8_t GroupIdBaro = 0xAF;
constexpr std::uint8_t GroupIdRain = 0xBF;
constexpr std::uint8_t GroupIdWind = 0xCF;

constexpr int TimeHumBytes = 33;
constexpr int TempBytes = 32;
constexpr int BaroBytes = 29;
constexpr int RainBytes = 12;
constexpr int WindBytes = 25;

extern std::array<std::uint8_t, TimeHumBytes + 1> GroupTimeHum;
extern std::array<std::uint8_t, TempBytes + 1> GroupTemp;
extern std::array<std::uint8_t, BaroBytes + 1> GroupBaro;
extern std::array<std::uint8_t, RainBytes + 1> GroupRain;
extern std::array<std::uint8_t, WindBytes + 1> GroupWind;

extern bool TimeHumOk, TempOk, BaroOk, RainOk, WindOk;
extern bool AllGroupsOk;
// The timer tick count (platform/dos/ticks.h) at which each group was last read.
extern std::uint32_t TimeHumTicks, TempTicks, BaroTicks, RainTicks, WindTicks;
// A group read longer ago than this no longer counts towards a complete set: the station sends
// each one every 10 s, so an older one is from before a silence of the station.
constexpr std::uint32_t GroupFreshSeconds = 60;
// What the frame step saw of the station's line since the start (the minute record carries it).
extern StationHealth FrameHealth;
// Timer ticks since the latest complete set, or since the start before the first one.
std::uint32_t TicksSinceCompleteSet();
bool CompleteSetSeen();
// Empty buffers, no flag set, every group read at tick 0, nothing counted.
void ResetFrameState();

// Step 1 of a pass: at most one frame from WxPort, its flag from the checksum, the flags of groups
// no longer fresh cleared, AllGroupsOk recomputed; each counted in FrameHealth.
void ReceiveStationFrame();
