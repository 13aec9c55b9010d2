// What --check says of the callsign, the position header and lines in the wrong place: a table of
// texts a new user writes, each with the part of the answer that names what is wrong.
#include "app/air_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "devices/tnc2/callsign.h"

namespace {

// One text and what the check has to answer. The two parts are looked for inside the messages, so
// the rest of a message may be reworded without touching the table.
struct CallCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* written;
  const char* problem_part;  // "" when the callsign goes on the air
  const char* note_part;
};

class Callsigns : public ::testing::TestWithParam<CallCase> {};

TEST_P(Callsigns, AreCheckedAsAx25TakesThem) {
  const CallCase& c = GetParam();
  const CallsignCheck check = CheckCallsign(c.written);
  // An empty part needs a comparison of its own: find("") succeeds in every string, so the search
  // below would accept any message.
  if (*c.problem_part == '\0') {
    EXPECT_EQ(check.problem, "");
  } else {
    EXPECT_NE(check.problem.find(c.problem_part), std::string::npos) << check.problem;
  }
  if (*c.note_part == '\0') {
    EXPECT_EQ(check.note, "");
  } else {
    EXPECT_NE(check.note.find(c.note_part), std::string::npos) << check.note;
  }
}

// What the TNC model takes (in capitals) is what the check lets through, placeholders aside.
TEST_P(Callsigns, AgreeWithTheTncModel) {
  const CallCase& c = GetParam();
  std::string upper = c.written;
  // Only a to z are moved to capitals; digits, dash and slash stay as written. The check accepts
  // small letters with a note, while the comparison is with the capitals that the TNC gets.
  for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  // A placeholder such as N0CALL-13 is well formed for the TNC but still a problem for the check,
  // so the two verdicts may differ on these rows alone.
  const bool placeholder = std::string(c.problem_part).find("placeholder") != std::string::npos;
  // Compares two verdicts, so it fails both when the check passes a callsign the model refuses and
  // when it refuses one the model takes.
  EXPECT_EQ(tnc2::ParseCallsign(upper).has_value(), *c.problem_part == '\0' || placeholder) << upper;
}

// The rows stand on both sides of the limits: SSID 15 passes and 16 does not, three characters
// before the dash pass and nine or none do not. Everything after the first dash counts as the
// SSID, hence "1-2" in the answer to the row with two dashes.
INSTANTIATE_TEST_SUITE_P(
    Written, Callsigns,
    ::testing::Values(CallCase{"Plain", "IK2ABC", "", ""}, CallCase{"WithSsid", "IK2ABC-15", "", ""},
                      CallCase{"ShortBase", "K1A-1", "", ""},
                      CallCase{"LowerCase", "ik2abc-9", "", "a TNC takes it as IK2ABC-9"},
                      CallCase{"LetterSsid", "IK2ABC-WX", "the SSID \"WX\" is no number from 0 to 15", ""},
                      CallCase{"SsidAbove15", "ik2abc-16", "the SSID \"16\" is no number", ""},
                      CallCase{"EmptySsid", "IK2ABC-", "the SSID \"\" is no number", ""},
                      CallCase{"TwoDashes", "IK2ABC-1-2", "the SSID \"1-2\"", ""},
                      CallCase{"LongBase", "IK2ABCDEF", "9 characters before the SSID", ""},
                      CallCase{"NoBase", "-5", "0 characters before the SSID", ""},
                      CallCase{"Slash", "IK/ABC", "'/' is no letter or digit", ""},
                      CallCase{"Nothing", "", "no callsign after MYCALL", ""},
                      CallCase{"SamplePlaceholder", "N0CALL-13", "the sample's placeholder: set your callsign", ""},
                      CallCase{"PowerOnCall", "nocall", "placeholder", ""}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

// One header and a part of the problem it must give; an empty part means that the header is
// accepted.
struct HeaderCase {
  const char* name;
  const char* header;
  const char* problem_part;
};

class PositionHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PositionHeaders, AreReadAsAnAprsPosition) {
  const std::string problem = PositionProblem(GetParam().header);
  if (*GetParam().problem_part == '\0') {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(GetParam().problem_part), std::string::npos) << problem;
  }
}

// A whole header has 20 characters: a sign, 8 of latitude, the symbol table, 9 of longitude and
// the symbol. Leaving one longitude digit out gives the 19 of the Short row. The limits come in
// pairs: 90 degrees exactly passes and 9000.01 does not, 59.99 minutes pass and 60 do not. Blanks
// may replace the last digits, as in the Ambiguous row, but not a digit in the middle.
INSTANTIATE_TEST_SUITE_P(
    Headers, PositionHeaders,
    ::testing::Values(
        HeaderCase{"Sample", "!4530.00N/00910.00E_", ""}, HeaderCase{"Messaging", "=4530.00S\\17959.99W_", ""},
        HeaderCase{"Overlay", "!4530.00N900910.00E_", ""}, HeaderCase{"Ambiguous", "!4530.  N/00910.  E_", ""},
        HeaderCase{"Pole", "!9000.00N/00000.00E_", ""}, HeaderCase{"Short", "!4530.00N/0910.00E_", "19 characters"},
        HeaderCase{"TimeStamped", "/4530.00N/00910.00E_", "starts with '/'"},
        HeaderCase{"NoDot", "!4530,00N/00910.00E_", "(latitude): no '.'"},
        HeaderCase{"Letter", "!45A0.00N/00910.00E_", "(latitude): a character that is no digit"},
        HeaderCase{"BlankInside", "!45 0.00N/00910.00E_", "a character that is no digit"},
        HeaderCase{"Hemisphere", "!4530.00X/00910.00E_", "ends with 'X', not N or S"},
        HeaderCase{"Minutes", "!4560.00N/00910.00E_", "60 minutes, 59 at most"},
        HeaderCase{"PastPole", "!9000.01N/00910.00E_", "beyond 90 degrees"},
        HeaderCase{"Table", "!4530.00N*00910.00E_", "the symbol table '*'"},
        HeaderCase{"Longitude", "!4530.00N/18100.00E_", "(longitude): beyond 180 degrees"},
        HeaderCase{"EastWest", "!4530.00N/00910.00N_", "not E or W"},
        HeaderCase{"NotWeather", "!4530.00N/00910.00E-", "the symbol '-' is not the weather station's _"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(LinesInTheWrongPlace, ScheduleLinesAreToldFromTncCommands) {
  // The leading number is optional, several pairs of time and value may follow each other, and
  // blanks in front do not matter.
  for (const char* schedule : {"1 07:00 10", "07:00 10 20:05 07", "  0 06:00 12"}) {
    EXPECT_TRUE(LooksLikeSchedule(schedule)) << schedule;
  }
  // A time further along the line does not make a schedule, nor does a number alone; "7:00 10"
  // shows that the hour needs two digits.
  for (const char* command : {"MYCALL IK2ABC", "", "10", "BTEXT 07:00 daily", "UNPROTO APRS VIA WIDE2-1", "7:00 10"}) {
    EXPECT_FALSE(LooksLikeSchedule(command)) << command;
  }
}

TEST(LinesInTheWrongPlace, ADevicePathAndAnOversizedSpeedGetAHint) {
  // The port number picks the variable named in the hint, 2 giving METEOBCN_COM2.
  EXPECT_NE(PortEntryHint(2, "/dev/ttyUSB0").find("it goes in METEOBCN_COM2"), std::string::npos);
  EXPECT_NE(PortEntryHint(1, " /dev/serial/by-id/usb-FTDI").find("METEOBCN_COM1"), std::string::npos);
  // An entry of the usual form gets no hint, so the hint stays out of valid settings.
  EXPECT_EQ(PortEntryHint(1, "COM1 4 $3F8"), "");
  // 38400 is above 32767, the largest signed 16-bit number, so it is written as 18.
  EXPECT_NE(SpeedEntryHint("38400").find("for 38400 baud write 18"), std::string::npos);
  // Any speed above that limit in this test gets the same advice, not one worked out from its own
  // value.
  EXPECT_NE(SpeedEntryHint("115200").find("for 38400 baud write 18"), std::string::npos);
  // 32767 is the last number without a hint. Text that is no number gets none either, as this hint
  // is about size alone.
  for (const char* usable : {"9600", "18", "32767", "9600 ", "fast", ""})
    EXPECT_EQ(SpeedEntryHint(usable), "") << usable;
}

}  // namespace
