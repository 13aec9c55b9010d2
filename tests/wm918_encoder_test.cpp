// The encoder against hand-written station bytes, so that the decoders' tests can trust it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "devices/wm918/encoder.h"

namespace {

using wm918::Frame;
using wm918::Readings;

// One data byte that a case pins. Bytes a case does not list are not compared, so a row speaks
// only for the fields it sets.
struct ExpectedByte {
  int index;  // 1-based, as the receiver counts data bytes
  std::uint8_t value;
};

// set changes a default-constructed Readings, so fields it leaves alone keep their defaults and
// can still show in an expected byte: Pressure10132WithFormatBits sets just the pressure, yet
// expects 0xF1 in byte 5, where 1 is the leading digit and F comes from the default format bits.
struct EncodingCase {
  std::string name;
  std::function<void(Readings&)> set;
  Frame (*encode)(const Readings&);
  std::vector<ExpectedByte> bytes;
};

class Encoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, PutsTheDigitsWhereTheStationDoes) {
  const EncodingCase& c = GetParam();
  Readings readings;
  c.set(readings);
  const Frame frame = c.encode(readings);
  // Fatal because the loop indexes without a bounds check. Listed indices must lie from 1 to the
  // group's data length.
  ASSERT_EQ(static_cast<int>(frame.data.size()), wm918::DataBytes(frame.id));
  for (const ExpectedByte& b : c.bytes) {
    EXPECT_EQ(frame.data[static_cast<std::size_t>(b.index - 1)], b.value) << "byte " << b.index;
  }
}

// Numbers are packed two decimal digits to a byte, lowest digits first: 23.5 C is 235 tenths, so
// 0x35 then 0x02. A negative temperature sets the top bit of the nibble that holds the tens of
// degrees, turning 2 into A. That leaves three bits for the digit, so 900 is sent as 799, the
// largest value that fits. A missing reading is sent as 0xEE.
INSTANTIATE_TEST_SUITE_P(
    HandWrittenFrames, Encoding,
    testing::Values(
        EncodingCase{
            "IndoorPlus23_5", [](Readings& r) { r.indoor_temp = 235; }, wm918::EncodeTemp, {{1, 0x35}, {2, 0x02}}},
        EncodingCase{
            "IndoorMinus23_5", [](Readings& r) { r.indoor_temp = -235; }, wm918::EncodeTemp, {{1, 0x35}, {2, 0x0A}}},
        EncodingCase{"OutdoorMissing", [](Readings& r) { r.outdoor_temp.reset(); }, wm918::EncodeTemp, {{16, 0xEE}}},
        EncodingCase{"OutdoorMaxShifted",
                     [](Readings& r) {
                       // The maximum starts in the high nibble of byte 17, beside the last digit
                       // of the current temperature, which is set to 0 to make that nibble known.
                       // The digits 3, 2, 1 of -123 follow, and the sign turns the last into 9:
                       // 0x30, 0x92.
                       r.outdoor_temp = 0;
                       r.outdoor_temp_max = -123;
                     },
                     wm918::EncodeTemp,
                     {{17, 0x30}, {18, 0x92}}},
        EncodingCase{"TempClampedToThreeBitTens",
                     [](Readings& r) { r.indoor_temp = 900; },
                     wm918::EncodeTemp,
                     {{1, 0x99}, {2, 0x07}}},
        EncodingCase{"Pressure10132WithFormatBits",
                     [](Readings& r) { r.pressure_tenths_mb = 10132; },
                     wm918::EncodeBaro,
                     {{3, 0x32}, {4, 0x01}, {5, 0xF1}}},
        EncodingCase{"Pressure9876",
                     [](Readings& r) {
                       r.pressure_tenths_mb = 9876;
                       r.pressure_format_bits = 0;
                     },
                     wm918::EncodeBaro,
                     {{3, 0x76}, {4, 0x98}, {5, 0x00}}},
        EncodingCase{"ForecastAndTrend",
                     [](Readings& r) {
                       r.forecast_code = 8;
                       r.trend_code = 4;
                     },
                     wm918::EncodeBaro,
                     {{6, 0x48}}},
        EncodingCase{"DewPointMinShiftedAfterMaxMonth",
                     [](Readings& r) {
                       // A stamp is minute, hour, day, month. The month takes one nibble in
                       // binary, so 11 is B and the next value starts in the nibble above it: 0x7B
                       // is month 11 with the 7 of 47. From there the digits run half a byte off,
                       // up to 0xC3, the 3 of day 31 below month 12.
                       r.outdoor_dew_point_max_at = {1, 2, 3, 11};
                       r.outdoor_dew_point_min_c = 47;
                       r.outdoor_dew_point_min_at = {59, 23, 31, 12};
                     },
                     wm918::EncodeBaro,
                     {{20, 0x01}, {21, 0x02}, {22, 0x03}, {23, 0x7B}, {24, 0x94}, {25, 0x35}, {26, 0x12}, {27, 0xC3}}},
        EncodingCase{"MonthBesideTimeFormatBits",
                     [](Readings& r) {
                       r.clock = {7, 14, 5, 3};
                     },
                     wm918::EncodeTimeHum,
                     {{2, 0x07}, {3, 0x14}, {4, 0x05}, {5, 0xF3}}},
        EncodingCase{"OutdoorHumidityMissing",
                     [](Readings& r) { r.outdoor_humidity_pct.reset(); },
                     wm918::EncodeTimeHum,
                     {{20, 0xEE}}},
        EncodingCase{"HumidityMinShifted",
                     [](Readings& r) {
                       r.outdoor_humidity_max_at = {0, 0, 0, 10};
                       r.outdoor_humidity_min_pct = 36;
                       r.outdoor_humidity_min_at = {45, 13, 4, 2};
                     },
                     wm918::EncodeTimeHum,
                     {{25, 0x6A}, {26, 0x53}, {27, 0x34}, {28, 0x41}, {29, 0x20}}},
        EncodingCase{"RainFields",
                     [](Readings& r) {
                       r.rain_rate_mm_per_h = 123;
                       r.rain_yesterday_mm = 4567;
                       r.rain_total_mm = 89;
                       r.rain_rate_out_of_range = true;
                     },
                     wm918::EncodeRain,
                     {{1, 0x23}, {2, 0x01}, {3, 0x67}, {4, 0x45}, {5, 0x89}, {6, 0x00}, {12, 0x80}}},
        EncodingCase{
            "Direction275", [](Readings& r) { r.wind_direction_deg = 275; }, wm918::EncodeWind, {{5, 0x50}, {6, 0x27}}},
        EncodingCase{
            "Gust125", [](Readings& r) { r.gust_tenths_mps = 125; }, wm918::EncodeWind, {{1, 0x25}, {2, 0x01}}},
        EncodingCase{"GustFrom283BesideItsSpeed",
                     [](Readings& r) {
                       r.gust_tenths_mps = 125;
                       // The units digit of the direction sits above the hundreds digit of the
                       // speed: 283 and 125 share byte 2 as 0x31, and 28 fills byte 3.
                       r.gust_direction_deg = 283;
                     },
                     wm918::EncodeWind,
                     {{1, 0x25}, {2, 0x31}, {3, 0x28}}},
        EncodingCase{"WindChillMinus7Month3",
                     [](Readings& r) {
                       r.wind_chill_c = -7;
                       // The chill travels as a bare magnitude in byte 16, its sign being bit 0x20
                       // of byte 21 beside month 3. The minimum is positive here, so that bit
                       // belongs to the chill.
                       r.wind_chill_min_c = 4;
                       r.wind_chill_min_at.month = 3;
                     },
                     wm918::EncodeWind,
                     {{16, 0x07}, {17, 0x04}, {21, 0x23}}},
        EncodingCase{"StatusBitsAndDisplay",
                     [](Readings& r) {
                       r.on_batteries = true;
                       r.low_battery = true;
                       r.selected_display = 6;
                     },
                     wm918::EncodeWind,
                     {{23, 0xC0}, {24, 0x60}}}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

TEST(Wm918Checksum, KeepsOnlyTheLowEightBitsOfTheSum) {
  EXPECT_EQ(wm918::Checksum(0x8F, {0xFF, 0x80}), 0x0E);  // 0x20E
  EXPECT_EQ(wm918::Checksum(0xBF, {}), 0xBF);
}

TEST(Wm918Frame, WireIsIdDataChecksum) {
  const auto frames = wm918::EncodeAll(Readings{});
  const std::uint8_t ids[] = {0x8F, 0x9F, 0xAF, 0xBF, 0xCF};
  // Whole wire lengths: the data bytes plus the id in front and the checksum behind, so 35 means
  // 33 data bytes.
  const int lengths[] = {35, 34, 31, 14, 27};
  for (int g = 0; g < 5; ++g) {
    const std::vector<std::uint8_t> wire = frames[static_cast<std::size_t>(g)].Wire();
    ASSERT_EQ(static_cast<int>(wire.size()), lengths[g]);
    EXPECT_EQ(wire.front(), ids[g]);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < wire.size(); ++i) sum += wire[i];
    EXPECT_EQ(wire.back(), sum % 256) << "group " << g;
  }
  EXPECT_EQ(wm918::DataBytes(0x00), 0);
}

}  // namespace
