// The unit conversions: exact decimal results on the constants, rounded as the beacon rounds
// (an exact half away from zero), and the same figures on binary numbers for the web page.
#include "common/units.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ConversionCase {
  const char* name;
  Decimal value;
  UnitConversion conversion;
  int decimals;  // the places the result is rounded to
  Decimal expected;
};

class UnitConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(UnitConversionTest, GivesTheRoundedExactDecimal) {
  const ConversionCase& c = GetParam();
  const Decimal rounded = Rounded(Convert(c.value, c.conversion), c.decimals);
  EXPECT_EQ(rounded.units, c.expected.units);
  EXPECT_EQ(rounded.scale, c.expected.scale);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnitConversionTest,
                         ::testing::Values(
                             // 2.5 C is 36.5 F exactly, which binary floating point may round either way.
                             ConversionCase{"HalfDegreeFahrenheitRoundsAway", {25, 1}, CelsiusToFahrenheit, 0, {37, 0}},
                             ConversionCase{"NegativeCelsius", {-25, 1}, CelsiusToFahrenheit, 0, {28, 0}},
                             ConversionCase{"FahrenheitBelowZero", {-200, 1}, CelsiusToFahrenheit, 1, {-40, 1}},
                             ConversionCase{"WindInMph", {447, 1}, MpsToMph, 0, {100, 0}},
                             ConversionCase{"LightWindInMph", {4, 1}, MpsToMph, 0, {1, 0}},
                             ConversionCase{"CalmInMph", {1, 1}, MpsToMph, 0, {0, 0}},
                             ConversionCase{"MaximumWindInKmh", {123, 1}, MpsToKmh, 1, {443, 1}},
                             ConversionCase{"WindInKnots", {100, 1}, MpsToKnots, 2, {1944, 2}},
                             ConversionCase{"GustOfTheRemark", {19, 0}, MphToKmhOfRemark, 0, {31, 0}},
                             ConversionCase{"StrongestGustOfTheRemark", {59, 0}, MphToKmhOfRemark, 0, {95, 0}},
                             ConversionCase{"RainInHundredths", {127, 0}, MmToHundredthsOfInch, 0, {500, 0}},
                             ConversionCase{"RainPastThreeDigits", {254, 0}, MmToHundredthsOfInch, 0, {1000, 0}},
                             ConversionCase{"RainInInches", {254, 0}, MmToInches, 2, {1000, 2}},
                             ConversionCase{"HourOfRainInMm", {3, 0}, HundredthsOfInchToMm, 1, {8, 1}},
                             ConversionCase{"PressureInInches", {10132, 1}, HpaToInHg, 2, {2992, 2}},
                             ConversionCase{"Unchanged", {10132, 1}, Unchanged, 1, {10132, 1}}),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           return std::string(info.param.name);
                         });

// The screen's wind goes by way of the unrounded miles per hour: 44.7 m/s is 160.9 km/h there,
// not the 160.92 of x 3.6.
TEST(UnitConversion, TheScreensWindIsTheUnroundedMphInKmh) {
  const Decimal kmh = Convert(Convert({447, 1}, MpsToMph), MphToKmh);
  EXPECT_EQ(kmh.units, 447LL * 223693 * 160934);
  EXPECT_EQ(kmh.scale, 11);
  EXPECT_EQ(Rounded(Convert({447, 1}, MpsToKmh), 2).units, 16092);
}

TEST(UnitConversion, BinaryNumbersTakeTheSameFigures) {
  EXPECT_DOUBLE_EQ(Convert(3.1, MpsToKmh), 11.16);
  EXPECT_DOUBLE_EQ(Convert(20.0, CelsiusToFahrenheit), 68.0);
  EXPECT_DOUBLE_EQ(Convert(10.0, MmToInches), 0.3937);
}

TEST(UnitConversion, RoundingKeepsExactHalvesAwayFromZero) {
  EXPECT_EQ(Rounded({2345, 3}, 1).units, 23);
  EXPECT_EQ(Rounded({-25, 1}, 0).units, -3);
  EXPECT_EQ(Rounded({-24, 1}, 0).units, -2);
  EXPECT_EQ(Rounded({5, 0}, 2).units, 500) << "more places than the value has";
}

}  // namespace
