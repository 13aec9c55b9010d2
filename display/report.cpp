#include "display/report.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/format.h"
#include "common/units.h"
#include "display/weather.h"
#include "station/groups.h"

namespace {

// The widest value ZeroPad can write; larger conversions are held there instead of wrapping.
using FieldLimits = std::numeric_limits<std::int16_t>;

Text Digits(std::int64_t value, int width) {
  const std::int64_t held = std::clamp<std::int64_t>(value, FieldLimits::min(), FieldLimits::max());
  return ZeroPad(static_cast<std::int16_t>(held), width);
}

std::int64_t Mph(int tenths_mps) { return RoundHalfAway(Convert({tenths_mps, 1}, MpsToMph)); }

// The temperature with its sign bit applied, for its conversion.
Decimal Celsius(const StationTemp& temp) { return {temp.negative ? -temp.tenths : temp.tenths, 1}; }

}  // namespace

Text WindFields() {
  return Digits(WindDirection(), 3) + "/" + Digits(Mph(WindSpeed()), 3) + "g" + Digits(Mph(GustSpeed()), 3);
}

Text TemperatureField() {
  if (OutdoorTempMissing()) return "t...";
  const std::int64_t fahrenheit = RoundHalfAway(Convert(Celsius(OutdoorTemp()), CelsiusToFahrenheit));
  // Decoders read "t0-4" as 0 F: a one-digit negative value takes its sign first.
  if (fahrenheit < 0 && fahrenheit > -10) return Text("t-0") + IntToText(static_cast<long>(-fahrenheit));
  return Text("t") + Digits(fahrenheit, 3);
}

Text RainField() { return Text("P") + Digits(RoundHalfAway(Convert({RainSinceReset, 0}, MmToHundredthsOfInch)), 3); }

Text PressureField() { return Text("b") + Digits(Pressure(), 5); }

Text HumidityField() {
  if (OutdoorHumidityMissing()) return "h..";
  return Text("h") + Digits(OutdoorHumidity(), 2);
}
