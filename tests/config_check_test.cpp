// What the reading of METEOBCN.INI records of each entry (its line, its text, how its value falls
// back), which --check prints: a table of files with one fault each, named with its line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/entry_records.h"
#include "core/shared.h"
#include "platform/dos/console.h"
#include "tests/support/config_files.h"
#include "trend/beacon_status.h"

// Notes printed by their number in failure messages, not as raw bytes.
static std::ostream& operator<<(std::ostream& os, EntryNote note) { return os << "note " << static_cast<int>(note); }

namespace {

// One comment line first, so that entry n stands on line n + 1.
const std::vector<std::string> SampleLines = {"* sample", "COM1 4 $3F8",       "COM2 3 $2F8",          "9600",
                                              "180",      "Stazione di prova", "!4530.00N/00910.00E_", "15",
                                              "3",        "1 06:00 20",        "MYCALL N0CALL-13"};

// The tests write a file into a scratch directory, read it through Check, and then look at the
// shared EntryRecords, directly or through the report functions.
class ConfigCheck : public testing::Test {
 protected:
  void SetUp() override { StartFreshMachine(); }

  // Runs the open, read, close order on a file made of the given lines. Nothing is returned: the
  // outcome stays in EntryRecords and the schedule variables, so assertions come after this call.
  // ReadSettings is called here instead of ReadConfiguration; RunRecordsWhatTheCheckRecords
  // compares the two.
  static void Check(const std::vector<std::string>& lines) {
    WriteConfigFile(JoinLines(lines, "\n"));
    ConfigFile.Open(ConfigFileName);
    ReadSettings();
    ConfigFile.Close();
  }

  static std::vector<EntryNote> NotesOf(int entry) {
    // Entries count from 1, and only the first NoteCount notes belong to the entry; the rest of
    // the array is left out.
    const EntryRecord& record = EntryRecords[entry];
    return {record.Notes.begin(), record.Notes.begin() + record.NoteCount};
  }

 private:
  ScratchDirectory directory_;
};

TEST_F(ConfigCheck, SampleFileHasEveryEntryAsWrittenOnItsLine) {
  Check(SampleLines);
  for (int entry = 1; entry <= EntryCount; ++entry) {
    EXPECT_EQ(EntryRecords[entry].LineNumber, entry + 1) << EntryName(entry);
    // The comment line takes index 0 of SampleLines, so the entry number is also the index of its
    // text; the line number in the file is one higher.
    EXPECT_EQ(EntryRecords[entry].Line.Str(), SampleLines[static_cast<std::size_t>(entry)]) << EntryName(entry);
    EXPECT_EQ(EntryRecords[entry].NoteCount, 0) << EntryReport(entry).Str();
  }
  EXPECT_EQ(EntryReport(3).Str(), "entry 3 (TNC speed), line 4 \"9600\": 9600 baud");
  EXPECT_EQ(EntryReport(1).Str(), "entry 1 (station port), line 2 \"COM1 4 $3F8\": COM1, IRQ 4, address $3F8");
  EXPECT_EQ(EntryReport(9).Str(), "entry 9 (schedule), line 10 \"1 06:00 20\": 1 entry, on from start-up");
  EXPECT_EQ(ScheduleEntryReport(1).Str(), "schedule entry 1: 06:00 every 20 minutes");
  EXPECT_EQ(HeaderReport().Str(), "position header: 20 characters, as expected");
}

struct FaultCase {
  // Becomes part of the test name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  int entry;
  std::string line;
  EntryNote note;
  std::string value;  // what follows the line's text in the entry's report
  const char* why;    // the start of the note's line after "fell back: "
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) {
  return os << "entry " << c.entry << " [" << c.line << "]";
}

// ConfigCheck already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class OneFault : public ConfigCheck, public testing::WithParamInterface<FaultCase> {};

TEST_P(OneFault, IsNamedWithItsLine) {
  const FaultCase& c = GetParam();
  std::vector<std::string> lines = SampleLines;
  lines[static_cast<std::size_t>(c.entry)] = c.line;
  Check(lines);
  EXPECT_EQ(NotesOf(c.entry), std::vector<EntryNote>{c.note});
  const std::string line = "line " + std::to_string(c.entry + 1) + " \"" + c.line + "\": ";
  EXPECT_EQ(EntryReport(c.entry).Str(),
            "entry " + std::to_string(c.entry) + " (" + EntryName(c.entry) + "), " + line + c.value);
  const std::string note = EntryNoteReport(c.entry, 1).Str();
  // Compares only as many characters as the prefix and why supply, so a row may leave out the tail
  // of the note. A shorter note just yields a shorter string and fails the comparison.
  EXPECT_EQ(note.substr(0, std::string("  fell back: ").size() + std::string(c.why).size()),
            std::string("  fell back: ") + c.why);
  for (int other = 1; other <= EntryCount; ++other) {
    // Two entries naming one port involve both port lines, so entry 1 is left out of the check in
    // that case.
    if (other != c.entry && !(c.note == EntryNote::SamePort && other == 1)) {
      EXPECT_EQ(EntryRecords[other].NoteCount, 0) << EntryReport(other).Str();
    }
  }
}

// Cut keeps the low bits and is noted even when the result is usable: 75136 - 65536 = 9600, 65716
// - 65536 = 180, 261 - 256 = 5. In "COM1 4 1016 main" columns 8 to 12 hold "1016 ", and the blank
// spoils the number. In "7:30 10" the colon is at column 2, so a two-digit hour would begin at
// column 0; the entry is not taken out of the line and is read again until all 24 places are full.
INSTANTIATE_TEST_SUITE_P(
    Files, OneFault,
    testing::Values(
        FaultCase{"SpeedTrailingBlank", 3, "9600 ", EntryNote::NotNumber, "4800 baud",
                  "not a whole number (trailing blank): the default"},
        FaultCase{"SpeedEmpty", 3, "", EntryNote::NotNumber, "4800 baud", "not a whole number (empty)"},
        FaultCase{"SpeedOutsideTable", 3, "110", EntryNote::SpeedOutsideTable, "4800 baud", "no speed of the table"},
        FaultCase{"SpeedBetweenTwo", 3, "5000", EntryNote::SpeedRounded, "4800 baud",
                  "not a speed of the table: the one below it"},
        FaultCase{"SpeedCut", 3, "75136", EntryNote::Cut, "9600 baud", "cut to 16 bits"},
        FaultCase{"PortNoDigit", 1, "COMX 4 $3F8", EntryNote::PortNotDigit, "COM1, IRQ 4, address $3F8",
                  "column 4 is no port digit: the default port"},
        FaultCase{"StationPortFive", 1, "COM5", EntryNote::StationPortUnusable, "COM5",
                  "not COM1 to COM4: the station port cannot be set up and the program ends"},
        FaultCase{"TncPortFive", 2, "COM5", EntryNote::TncPortUnusable, "COM5", "not COM1 to COM4"},
        FaultCase{"TncOnStationPort", 2, "COM1", EntryNote::SamePort, "COM1, IRQ 4, address $3F8",
                  "the station's port"},
        FaultCase{"IrqNine", 2, "COM2 9", EntryNote::IrqUnusable, "COM2, IRQ 9, address $2F8", "an IRQ above 7"},
        FaultCase{"IrqText", 2, "COM2 x $2F8", EntryNote::IrqNotNumber, "COM2, IRQ 3, address $2F8",
                  "column 6 is no IRQ digit (a character that is no digit)"},
        FaultCase{"BaseWithText", 1, "COM1 4 1016 main", EntryNote::BaseNotNumber, "COM1, IRQ 4, address $3F8",
                  "columns 8 to 12 are no number (trailing blank): the port's usual address"},
        FaultCase{"WindowCut", 4, "65716", EntryNote::Cut, "180 minutes", "cut to 16 bits"},
        FaultCase{"WindowOutOfRange", 4, "361", EntryNote::OutOfRange, "240 minutes", "outside 5 to 360: the default"},
        FaultCase{"WindowWithUnit", 4, "180 min", EntryNote::NotNumber, "240 minutes",
                  "not a whole number (a character that is no digit): the default"},
        FaultCase{"CommentLong", 5, std::string(41, 'c'), EntryNote::CommentCut, "\"" + std::string(40, 'c') + "\"",
                  "longer than 40 characters: cut to 40"},
        FaultCase{"HeaderShort", 6, "!4530.00N/00910.00E", EntryNote::HeaderLength, "19 characters",
                  "not 20 characters: \"Wrong Lat/Lon\""},
        FaultCase{"IntervalCut", 7, "261", EntryNote::Cut, "5 minutes", "cut to 8 bits"},
        FaultCase{"IntervalShort", 7, "4", EntryNote::OutOfRange, "10 minutes", "outside 5 to 99"},
        FaultCase{"IntervalHuge", 7, "99999999999", EntryNote::NotNumber, "10 minutes",
                  "not a whole number (too large)"},
        FaultCase{"AlertZero", 8, "0", EntryNote::OutOfRange, "10 minutes", "outside 1 to 99: the default"},
        FaultCase{"ScheduleIntervalBounded", 9, "06:00 03", EntryNote::ScheduleBounded, "1 entry, off until key A",
                  "an interval outside 5 to 99"},
        FaultCase{"ScheduleOneDigitHour", 9, "7:30 10", EntryNote::ScheduleStuck, "24 entries, off until key A",
                  "an hour before column 1"},
        FaultCase{"ScheduleNoTimeOfDay", 9, "25:70 10", EntryNote::ScheduleNoTimeOfDay, "1 entry, off until key A",
                  "a time that is no time of day"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigCheck, ScheduleBeyondTwentyFourEntriesIsCut) {
  std::vector<std::string> lines = SampleLines;
  lines[9] = "1";
  // Each piece has 9 characters, so the line has 1 + 25 * 9 = 226 and stays within the 255 of a
  // Text; the limit reached is the number of entries.
  for (int i = 0; i < 25; ++i) lines[9] += " 06:00 20";
  Check(lines);
  EXPECT_EQ(NotesOf(9), std::vector<EntryNote>{EntryNote::ScheduleFull});
  EXPECT_EQ(ScheduleCount, ScheduleCapacity);
}

TEST_F(ConfigCheck, LongestLineIsShownShortenedWithItsValueAndNote) {
  std::vector<std::string> lines = SampleLines;
  // 255 is the most a Text holds. The report shows 150 of them and marks the cut with dots, which
  // leaves room for the value: 225 characters in all.
  lines[5] = std::string(255, 'c');
  Check(lines);
  const std::string report = EntryReport(5).Str();
  EXPECT_EQ(report, "entry 5 (comment), line 6 \"" + std::string(150, 'c') + "\"...: \"" + std::string(40, 'c') + "\"");
  EXPECT_EQ(EntryNoteReport(5, 1).Str(), "  fell back: longer than 40 characters: cut to 40");
}

TEST_F(ConfigCheck, DeletedLineShiftsEveryLaterEntryAndShowsWhere) {
  std::vector<std::string> lines = SampleLines;
  // Index 3 is entry 3, so 180 moves up from entry 4 and is read as a speed.
  lines.erase(lines.begin() + 3);  // the TNC speed
  Check(lines);
  EXPECT_EQ(EntryRecords[3].LineNumber, 4);
  EXPECT_EQ(EntryRecords[3].Line.Str(), "180");
  EXPECT_EQ(NotesOf(3), std::vector<EntryNote>{EntryNote::SpeedOutsideTable});
  EXPECT_EQ(EntryRecords[4].Line.Str(), "Stazione di prova");
  EXPECT_EQ(NotesOf(4), std::vector<EntryNote>{EntryNote::NotNumber});
  // The position text is 20 characters long and fits the comment, so a shift need not bring a note
  // at each entry; the recorded lines show it.
  EXPECT_EQ(EntryRecords[5].Line.Str(), "!4530.00N/00910.00E_");
  EXPECT_EQ(NotesOf(6), std::vector<EntryNote>{EntryNote::HeaderLength}) << "the interval as header";
  // The line after the nine entries now serves as the schedule.
  EXPECT_EQ(EntryRecords[9].Line.Str(), "MYCALL N0CALL-13");
}

TEST_F(ConfigCheck, FileEndingEarlyLeavesTheRestPastTheEnd) {
  // The search for entry 3 skips the comment and meets the end of the file; the later entries meet
  // it too.
  Check({"COM1 4 $3F8", "COM2 3 $2F8", "* a last comment"});
  EXPECT_EQ(EntryRecords[2].NoteCount, 0);
  for (int entry = 3; entry <= EntryCount; ++entry) {
    // 0 stands for no line, as file lines count from 1.
    EXPECT_EQ(EntryRecords[entry].LineNumber, 0);
    EXPECT_EQ(NotesOf(entry), std::vector<EntryNote>{EntryNote::PastEnd}) << EntryReport(entry).Str();
  }
  EXPECT_EQ(EntryReport(3).Str(), "entry 3 (TNC speed), past the end of the file: 4800 baud");
  EXPECT_EQ(EntryNoteReport(3, 1).Str(), "  fell back: the file ends before it: the default");
}

TEST_F(ConfigCheck, RunRecordsWhatTheCheckRecords) {
  std::vector<std::string> lines = SampleLines;
  lines[3] = "9600 ";
  lines[7] = "261";
  lines[6] = "short";
  Check(lines);
  std::vector<std::string> checked;
  for (int entry = 1; entry <= EntryCount; ++entry) {
    // Copied to strings now, because the second reading fills the same records. Note 1 is asked
    // for even where an entry has none, so a note present in one reading only would show.
    checked.push_back(EntryReport(entry).Str() + "|" + EntryNoteReport(entry, 1).Str());
  }

  // The file written by Check is still in the scratch directory and is read again from a fresh
  // start.
  StartFreshMachine();
  SetAttribute(0x0E);
  ConfigFile.Open(ConfigFileName);
  ReadConfiguration();
  ConfigFile.Close();
  for (int entry = 1; entry <= EntryCount; ++entry) {
    EXPECT_EQ(EntryReport(entry).Str() + "|" + EntryNoteReport(entry, 1).Str(), checked[entry - 1]);
  }
}

struct NumberFaultCase {
  const char* text;
  NumberFault fault;
};

std::ostream& operator<<(std::ostream& os, const NumberFaultCase& c) { return os << "[" << c.text << "]"; }

class WhyNoNumber : public testing::TestWithParam<NumberFaultCase> {};

TEST_P(WhyNoNumber, NamesTheReason) { EXPECT_EQ(NumberFaultOf(GetParam().text), GetParam().fault); }

// Blanks alone count as Empty, not as TrailingBlank. 4294967296 is 2 to the 32nd, one past what 32
// bits hold, and $123456789 has nine hex digits where eight fit. Names use the index since the
// texts hold characters a test name may not have.
INSTANTIATE_TEST_SUITE_P(
    Texts, WhyNoNumber,
    testing::Values(NumberFaultCase{"9600", NumberFault::None}, NumberFaultCase{" $2F8", NumberFault::None},
                    NumberFaultCase{"", NumberFault::Empty}, NumberFaultCase{"   ", NumberFault::Empty},
                    NumberFaultCase{"9600 ", NumberFault::TrailingBlank},
                    NumberFaultCase{"-5  ", NumberFault::TrailingBlank}, NumberFaultCase{"96O0", NumberFault::NotDigit},
                    NumberFaultCase{"$", NumberFault::NotDigit}, NumberFaultCase{"+", NumberFault::NotDigit},
                    NumberFaultCase{"$2G8", NumberFault::NotDigit},
                    NumberFaultCase{"4294967296", NumberFault::TooLarge},
                    NumberFaultCase{"$123456789", NumberFault::TooLarge}),
    [](const testing::TestParamInfo<NumberFaultCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
