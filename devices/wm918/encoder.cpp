#include "devices/wm918/encoder.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace wm918 {
namespace {

constexpr int TimeHumBytes = 33;
constexpr int TempBytes = 32;
constexpr int BaroBytes = 29;
constexpr int RainBytes = 12;
constexpr int WindBytes = 25;

// Data bytes addressed from 1, as the receiver counts them.
class Bytes {
 public:
  explicit Bytes(int count) : data_(static_cast<std::size_t>(count), 0) {}

  void Low(int k, int digit) { Set(k, static_cast<std::uint8_t>((At(k) & 0xF0) | Nibble(digit))); }
  void High(int k, int digit) { Set(k, static_cast<std::uint8_t>((At(k) & 0x0F) | (Nibble(digit) << 4))); }
  void Whole(int k, std::uint8_t value) { Set(k, value); }
  void SetBits(int k, std::uint8_t mask, bool on) {
    Set(k, static_cast<std::uint8_t>(on ? (At(k) | mask) : (At(k) & ~mask)));
  }

  // Two digits in one byte: tens high, units low.
  void Bcd(int k, int value) {
    value = std::clamp(value, 0, 99);
    High(k, value / 10);
    Low(k, value % 10);
  }
  // Two digits starting in the high nibble of byte k: units in hi(k), tens in lo(k + 1).
  void ShiftedBcd(int k, int value) {
    value = std::clamp(value, 0, 99);
    High(k, value % 10);
    Low(k + 1, value / 10);
  }
  // Three digits: hundreds in lo(k + 1), the last two in byte k.
  void LowHundreds(int k, int value) {
    value = std::clamp(value, 0, 999);
    Bcd(k, value % 100);
    Low(k + 1, value / 100);
  }
  // Four digits: the first two in byte k + 1, the last two in byte k.
  void FourDigits(int k, int value) {
    value = std::clamp(value, 0, 9999);
    Bcd(k, value % 100);
    Bcd(k + 1, value / 100);
  }
  // Three digits: hundreds and tens in byte k + 1, units in hi(k).
  void Direction(int k, int degrees) {
    degrees = std::clamp(degrees, 0, 999);
    High(k, degrees % 10);
    Bcd(k + 1, degrees / 10);
  }

  // minute, hour, day from byte k, the month in lo(k + 3).
  void AlignedStamp(int k, const Stamp& stamp) {
    Bcd(k, stamp.minute);
    Bcd(k + 1, stamp.hour);
    Bcd(k + 2, stamp.day);
    Low(k + 3, stamp.month);
  }
  // minute, hour, day each from hi(k + i) to lo(k + i + 1), the month in hi(k + 3).
  void ShiftedStamp(int k, const Stamp& stamp) {
    ShiftedBcd(k, stamp.minute);
    ShiftedBcd(k + 1, stamp.hour);
    ShiftedBcd(k + 2, stamp.day);
    High(k + 3, stamp.month);
  }

  // Tenths in lo(k), units in hi(k), tens (3 bits) and the sign bit in lo(k + 1).
  void AlignedTemp(int k, TenthsCelsius temp) {
    const int magnitude = Magnitude(temp);
    Low(k, magnitude % 10);
    High(k, magnitude / 10 % 10);
    Low(k + 1, magnitude / 100 | (temp < 0 ? 8 : 0));
  }
  // Tenths in hi(k), units in lo(k + 1), tens (3 bits) and the sign bit in hi(k + 1).
  void ShiftedTemp(int k, TenthsCelsius temp) {
    const int magnitude = Magnitude(temp);
    High(k, magnitude % 10);
    Low(k + 1, magnitude / 10 % 10);
    High(k + 1, magnitude / 100 | (temp < 0 ? 8 : 0));
  }

  // An outdoor reading with its extremes, laid out alike in the humidity and dew point groups: from
  // byte k the reading (or the missing mark), the maximum and its stamp, then from hi(k + 5) the
  // minimum and its stamp.
  void ReadingWithExtremes(int k, std::optional<int> reading, int max, const Stamp& max_at, int min,
                           const Stamp& min_at) {
    if (reading) {
      Bcd(k, *reading);
    } else {
      Whole(k, SensorMissingMark);
    }
    Bcd(k + 1, max);
    AlignedStamp(k + 2, max_at);
    ShiftedBcd(k + 5, min);
    ShiftedStamp(k + 6, min_at);
  }

  std::vector<std::uint8_t> Take() { return std::move(data_); }

 private:
  static int Nibble(int digit) { return std::clamp(digit, 0, 15); }
  static int Magnitude(TenthsCelsius temp) { return std::min(std::abs(temp), 799); }
  std::uint8_t At(int k) const { return data_.at(static_cast<std::size_t>(k - 1)); }
  void Set(int k, std::uint8_t value) { data_.at(static_cast<std::size_t>(k - 1)) = value; }

  std::vector<std::uint8_t> data_;
};

Frame MakeFrame(std::uint8_t id, Bytes bytes) {
  Frame frame;
  frame.id = id;
  frame.data = bytes.Take();
  frame.checksum = Checksum(id, frame.data);
  return frame;
}

}  // namespace

std::vector<std::uint8_t> Frame::Wire() const {
  std::vector<std::uint8_t> wire;
  wire.reserve(data.size() + 2);
  wire.push_back(id);
  wire.insert(wire.end(), data.begin(), data.end());
  wire.push_back(checksum);
  return wire;
}

int DataBytes(std::uint8_t id) {
  switch (id) {
    case TimeHumId:
      return TimeHumBytes;
    case TempId:
      return TempBytes;
    case BaroId:
      return BaroBytes;
    case RainId:
      return RainBytes;
    case WindId:
      return WindBytes;
    default:
      return 0;
  }
}

std::uint8_t Checksum(std::uint8_t id, const std::vector<std::uint8_t>& data) {
  unsigned sum = id;
  for (const std::uint8_t byte : data) sum += byte;
  return static_cast<std::uint8_t>(sum & 0xFF);
}

Frame EncodeTimeHum(const Readings& r) {
  Bytes b(TimeHumBytes);
  b.AlignedStamp(2, r.clock);
  b.High(5, r.time_format_bits);
  b.Bcd(8, r.indoor_humidity_pct);
  b.ReadingWithExtremes(20, r.outdoor_humidity_pct, r.outdoor_humidity_max_pct, r.outdoor_humidity_max_at,
                        r.outdoor_humidity_min_pct, r.outdoor_humidity_min_at);
  return MakeFrame(TimeHumId, std::move(b));
}

Frame EncodeTemp(const Readings& r) {
  Bytes b(TempBytes);
  b.AlignedTemp(1, r.indoor_temp);
  if (r.outdoor_temp) {
    b.AlignedTemp(16, *r.outdoor_temp);
  } else {
    b.Whole(16, SensorMissingMark);
    b.Low(17, 0xE);
  }
  b.ShiftedTemp(17, r.outdoor_temp_max);
  b.AlignedStamp(19, r.outdoor_temp_max_at);
  b.ShiftedTemp(22, r.outdoor_temp_min);
  b.AlignedStamp(24, r.outdoor_temp_min_at);
  return MakeFrame(TempId, std::move(b));
}

Frame EncodeBaro(const Readings& r) {
  Bytes b(BaroBytes);
  const int pressure = std::clamp(r.pressure_tenths_mb, 0, 99999);
  b.FourDigits(3, pressure % 10000);
  b.Low(5, pressure / 10000);
  b.High(5, r.pressure_format_bits);
  b.Low(6, r.forecast_code);
  b.High(6, std::clamp(r.trend_code, 0, 7));
  b.Bcd(7, r.indoor_dew_point_c);
  b.ReadingWithExtremes(18, r.outdoor_dew_point_c, r.outdoor_dew_point_max_c, r.outdoor_dew_point_max_at,
                        r.outdoor_dew_point_min_c, r.outdoor_dew_point_min_at);
  return MakeFrame(BaroId, std::move(b));
}

Frame EncodeRain(const Readings& r) {
  Bytes b(RainBytes);
  b.LowHundreds(1, r.rain_rate_mm_per_h);
  b.FourDigits(3, r.rain_yesterday_mm);
  b.FourDigits(5, r.rain_total_mm);
  b.AlignedStamp(7, r.rain_total_since);
  b.SetBits(12, 0x80, r.rain_rate_out_of_range);
  return MakeFrame(RainId, std::move(b));
}

Frame EncodeWind(const Readings& r) {
  Bytes b(WindBytes);
  b.LowHundreds(1, r.gust_tenths_mps);
  b.Direction(2, r.gust_direction_deg);
  b.LowHundreds(4, r.wind_tenths_mps);
  b.Direction(5, r.wind_direction_deg);
  b.LowHundreds(7, r.wind_max_tenths_mps);
  b.Direction(8, r.wind_max_direction_deg);
  b.AlignedStamp(10, r.wind_max_at);
  if (r.wind_chill_c) {
    b.Bcd(16, std::abs(*r.wind_chill_c));
  } else {
    b.Whole(16, SensorMissingMark);
  }
  b.Bcd(17, std::abs(r.wind_chill_min_c));
  b.AlignedStamp(18, r.wind_chill_min_at);
  b.SetBits(21, 0x20, r.wind_chill_c.value_or(0) < 0);
  b.SetBits(21, 0x10, r.wind_chill_min_c < 0);
  b.SetBits(23, 0x40, r.on_batteries);
  b.SetBits(23, 0x80, r.low_battery);
  b.High(24, std::clamp(r.selected_display, 0, 7));
  return MakeFrame(WindId, std::move(b));
}

std::array<Frame, 5> EncodeAll(const Readings& readings) {
  return {EncodeTimeHum(readings), EncodeTemp(readings), EncodeBaro(readings), EncodeRain(readings),
          EncodeWind(readings)};
}

}  // namespace wm918
