// Unit conversions of plain numbers, exact in decimals: value x factor + offset on scaled
// integers, so that a rounded result is the one decimal arithmetic on the constants gives. Every
// conversion factor of the program lives here, once.
#pragma once

#include "common/format.h"

struct UnitConversion {
  Decimal factor;
  Decimal offset{0, 0};  // in the converted unit, whole: 32 for Fahrenheit
};

// The value converted; its scale is the value's plus the factor's. Exact for the station's
// ranges (readings below 10^6 at a scale of at most 3, two conversions in a row).
Decimal Convert(Decimal value, UnitConversion conversion);
// The same conversion on a value read back as a binary number (the archive's REAL columns).
double Convert(double value, UnitConversion conversion);

inline constexpr UnitConversion Unchanged{{1, 0}};
// Degrees Celsius to Fahrenheit: x 1.8 + 32.
inline constexpr UnitConversion CelsiusToFahrenheit{{18, 1}, {32, 0}};
// Metres per second to miles per hour, as the beacon's wind fields take them (x 2.23693).
inline constexpr UnitConversion MpsToMph{{223693, 5}};
// Metres per second to kilometres per hour (x 3.6): the screen's maximum wind, the web page.
inline constexpr UnitConversion MpsToKmh{{36, 1}};
// Metres per second to knots (x 1.943844).
inline constexpr UnitConversion MpsToKnots{{1943844, 6}};
// Miles per hour to kilometres per hour: the screen's wind and gust, from the unrounded miles per
// hour (x 1.60934), and the gust remark's own rounder figure (x 1.609).
inline constexpr UnitConversion MphToKmh{{160934, 5}};
inline constexpr UnitConversion MphToKmhOfRemark{{1609, 3}};
// Millimetres to hundredths of an inch, the beacon's rain (x 3.937), and to inches with the same
// figure.
inline constexpr UnitConversion MmToHundredthsOfInch{{3937, 3}};
inline constexpr UnitConversion MmToInches{{MmToHundredthsOfInch.factor.units, MmToHundredthsOfInch.factor.scale + 2}};
// Hundredths of an inch to millimetres (x 0.254), the log entry's rain of the hour.
inline constexpr UnitConversion HundredthsOfInchToMm{{254, 3}};
// Hectopascals (millibars) to inches of mercury (x 0.02953).
inline constexpr UnitConversion HpaToInHg{{2953, 5}};
