/*
 * Rounding and padding are separate steps: a Decimal first becomes a whole count of 10^-decimals
 * in integer arithmetic, then that count is split into digits and padded on the left. No binary
 * fraction takes part, so an exact half is recognised as one.
 */
#include "common/format.h"

#include <algorithm>
#include <array>

namespace {

constexpr int MaxScale = 18;

constexpr std::array<std::int64_t, MaxScale + 1> PowersOfTen = [] {
  std::array<std::int64_t, MaxScale + 1> powers{1};
  for (int i = 1; i <= MaxScale; ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// units / 10^shift, an exact half going away from zero.
std::int64_t DivideRounded(std::int64_t units, int shift) {
  const std::int64_t divisor = PowersOfTen[shift];
  const std::int64_t magnitude = units < 0 ? -units : units;
  // Adding half the divisor makes the truncating division round: 2350 by 100 gives 2400 / 100 =
  // 24, and -2350 gives -24.
  const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
  return units < 0 ? -rounded : rounded;
}

// The value as a count of 10^-decimals, rounded.
std::int64_t ScaledTo(Decimal value, int decimals) {
  const int scale = std::clamp(value.scale, 0, MaxScale);
  // Adding places is exact: {235, 1} to 3 places is 23500.
  if (decimals >= scale) return value.units * PowersOfTen[std::min(decimals - scale, MaxScale)];
  return DivideRounded(value.units, scale - decimals);
}

Text PadLeft(Text text, int width, char pad) {
  while (text.Length() < width) Insert(Text::OfChar(pad), text, 1);
  return text;
}

}  // namespace

Text ZeroPad(std::int16_t value, int width) { return PadLeft(IntToText(value), width, '0'); }

Text HourMinute(int hour, int minute) {
  return ZeroPad(static_cast<std::int16_t>(hour), 2) + ":" + ZeroPad(static_cast<std::int16_t>(minute), 2);
}

Text IntInWidth(long value, int width) { return PadLeft(IntToText(value), width, ' '); }

Decimal Rounded(Decimal value, int decimals) {
  decimals = std::clamp(decimals, 0, MaxScale);
  return {ScaledTo(value, decimals), decimals};
}

std::int64_t RoundHalfAway(Decimal value) { return Rounded(value, 0).units; }

Text FixedInWidth(Decimal value, int width, int decimals) {
  const auto [scaled, places] = Rounded(value, decimals);
  // The sign is taken after rounding, so -0.4 at 0 places gives "0", not "-0".
  const std::int64_t magnitude = scaled < 0 ? -scaled : scaled;
  Text text = scaled < 0 ? Text("-") : Text();
  text += IntToText(static_cast<long>(magnitude / PowersOfTen[places]));
  if (places > 0) {
    text += '.';
    // The remainder has lost its leading zeros: 1005 at 2 places leaves 5, padded back to "05".
    const Text fraction = IntToText(static_cast<long>(magnitude % PowersOfTen[places]));
    text += PadLeft(fraction, places, '0');
  }
  return PadLeft(text, width, ' ');
}
