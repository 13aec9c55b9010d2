// WM-918 frame encoder: readings in natural units in, the station's five frames out
// (group id, packed-decimal data bytes, checksum), as the station sends them unasked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace wm918 {

constexpr std::uint8_t TimeHumId = 0x8F;
constexpr std::uint8_t TempId = 0x9F;
constexpr std::uint8_t BaroId = 0xAF;
constexpr std::uint8_t RainId = 0xBF;
constexpr std::uint8_t WindId = 0xCF;

constexpr std::uint8_t SensorMissingMark = 0xEE;

// A time stamp the station keeps with a minimum, a maximum or the start of its rain total.
struct Stamp {
  int minute = 0;
  int hour = 0;
  int day = 1;
  int month = 1;
};

// A temperature in tenths of a degree Celsius with its sign: -235 is -23.5 C.
// Nullopt in an outdoor reading: the sensor is missing.
using TenthsCelsius = int;

// Everything the frames carry that a receiver reads. Values beyond what their digits can hold
// are clamped to the nearest value the digits can hold (e.g. a temperature to +-79.9 C).
struct Readings {
  // Time and humidity group.
  Stamp clock{30, 14, 5, 3};
  int indoor_humidity_pct = 40;
  std::optional<int> outdoor_humidity_pct = 55;
  int outdoor_humidity_max_pct = 80;
  Stamp outdoor_humidity_max_at{10, 6, 5, 3};
  int outdoor_humidity_min_pct = 35;
  Stamp outdoor_humidity_min_at{45, 13, 4, 3};
  // The station's own time and date display format, beside the month in byte 5.
  std::uint8_t time_format_bits = 0xF;

  // Temperature group.
  TenthsCelsius indoor_temp = 215;
  std::optional<TenthsCelsius> outdoor_temp = 235;
  TenthsCelsius outdoor_temp_max = 251;
  Stamp outdoor_temp_max_at{0, 15, 4, 3};
  TenthsCelsius outdoor_temp_min = -12;
  Stamp outdoor_temp_min_at{20, 5, 5, 3};

  // Barometer group.
  int pressure_tenths_mb = 10132;
  int forecast_code = 1;  // 1 sunny, 2 cloudy, 4 partly cloudy, 8 rain
  int trend_code = 2;     // 1 rising, 2 steady, 4 falling
  int indoor_dew_point_c = 9;
  std::optional<int> outdoor_dew_point_c = 14;
  int outdoor_dew_point_max_c = 16;
  Stamp outdoor_dew_point_max_at{5, 12, 4, 3};
  int outdoor_dew_point_min_c = 3;
  Stamp outdoor_dew_point_min_at{50, 4, 5, 3};
  // The station's own pressure unit display, beside the pressure's ten-thousands digit in byte 5.
  std::uint8_t pressure_format_bits = 0xF;

  // Rain group.
  int rain_rate_mm_per_h = 0;
  bool rain_rate_out_of_range = false;
  int rain_yesterday_mm = 3;
  int rain_total_mm = 127;
  Stamp rain_total_since{0, 0, 1, 1};

  // Wind group.
  int gust_tenths_mps = 89;
  int gust_direction_deg = 280;  // where the gust came from
  int wind_tenths_mps = 45;
  int wind_direction_deg = 275;
  int wind_max_tenths_mps = 152;
  int wind_max_direction_deg = 290;
  Stamp wind_max_at{15, 11, 4, 3};
  std::optional<int> wind_chill_c = 21;  // whole degrees with sign
  int wind_chill_min_c = -3;
  Stamp wind_chill_min_at{40, 6, 5, 3};
  bool on_batteries = false;
  bool low_battery = false;
  int selected_display = 1;  // 0..7, the reading on the station's own display
};

struct Frame {
  std::uint8_t id = 0;
  std::vector<std::uint8_t> data;  // data[0] is the first byte after the id
  std::uint8_t checksum = 0;

  // id, data bytes, checksum: the bytes on the wire.
  std::vector<std::uint8_t> Wire() const;
};

// Number of data bytes of a group id; 0 for a byte that is no group id.
int DataBytes(std::uint8_t id);

// Low 8 bits of the id plus every data byte.
std::uint8_t Checksum(std::uint8_t id, const std::vector<std::uint8_t>& data);

Frame EncodeTimeHum(const Readings& readings);
Frame EncodeTemp(const Readings& readings);
Frame EncodeBaro(const Readings& readings);
Frame EncodeRain(const Readings& readings);
Frame EncodeWind(const Readings& readings);

// The five frames in the order time/humidity, temperature, barometer, rain, wind.
std::array<Frame, 5> EncodeAll(const Readings& readings);

}  // namespace wm918
