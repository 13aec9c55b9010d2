// Decimal formatting: ZeroPad, widths, fixed point rounding half away from zero.
#include "common/format.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"

// Pins the exact text, blanks and minus signs included, that decimal formatting gives, and checks
// rounding to an integer on its own. Fractions are passed as an integer with a count of decimal
// places, so {235, 1} is 23.5. A width is a minimum: shorter text is padded and longer text comes
// out whole.
TEST(ZeroPad, PadsInFrontOfTheSign) {
  EXPECT_EQ(ZeroPad(5, 2), Text("05"));
  EXPECT_EQ(ZeroPad(-5, 3), Text("0-5"));
  EXPECT_EQ(ZeroPad(-13, 3), Text("-13"));
  EXPECT_EQ(ZeroPad(1000, 3), Text("1000"));  // never cut
  EXPECT_EQ(ZeroPad(7, 0), Text("7"));
}

TEST(IntInWidth, RightAlignsAndWidens) {
  EXPECT_EQ(IntInWidth(5, 2), Text(" 5"));
  EXPECT_EQ(IntInWidth(-12, 2), Text("-12"));
  EXPECT_EQ(IntInWidth(42, 0), Text("42"));
}

struct FixedCase {
  Decimal value;
  int width;
  int decimals;
  const char* expected;
};

class FixedPoint : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedPoint, RoundsHalfAwayAndWidens) {
  const auto& c = GetParam();
  EXPECT_EQ(FixedInWidth(c.value, c.width, c.decimals).Str(), c.expected);
}

// {-25, 2} is -0.25 and rounds away to -0.3, while {-4, 2} rounds to zero and must lose its minus
// sign. The last product exceeds 32 bits, hence the LL.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedPoint,
    testing::Values(FixedCase{{235, 1}, 4, 1, "23.5"}, FixedCase{{53, 1}, 4, 1, " 5.3"},
                    FixedCase{{10135, 1}, 4, 0, "1014"}, FixedCase{{10132, 1}, 4, 0, "1013"},
                    FixedCase{{-10135, 1}, 4, 0, "-1014"}, FixedCase{{1270, 1}, 4, 1, "127.0"},
                    FixedCase{{0, 0}, 4, 1, " 0.0"}, FixedCase{{25, 2}, 4, 1, " 0.3"},
                    FixedCase{{-25, 2}, 4, 1, "-0.3"}, FixedCase{{-4, 2}, 4, 1, " 0.0"},
                    FixedCase{{762, 3}, 4, 1, " 0.8"}, FixedCase{{5, 0}, 4, 2, "5.00"},
                    // A reading of 447 tenths of m/s in km/h: 447 * 0.223693 * 1.60934 = 160.919...
                    FixedCase{{447LL * 223693 * 160934, 11}, 4, 1, "160.9"}),
    [](const auto& info) { return CaseName(info.index, info.param.expected); });

TEST(RoundHalfAway, ExactHalvesGoAwayFromZero) {
  EXPECT_EQ(RoundHalfAway({25, 1}), 3);
  EXPECT_EQ(RoundHalfAway({-25, 1}), -3);
  EXPECT_EQ(RoundHalfAway({24, 1}), 2);
  // 2.5 C in F: 2.5 * 1.8 + 32 = 36.5 exactly, which binary floating point may miss.
  EXPECT_EQ(RoundHalfAway({25 * 18 + 3200, 2}), 37);
  // -2.5 C is exactly 27.5 F; the sum is positive, so the half goes up to 28.
  EXPECT_EQ(RoundHalfAway({-(25 * 18) + 3200, 2}), 28);
}
