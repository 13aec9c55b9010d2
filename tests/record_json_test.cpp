// The JSON of each record: numbers at the station's resolution, null with a state for what the
// station does not give, texts escaped whatever bytes they hold.
#include "outputs/record_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table below. The name becomes the suffix of the generated test's name, so it must
// be unique and hold only letters, digits and underscores, as GoogleTest requires.
struct ReadingCase {
  const char* name;
  Reading reading;
  const char* json;
};

class ReadingJson : public ::testing::TestWithParam<ReadingCase> {};

// The comparison is of the exact text, so a trailing zero counts: 0 with one decimal must come out
// as "0.0", not "0".
TEST_P(ReadingJson, IsTheScreensFigure) { EXPECT_EQ(JsonReading(GetParam().reading), GetParam().json); }

// The second argument is the number of decimals: 213 with 1 gives 21.3. For -4 with 1 the whole
// part is -4 / 10 = 0, which has lost the sign, so the minus must be written apart from the
// digits. OutOfRange carries 999 and still gives null: the state decides, not the stored number.
INSTANTIATE_TEST_SUITE_P(
    Readings, ReadingJson,
    ::testing::Values(ReadingCase{"Whole", ValueReading(57), "57"}, ReadingCase{"Tenths", ValueReading(213, 1), "21.3"},
                      ReadingCase{"BelowOne", ValueReading(7, 1), "0.7"},
                      ReadingCase{"ZeroTenths", ValueReading(0, 1), "0.0"},
                      ReadingCase{"NegativeBelowOne", ValueReading(-4, 1), "-0.4"},
                      ReadingCase{"Negative", ValueReading(-123, 1), "-12.3"},
                      ReadingCase{"Pressure", ValueReading(10132, 1), "1013.2"},
                      ReadingCase{"Missing", MissingReading(1), "null"},
                      ReadingCase{"OutOfRange", Reading{ReadingState::OutOfRange, 999, 0}, "null"}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

TEST(TextJson, EscapesQuotesBackslashesAndControlsAndReadsCodePage437) {
  // In code page 437, 0xF8 is the degree sign and 0x10 the glyph the screen shows for it.
  EXPECT_EQ(JsonCp437(Text("a\"b\\c\x10"
                           "d\xF8")),
            "\"a\\\"b\\\\c\xE2\x96\xBA"
            "d\xC2\xB0\"");
  // Here the input is already UTF-8: a tab is a control character, which JSON does not allow raw
  // inside a string, and the valid pair C3 A8 passes unchanged.
  EXPECT_EQ(JsonUtf8("tab\there \xC3\xA8"), "\"tab\\u0009here \xC3\xA8\"");
}

TEST(TextJson, InvalidUtf8BecomesTheReplacementCharacter) {
  // U+FFFD in UTF-8.
  const std::string replacement = "\xEF\xBF\xBD";
  // 0xFF can never occur in UTF-8. It costs one replacement and the b after it must survive.
  EXPECT_EQ(JsonUtf8("a\xFF"
                     "b"),
            "\"a" + replacement + "b\"");
  EXPECT_EQ(JsonUtf8("\xC3"), "\"" + replacement + "\"") << "cut short at the end";
  // C0 is not a valid lead byte, which leaves AF as a stray continuation byte: two bytes, two
  // replacements. Decoding the pair leniently would give a slash.
  EXPECT_EQ(JsonUtf8("\xC0\xAF"), "\"" + replacement + replacement + "\"") << "overlong slash";
  // These bytes have the form of a three-byte sequence, for U+D800, and together give a single
  // replacement, unlike the overlong pair above.
  EXPECT_EQ(JsonUtf8("\xED\xA0\x80"), "\"" + replacement + "\"") << "a surrogate";
  EXPECT_EQ(JsonUtf8("\xE2\x82\xAC"), "\"\xE2\x82\xAC\"") << "the euro sign stays";
}

TEST(TimeJson, IsUtcToTheMillisecond) {
  EXPECT_EQ(IsoUtc(0), "1970-01-01T00:00:00.000Z");
  // The last three digits are the milliseconds; the 1,796,479,200 seconds before them are 20,792
  // whole days and 50,400 s, which is 14:00:00.
  EXPECT_EQ(IsoUtc(1'796'479'200'123), "2026-12-05T14:00:00.123Z");
  // Times before 1970 need division that rounds down: -1 ms is second -1 plus 999 ms, where
  // truncation towards zero would give second 0 and a negative remainder.
  EXPECT_EQ(IsoUtc(-1), "1969-12-31T23:59:59.999Z");
}

TEST(RecordJsonLine, ObservationSaysWhyAReadingIsNull) {
  ObservationRecord observation;
  observation.at_ms = 1'796'479'200'000;
  observation.outdoor_temp_c = ValueReading(-35, 1);
  observation.pressure_hpa = ValueReading(10132, 1);
  observation.wind_speed_mps = Reading{ReadingState::OutOfRange, 0, 1};
  observation.forecast = {2, "Nuvoloso"};
  observation.on_batteries = true;
  const std::string json = RecordJson(observation);
  // rfind with position 0 can match only at the start, so this tests a prefix: type and time come
  // first.
  EXPECT_EQ(json.rfind("{\"type\":\"observation\",\"time\":\"2026-12-05T14:00:00.000Z\",", 0), 0u) << json;
  EXPECT_NE(json.find("\"outdoor_temp_c\":-3.5,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"pressure_hpa\":1013.2,"), std::string::npos) << json;
  // This field was not set above, so a reading's default is null with the state sensor_missing.
  EXPECT_NE(json.find("\"indoor_temp_c\":null,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"wind_speed_mps\":null,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"forecast\":{\"code\":2,\"word\":\"Nuvoloso\"}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"power\":\"batteries\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"states\":{\"indoor_temp_c\":\"sensor_missing\","), std::string::npos) << json;
  EXPECT_NE(json.find("\"wind_speed_mps\":\"out_of_range\""), std::string::npos) << json;
  // A value follows its key as a bare number and a state as a quoted string, so the key followed
  // by a quote would mean that a good reading was listed under states.
  EXPECT_EQ(json.find("\"outdoor_temp_c\":\""), std::string::npos) << "a value has no state";
  // The record is a single line and ends at its brace; the line break is not part of what
  // RecordJson returns.
  EXPECT_EQ(json.find('\n'), std::string::npos);
  EXPECT_EQ(json.back(), '}');
}

// The four numbers of the time are month, day, hour and minute, in that order.
struct StationTimeCase {
  const char* name;
  StationTime time;
  const char* json;  // the field's value
};

class StationTimeJson : public ::testing::TestWithParam<StationTimeCase> {};

// A damaged frame's digits decode to values up to 165: no such date or time is written.
TEST_P(StationTimeJson, IsTheStationsDateAndTimeOrNull) {
  ObservationRecord observation;
  observation.wind_max_station_time = GetParam().time;
  const std::string json = RecordJson(observation);
  EXPECT_NE(json.find(std::string("\"wind_max_station_time\":") + GetParam().json), std::string::npos) << json;
  // A time that cannot be given is null without an entry under states, which is for readings only.
  EXPECT_EQ(json.find("\"wind_max_station_time\":\"sensor"), std::string::npos) << "not a reading's state";
}

// Each null row but the last breaks one field just past its limit and keeps the others valid, so a
// dropped check on one field shows up in its own row.
INSTANTIATE_TEST_SUITE_P(Times, StationTimeJson,
                         ::testing::Values(StationTimeCase{"LastMinuteOfTheYear", {12, 31, 23, 59}, "\"12-31 23:59\""},
                                           StationTimeCase{"FirstMinuteOfTheYear", {1, 1, 0, 0}, "\"01-01 00:00\""},
                                           StationTimeCase{"NoMonth", {0, 5, 6, 12}, "null"},
                                           StationTimeCase{"Month13", {13, 5, 6, 12}, "null"},
                                           StationTimeCase{"NoDay", {12, 0, 6, 12}, "null"},
                                           StationTimeCase{"Day32", {12, 32, 6, 12}, "null"},
                                           StationTimeCase{"Hour24", {12, 5, 24, 0}, "null"},
                                           StationTimeCase{"Minute60", {12, 5, 6, 60}, "null"},
                                           StationTimeCase{"DamagedDigits", {165, 165, 165, 165}, "null"}),
                         [](const ::testing::TestParamInfo<StationTimeCase>& info) {
                           return std::string(info.param.name);
                         });

// The fields of the first releases keep their text and their order: the station's times follow them.
TEST(RecordJsonLine, TheStationsTimesComeAfterTheFieldsOfTheFirstReleases) {
  ObservationRecord observation;
  observation.outdoor_temp_min_station_time = {12, 5, 6, 12};
  const std::string json = RecordJson(observation);
  EXPECT_NE(json.find("\"rain_baseline_time\":\"00:00\",\"power\":\"mains\",\"low_battery\":false,"
                      "\"outdoor_temp_min_station_time\":\"12-05 06:12\",\"outdoor_temp_max_station_time\":null,"),
            std::string::npos)
      << json;
}

// Identity, beacon and status are compared whole, so an added, renamed or reordered field fails.
// An unset callsign is null, while an unset comment or version is an empty string.
TEST(RecordJsonLine, EachOtherRecordKeepsItsFields) {
  IdentityRecord identity;
  identity.at_ms = 1000;
  identity.header = "!4123.45N/00210.12E_";
  EXPECT_EQ(RecordJson(identity),
            "{\"type\":\"identity\",\"time\":\"1970-01-01T00:00:01.000Z\",\"callsign\":null,"
            "\"header\":\"!4123.45N/00210.12E_\",\"comment\":\"\",\"version\":\"\"}");
  EXPECT_EQ(RecordJson(BeaconRecord{2000, "_12051400c090s004g006t052"}),
            "{\"type\":\"beacon\",\"time\":\"1970-01-01T00:00:02.000Z\",\"line\":\"_12051400c090s004g006t052\"}");
  StatusRecord status{3000, StatusKind::Link, StatusState::Down, "COM2", "connection refused"};
  EXPECT_EQ(RecordJson(status),
            "{\"type\":\"status\",\"time\":\"1970-01-01T00:00:03.000Z\",\"kind\":\"link\",\"state\":\"down\","
            "\"subject\":\"COM2\",\"detail\":\"connection refused\"}");
  MinuteRecord minute;
  // Millibars go out under a hectopascal name without scaling, because 1 mb is 1 hPa.
  minute.press_change_mb = -6;
  minute.alert_state = 3;
  const std::string json = RecordJson(minute);
  EXPECT_NE(json.find("\"pressure_change_hpa\":-6,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"alert_state\":3,"), std::string::npos) << json;
}

// Counts past 32 bits stay whole (a long has 32 on armhf); no gap before a second set is null.
TEST(RecordJsonLine, MinuteEndsWithTheStationsHealth) {
  MinuteRecord minute;
  // Four groups get different numbers and the barometer stays at 0, so a counter written under the
  // wrong group or kind changes the text.
  minute.station.groups[static_cast<std::size_t>(StationGroup::TimeHum)].good_frames = 1;
  minute.station.groups[static_cast<std::size_t>(StationGroup::Temp)].bad_frames = 3;
  minute.station.groups[static_cast<std::size_t>(StationGroup::Rain)].stale_frames = 2;
  // Cut to 32 bits this would read 705032704.
  minute.station.groups[static_cast<std::size_t>(StationGroup::Wind)].good_frames = 5'000'000'000;
  minute.station.noise_bytes = 7;
  // Stops before the value of the gap, so that the same text serves for both the null and the 130
  // below.
  const std::string health =
      "\"station_time_hum_frames_good\":1,\"station_time_hum_frames_bad\":0,\"station_time_hum_frames_stale\":0,"
      "\"station_temp_frames_good\":0,\"station_temp_frames_bad\":3,\"station_temp_frames_stale\":0,"
      "\"station_baro_frames_good\":0,\"station_baro_frames_bad\":0,\"station_baro_frames_stale\":0,"
      "\"station_rain_frames_good\":0,\"station_rain_frames_bad\":0,\"station_rain_frames_stale\":2,"
      "\"station_wind_frames_good\":5000000000,\"station_wind_frames_bad\":0,\"station_wind_frames_stale\":0,"
      "\"station_noise_bytes\":7,\"station_set_gap_s\":";
  const std::string before = RecordJson(minute);
  EXPECT_TRUE(before.ends_with(",\"minutes_since_beacon\":0," + health + "null}")) << before;
  minute.station.set_gap_s = 130;
  const std::string after = RecordJson(minute);
  EXPECT_TRUE(after.ends_with("," + health + "130}")) << after;
}

}  // namespace
