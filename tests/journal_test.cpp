// Lines for the journal: whatever a file, a device or the environment holds, a line stays one line
// with no control character, and the screen's code page 437 shows as the screen shows it.
#include "platform/host/journal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct JournalCase {
  const char* name;
  std::string text;
  std::string as_utf8;   // JournalText
  std::string as_cp437;  // JournalTextCp437
};

std::ostream& operator<<(std::ostream& os, const JournalCase& c) { return os << c.name; }

class Journal : public testing::TestWithParam<JournalCase> {};

TEST_P(Journal, EscapesControlCharacters) {
  EXPECT_EQ(JournalText(GetParam().text), GetParam().as_utf8);
  EXPECT_EQ(JournalTextCp437(GetParam().text), GetParam().as_cp437);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Journal,
    testing::Values(JournalCase{"Plain", "05Dic 14:30 r60= 0.8mm", "05Dic 14:30 r60= 0.8mm", "05Dic 14:30 r60= 0.8mm"},
                    JournalCase{"LineEnds", "a\r\nb", "a\\x0d\\x0ab", "a\\x0d\\x0ab"},
                    JournalCase{"EscapeAndDelete", "\x1b[31mred\x7f", "\\x1b[31mred\\x7f", "\\x1b[31mred\\x7f"},
                    JournalCase{"NulAndCtrlC", std::string("a\0\x03", 3), "a\\x00\\x03", "a\\x00\\x03"},
                    JournalCase{"Backslash", "C:\\x41", "C:\\\\x41", "C:\\\\x41"},
                    // 0xF8 is the degree sign and 0x85 "à" in code page 437; UTF-8 passes unchanged.
                    JournalCase{"Cp437Degree",
                                "20\xF8"
                                "C",
                                "20\xF8"
                                "C",
                                "20\xC2\xB0"
                                "C"},
                    // A byte that is no UTF-8 stays, unless it is an 8-bit control (0x85 NEL).
                    JournalCase{"Cp437Accent", "citt\x85", "citt\\x85", "citt\xC3\xA0"},
                    JournalCase{"Cp437Byte", "20\xF8", "20\xF8", "20\xC2\xB0"},
                    // CSI as one byte and as U+009B: both start an escape sequence in some terminal.
                    JournalCase{"C1Csi",
                                "a\x9B"
                                "2J",
                                "a\\x9b2J",
                                "a\xC2\xA2"
                                "2J"},
                    JournalCase{"C1CsiUtf8",
                                "a\xC2\x9B"
                                "2J",
                                "a\\xc2\\x9b2J",
                                "a\xE2\x94\xAC\xC2\xA2"
                                "2J"},
                    JournalCase{"Utf8AboveC1", "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x8C\xA7",
                                "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x8C\xA7",
                                "\u252C\u00E1\u0393\u00E9\u00BC\u2261\u0192\u00EE\u00BA"},
                    JournalCase{"CutSequence", "\xE2\x82", "\xE2\\x82", "\xCE\x93\xC3\xA9"},
                    JournalCase{"Utf8Path", "/dev/\xC3\xA0", "/dev/\xC3\xA0", "/dev/\xE2\x94\x9C\xC3\xA1"}),
    [](const testing::TestParamInfo<JournalCase>& info) { return std::string(info.param.name); });

}  // namespace
