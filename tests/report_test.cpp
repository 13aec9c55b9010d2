// Report fields: conversions, widths and missing forms, and publication on a complete set only.
#include "display/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/shared.h"
#include "core/system_state.h"
#include "devices/wm918/encoder.h"
#include "display/weather.h"
#include "platform/host/notice.h"
#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "station/frames.h"
#include "tests/support/beacon_fields.h"

namespace {

// Puts the readings where the report functions look for them: each group's encoded data goes into
// its global buffer from index 1 on, and element 0 is left as it was. The buffers are listed in
// the order in which EncodeAll returns the frames, and there must be at least as many buffers as
// frames. The contents stay until the next call.
void LoadGroups(const wm918::Readings& readings) {
  const auto frames = wm918::EncodeAll(readings);
  std::uint8_t* const buffers[] = {GroupTimeHum.data(), GroupTemp.data(), GroupBaro.data(), GroupRain.data(),
                                   GroupWind.data()};
  for (std::size_t g = 0; g < frames.size(); ++g) {
    std::copy(frames[g].data.begin(), frames[g].data.end(), buffers[g] + 1);
  }
}

// A field function takes no arguments and reads global state, so a case prepares that state
// through set and then compares the text.
struct FieldCase {
  std::string name;
  std::function<void(wm918::Readings&)> set;
  Text (*field)();
  std::string expected;
};

class ReportField : public testing::TestWithParam<FieldCase> {};

// The setter must run before LoadGroups, which encodes the readings as they are at that moment.
TEST_P(ReportField, ConvertsAndPads) {
  wm918::Readings readings;
  GetParam().set(readings);
  LoadGroups(readings);
  EXPECT_EQ(GetParam().field().Str(), GetParam().expected);
}

// Temperatures in tenths of a degree Celsius.
auto OutdoorTemp(int tenths) {
  // Captured by value, because the function runs long after this helper has returned.
  return [tenths](wm918::Readings& r) { r.outdoor_temp = tenths; };
}
auto Wind(int speed, int gust, int direction = 275) {
  return [=](wm918::Readings& r) {
    r.wind_tenths_mps = speed;
    r.gust_tenths_mps = gust;
    r.wind_direction_deg = direction;
  };
}
auto RainSince(int mm) {
  // The readings are left alone: the rain field is driven by this global, set directly to the
  // millimetres since the baseline.
  return [mm](wm918::Readings&) { RainSinceReset = static_cast<std::int16_t>(mm); };
}
auto PressureOf(int tenths_mb) {
  return [tenths_mb](wm918::Readings& r) { r.pressure_tenths_mb = tenths_mb; };
}
auto Humidity(int pct) {
  return [pct](wm918::Readings& r) { r.outdoor_humidity_pct = pct; };
}

// Worked values: 2.5 C is 36.5 F, giving 037; -2.5 C is 27.5, giving 028; -22.5 C is -8.5, giving
// -09, so halves go away from zero. A speed of 4 tenths of m/s is 0.89 mph, giving 001, and 1
// tenth is 0.22, giving 000. Rain is in hundredths of an inch: 12 mm is 47.2; 8322 mm is 32763.8,
// giving 32764, while 8323 mm would round to 32768, one more than 16 signed bits hold, and stays
// at 32767. Pressure is held at the same figure.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReportField,
    testing::Values(
        FieldCase{"Plus2_5CIsHalfUp", OutdoorTemp(25), TemperatureField, "t037"},
        FieldCase{"Minus2_5CIsHalfUp", OutdoorTemp(-25), TemperatureField, "t028"},
        FieldCase{"Plus23_5C", OutdoorTemp(235), TemperatureField, "t074"},
        FieldCase{"Minus17_8CRoundsToZero", OutdoorTemp(-178), TemperatureField, "t000"},
        FieldCase{"Minus18_1CSignFirst", OutdoorTemp(-181), TemperatureField, "t-01"},
        FieldCase{"Minus20CSignFirst", OutdoorTemp(-200), TemperatureField, "t-04"},
        FieldCase{"Minus22_5CHalfAwayFromZero", OutdoorTemp(-225), TemperatureField, "t-09"},
        FieldCase{"Minus23_4CTwoDigits", OutdoorTemp(-234), TemperatureField, "t-10"},
        FieldCase{"Minus25C", OutdoorTemp(-250), TemperatureField, "t-13"},
        FieldCase{"Plus79_9C", OutdoorTemp(799), TemperatureField, "t176"},
        FieldCase{"OutdoorTempMissing", [](wm918::Readings& r) { r.outdoor_temp.reset(); }, TemperatureField, "t..."},
        FieldCase{"ExampleWind", Wind(45, 89), WindFields, "275/010g020"},
        FieldCase{"Speed447Is100", Wind(447, 447), WindFields, "275/100g100"},
        FieldCase{"Speed4Is1AndSpeed1Is0", Wind(4, 1), WindFields, "275/001g000"},
        FieldCase{"Calm", Wind(0, 0, 0), WindFields, "000/000g000"},
        FieldCase{"DirectionZeroPadded", Wind(0, 0, 5), WindFields, "005/000g000"},
        FieldCase{"TopOfTheDigits", Wind(999, 999, 359), WindFields, "359/223g223"},
        FieldCase{"NoRain", RainSince(0), RainField, "P000"}, FieldCase{"Rain12mm", RainSince(12), RainField, "P047"},
        FieldCase{"Rain127mm", RainSince(127), RainField, "P500"},
        FieldCase{"Rain254mmWidens", RainSince(254), RainField, "P1000"},
        FieldCase{"RainLargestFitting", RainSince(8322), RainField, "P32764"},
        FieldCase{"RainAboveTheLargestIsHeld", RainSince(8323), RainField, "P32767"},
        FieldCase{"RainStationMaximumIsHeld", RainSince(9999), RainField, "P32767"},
        FieldCase{"Pressure999_9", PressureOf(9999), PressureField, "b09999"},
        FieldCase{"Pressure1000_0", PressureOf(10000), PressureField, "b10000"},
        FieldCase{"Pressure1013_2", PressureOf(10132), PressureField, "b10132"},
        FieldCase{"Pressure987_6", PressureOf(9876), PressureField, "b09876"},
        FieldCase{"PressureBeyondTheFieldIsHeld", PressureOf(99999), PressureField, "b32767"},
        FieldCase{"Humidity7", Humidity(7), HumidityField, "h07"},
        FieldCase{"Humidity55", Humidity(55), HumidityField, "h55"},
        FieldCase{"HumidityMissing", [](wm918::Readings& r) { r.outdoor_humidity_pct.reset(); }, HumidityField, "h.."}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

// A display pass over the example readings, the outdoor sensors as given, 12 mm since the baseline.
class Publication : public testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the values set below are the ones the pass sees.
    ResetSystemState();
    UseMemoryConsole();
    RainResetPending = false;
    MinuteOfDay = 600;
    // Example has a total of 127 mm, so the rain since the baseline is 12 mm and the field P047.
    RainBaseline = 127 - 12;
    // A marker: if it is still there after a pass, the pass published nothing.
    WxReport = "earlier report";
    // No frames are received in these tests, so the flags that say each group has arrived are set
    // by hand.
    TimeHumOk = TempOk = BaroOk = RainOk = WindOk = AllGroupsOk = true;
  }
  static void Show(const wm918::Readings& readings) {
    LoadGroups(readings);
    ShowWeather();
  }
  static wm918::Readings Example() {
    wm918::Readings r;
    r.wind_direction_deg = 275;
    r.wind_tenths_mps = 45;
    r.gust_tenths_mps = 89;
    r.outdoor_temp = 235;
    r.rain_total_mm = 127;
    r.pressure_tenths_mb = 10132;
    r.outdoor_humidity_pct = 55;
    return r;
  }
};

TEST_F(Publication, CompleteSetGivesEveryFieldInOrder) {
  Show(Example());
  // 4.5 and 8.9 m/s are 10.07 and 19.9 mph, 23.5 C is 74.3 F, and 12 mm are 47 hundredths of an
  // inch.
  EXPECT_EQ(WxReport.Str(), "275/010g020t074P047b10132h55");
}

TEST_F(Publication, MissingSensorsKeepTheFieldLengths) {
  Show(Example());
  // The length of a complete report is the reference: dots take the place of digits one for one,
  // so the fields after a gap keep their positions.
  const std::string complete = WxReport.Str();
  wm918::Readings r = Example();
  r.outdoor_temp.reset();
  Show(r);
  EXPECT_EQ(FiguresOf(WxReport.Str(), 't'), "...");
  EXPECT_EQ(FiguresOf(WxReport.Str(), 'h'), "55");
  EXPECT_EQ(WxReport.Str().size(), complete.size());
  // The temperature is still absent from r, so this pass lacks both sensors.
  r.outdoor_humidity_pct.reset();
  Show(r);
  EXPECT_EQ(FiguresOf(WxReport.Str(), 't'), "...");
  EXPECT_EQ(FiguresOf(WxReport.Str(), 'h'), "..");
  EXPECT_EQ(WxReport.Str().size(), complete.size());
}

TEST_F(Publication, PassWithAGroupMissingPublishesNothing) {
  for (bool* flag : {&TimeHumOk, &TempOk, &BaroOk, &RainOk}) {
    // Restores the flags and the marker text, so that each turn lacks one group only; without it
    // the flags cleared in earlier turns would stay cleared.
    SetUp();
    *flag = false;
    // Cleared together with the group's own flag, since a set that lacks a group cannot be
    // complete.
    AllGroupsOk = false;
    Show(Example());
    EXPECT_EQ(WxReport.Str(), "earlier report");
  }
}

}  // namespace
