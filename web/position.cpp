/*
 * Finds a latitude and longitude in a beacon header by trying each offset, and writes a position
 * back as degrees and minutes. Angle checks one coordinate's shape and range, so the search can
 * rely on it to turn down text that merely looks similar.
 */
#include "web/position.h"

#include <cmath>
#include <cstdio>

namespace {

// "DDMM.mmH" (degrees digits, then minutes): the angle, when text has that shape and its ranges.
std::optional<double> Angle(std::string_view text, int degree_digits, char positive, char negative, int most) {
  // Six characters follow the degrees: two of minutes, the point, two decimals and the hemisphere.
  const std::size_t length = static_cast<std::size_t>(degree_digits) + 6;
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 0; i + 1 < length; ++i) {
    const bool point = i == static_cast<std::size_t>(degree_digits) + 2;
    // APRS blanks trailing digits for an ambiguous position.
    if (point ? text[i] != '.' : !((text[i] >= '0' && text[i] <= '9') || text[i] == ' ')) return std::nullopt;
  }
  const char hemisphere = text[length - 1];
  if (hemisphere != positive && hemisphere != negative) return std::nullopt;
  // A blank counts as 0, so "4345.  N" is read as 43.75.
  const auto digit = [&](std::size_t i) { return text[i] == ' ' ? 0 : text[i] - '0'; };
  int degrees = 0;
  for (int i = 0; i < degree_digits; ++i) degrees = degrees * 10 + digit(static_cast<std::size_t>(i));
  const auto d = static_cast<std::size_t>(degree_digits);
  const double minutes = digit(d) * 10 + digit(d + 1) + digit(d + 3) / 10.0 + digit(d + 4) / 100.0;
  // The limit itself is allowed with zero minutes: 90 degrees passes, 90 degrees 0.01 does not.
  if (degrees > most || minutes >= 60 || (degrees == most && minutes > 0)) return std::nullopt;
  const double angle = degrees + minutes / 60;
  return hemisphere == positive ? angle : -angle;
}

}  // namespace

std::optional<Position> PositionOfHeader(std::string_view header) {
  // Latitude (8), the symbol table (1), longitude (9).
  for (std::size_t at = 0; at + 18 <= header.size(); ++at) {
    // In "!4345.00N/01100.00E_" offset 0 fails at the "!", and offset 1 gives 43.75, with the
    // longitude 11 read from offset 10.
    const std::optional<double> latitude = Angle(header.substr(at), 2, 'N', 'S', 90);
    if (!latitude) continue;
    const std::optional<double> longitude = Angle(header.substr(at + 9), 3, 'E', 'W', 180);
    if (longitude) return Position{*latitude, *longitude};
  }
  return std::nullopt;
}

std::string DegreesMinutes(const Position& position) {
  const auto part = [](double angle, int width, char positive, char negative) {
    const double magnitude = std::fabs(angle);
    int degrees = static_cast<int>(magnitude);
    double minutes = std::round((magnitude - degrees) * 6000) / 100;
    // Rounding can reach 60 minutes: 43.99999 gives 59.9994, rounded to 60.00, and is written as
    // 44-00.00.
    if (minutes >= 60) {
      ++degrees;
      minutes -= 60;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%0*d-%05.2f %c", width, degrees, minutes, angle < 0 ? negative : positive);
    return std::string(text);
  };
  return part(position.latitude_deg, 2, 'N', 'S') + ", " + part(position.longitude_deg, 3, 'E', 'W');
}
