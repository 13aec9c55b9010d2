// The fixed bands of the 80x25 screen (screen rows, inclusive) and the attributes the core writes in.
#pragma once

#include "common/attributes.h"

constexpr int WeatherTop = 1, WeatherBottom = 10;
constexpr int StatusRow = 11;
constexpr int TncTop = 12, TncBottom = 14;
constexpr int LogTop = 15, LogBottom = 25;
constexpr int ExitTop = 20;  // the exit message takes the lower part of the log window

constexpr int ClockColumn = 72;  // hh:mm:ss in columns 72..79 of row 1

constexpr Attribute StartupAttribute = 0x7E;  // yellow on light grey
constexpr Attribute ClockAttribute = 0x1E;    // yellow on blue
constexpr Attribute LogAttribute = 0x0F;      // white on black
constexpr Attribute ExitAttribute = 0x07;     // light grey on black
