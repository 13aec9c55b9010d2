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
                    JournalCase{"Cp437Degree", "20\xF8" "C", "20\xF8" "C", "20\xC2\xB0" "C"},
                    JournalCase{"Cp437Accent", "citt\x85", "citt\x85", "citt\xC3\xA0"},
                    JournalCase{"Utf8Path", "/dev/\xC3\xA0", "/dev/\xC3\xA0", "/dev/\xE2\x94\x9C\xC3\xA1"}),
    [](const testing::TestParamInfo<JournalCase>& info) { return std::string(info.param.name); });

}  // namespace
