/*
 * Decodes readings straight from the raw bytes that frame reception leaves in the group buffers.
 * Each reading names a byte position and hands it to a view of its group, which picks nibbles and
 * joins them into numbers; neighbouring fields often share a byte, one in each nibble. Checksum
 * flags are not looked at, so a reading taken after a failed frame comes from that frame's bytes.
 */
#include "station/groups.h"

#include <array>

#include "station/frames.h"

namespace {

// A view of one group buffer, addressed like the buffer from 1.
struct Group {
  const std::uint8_t* bytes;

  std::uint8_t operator[](int k) const { return bytes[k]; }
  int Lo(int k) const { return LowNibble(bytes[k]); }
  int Hi(int k) const { return HighNibble(bytes[k]); }
  int Bcd(int k) const { return BcdValue(bytes[k]); }
  // Two digits starting in the high nibble: units in hi(k), tens in lo(k + 1).
  int Shifted(int k) const { return 10 * Lo(k + 1) + Hi(k); }
  // Three digits: hundreds in lo(k + 1), the last two in byte k.
  int LowHundreds(int k) const { return 100 * Lo(k + 1) + Bcd(k); }
  // Four digits: the first two in byte k + 1.
  int FourDigits(int k) const { return 100 * Bcd(k + 1) + Bcd(k); }
  // Three digits: hundreds and tens in byte k + 1, units in hi(k).
  int Direction(int k) const { return 10 * Bcd(k + 1) + Hi(k); }

  // The month is one nibble, so October to December arrive as 0xA to 0xC. The other nibble of that
  // byte can belong to the next field.
  StationStamp AlignedStamp(int k) const { return {Bcd(k), Bcd(k + 1), Bcd(k + 2), Lo(k + 3)}; }
  // Every field starts in a high nibble: bytes 0x70, 0x34, 0x12, 0xC1 give minute 47, hour 23, day
  // 11, month 12.
  StationStamp ShiftedStamp(int k) const { return {Shifted(k), Shifted(k + 1), Shifted(k + 2), Hi(k + 3)}; }

  // The tens nibble carries three bits of digit and the sign bit.
  static StationTemp Temp(int tens_nibble, int units, int tenths) {
    // A tens nibble of 9 is digit 1 plus the sign bit: with units 2 and tenths 5 it gives 125
    // tenths, negative, that is -12.5 degrees.
    return {100 * (tens_nibble & 7) + 10 * units + tenths, tens_nibble > 7};
  }
  // Bytes 0x25, 0x09 give -12.5.
  StationTemp AlignedTemp(int k) const { return Temp(Lo(k + 1), Hi(k), Lo(k)); }
  // The same reading half a byte later: 0x50, 0x92 give -12.5.
  StationTemp ShiftedTemp(int k) const { return Temp(Hi(k + 1), Lo(k + 1), Hi(k)); }
};

// The views hold only the address of a static buffer, so they are constants and yet show each new
// frame at once.
constexpr Group TimeHum{GroupTimeHum.data()};
constexpr Group Temp{GroupTemp.data()};
constexpr Group Baro{GroupBaro.data()};
constexpr Group Rain{GroupRain.data()};
constexpr Group Wind{GroupWind.data()};

}  // namespace

std::uint8_t LowNibble(std::uint8_t b) { return b & 0x0F; }
std::uint8_t HighNibble(std::uint8_t b) { return static_cast<std::uint8_t>((b & 0xF0) >> 4); }
// At most 165, from 0xFF, so the result fits the byte.
std::uint8_t BcdValue(std::uint8_t b) { return static_cast<std::uint8_t>(10 * HighNibble(b) + LowNibble(b)); }

Text MonthAbbrev(int month) {
  static constexpr std::array<const char*, 12> Names = {"Gen", "Feb", "Mar", "Apr", "Mag", "Giu",
                                                        "Lug", "Ago", "Set", "Ott", "Nov", "Dic"};
  // A month nibble can also hold 0 or 13 to 15, which would index outside the table.
  if (month < 1 || month > 12) return Text();
  return Names[static_cast<std::size_t>(month - 1)];
}

StationStamp StationClock() { return TimeHum.AlignedStamp(2); }
int IndoorHumidity() { return TimeHum.Bcd(8); }
// The mark sits in the same byte as the reading, so this is asked first: 0xEE would decode as 154.
bool OutdoorHumidityMissing() { return TimeHum[20] == SensorMissing; }
int OutdoorHumidity() { return TimeHum.Bcd(20); }
int OutdoorHumidityMax() { return TimeHum.Bcd(21); }
StationStamp OutdoorHumidityMaxStamp() { return TimeHum.AlignedStamp(22); }
// Starts in the high nibble of byte 25, whose low nibble is the month of the maximum's stamp.
int OutdoorHumidityMin() { return TimeHum.Shifted(25); }
StationStamp OutdoorHumidityMinStamp() { return TimeHum.ShiftedStamp(26); }

StationTemp IndoorTemp() { return Temp.AlignedTemp(1); }
bool OutdoorTempMissing() { return Temp[16] == SensorMissing; }
StationTemp OutdoorTemp() { return Temp.AlignedTemp(16); }
StationTemp OutdoorTempMax() { return Temp.ShiftedTemp(17); }
StationStamp OutdoorTempMaxStamp() { return Temp.AlignedStamp(19); }
StationTemp OutdoorTempMin() { return Temp.ShiftedTemp(22); }
StationStamp OutdoorTempMinStamp() { return Temp.AlignedStamp(24); }

// Five digits, the first in lo(5): bytes 3 to 5 of 0x32, 0x01, 0x01 give 10132.
std::int32_t Pressure() { return 10000 * Baro.Lo(5) + Baro.FourDigits(3); }
int ForecastCode() { return Baro.Lo(6); }
int TrendCode() { return Baro.Hi(6) & 7; }
int IndoorDewPoint() { return Baro.Bcd(7); }
bool OutdoorDewPointMissing() { return Baro[18] == SensorMissing; }
int OutdoorDewPoint() { return Baro.Bcd(18); }
int OutdoorDewPointMax() { return Baro.Bcd(19); }
StationStamp OutdoorDewPointMaxStamp() { return Baro.AlignedStamp(20); }
int OutdoorDewPointMin() { return Baro.Shifted(23); }
StationStamp OutdoorDewPointMinStamp() { return Baro.ShiftedStamp(24); }

int RainRateReading() { return Rain.LowHundreds(1); }
bool RainRateOutOfRange() { return (Rain[12] & 0x80) != 0; }
int RainYesterday() { return Rain.FourDigits(3); }
int RainTotal() { return Rain.FourDigits(5); }
StationStamp RainTotalStamp() { return Rain.AlignedStamp(7); }

int GustSpeed() { return Wind.LowHundreds(1); }
int WindSpeed() { return Wind.LowHundreds(4); }
// Byte 5 is shared with the wind speed: bytes 4 to 6 of 0x31, 0x50, 0x27 are speed 31 and
// direction 275.
int WindDirection() { return Wind.Direction(5); }
int WindMaxSpeed() { return Wind.LowHundreds(7); }
int WindMaxDirection() { return Wind.Direction(8); }
StationStamp WindMaxStamp() { return Wind.AlignedStamp(10); }
bool WindChillMissing() { return Wind[16] == SensorMissing; }
int WindChill() { return Wind.Bcd(16); }
// The signs of both wind chills share the high nibble of byte 21, beside the month of the
// minimum's stamp; the magnitudes carry none.
bool WindChillNegative() { return (Wind.Hi(21) & 2) != 0; }
int WindChillMin() { return Wind.Bcd(17); }
bool WindChillMinNegative() { return (Wind.Hi(21) & 1) != 0; }
StationStamp WindChillMinStamp() { return Wind.AlignedStamp(18); }
bool OnBatteries() { return (Wind[23] & 0x40) != 0; }
bool LowBattery() { return (Wind[23] & 0x80) != 0; }
int SelectedDisplay() { return Wind.Hi(24) & 7; }
