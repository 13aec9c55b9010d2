// Decimal texts of the screen and the report: zero padding, right alignment and fixed point.
#pragma once

#include <cstdint>

#include "common/text.h"

// Decimal text of a 16-bit signed value with "0" put in front while shorter than width; never cut.
// The zeros go in front of a minus sign: ZeroPad(-5, 3) is "0-5".
Text ZeroPad(std::int16_t value, int width);

// A time of day as "hh:mm", each part zero-padded to two digits.
Text HourMinute(int hour, int minute);

// The value right-aligned with blanks in width characters; a longer text widens the field.
Text IntInWidth(long value, int width);

// An exact decimal value: units / 10^scale (scale 0..18), e.g. {10132, 1} is 1013.2.
struct Decimal {
  std::int64_t units;
  int scale;
};

// value rounded to decimals places (an exact half goes away from zero), right-aligned in width,
// widened rather than cut: 23.5 in 4:1 "23.5", 5.3 " 5.3", 1013.5 in 4:0 "1014".
Text FixedInWidth(Decimal value, int width, int decimals);

// value rounded to decimals places, an exact half away from zero: {2345, 3} to 1 place is {23, 1}.
Decimal Rounded(Decimal value, int decimals);
// value rounded to a whole number, an exact half away from zero.
std::int64_t RoundHalfAway(Decimal value);
