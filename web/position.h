// The station's position as the position header of its beacons gives it (APRS, uncompressed:
// "!4345.00N/01100.00E_", also after a time stamp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct Position {
  double latitude_deg = 0;   // north positive
  double longitude_deg = 0;  // east positive
};

std::optional<Position> PositionOfHeader(std::string_view header);
// As the NOAA reports write it: "43-45.00 N, 011-00.00 E".
std::string DegreesMinutes(const Position& position);
