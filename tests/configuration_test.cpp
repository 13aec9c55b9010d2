// The settings entries of METEOBCN.INI: each entry's rule on its own, then whole files read by
// ReadConfiguration against the simulated PC, with what it leaves in the settings and on the screen.
#include "config/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/shared.h"
#include "core/system_state.h"
#include "platform/dos/console.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_regs.h"
#include "serial/serial.h"
#include "tests/support/case_names.h"
#include "tests/support/config_files.h"
#include "trend/beacon_status.h"

namespace {

// ---- entry rules on their own ----

struct SpeedCase {
  const char* line;
  std::uint8_t index;
};

// The brackets make blanks visible, which decide some cases: "9600" and "9600 " give different
// indexes.
std::ostream& operator<<(std::ostream& os, const SpeedCase& c) { return os << "[" << c.line << "]"; }

class TncSpeed : public testing::TestWithParam<SpeedCase> {};

TEST_P(TncSpeed, LineGivesDivisorIndex) { EXPECT_EQ(TncSpeedIndexOf(TextToNumber(GetParam().line)), GetParam().index); }

// From 300 up, a speed takes the index of the highest listed speed not above it, so 599 counts as
// 300. Anything lower, negative numbers included, is halved and cut to 8 bits, and the result is
// the index itself if the divisor table has it: 19 gives 9. 38400 takes that way too: as -27136 it
// halves to -13568, whose low byte is 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, TncSpeed,
    testing::Values(SpeedCase{"9600", 7}, SpeedCase{"9600 ", DefaultTncSpeedIndex},  // blank after it: invalid
                    SpeedCase{"", DefaultTncSpeedIndex}, SpeedCase{"38400", 0},      // wraps to -27136
                    SpeedCase{"300", 2}, SpeedCase{"599", 2}, SpeedCase{"600", 3}, SpeedCase{"1200", 4},
                    SpeedCase{"2400", 5}, SpeedCase{"4799", 5}, SpeedCase{"4800", 6}, SpeedCase{"19200", 8},
                    SpeedCase{"32767", 8}, SpeedCase{"  +$2580", 7}, SpeedCase{"0", 0}, SpeedCase{"19", 9},
                    SpeedCase{"7", 3}, SpeedCase{"-1", 0},  // halving rounds toward zero
                    // Halved values outside the divisor table: 110 -> 55, -5 -> 254, 57600 -> 128.
                    SpeedCase{"110", DefaultTncSpeedIndex}, SpeedCase{"299", DefaultTncSpeedIndex},
                    SpeedCase{"-5", DefaultTncSpeedIndex}, SpeedCase{"57600", DefaultTncSpeedIndex},
                    // Cut to 16 bits first: 75136 is 9600 again.
                    SpeedCase{"75136", 7}),
    [](const auto& info) { return CaseName(info.index, info.param.line); });

struct PortLineCase {
  const char* line;
  std::uint8_t port;
  std::uint8_t irq;    // PortIrq of that port afterwards
  std::uint16_t base;  // PortBase of that port afterwards
};

std::ostream& operator<<(std::ostream& os, const PortLineCase& c) { return os << "[" << c.line << "]"; }

// No line below names IRQ 7, so a cell that still holds it was not written.
constexpr std::uint8_t UntouchedIrq = 7;
constexpr std::uint16_t UntouchedBase = 0x1234;

class PortLine : public testing::TestWithParam<PortLineCase> {
 protected:
  // ReadPortLine writes only the columns it can make sense of, so both tables start from known
  // values that show what it left alone.
  void SetUp() override {
    PortIrq.fill(UntouchedIrq);
    PortBase.fill(UntouchedBase);
  }
  // The port tables are global; without this the filler values would reach the tests that follow.
  void TearDown() override { ResetSystemState(); }
};

TEST_P(PortLine, ColumnsGivePortIrqAndBase) {
  const PortLineCase& c = GetParam();
  std::uint8_t port = 0;
  // The last argument is the port to take when column 4 holds no digit.
  ReadPortLine(c.line, port, 1);
  EXPECT_EQ(port, c.port);
  // Checks every port, not just the named one, so a write to the wrong cell shows up. For COM0 and
  // COM5 no port in the loop is the named one, and all cells must be untouched.
  for (int p = 1; p <= PortCount; ++p) {
    const bool named = p == c.port;
    EXPECT_EQ(PortIrq[p], named ? c.irq : UntouchedIrq) << "port " << p;
    EXPECT_EQ(PortBase[p], named ? c.base : UntouchedBase) << "port " << p;
  }
}

// Fields sit at fixed columns: the port digit in 4, the IRQ in 6, the base in 8 to 12. In "COM2 3
// $2F8" these hold 2, 3 and "$2F8", the same base as decimal 760. A base field that is no clean
// number leaves the table's value, which is why text after a four-character base spoils it, while
// "$03F8" fills all five columns and shields itself.
INSTANTIATE_TEST_SUITE_P(
    Lines, PortLine,
    testing::Values(PortLineCase{"COM2 3 $2F8", 2, 3, 0x2F8}, PortLineCase{"COM2 3 760", 2, 3, 0x2F8},
                    PortLineCase{"com2 3 $2f8", 2, 3, 0x2F8},
                    PortLineCase{"COM2 3 760 x", 2, 3, UntouchedBase},  // columns 8-12 read "760 x"
                    PortLineCase{"COM1 4 1016", 1, 4, 0x3F8},
                    PortLineCase{"COM1 4 $03F8 main station", 1, 4, 0x3F8},         // beyond column 12: free
                    PortLineCase{"COM1 4 1016 main station", 1, 4, UntouchedBase},  // reads "1016 "
                    PortLineCase{"COM3 4 $123456", 3, 4, 0x1234},                   // only five columns are read
                    PortLineCase{"COM4", 4, UntouchedIrq, UntouchedBase},
                    PortLineCase{"COM4 x $2E8", 4, UntouchedIrq, 0x2E8},
                    PortLineCase{"COM2 9", 2, 9, UntouchedBase},  // kept: the driver refuses it later
                    // No digit in column 4: the default port, the rest of the line unread.
                    PortLineCase{"COM  3 $2F8", 1, UntouchedIrq, UntouchedBase},
                    PortLineCase{"COM 4", 1, UntouchedIrq, UntouchedBase},
                    PortLineCase{"", 1, UntouchedIrq, UntouchedBase},
                    // Ports outside 1..4 are taken but fill no table.
                    PortLineCase{"COM5 3 $2F8", 5, UntouchedIrq, UntouchedBase},
                    PortLineCase{"COM0 3 $2F8", 0, UntouchedIrq, UntouchedBase}),
    [](const auto& info) { return CaseName(info.index, info.param.line); });

// One schedule line and what ReadSchedule makes of it. Minute counts from midnight, so 06:00 is
// 360.
struct ScheduleCase {
  std::string line;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> entries;  // Minute, Interval
  std::string rest;                                             // the line after the removals
  bool automatic;
};

std::ostream& operator<<(std::ostream& os, const ScheduleCase& c) { return os << "[" << c.line << "]"; }

// 25 entries 00:01 05 .. 00:25 05 behind the flag.
std::string TwentyFiveEntries() {
  std::string line = "1";
  // The zero keeps every hour and minute two digits wide; a shorter field would shift the columns
  // the reader takes around the colon.
  for (int m = 1; m <= 25; ++m) line += " 00:" + std::string(m < 10 ? "0" : "") + std::to_string(m) + " 05";
  return line;
}

// A table filled to capacity with one entry. That is what an entry which can't be removed from the
// line leads to: it is found again on every pass until no room is left.
std::vector<std::pair<std::uint16_t, std::uint8_t>> Repeated(std::uint16_t minute, std::uint8_t interval) {
  return std::vector<std::pair<std::uint16_t, std::uint8_t>>(ScheduleCapacity, {minute, interval});
}

// The entries that fit from TwentyFiveEntries: minutes 1 to ScheduleCapacity, 5 minutes each. The
// 25th stays behind in the line.
std::vector<std::pair<std::uint16_t, std::uint8_t>> FirstTwentyFour() {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> entries;
  for (std::uint16_t m = 1; m <= ScheduleCapacity; ++m) entries.emplace_back(m, 5);
  return entries;
}

class ScheduleLine : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleLine, EntriesRemovalsAndFlag) {
  const ScheduleCase& c = GetParam();
  Text line(c.line);
  // Starts from the opposite of the expected flag, so the case passes only if ReadSchedule really
  // sets it, whether to true or to false.
  AutoSchedule = !c.automatic;
  ReadSchedule(line);
  std::vector<std::pair<std::uint16_t, std::uint8_t>> entries;
  // Schedule counts from 1, and only its first ScheduleCount cells belong to this line.
  for (int i = 1; i <= ScheduleCount; ++i) entries.emplace_back(Schedule[i].Minute, Schedule[i].Interval);
  EXPECT_EQ(entries, c.entries);
  EXPECT_EQ(line.Str(), c.rest);
  EXPECT_EQ(AutoSchedule, c.automatic);
}

// Each entry found is cut out of the line, leaving the blanks around it: three entries behind the
// flag leave "1" and three blanks. The flag is judged on what remains, so "10:00 15" is not
// automatic although it starts with 1, and a lone "1" isn't either, as it has no entry. Intervals
// are pulled into 5..99: 03 becomes 5 and 255 becomes 99. The minute is plain arithmetic, so 25:70
// is 25 * 60 + 70 = 1570.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScheduleLine,
    testing::Values(ScheduleCase{"1 06:00 10 12:30 20 18:00 30", {{360, 10}, {750, 20}, {1080, 30}}, "1   ", true},
                    ScheduleCase{"06:00 10 12:30 20 18:00 30", {{360, 10}, {750, 20}, {1080, 30}}, "  ", false},
                    ScheduleCase{"06:00 10", {{360, 10}}, "", false}, ScheduleCase{"10:00 15", {{600, 15}}, "", false},
                    ScheduleCase{"1 25:70 03", {{1570, 5}}, "1 ", true},  // no range test on hour or minute
                    ScheduleCase{"1 08:00 -1", {{480, 99}}, "1 ", true},  // -1 is 255 in 8 bits
                    ScheduleCase{"1 ab:cd ef", {{0, 5}}, "1 ", true},     // invalid fields read as 0
                    ScheduleCase{"1", {}, "1", false}, ScheduleCase{"", {}, "", false},
                    ScheduleCase{"0 12:00 20", {{720, 20}}, "0 ", false},
                    // The hour would start before column 1: read from there, never removed.
                    ScheduleCase{"7:30 10", Repeated(30, 10), "7:30 10", false},
                    ScheduleCase{TwentyFiveEntries(), FirstTwentyFour(), "1" + std::string(25, ' ') + "00:25 05",
                                 true}),
    [](const auto& info) { return CaseName(info.index, info.param.line); });

TEST(ConfigEntry, CommentLinesAreSkippedButEmptyLinesAreEntries) {
  const ScratchDirectory dir;
  WriteConfigFile("* first\n*second\nvalue\n\n* trailing\n");
  ConfigFile.Open(ConfigFileName);
  // Old text that ReadEntry must replace, even when the entry it finds is empty.
  Text line = "stale";
  ReadEntry(line);
  EXPECT_EQ(line.Str(), "value");
  ReadEntry(line);
  EXPECT_EQ(line.Str(), "");
  // The trailing comment is still unread here, so the end is reached only by the next call.
  EXPECT_FALSE(ConfigFile.AtEnd());
  ReadEntry(line);  // the comment, then past the end
  EXPECT_EQ(line.Str(), "");
  EXPECT_TRUE(ConfigFile.AtEnd());
  ConfigFile.Close();
}

// ---- whole files ----

struct Settings {
  // A copy of all settings a file can change, so that a test compares them in one go and also
  // notices a setting that should have stayed as it was.
  int wx_port, tnc_port, speed_index, press_window;
  // The window's whole hours as a digit character, rounded down: 180 minutes give '3', 90 give '1'
  // and 59 give '0'.
  char press_hours;
  std::string comment, header;
  int beacon, base_beacon, alert, schedule_count;
  bool automatic;
  bool operator==(const Settings&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Settings& s) {
  return os << "{WxPort " << s.wx_port << ", TncPort " << s.tnc_port << ", speed " << s.speed_index << ", window "
            << s.press_window << "/" << s.press_hours << ", comment [" << s.comment << "], header [" << s.header
            << "], beacon " << s.beacon << "/" << s.base_beacon << ", alert " << s.alert << ", schedule "
            << s.schedule_count << (s.automatic ? " auto" : "") << "}";
}

// The values are matched to the members of Settings by position alone. Most are plain ints, so a
// swapped pair would still compile and quietly compare the wrong settings; keep both orders the
// same.
Settings CurrentSettings() {
  return {WxPort,
          TncPort,
          TncSpeedIndex,
          PressWindow,
          PressWindowHours,
          BeaconComment.Str(),
          BeaconHeader.Str(),
          BeaconMinutes,
          BaseBeaconMinutes,
          AlertBeaconMinutes,
          ScheduleCount,
          AutoSchedule};
}

// Entries have no names in the file and count by their order: station port, TNC port, TNC speed,
// pressure window, comment, position header, beacon interval, alert interval, schedule. Tests
// replace one by its index here, so a new entry would move the indexes they use.
const std::vector<std::string> SampleEntries = {
    "COM1 4 $3F8", "COM2 3 $2F8", "9600", "180", "Stazione di prova", "!4530.00N/00910.00E_", "15", "3", "06:00 20"};

// Speed index 7 stands for 9600, and the 15 minutes appear twice because the beacon entry sets
// both the current and the base interval. The schedule line has no leading flag, so it counts one
// entry but is not automatic.
const Settings SampleSettings = {1, 2, 7, 180, '3', "Stazione di prova", "!4530.00N/00910.00E_", 15, 15, 3, 1, false};

// What a file without any usable entry leaves.
const Settings DefaultSettings = {1, 2, 6, 240, '4', "", "", 10, 10, 10, 0, false};

// A fresh driver and fresh settings for every file, in a scratch directory of its own.
class ConfigFileTest : public testing::Test {
 protected:
  void SetUp() override {
    StartFreshMachine();
    SetAttribute(0x0E);  // as start-up leaves it
  }

  // Returns what ReadConfiguration does: whether the TNC port could be set up. Other bad entries
  // don't make it false.
  bool Read(const std::string& contents) {
    WriteConfigFile(contents);
    return ReadFile();
  }
  // Kept apart from Read so that a test can leave the file out or put something else in its place.
  // ReadConfiguration works on ConfigFile, which has to be opened before the call and closed after
  // it.
  bool ReadFile() {
    ConfigFile.Open(ConfigFileName);
    const bool tnc = ReadConfiguration();
    ConfigFile.Close();
    return tnc;
  }

  // As a member it exists before SetUp runs and lasts until the test is over, so it covers every
  // file a test writes.
  const ScratchDirectory dir_;
};

// The MYCALL line after the nine entries must neither disturb the settings nor turn the result to
// false.
TEST_F(ConfigFileTest, SampleFileFillsEverySetting) {
  EXPECT_TRUE(Read(JoinLines(SampleEntries, "\r\n") + "MYCALL N0CALL\r\n"));
  EXPECT_EQ(CurrentSettings(), SampleSettings);
}

TEST_F(ConfigFileTest, CommentLinesBeforeEveryEntryChangeNothing) {
  std::vector<std::string> lines;
  for (const std::string& entry : SampleEntries) {
    lines.push_back("* about the next entry");
    lines.push_back("*");
    lines.push_back(entry);
  }
  EXPECT_TRUE(Read(JoinLines(lines, "\n")));
  EXPECT_EQ(CurrentSettings(), SampleSettings);
}

// The result is still true: empty port lines fall back to COM1 and COM2, which both open. The
// empty header is not 20 characters long, hence the second message.
TEST_F(ConfigFileTest, MissingFileGivesDefaultsAndSaysSo) {
  EXPECT_TRUE(ReadFile());
  EXPECT_EQ(CurrentSettings(), DefaultSettings);
  EXPECT_EQ(ScreenLine(15), "METEOBCN.INI: not found; default settings in use");
  EXPECT_EQ(ScreenLine(16), "Wrong Lat/Lon");
}

TEST_F(ConfigFileTest, UnreadableFileGivesDefaultsAndSaysWhy) {
  // A directory under the file's name exists but can't be read as a file, so the notice has to
  // give a reason other than "not found".
  std::filesystem::create_directory(ConfigFileName);
  EXPECT_TRUE(ReadFile());
  EXPECT_EQ(CurrentSettings(), DefaultSettings);
  const std::string notice = ScreenLine(15);
  // rfind from position 0 is a test for how the text starts. The reason itself comes from the
  // system and is not compared.
  EXPECT_EQ(notice.rfind("METEOBCN.INI: ", 0), 0u) << notice;
  EXPECT_NE(notice.find("; default settings in use"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("not found"), std::string::npos) << notice;
}

// The last line has no line end and still counts: 90 is the window, with one whole hour. Every
// entry after it reads as empty and takes its default, and since the file was there, the header's
// message is the first one on the screen.
TEST_F(ConfigFileTest, FileEndingEarlyLeavesTheRestAtDefaults) {
  EXPECT_TRUE(Read("COM1\nCOM2\n1200\n90"));
  Settings expected = DefaultSettings;
  expected.speed_index = 4;
  expected.press_window = 90;
  expected.press_hours = '1';
  EXPECT_EQ(CurrentSettings(), expected);
  EXPECT_EQ(ScreenLine(15), "Wrong Lat/Lon");
}

TEST_F(ConfigFileTest, StatusLineShowsWindowPortsAndInterval) {
  Read(JoinLines(SampleEntries, "\n"));
  EXPECT_EQ(ScreenText(11, 1, 32), " Var.pressione impostata:180min ");
  EXPECT_EQ(ScreenText(11, 33, 46), "Bcn:15min     ");
  EXPECT_EQ(ScreenText(11, 50, 68), "WM918:COM1 TNC:COM2");
  // ScreenCell takes the column first and then the row, the reverse of ScreenText above.
  EXPECT_EQ(ScreenCell(1, 11).attribute, 0x4E);
  EXPECT_EQ(ScreenCell(80, 11).attribute, 0x4E);  // cleared to the end of the row
  EXPECT_EQ(ScreenCell(50, 11).attribute, 0x4A);
  EXPECT_EQ(ScreenLine(15), "");  // a good file leaves the log window empty
}

// The number is padded to three places, so the text behind it stays where it is: " 90min" takes
// the room of "180min".
TEST_F(ConfigFileTest, StatusLineShowsAShortWindowInItsThreeColumns) {
  Read("COM1\nCOM2\n9600\n90");
  EXPECT_EQ(ScreenText(11, 1, 32), " Var.pressione impostata: 90min ");
}

// The UART's baud-rate divisor, read through the latch and closed again.
int DivisorOf(std::uint16_t base) {
  // While DLAB is set, the first two registers hold the divisor instead of data and interrupt
  // enable. The old line control has to go back afterwards, or a later read of UART_IER would
  // return the divisor's high byte.
  const std::uint8_t line_control = PortIn(base + UART_LCR);
  PortOut(base + UART_LCR, line_control | UART_LCR_DLAB);
  const int divisor = PortIn(base + UART_DLL) | PortIn(base + UART_DLM) << 8;
  PortOut(base + UART_LCR, line_control);
  return divisor;
}

TEST_F(ConfigFileTest, BothPortLinesNamingOnePortFailTheTncPort) {
  std::vector<std::string> lines = SampleEntries;
  lines[1] = "COM1 4 $3F8";
  // Unlike the station's speed, so a TNC speed wrongly applied to the shared port would show: 1200
  // baud has divisor 96, where the station's 9600 has 12.
  lines[2] = "1200";
  EXPECT_FALSE(Read(JoinLines(lines, "\n")));
  EXPECT_EQ(ScreenLine(15), "Errore Porta TNC COM1 n.2");
  EXPECT_EQ(ScreenLine(16), "");
  EXPECT_EQ(ScreenText(11, 50, 68), "WM918:COM1 TNC:COM1");
  EXPECT_TRUE(PortInstalled[1]);  // still the station's
  EXPECT_EQ(DivisorOf(PortBase[1]), 12) << "the station's 9600 baud stays";
  // Eight data bits, no parity, one stop bit, and the divisor latch closed.
  EXPECT_EQ(PortIn(PortBase[1] + UART_LCR), 0x03);
  EXPECT_EQ(PortIn(PortBase[1] + UART_IER), UART_IER_RDI);
  // The comparison is exact, so OUT2 alone may be set; on a PC it lets the port's interrupt
  // through.
  EXPECT_EQ(PortIn(PortBase[1] + UART_MCR), UART_MCR_OUT2) << "DTR and RTS are not the station's to raise";
}

struct TncPortCase {
  const char* line;
  const char* message;  // at row 15
  bool dtr_rts;         // DTR and RTS raised on COM2
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one from ConfigFileTest.
class TncPortFailure : public ConfigFileTest, public testing::WithParamInterface<TncPortCase> {};

TEST_P(TncPortFailure, IsReportedAndReadingGoesOn) {
  std::vector<std::string> lines = SampleEntries;
  lines[1] = GetParam().line;
  // A second fault further down: its message on row 16 proves that reading went on past the failed
  // port.
  lines[5] = "too short";
  EXPECT_FALSE(Read(JoinLines(lines, "\n")));
  EXPECT_EQ(ScreenLine(15), GetParam().message);
  EXPECT_EQ(ScreenLine(16), "Wrong Lat/Lon");
  EXPECT_EQ(PortIn(PortBase[2] + UART_MCR) & (UART_MCR_DTR | UART_MCR_RTS),
            GetParam().dtr_rts ? UART_MCR_DTR | UART_MCR_RTS : 0);
  EXPECT_FALSE(DtrRtsEnabled[2]);
  EXPECT_EQ(BeaconMinutes, 15);  // the entries after the port still count
}

// COM5 is no port of the table, so COM2's lines stay down. COM2 with IRQ 9 is refused as well, but
// DTR and RTS are already raised by then.
INSTANTIATE_TEST_SUITE_P(Lines, TncPortFailure,
                         testing::Values(TncPortCase{"COM5", "Errore Porta TNC COM5 n.1", false},
                                         TncPortCase{"COM2 9", "Errore Porta TNC COM2 n.1", true}),
                         [](const auto& info) { return CaseName(info.index, info.param.line); });

TEST_F(ConfigFileTest, TncPortGetsDtrRtsAndItsSpeed) {
  std::vector<std::string> lines = SampleEntries;
  lines[2] = "1200";
  EXPECT_TRUE(Read(JoinLines(lines, "\n")));
  const std::uint16_t base = PortBase[2];
  EXPECT_EQ(PortIn(base + UART_MCR) & (UART_MCR_DTR | UART_MCR_RTS), UART_MCR_DTR | UART_MCR_RTS);
  // The flag stays off although both lines are up: setting up the TNC port raises them without it.
  EXPECT_FALSE(DtrRtsEnabled[2]);
  // The divisor is 115200 / 1200 = 96.
  EXPECT_EQ(DivisorOf(base), 96);
}

class HeaderLength : public ConfigFileTest, public testing::WithParamInterface<int> {};

// The length only decides about the message. A header of 19 or 21 characters is neither padded,
// cut nor replaced.
TEST_P(HeaderLength, IsUsedAsReadButOnlyTwentyPassQuietly) {
  std::vector<std::string> lines = SampleEntries;
  lines[5] = std::string(static_cast<std::size_t>(GetParam()), 'h');
  Read(JoinLines(lines, "\n"));
  EXPECT_EQ(BeaconHeader.Str(), lines[5]);
  EXPECT_EQ(ScreenLine(15), GetParam() == 20 ? "" : "Wrong Lat/Lon");
}

INSTANTIATE_TEST_SUITE_P(Lengths, HeaderLength, testing::Values(0, 19, 20, 21), [](const auto& info) {
  return CaseName(info.index, std::to_string(info.param) + "Characters");
});

struct EntryCase {
  int entry;  // 0-based position among the nine entries
  std::string line;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*expect)(Settings&);  // how the settings differ from the sample file's
};

std::ostream& operator<<(std::ostream& os, const EntryCase& c) {
  return os << "entry " << c.entry + 1 << " [" << c.line << "]";
}

class OneEntry : public ConfigFileTest, public testing::WithParamInterface<EntryCase> {};

// Starts from the sample's settings and applies only the named difference, so an entry that spills
// over into another setting fails too.
TEST_P(OneEntry, ChangesOnlyItsSettings) {
  std::vector<std::string> lines = SampleEntries;
  lines[static_cast<std::size_t>(GetParam().entry)] = GetParam().line;
  Read(JoinLines(lines, "\n"));
  Settings expected = SampleSettings;
  GetParam().expect(expected);
  EXPECT_EQ(CurrentSettings(), expected);
}

// Numbers out of range fall back to the default instead of the nearest limit, unlike schedule
// intervals. The window takes 5 to 360 minutes, the beacon interval 5 to 99 and the alert interval
// 1 to 99. The range test comes after the cut to the setting's width: 65716 - 65536 is 180, 261 -
// 256 is 5 and 257 - 256 is 1, so all three pass.
INSTANTIATE_TEST_SUITE_P(
    Entries, OneEntry,
    testing::Values(
        EntryCase{2, "9600 ", [](Settings& s) { s.speed_index = 6; }},
        EntryCase{2, "38400", [](Settings& s) { s.speed_index = 0; }},
        EntryCase{3, "4", [](Settings& s) { s.press_window = 240, s.press_hours = '4'; }},
        EntryCase{3, "5", [](Settings& s) { s.press_window = 5, s.press_hours = '0'; }},
        EntryCase{3, "59", [](Settings& s) { s.press_window = 59, s.press_hours = '0'; }},
        EntryCase{3, "360", [](Settings& s) { s.press_window = 360, s.press_hours = '6'; }},
        EntryCase{3, "361", [](Settings& s) { s.press_window = 240, s.press_hours = '4'; }},
        EntryCase{3, "65716", [](Settings& s) { s.press_window = 180; }},  // 16 bits first: 180
        EntryCase{3, "180 min", [](Settings& s) { s.press_window = 240, s.press_hours = '4'; }},
        EntryCase{4, "", [](Settings& s) { s.comment = ""; }},
        EntryCase{4, std::string(40, 'c') + "dropped", [](Settings& s) { s.comment = std::string(40, 'c'); }},
        EntryCase{6, "261", [](Settings& s) { s.beacon = s.base_beacon = 5; }},  // 8 bits first: 5
        EntryCase{6, "4", [](Settings& s) { s.beacon = s.base_beacon = 10; }},
        EntryCase{6, "100", [](Settings& s) { s.beacon = s.base_beacon = 10; }},
        EntryCase{6, "99", [](Settings& s) { s.beacon = s.base_beacon = 99; }},
        EntryCase{6, "5", [](Settings& s) { s.beacon = s.base_beacon = 5; }},
        EntryCase{6, "x", [](Settings& s) { s.beacon = s.base_beacon = 10; }},
        EntryCase{7, "0", [](Settings& s) { s.alert = 10; }}, EntryCase{7, "1", [](Settings& s) { s.alert = 1; }},
        EntryCase{7, "99", [](Settings& s) { s.alert = 99; }}, EntryCase{7, "100", [](Settings& s) { s.alert = 10; }},
        EntryCase{7, "257", [](Settings& s) { s.alert = 1; }},
        EntryCase{8, "1 06:00 20", [](Settings& s) { s.automatic = true; }},
        EntryCase{8, "", [](Settings& s) { s.schedule_count = 0; }}),
    [](const auto& info) {
      // The entry number tells equal lines apart, such as the two "100" rows for entries 7 and 8.
      return CaseName(info.index, "Entry" + std::to_string(info.param.entry + 1) + "_" + info.param.line);
    });

class LineEnds : public ConfigFileTest, public testing::WithParamInterface<const char*> {};

// A "\r\n" has to end one line, not two. Otherwise an empty entry would follow each real one and
// shift all that come after it.
TEST_P(LineEnds, ReadTheSameSettingsAndCommands) {
  EXPECT_TRUE(Read(JoinLines(SampleEntries, GetParam()) + "MYCALL N0CALL" + GetParam()));
  EXPECT_EQ(CurrentSettings(), SampleSettings);
}

INSTANTIATE_TEST_SUITE_P(Files, LineEnds, testing::Values("\r", "\n", "\r\n"),
                         [](const auto& info) { return CaseName(info.index, info.param); });

// The beacon entry says 15, but the 00:00 schedule entry puts 30 in both intervals before
// ReadConfiguration returns. The status line then shows "/Auto" where it otherwise has blanks.
TEST_F(ConfigFileTest, ScheduleEntryForMidnightAppliesAtOnceWhenAutomatic) {
  std::vector<std::string> lines = SampleEntries;
  lines[8] = "1 00:00 30 06:00 20";
  Read(JoinLines(lines, "\n"));
  EXPECT_EQ(BeaconMinutes, 30);
  EXPECT_EQ(BaseBeaconMinutes, 30);
  EXPECT_EQ(ScreenText(11, 33, 46), "Bcn:30min/Auto");
}

const std::string CleanedMessage = "Caratteri di controllo rimossi da commento/posizione";

struct BeaconTextCase {
  const char* name;
  std::string comment, header;            // the two entries as written
  std::string kept_comment, kept_header;  // BeaconComment and BeaconHeader afterwards
  std::string row15, row16;               // the log window's first rows
};

// Prints the name alone, as the texts hold control characters that would garble the test output.
void PrintTo(const BeaconTextCase& c, std::ostream* os) { *os << c.name; }

class BeaconText : public ConfigFileTest, public testing::WithParamInterface<BeaconTextCase> {};

TEST_P(BeaconText, LosesItsControlCharactersWithOneMessage) {
  const BeaconTextCase& c = GetParam();
  std::vector<std::string> lines = SampleEntries;
  lines[4] = c.comment;
  lines[5] = c.header;
  Read(JoinLines(lines, "\n"));
  EXPECT_EQ(BeaconComment.Str(), c.kept_comment);
  EXPECT_EQ(BeaconHeader.Str(), c.kept_header);
  EXPECT_EQ(ScreenLine(15), c.row15);
  EXPECT_EQ(ScreenLine(16), c.row16);
  EXPECT_EQ(BeaconMinutes, 15);  // the entries after them still count
}

// Exactly 20 characters, so it passes the length check without a message; substr(1) makes it one
// too short.
const std::string Header = "!4530.00N/00910.00E_";

// Cleaning comes before any length counts. "\x1B[1m" and 40 letters lose the escape character, and
// the cut to 40 then keeps "[1m" and 37 letters. A header of 21 with one control character becomes
// 20 and passes, while one left with 19 brings both messages, the cleaning first. EveryKind gives
// its length because its first byte is zero, which would end a C string. Some literals are split
// because a hex escape would swallow the digits or the C that follow.
INSTANTIATE_TEST_SUITE_P(
    Entries, BeaconText,
    testing::Values(BeaconTextCase{"CtrlCInComment", "WX\x03MYCALL EVIL", Header, "WXMYCALL EVIL", Header,
                                   CleanedMessage, ""},
                    BeaconTextCase{"EveryKind", std::string("\x00\x01\x1B\x1F\x7F", 5) + "a\tb", Header, "ab", Header,
                                   CleanedMessage, ""},
                    BeaconTextCase{"OnlyControlCharacters", "\x03\x03", Header, "", Header, CleanedMessage, ""},
                    // Dropped before the cut, so 40 visible characters stay.
                    BeaconTextCase{"BeforeTheFortyCharacterCut", "\x1B[1m" + std::string(40, 'c'), Header,
                                   "[1m" + std::string(37, 'c'), Header, CleanedMessage, ""},
                    BeaconTextCase{"HeaderOfTwentyOnceCleaned", "ok",
                                   "!4530.00N/\x1B"
                                   "00910.00E_",
                                   "ok", Header, CleanedMessage, ""},
                    BeaconTextCase{"HeaderStillShort", "ok", "\x7F" + Header.substr(1), "ok", Header.substr(1),
                                   CleanedMessage, "Wrong Lat/Lon"},
                    BeaconTextCase{"BothInOneMessage", "\x03x", "\x03" + Header, "x", Header, CleanedMessage, ""},
                    // Blanks, the degree sign and the rest of code page 437 are text.
                    BeaconTextCase{"PrintableKept",
                                   "20\xF8"
                                   "C  \xFF\x80",
                                   Header,
                                   "20\xF8"
                                   "C  \xFF\x80",
                                   Header, "", ""}),
    [](const testing::TestParamInfo<BeaconTextCase>& info) { return std::string(info.param.name); });

}  // namespace
