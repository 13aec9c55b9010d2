// Unit conversions of the station's readings, exact decimals on scaled integers; the callers
// round only when they write the value.
#pragma once

#include <cstdint>

#include "common/format.h"
#include "station/groups.h"

// Tenths of a metre per second to miles per hour (x 0.223693).
Decimal MilesPerHour(int tenths_mps);
// Miles per hour as above, unrounded, to km/h (x 1.60934).
Decimal KmPerHour(int tenths_mps);
// The maximum wind's own conversion: tenths of a metre per second x 0.36.
Decimal MaxWindKmPerHour(int tenths_mps);
// Degrees Celsius (tenths, with the sign bit applied) x 1.8 + 32.
Decimal Fahrenheit(StationTemp temp);
// Millimetres to hundredths of an inch (x 3.937).
Decimal HundredthsOfInch(int mm);
// Tenths of a millibar to millibars.
Decimal Millibars(std::int32_t tenths_mb);
