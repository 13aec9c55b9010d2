// What --check says of the callsign, the position header and lines in the wrong place: a table of
// texts a new user writes, each with the part of the answer that names what is wrong.
#include "app/air_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "devices/tnc2/callsign.h"

namespace {

// One spelling of a callsign with a fragment of each expected answer. Fragments are searched for,
// so the wording around them may change. The name becomes the test's suffix, so it must be unique
// and hold only letters, digits or underscores.
struct CallCase {
  const char* name;
  const char* written;
  const char* problem_part;  // "" when the callsign goes on the air
  const char* note_part;
};

class Callsigns : public ::testing::TestWithParam<CallCase> {};

TEST_P(Callsigns, AreCheckedAsAx25TakesThem) {
  const CallCase& c = GetParam();
  const CallsignCheck check = CheckCallsign(c.written);
  // An empty fragment would be found in whatever text came back, so "" is compared as an empty
  // answer instead.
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
  // Shifts ASCII letters only and leaves digits and the dash alone: "ik2abc-9" becomes "IK2ABC-9".
  // The check accepts lower case with a note, while the model is given capitals.
  for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  // A placeholder is well formed but refused by the check, so the two sides differ there by
  // design: N0CALL-13 must parse although its problem is not empty.
  const bool placeholder = std::string(c.problem_part).find("placeholder") != std::string::npos;
  EXPECT_EQ(tnc2::ParseCallsign(upper).has_value(), *c.problem_part == '\0' || placeholder) << upper;
}

// The SSID rows sit on both sides of the limit, 15 accepted and 16 refused. With two dashes the
// SSID is what follows the first one, which is why the message quotes "1-2".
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

struct HeaderCase {
  const char* name;
  const char* header;
  const char* problem_part;
};

class PositionHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PositionHeaders, AreReadAsAnAprsPosition) {
  const std::string problem = PositionProblem(GetParam().header);
  // As with the callsigns, "" asks for an empty answer, and another text for a fragment of it.
  if (*GetParam().problem_part == '\0') {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(GetParam().problem_part), std::string::npos) << problem;
  }
}

// Several rows stand at a limit: 9000.00 passes and 9000.01 does not, 60 minutes is one too many,
// and 17959.99 passes where 18100.00 fails. Blanks may replace the last digits of the minutes, as
// in "4530.  N", but not a digit with others after it, as in "45 0.00N". The short row lacks one
// longitude digit, so it has 19 characters instead of 20.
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
  // A schedule may open with a single number or directly with a time, and leading blanks do not
  // matter.
  for (const char* schedule : {"1 07:00 10", "07:00 10 20:05 07", "  0 06:00 12"}) {
    EXPECT_TRUE(LooksLikeSchedule(schedule)) << schedule;
  }
  // Near misses: a time behind a command word, a number without a time, and an hour of one digit,
  // which is refused where "07:00 10" is accepted.
  for (const char* command : {"MYCALL IK2ABC", "", "10", "BTEXT 07:00 daily", "UNPROTO APRS VIA WIDE2-1", "7:00 10"}) {
    EXPECT_FALSE(LooksLikeSchedule(command)) << command;
  }
}

TEST(LinesInTheWrongPlace, ADevicePathAndAnOversizedSpeedGetAHint) {
  // The number passed in picks the variable the hint names. The second path has a leading blank
  // and must still be recognised.
  EXPECT_NE(PortEntryHint(2, "/dev/ttyUSB0").find("it goes in METEOBCN_COM2"), std::string::npos);
  EXPECT_NE(PortEntryHint(1, " /dev/serial/by-id/usb-FTDI").find("METEOBCN_COM1"), std::string::npos);
  EXPECT_EQ(PortEntryHint(1, "COM1 4 $3F8"), "");
  EXPECT_NE(SpeedEntryHint("38400").find("for 38400 baud write 18"), std::string::npos);
  EXPECT_NE(SpeedEntryHint("115200").find("for 38400 baud write 18"), std::string::npos);
  // 32767 is the highest number here that gets no hint, and a trailing blank, a word or an empty
  // entry gets none either. The hint is about oversized numbers, not about entries that are wrong
  // in another way.
  for (const char* usable : {"9600", "18", "32767", "9600 ", "fast", ""})
    EXPECT_EQ(SpeedEntryHint(usable), "") << usable;
}

// What an APRS-IS login meets: a case per callsign, passcode and header a new CWOP or APRS-IS
// station writes, with the start of each warning.
struct LoginCase {
  const char* name;
  const char* call;
  const char* passcode;  // nullptr: unset
  const char* header;
  std::vector<std::string> warnings;
  // Whether the answer's line must say that the login goes "with its passcode".
  bool verified;
};

// These strings have static lifetime because the rows keep just the pointer from c_str(), which
// must still be valid when the tests run.
const std::string Own = "!4812.34N/01122.33E_";
const std::string SampleHeader = "!" + std::string(SamplePosition) + "_";
const std::string AtTheSample = "the position header is the sample's, 4530.00N/00910.00E (Milan)";
// The lower-case row expects this same text, so the warning must spell the callsign in capitals.
const std::string NoPasscode = "IZ2XYZ-13 logs in unverified: APRS-IS passes a licensed callsign's packets on only";
const std::string NotAPasscode = "METEOBCN_APRSIS_PASSCODE is not a passcode (a number from 0 to 32767, or -1)";

// Lets a failure show the row's name; without a stream operator googletest would print the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const LoginCase& c) { return os << c.name; }

class AprsIsLogins : public ::testing::TestWithParam<LoginCase> {};

TEST_P(AprsIsLogins, WarnOfWhatTheServersDoWithThem) {
  const LoginCase& c = GetParam();
  const AprsIsLoginCheck check = CheckAprsIsLogin(c.call, c.passcode, c.header);
  // Fatal on a mismatch, because the loop below indexes check.warnings by the expected count.
  ASSERT_EQ(check.warnings.size(), c.warnings.size()) << ::testing::PrintToString(check.warnings);
  for (std::size_t i = 0; i < c.warnings.size(); ++i) {
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(check.warnings[i].rfind(c.warnings[i], 0), 0u) << check.warnings[i];
  }
  EXPECT_EQ(check.line.find("with its passcode") != std::string::npos, c.verified) << check.line;
  // "-1" is left out because it stands inside ordinary text: the warning about "IZ2XYZ-13"
  // contains it and would fail the search. An unset passcode has nothing to look for.
  if (c.passcode != nullptr && std::string(c.passcode) != "-1") {
    EXPECT_EQ(check.line.find(c.passcode), std::string::npos) << "the passcode is a secret";
    for (const std::string& warning : check.warnings) EXPECT_EQ(warning.find(c.passcode), std::string::npos);
  }
}

// Two letters and digits alone, such as CW1234, log in without a warning, while CW1ABC is treated
// as a licensed callsign despite its beginning. An unusable passcode with a licensed callsign
// gives two warnings, and their order matters.
INSTANTIATE_TEST_SUITE_P(
    Stations, AprsIsLogins,
    ::testing::Values(
        LoginCase{"CwopNumberUnverified", "CW1234", nullptr, Own.c_str(), {}, false},
        LoginCase{"CwopNumbersOfEachLetter", "ew0007", "-1", Own.c_str(), {}, false},
        LoginCase{"DwNumber", "DW5678", nullptr, Own.c_str(), {}, false},
        LoginCase{"LicensedWithPasscode", "IZ2XYZ-13", "23456", Own.c_str(), {}, true},
        LoginCase{"LicensedWithoutPasscode", "IZ2XYZ-13", nullptr, Own.c_str(), {NoPasscode}, false},
        LoginCase{"LicensedLowerCase", "iz2xyz-13", "-1", Own.c_str(), {NoPasscode}, false},
        LoginCase{"CwLookingCallsign", "CW1ABC", nullptr, Own.c_str(), {"CW1ABC logs in unverified"}, false},
        LoginCase{"LettersOfAPasscode", "CW1234", "abc", Own.c_str(), {NotAPasscode}, false},
        LoginCase{"PasscodeTooLarge", "IZ2XYZ-13", "99999", Own.c_str(), {NotAPasscode, NoPasscode}, false},
        LoginCase{"SamplePosition", "CW1234", nullptr, SampleHeader.c_str(), {AtTheSample}, false},
        LoginCase{"SamplePositionWithMessaging", "IZ2XYZ-13", "23456", "=4530.00N/00910.00E_", {AtTheSample}, true},
        LoginCase{"PlaceholderIsMarkedElsewhere", "N0CALL-13", nullptr, Own.c_str(), {}, false},
        LoginCase{"NoCallsign", "No Call Detected", nullptr, Own.c_str(), {}, false}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// The warning names the position of the sample the package ships.
TEST(AprsIsLogins, SamplePositionIsTheShippedSamples) {
  std::ifstream sample(std::string(METEOBCN_SOURCE_DIR) + "/examples/METEOBCN.INI");
  std::ostringstream text;
  text << sample.rdbuf();
  // The position must fill a line of its own between "!" and "_". If the sample cannot be opened,
  // the text is empty and the test fails here.
  EXPECT_NE(text.str().find("\n!" + std::string(SamplePosition) + "_\n"), std::string::npos);
}

}  // namespace
