// Field decoders of the five station groups: packed-decimal digits read in place from the
// group buffers, at the moment a reading is shown or reported. No decoded copy is kept.
#pragma once

#include <cstdint>

#include "common/text.h"

constexpr std::uint8_t SensorMissing = 0xEE;  // a mark byte of this value: the station has no reading

std::uint8_t LowNibble(std::uint8_t b);
std::uint8_t HighNibble(std::uint8_t b);
// 10 * high nibble + low nibble; nibbles above 9 are not rejected (0x1A gives 20).
std::uint8_t BcdValue(std::uint8_t b);
// "Gen" .. "Dic" for 1..12; empty outside.
Text MonthAbbrev(int month);

// When the station recorded a minimum or maximum or restarted its rain total.
struct StationStamp {
  int minute;
  int hour;
  int day;
  int month;
};

// A temperature as the station sends it: magnitude in tenths of a degree Celsius and the sign bit.
struct StationTemp {
  int tenths;
  bool negative;
};

// GroupTimeHum.
StationStamp StationClock();
int IndoorHumidity();
bool OutdoorHumidityMissing();
int OutdoorHumidity();
int OutdoorHumidityMax();
StationStamp OutdoorHumidityMaxStamp();
int OutdoorHumidityMin();
StationStamp OutdoorHumidityMinStamp();

// GroupTemp.
StationTemp IndoorTemp();
bool OutdoorTempMissing();
StationTemp OutdoorTemp();
StationTemp OutdoorTempMax();
StationStamp OutdoorTempMaxStamp();
StationTemp OutdoorTempMin();
StationStamp OutdoorTempMinStamp();

// GroupBaro.
std::int32_t Pressure();  // tenths of a millibar: 10132 is 1013.2 mb
int ForecastCode();       // 1, 2, 4 or 8 name a forecast; other values none
int TrendCode();          // 1 rising, 2 steady, 4 falling; other values none
int IndoorDewPoint();
bool OutdoorDewPointMissing();
int OutdoorDewPoint();
int OutdoorDewPointMax();
StationStamp OutdoorDewPointMaxStamp();
int OutdoorDewPointMin();
StationStamp OutdoorDewPointMinStamp();

// GroupRain.
int RainRateReading();  // mm per hour
bool RainRateOutOfRange();
int RainYesterday();  // mm
int RainTotal();      // mm since the station's own reset
StationStamp RainTotalStamp();

// GroupWind. Speeds in tenths of a metre per second, directions in degrees.
int GustSpeed();
int WindSpeed();
int WindDirection();
int WindMaxSpeed();
int WindMaxDirection();
StationStamp WindMaxStamp();
bool WindChillMissing();
int WindChill();  // whole degrees Celsius, magnitude
bool WindChillNegative();
int WindChillMin();  // whole degrees Celsius, magnitude
bool WindChillMinNegative();
StationStamp WindChillMinStamp();
bool OnBatteries();
bool LowBattery();
int SelectedDisplay();  // 0..7
