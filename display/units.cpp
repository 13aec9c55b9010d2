/*
 * Multiplies integer readings by scaled factors and returns the product with its decimals, so
 * nothing is rounded here.
 */
#include "display/units.h"

Decimal MilesPerHour(int tenths_mps) { return {std::int64_t{tenths_mps} * 223693, 6}; }

Decimal KmPerHour(int tenths_mps) { return {std::int64_t{tenths_mps} * 223693 * 160934, 11}; }

Decimal MaxWindKmPerHour(int tenths_mps) { return {std::int64_t{tenths_mps} * 36, 2}; }

Decimal Fahrenheit(StationTemp temp) {
  const std::int64_t tenths = temp.negative ? -temp.tenths : temp.tenths;
  // -12 (-1.2 C) gives -216 + 3200 = 2984, or 29.84 F.
  return {tenths * 18 + 3200, 2};
}

Decimal HundredthsOfInch(int mm) { return {std::int64_t{mm} * 3937, 3}; }

Decimal Millibars(std::int32_t tenths_mb) { return {tenths_mb, 1}; }
