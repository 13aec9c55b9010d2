// The fields of the weather report, in the compact notation of APRS weather beacons, built from
// the group buffers as they stand and from RainSinceReset of the same display pass.
#pragma once

#include "common/text.h"

Text WindFields();        // direction, "/" speed, "g" gust: 275/010g020
Text TemperatureField();  // t074; t-04 from -1 to -9 F; t... with the outdoor sensor missing
Text RainField();         // P047; wider from 1000 up, never above P32767
Text PressureField();     // b10132: five digits, tenths of a millibar
Text HumidityField();     // h55; h.. with the outdoor sensor missing
