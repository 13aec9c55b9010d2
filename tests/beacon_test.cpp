// The beacon's log entry and the line it hands to the TNC, from trend figures set by hand. Each
// case runs in the simulation kit on 5 December, with COM2 installed as the TNC port.
#include "core/beacon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "core/keys.h"
#include "core/shared.h"
#include "platform/dos/exit.h"
#include "serial/serial.h"
#include "sim/scenario.h"
#include "sim/simulated_machine.h"
#include "sim/whole_program.h"
#include "trend/history.h"

namespace {

// Twenty characters; with the carriage return they leave 234 for the report in a 255-character
// line.
const std::string Header = "!4123.45N/00210.12E_";

// Defaults give the entry "r60= 0.8mm v240=-2mb". A gap is the number of minutes by which a span
// falls short of its full 60 or 240. Cases fill this struct by position, so reordering the fields
// would silently change them.
struct Figures {
  std::int16_t rain_last_hour = 3;  // hundredths of an inch
  std::int16_t hour_ref_gap = 0;
  std::int16_t window_ref_gap = 0;
  std::int16_t press_change = -2;
  std::int16_t press_change_hour = -1;
};

// What the child process does; set before each run (the fork copies it).
Figures figures;
// Along with figures and beacons, this must be set before RunAlone, because the program it runs is
// a plain function without parameters.
std::string report;
int beacons = 1;

void InstallTncPort() {
  SerialStartup();
  TncPort = 2;
  SetupCOMPort(TncPort, 7, 8, 0, 1);
  InstallInt(TncPort);
}

// Called again before each SendBeacon; only the minute differs between calls. A count above 30
// would take the minute past 59.
void SetFigures(int minute) {
  ClockHour = 14;
  ClockMinute = static_cast<std::uint16_t>(minute);
  BeaconHeader = Text(Header);
  WxReport = Text(report);
  PressWindow = 240;
  RainLastHour = figures.rain_last_hour;
  HourRefGap = figures.hour_ref_gap;
  WindowRefGap = figures.window_ref_gap;
  PressChange = figures.press_change;
  PressChangeHour = figures.press_change_hour;
}

// The beacons of 14:30, 14:31, ...
void SendEachMinute() {
  InstallTncPort();
  for (int n = 0; n < beacons; ++n) {
    SetFigures(30 + n);
    SendBeacon();
  }
}

// The halt is kept out of SendEachMinute so that BeaconKeyBeacon can go on with a key and one more
// beacon.
void SendBeacons() {
  SendEachMinute();
  Halt(0);
}

// The beacons, a key message at LogCursor, another beacon.
void BeaconKeyBeacon() {
  SendEachMinute();
  HandleKey();  // the scripted V
  SetFigures(59);
  SendBeacon();
  Halt(0);
}

// The V is scripted for every run, but only BeaconKeyBeacon calls HandleKey for it.
ScenarioResult RunAlone(void (*program)()) {
  Scenario scenario;
  scenario.com[2].present = true;
  scenario.keys = {{0, 'V'}};
  return RunScenario(scenario, program);
}

// A report of the given length, as the fields would make it.
std::string ReportOf(std::size_t length) {
  // This stem is 32 characters long: a length of 44 adds twelve x's, and a shorter length cuts the
  // stem. There are no blanks in it, so Trimmed can't shorten an expected report.
  std::string text = "275/004g007t074r000P000b10132h55";
  while (text.size() < length) text += 'x';
  return text.substr(0, length);
}

struct EntryCase {
  const char* name;
  Figures figures;
  const char* first_part;  // up to and with "mb "
};

class LogEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LogEntry, FiguresThenShortReportOnOneRow) {
  figures = GetParam().figures;
  report = ReportOf(44);
  beacons = 1;
  const ScenarioResult result = RunAlone(SendBeacons);
  EXPECT_EQ(Trimmed(result.Row(15)), GetParam().first_part + report);
  EXPECT_EQ(result.AttributeAt(1, 15), 0x0F);
  EXPECT_EQ(Trimmed(result.Row(16)), "");
  // The TNC gets only header, report and carriage return; the trend figures stay in the log.
  EXPECT_EQ(result.SentText(2), Header + report + "\r");
}

// Rain is converted to millimetres with one decimal: 25 hundredths of an inch are 6.35 mm, shown
// as 6.4. Spans are the full length less the gap, as in 60 - 55 = 05 and 240 - 150 = 090. Widths
// are minimums, so 127.0 and -12 push the rest to the right. The names become test names, so they
// must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Beacon, LogEntry,
    ::testing::Values(EntryCase{"RainOverFullHourAndWindow", {}, "05Dic 14:30 r60= 0.8mm v240=-2mb "},
                      EntryCase{"NoRain", {0, 0, 0, -2, 0}, "05Dic 14:30 r60= 0.0mm v240=-2mb "},
                      EntryCase{"TenHundredths", {10, 0, 0, -2, 0}, "05Dic 14:30 r60= 2.5mm v240=-2mb "},
                      EntryCase{"ExactHalfTenthRoundsUp", {25, 0, 0, -2, 0}, "05Dic 14:30 r60= 6.4mm v240=-2mb "},
                      EntryCase{"WideRainWidensField", {500, 0, 0, -2, 0}, "05Dic 14:30 r60=127.0mm v240=-2mb "},
                      EntryCase{"ShortHourSpanZeroPadded", {3, 55, 0, -2, 0}, "05Dic 14:30 r05= 0.8mm v240=-2mb "},
                      EntryCase{"ShortWindowSpan", {3, 0, 130, -2, 0}, "05Dic 14:30 r60= 0.8mm v110=-2mb "},
                      EntryCase{"WindowSpanZeroPadded", {3, 0, 150, -2, 0}, "05Dic 14:30 r60= 0.8mm v090=-2mb "},
                      EntryCase{"PositiveChangeBlankPadded", {3, 0, 0, 4, 0}, "05Dic 14:30 r60= 0.8mm v240= 4mb "},
                      EntryCase{"ChangeWidensField", {3, 0, 0, -12, 0}, "05Dic 14:30 r60= 0.8mm v240=-12mb "}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// Fifty is the longest report that still shares the row with the figures; the next test takes 51.
TEST(Beacon, FiftyCharacterReportStaysOnFiguresRow) {
  figures = {};
  report = ReportOf(50);
  beacons = 1;
  const ScenarioResult result = RunAlone(SendBeacons);
  // 34 + 50 characters: the row wraps at column 80.
  const std::string entry = "05Dic 14:30 r60= 0.8mm v240=-2mb " + report;
  EXPECT_EQ(result.Row(15), entry.substr(0, 80));
  EXPECT_EQ(Trimmed(result.Row(16)), entry.substr(80));
  EXPECT_EQ(Trimmed(result.Row(17)), "");
}

TEST(Beacon, LongerReportGetsLengthNoteAndOwnRow) {
  // The hour's pressure change is printed only in this longer form. Its span is also 60 - 55, but
  // padded with a blank, "v 5", where the rain span has a zero, "r05".
  figures = {3, 55, 0, -2, 4};
  report = ReportOf(51);
  beacons = 1;
  const ScenarioResult result = RunAlone(SendBeacons);
  EXPECT_EQ(Trimmed(result.Row(15)), "05Dic 14:30 r05= 0.8mm v240=-2mb v 5= 4mb  [Length=51]");
  EXPECT_EQ(Trimmed(result.Row(16)), report);
  EXPECT_EQ(Trimmed(result.Row(17)), "");
  EXPECT_EQ(result.SentText(2), Header + report + "\r");
}

TEST(Beacon, OverlongLineIsCutAt255CharactersAndStillEndsTheLine) {
  figures = {};
  report = ReportOf(250);
  beacons = 1;
  const ScenarioResult result = RunAlone(SendBeacons);
  // Header and report make 270 characters. The cut keeps 254 of them, so that the carriage return
  // is the 255th.
  EXPECT_EQ(result.SentText(2), (Header + report).substr(0, 254) + "\r");
}

TEST(Beacon, FullLogWindowScrollsAndLaterEntriesBeginOnLastRow) {
  figures = {};
  report = ReportOf(44);
  beacons = 12;  // 14:30 to 14:41; the window holds 11 rows
  const ScenarioResult result = RunAlone(SendBeacons);
  for (int row = 15; row <= 24; ++row) {
    // Entries eleven and twelve each scroll the window by one row, so 14:30 and 14:31 are gone:
    // row 15 shows 14:32 and row 24 shows 14:41.
    const int minute = 30 + 2 + (row - 15);
    EXPECT_EQ(result.Row(row, 1, 11), "05Dic 14:" + std::to_string(minute)) << "row " << row;
  }
  EXPECT_EQ(Trimmed(result.Row(25)), "");
}

// The message is written on row 16 without moving the log position, so the 14:59 entry lands on
// top of it.
TEST(Beacon, KeyMessageIsOverwrittenUntilWindowFills) {
  figures = {};
  report = ReportOf(44);
  beacons = 1;
  const ScenarioResult result = RunAlone(BeaconKeyBeacon);
  EXPECT_EQ(result.Row(16, 1, 11), "05Dic 14:59");
  EXPECT_EQ(Trimmed(result.Row(17)), "");
}

TEST(Beacon, KeyMessageStaysOnceWindowScrolls) {
  figures = {};
  report = ReportOf(44);
  beacons = 11;  // the eleventh entry's line end scrolls the window
  const ScenarioResult result = RunAlone(BeaconKeyBeacon);
  // After eleven beacons 14:40 is on row 24 and row 25 is blank. The key message goes to row 25
  // and scrolls, then the 14:59 entry does the same, which lifts 14:40 to row 22 and the message
  // to row 23.
  EXPECT_EQ(result.Row(22, 1, 11), "05Dic 14:40");
  EXPECT_EQ(Trimmed(result.Row(23)), "Inserimento Previsone: FALSE");
  EXPECT_EQ(result.Row(24, 1, 11), "05Dic 14:59");
  EXPECT_EQ(Trimmed(result.Row(25)), "");
}

}  // namespace
