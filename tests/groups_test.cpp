// Field decoders: hand-written station bytes first, then every field through the encoder.
#include "station/groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "devices/wm918/encoder.h"
#include "station/frames.h"

namespace {

// Checks the decoders that turn raw station bytes into readings. They take no arguments and read
// shared group buffers, so a test resets the frame state, writes bytes into the buffers found here
// by group id, and then calls them. The table tests place single bytes by hand and so fix the
// layout independently of the encoder; the round trip then covers whole frames with one set of
// readings. An id other than the four listed selects the wind buffer.
std::uint8_t* BufferOf(std::uint8_t id) {
  switch (id) {
    case GroupIdTimeHum:
      return GroupTimeHum.data();
    case GroupIdTemp:
      return GroupTemp.data();
    case GroupIdBaro:
      return GroupBaro.data();
    case GroupIdRain:
      return GroupRain.data();
    default:
      return GroupWind.data();
  }
}

// The index is the byte's number within its frame, where data starts at 1, and it is used
// unchecked, so it must stay inside the group's buffer.
struct Poke {
  std::uint8_t group;
  int index;
  std::uint8_t value;
};

// Flags, signed values and whole date stamps are all folded into one int, so a single comparison
// serves every kind of field.
struct FieldCase {
  std::string name;
  std::vector<Poke> bytes;
  std::function<int()> decode;
  int expected;
};

class HandWrittenBytes : public testing::TestWithParam<FieldCase> {};

TEST_P(HandWrittenBytes, DecodeToTheReading) {
  // Cases set only the bytes they are about and count on the rest contributing nothing: the rain
  // total with just byte 5 set to 0x1A must give 20, which a leftover in byte 6 would spoil.
  ResetFrameState();
  for (const Poke& p : GetParam().bytes) BufferOf(p.group)[p.index] = p.value;
  EXPECT_EQ(GetParam().decode(), GetParam().expected);
}

// The decoder returns magnitude and sign apart; joining them lets one expected number check both,
// in tenths of a degree: 235 with the negative flag becomes -235.
int Signed(StationTemp t) { return t.negative ? -t.tenths : t.tenths; }

constexpr std::uint8_t TH = GroupIdTimeHum, TP = GroupIdTemp, BA = GroupIdBaro, RA = GroupIdRain, WI = GroupIdWind;

// Digits are packed one per nibble, lowest first: 0x35, 0x02 is 235. Shifted fields begin in a
// high nibble: 0x30, 0x92 gives 3, then 2, then 9, which is the sign bit 8 plus digit 1, so -123.
// Neighbours sharing a byte are set to nonzero values to show that they are masked out: in 0x54
// the 4 is the hundreds of the wind speed and the 5 belongs to the direction. Sums such as
// OnBatteries() * 10 + LowBattery() give each flag its own decimal digit, so 10 and 1 tell the two
// apart.
INSTANTIATE_TEST_SUITE_P(
    StationExamples, HandWrittenBytes,
    testing::Values(
        FieldCase{"IndoorTempPositive", {{TP, 1, 0x35}, {TP, 2, 0x02}}, [] { return Signed(IndoorTemp()); }, 235},
        FieldCase{"IndoorTempSignBitInTens", {{TP, 1, 0x35}, {TP, 2, 0x0A}}, [] { return Signed(IndoorTemp()); }, -235},
        FieldCase{"IndoorTempIgnoresHighNibbleOfByte2",
                  {{TP, 1, 0x35}, {TP, 2, 0xF2}},
                  [] { return Signed(IndoorTemp()); },
                  235},
        FieldCase{"OutdoorMissingWhateverByte17",
                  {{TP, 16, 0xEE}, {TP, 17, 0x05}},
                  [] { return int{OutdoorTempMissing()}; },
                  1},
        FieldCase{"OutdoorMarkComparedWhole", {{TP, 16, 0xEF}}, [] { return int{OutdoorTempMissing()}; }, 0},
        FieldCase{
            "OutdoorTempMaxShifted", {{TP, 17, 0x30}, {TP, 18, 0x92}}, [] { return Signed(OutdoorTempMax()); }, -123},
        FieldCase{
            "OutdoorTempMinShifted", {{TP, 22, 0x4B}, {TP, 23, 0x17}}, [] { return Signed(OutdoorTempMin()); }, 174},
        FieldCase{
            "Pressure10132", {{BA, 3, 0x32}, {BA, 4, 0x01}, {BA, 5, 0x01}}, [] { return int{Pressure()}; }, 10132},
        FieldCase{"Pressure10132FormatBitsMasked",
                  {{BA, 3, 0x32}, {BA, 4, 0x01}, {BA, 5, 0xB1}},
                  [] { return int{Pressure()}; },
                  10132},
        FieldCase{"Pressure9876", {{BA, 3, 0x76}, {BA, 4, 0x98}, {BA, 5, 0x00}}, [] { return int{Pressure()}; }, 9876},
        FieldCase{"Pressure9876FormatBitsMasked",
                  {{BA, 3, 0x76}, {BA, 4, 0x98}, {BA, 5, 0xF0}},
                  [] { return int{Pressure()}; },
                  9876},
        FieldCase{"ForecastLowNibble", {{BA, 6, 0x48}}, [] { return ForecastCode(); }, 8},
        FieldCase{"TrendThreeBits", {{BA, 6, 0xC8}}, [] { return TrendCode(); }, 4},
        FieldCase{"DewPointMinShifted", {{BA, 23, 0x7B}, {BA, 24, 0x94}}, [] { return OutdoorDewPointMin(); }, 47},
        FieldCase{"DewPointMissing", {{BA, 18, 0xEE}}, [] { return int{OutdoorDewPointMissing()}; }, 1},
        FieldCase{"Direction275", {{WI, 5, 0x50}, {WI, 6, 0x27}}, [] { return WindDirection(); }, 275},
        FieldCase{
            "Direction275BesideSpeedHundreds", {{WI, 5, 0x51}, {WI, 6, 0x27}}, [] { return WindDirection(); }, 275},
        FieldCase{"WindSpeedHundredsInByte5", {{WI, 4, 0x47}, {WI, 5, 0x54}}, [] { return WindSpeed(); }, 447},
        FieldCase{"Gust125", {{WI, 1, 0x25}, {WI, 2, 0x01}}, [] { return GustSpeed(); }, 125},
        FieldCase{"Gust125HighNibbleOfByte2Ignored", {{WI, 1, 0x25}, {WI, 2, 0x71}}, [] { return GustSpeed(); }, 125},
        FieldCase{"MaxWindAndDirection",
                  {{WI, 7, 0x52}, {WI, 8, 0x01}, {WI, 9, 0x00}},
                  [] { return WindMaxSpeed() * 1000 + WindMaxDirection(); },
                  152000},
        FieldCase{
            "MaxDirectionUnitsInHighNibble", {{WI, 8, 0x51}, {WI, 9, 0x00}}, [] { return WindMaxDirection(); }, 5},
        FieldCase{"WindChillMinus7",
                  {{WI, 16, 0x07}, {WI, 21, 0x23}},
                  [] { return WindChillNegative() ? -WindChill() : WindChill(); },
                  -7},
        FieldCase{"WindChillMinPositiveBeside",
                  {{WI, 17, 0x04}, {WI, 21, 0x23}},
                  [] { return WindChillMinNegative() ? -WindChillMin() : WindChillMin(); },
                  4},
        FieldCase{"WindChillMinMonthBesideSigns", {{WI, 21, 0x23}}, [] { return WindChillMinStamp().month; }, 3},
        FieldCase{"WindChillMinNegativeBit4", {{WI, 21, 0x13}}, [] { return int{WindChillMinNegative()}; }, 1},
        FieldCase{"WindChillMissing", {{WI, 16, 0xEE}}, [] { return int{WindChillMissing()}; }, 1},
        FieldCase{"BatteriesBit6", {{WI, 23, 0x40}}, [] { return OnBatteries() * 10 + LowBattery(); }, 10},
        FieldCase{"LowBatteryBit7", {{WI, 23, 0x80}}, [] { return OnBatteries() * 10 + LowBattery(); }, 1},
        FieldCase{"SelectedDisplayThreeBits", {{WI, 24, 0xE5}}, [] { return SelectedDisplay(); }, 6},
        FieldCase{"StationMonthBesideFormatBits", {{TH, 5, 0xF3}}, [] { return StationClock().month; }, 3},
        FieldCase{"StationClock",
                  {{TH, 2, 0x07}, {TH, 3, 0x14}, {TH, 4, 0x25}},
                  [] { return StationClock().day * 10000 + StationClock().hour * 100 + StationClock().minute; },
                  251407},
        FieldCase{"HumidityMinShifted", {{TH, 25, 0x6A}, {TH, 26, 0x03}}, [] { return OutdoorHumidityMin(); }, 36},
        FieldCase{"HumidityMinStampShifted",
                  {{TH, 26, 0x50}, {TH, 27, 0x34}, {TH, 28, 0x41}, {TH, 29, 0x20}},
                  [] {
                    // Every part straddles a byte boundary here: minutes take 5 from 0x50 and 4
                    // from 0x34, giving 45; hours take 3 and then 1 from 0x41, giving 13; the day
                    // takes 4 and then 0 from 0x20, and the month is the remaining 2.
                    const StationStamp s = OutdoorHumidityMinStamp();
                    // Two decimal digits per part keep them from overlapping: month 2, day 4,
                    // 13:45 becomes 2041345.
                    return s.month * 1000000 + s.day * 10000 + s.hour * 100 + s.minute;
                  },
                  2041345},
        FieldCase{"HumidityMissing", {{TH, 20, 0xEE}}, [] { return int{OutdoorHumidityMissing()}; }, 1},
        FieldCase{"RainRate", {{RA, 1, 0x23}, {RA, 2, 0x01}}, [] { return RainRateReading(); }, 123},
        FieldCase{"RainYesterday", {{RA, 3, 0x67}, {RA, 4, 0x45}}, [] { return RainYesterday(); }, 4567},
        FieldCase{"RainTotal", {{RA, 5, 0x25}, {RA, 6, 0x01}}, [] { return RainTotal(); }, 125},
        FieldCase{"RainOutOfRangeBit7", {{RA, 12, 0x80}}, [] { return int{RainRateOutOfRange()}; }, 1},
        FieldCase{"RainInRangeOtherBits", {{RA, 12, 0x7F}}, [] { return int{RainRateOutOfRange()}; }, 0},
        FieldCase{"NibbleAboveNineDecodesArithmetically", {{RA, 5, 0x1A}}, [] { return RainTotal(); }, 20}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

TEST(Nibbles, SplitAndCombineWithoutChecking) {
  EXPECT_EQ(LowNibble(0xA7), 0x07);
  EXPECT_EQ(HighNibble(0xA7), 0x0A);
  // The high nibble counts tens and the low one units, with no test that either is a decimal
  // digit. So 0x1A is 1 * 10 + 10 = 20, and 0xFF is 15 * 10 + 15 = 165, the largest possible
  // result.
  EXPECT_EQ(BcdValue(0x59), 59);
  EXPECT_EQ(BcdValue(0x1A), 20);
  EXPECT_EQ(BcdValue(0xFF), 165);
}

TEST(MonthAbbrev, ItalianNamesAndEmptyOutside) {
  // The position is the month number; the empty entries at 0 and 13 are the first values outside
  // the range on either side.
  const char* const names[] = {"",    "Gen", "Feb", "Mar", "Apr", "Mag", "Giu",
                               "Lug", "Ago", "Set", "Ott", "Nov", "Dic", ""};
  for (int month = 0; month <= 13; ++month) EXPECT_EQ(MonthAbbrev(month).Str(), names[month]) << month;
  // Checked apart from the loop because the table has no entry for these. A month read from one
  // nibble can be as high as 15, so such a value must give empty text.
  EXPECT_TRUE(MonthAbbrev(-1).Empty());
  EXPECT_TRUE(MonthAbbrev(15).Empty());
}

// Every field, encoded from readings far from the encoder's defaults, decodes back.
TEST(GroupsFromEncoder, EveryFieldRoundTrips) {
  wm918::Readings r;
  // Stamps are listed as minute, hour, day, month. This one holds the largest value of each part;
  // later stamps use four different numbers, so that swapped parts would show.
  r.clock = {59, 23, 31, 12};
  r.indoor_humidity_pct = 41;
  r.outdoor_humidity_pct = 97;
  r.outdoor_humidity_max_pct = 99;
  r.outdoor_humidity_max_at = {1, 2, 3, 4};
  r.outdoor_humidity_min_pct = 12;
  r.outdoor_humidity_min_at = {58, 22, 30, 11};
  // Temperatures are in tenths of a degree, so this is -1.2, while dew points and wind chill are
  // in whole degrees.
  r.indoor_temp = -12;
  r.outdoor_temp = -785;
  r.outdoor_temp_max = 799;
  r.outdoor_temp_max_at = {11, 12, 13, 5};
  r.outdoor_temp_min = -401;
  r.outdoor_temp_min_at = {21, 22, 23, 6};
  // Below 1000 mb the fifth digit is zero, unlike the usual 10132.
  r.pressure_tenths_mb = 9543;
  r.forecast_code = 4;
  r.trend_code = 1;
  r.indoor_dew_point_c = 17;
  r.outdoor_dew_point_c = 8;
  r.outdoor_dew_point_max_c = 19;
  r.outdoor_dew_point_max_at = {31, 8, 9, 7};
  r.outdoor_dew_point_min_c = 2;
  r.outdoor_dew_point_min_at = {42, 19, 28, 8};
  r.rain_rate_mm_per_h = 987;
  r.rain_yesterday_mm = 8765;
  // The largest number four decimal digits can hold.
  r.rain_total_mm = 9999;
  r.rain_total_since = {3, 4, 15, 9};
  r.gust_tenths_mps = 999;
  r.wind_tenths_mps = 506;
  r.wind_direction_deg = 359;
  r.wind_max_tenths_mps = 700;
  r.wind_max_direction_deg = 181;
  r.wind_max_at = {44, 17, 19, 10};
  r.wind_chill_c = -38;
  r.wind_chill_min_c = -45;
  r.wind_chill_min_at = {5, 6, 7, 2};
  r.on_batteries = true;
  // Sets all three bits of the field.
  r.selected_display = 7;

  // The buffers are shared with the table tests, whose bytes would otherwise remain wherever a
  // frame did not overwrite them.
  ResetFrameState();
  for (const wm918::Frame& frame : wm918::EncodeAll(r)) {
    // Data byte 1 belongs at index 1, hence the offset. Copying directly bypasses the receive ring
    // and the checksum, so only encoding and decoding are under test.
    std::copy(frame.data.begin(), frame.data.end(), BufferOf(frame.id) + 1);
  }
  // The decoder and the encoder have separate stamp types, so the parts are compared one by one.
  auto same = [](const StationStamp& s, const wm918::Stamp& e) {
    return s.minute == e.minute && s.hour == e.hour && s.day == e.day && s.month == e.month;
  };
  EXPECT_TRUE(same(StationClock(), r.clock));
  EXPECT_EQ(IndoorHumidity(), 41);
  // An ordinary reading must not look like the missing mark 0xEE, whose nibbles are not decimal
  // digits.
  EXPECT_FALSE(OutdoorHumidityMissing());
  EXPECT_EQ(OutdoorHumidity(), 97);
  EXPECT_EQ(OutdoorHumidityMax(), 99);
  EXPECT_TRUE(same(OutdoorHumidityMaxStamp(), r.outdoor_humidity_max_at));
  EXPECT_EQ(OutdoorHumidityMin(), 12);
  EXPECT_TRUE(same(OutdoorHumidityMinStamp(), r.outdoor_humidity_min_at));
  EXPECT_EQ(Signed(IndoorTemp()), -12);
  EXPECT_FALSE(OutdoorTempMissing());
  EXPECT_EQ(Signed(OutdoorTemp()), -785);
  EXPECT_EQ(Signed(OutdoorTempMax()), 799);
  EXPECT_TRUE(same(OutdoorTempMaxStamp(), r.outdoor_temp_max_at));
  EXPECT_EQ(Signed(OutdoorTempMin()), -401);
  EXPECT_TRUE(same(OutdoorTempMinStamp(), r.outdoor_temp_min_at));
  EXPECT_EQ(Pressure(), 9543);
  EXPECT_EQ(ForecastCode(), 4);
  EXPECT_EQ(TrendCode(), 1);
  EXPECT_EQ(IndoorDewPoint(), 17);
  EXPECT_FALSE(OutdoorDewPointMissing());
  EXPECT_EQ(OutdoorDewPoint(), 8);
  EXPECT_EQ(OutdoorDewPointMax(), 19);
  EXPECT_TRUE(same(OutdoorDewPointMaxStamp(), r.outdoor_dew_point_max_at));
  EXPECT_EQ(OutdoorDewPointMin(), 2);
  EXPECT_TRUE(same(OutdoorDewPointMinStamp(), r.outdoor_dew_point_min_at));
  EXPECT_EQ(RainRateReading(), 987);
  EXPECT_FALSE(RainRateOutOfRange());
  EXPECT_EQ(RainYesterday(), 8765);
  EXPECT_EQ(RainTotal(), 9999);
  EXPECT_TRUE(same(RainTotalStamp(), r.rain_total_since));
  EXPECT_EQ(GustSpeed(), 999);
  EXPECT_EQ(WindSpeed(), 506);
  EXPECT_EQ(WindDirection(), 359);
  EXPECT_EQ(WindMaxSpeed(), 700);
  EXPECT_EQ(WindMaxDirection(), 181);
  EXPECT_TRUE(same(WindMaxStamp(), r.wind_max_at));
  EXPECT_FALSE(WindChillMissing());
  // Wind chill comes back as a magnitude, with the sign in a separate call: -38 is 38 and
  // negative.
  EXPECT_EQ(WindChill(), 38);
  EXPECT_TRUE(WindChillNegative());
  EXPECT_EQ(WindChillMin(), 45);
  EXPECT_TRUE(WindChillMinNegative());
  EXPECT_TRUE(same(WindChillMinStamp(), r.wind_chill_min_at));
  EXPECT_TRUE(OnBatteries());
  // This flag shares byte 23 with the battery supply flag set above; it was left at its default
  // and must stay clear beside it.
  EXPECT_FALSE(LowBattery());
  EXPECT_EQ(SelectedDisplay(), 7);
}

}  // namespace
