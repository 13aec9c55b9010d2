/*
 * Converts scaled integers by multiplying units and adding scales, with no rounding, while the
 * overload for doubles works in binary floating point.
 */
#include "common/units.h"

namespace {

std::int64_t PowerOfTen(int exponent) {
  std::int64_t power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

double AsDouble(Decimal value) {
  return static_cast<double>(value.units) / static_cast<double>(PowerOfTen(value.scale));
}

}  // namespace

Decimal Convert(Decimal value, UnitConversion conversion) {
  const int scale = value.scale + conversion.factor.scale;
  // The offset must be at the product's scale: 23.5 Celsius gives 4230 + 3200 = 7430 at scale 2.
  const std::int64_t offset = conversion.offset.units * PowerOfTen(scale - conversion.offset.scale);
  return {value.units * conversion.factor.units + offset, scale};
}

double Convert(double value, UnitConversion conversion) {
  return value * AsDouble(conversion.factor) + AsDouble(conversion.offset);
}
