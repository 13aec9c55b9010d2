/*
 * Follows a key from what the terminal sends to what a PC program reads. Curses key codes, the
 * characters after an Esc and single characters are each mapped to a PcKey, which carries either a
 * character or a scan code, or is not valid. The code page table is checked in both directions,
 * since typed characters pass through it as well. The last tests put timed keys into the simulated
 * machine and read them with KeyPressed and ReadKey, where a key without a character arrives as 0
 * and then its scan code. Machine time and the key script are shared state, so they are set up and
 * cleared around each of those tests.
 */
#include "platform/dos/keyboard.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/keyboard_map.h"
#include "platform/host/notice.h"
#include "platform/host/terminal_cp437.h"
#include "platform/pc/machine.h"
#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "tests/support/case_names.h"

namespace {

// One of the two codes is 0: cursor and function keys have just a scan code, Enter and Backspace
// just a character.
struct FunctionKeyCase {
  int curses_key;
  std::uint8_t character;
  std::uint8_t scan;
};

class FunctionKeys : public ::testing::TestWithParam<FunctionKeyCase> {};

TEST_P(FunctionKeys, MapToPcCodes) {
  const FunctionKeyCase c = GetParam();
  const PcKey key = MapFunctionKey(c.curses_key);
  ASSERT_TRUE(key.valid);
  EXPECT_EQ(key.character, c.character);
  EXPECT_EQ(key.scan, c.scan);
}

// F1 to F10 have consecutive scan codes, so F5 is 0x3B + 4 = 0x3F and F10 is 0x3B + 9 = 0x44.
// Enter and Backspace share scan 0, which is why the index goes into the case name too: test names
// must be unique.
INSTANTIATE_TEST_SUITE_P(Keyboard, FunctionKeys,
                         ::testing::Values(FunctionKeyCase{KEY_UP, 0, 0x48}, FunctionKeyCase{KEY_DOWN, 0, 0x50},
                                           FunctionKeyCase{KEY_LEFT, 0, 0x4B}, FunctionKeyCase{KEY_RIGHT, 0, 0x4D},
                                           FunctionKeyCase{KEY_HOME, 0, 0x47}, FunctionKeyCase{KEY_END, 0, 0x4F},
                                           FunctionKeyCase{KEY_PPAGE, 0, 0x49}, FunctionKeyCase{KEY_NPAGE, 0, 0x51},
                                           FunctionKeyCase{KEY_IC, 0, 0x52}, FunctionKeyCase{KEY_DC, 0, 0x53},
                                           FunctionKeyCase{KEY_F(1), 0, 0x3B}, FunctionKeyCase{KEY_F(5), 0, 0x3F},
                                           FunctionKeyCase{KEY_F(10), 0, 0x44}, FunctionKeyCase{KEY_ENTER, 0x0D, 0},
                                           FunctionKeyCase{KEY_BACKSPACE, 0x08, 0}),
                         [](const auto& info) { return CaseName(info.index, "Scan" + HexName(info.param.scan)); });

// KEY_F(0) and KEY_F(11) lie just outside F1 to F10. Counting on from 0x3B without a range check
// would give them 0x3A and 0x45. KEY_RESIZE and KEY_MOUSE are events that curses delivers as keys.
TEST(Keyboard, KeysThePcDidNotHaveAreIgnored) {
  for (const int key : {KEY_F(11), KEY_F(12), KEY_RESIZE, KEY_MOUSE, KEY_BTAB, KEY_F(0)}) {
    EXPECT_FALSE(MapFunctionKey(key).valid) << key;
  }
}

// after_escape leaves out the Esc itself. ends and valid are independent: "[1;5H" is complete but
// no PC key, while "O" may still go on and yet is a key if nothing follows.
struct SequenceCase {
  const char* after_escape;
  bool ends;
  bool valid;
  std::uint8_t scan;
};

class EscapeSequences : public ::testing::TestWithParam<SequenceCase> {};

// EscapeSequenceEnds says when to stop collecting, MapEscapeSequence what the collected text
// means. An unknown sequence must still end at its last character, or its tail would be read as
// typed keys.
TEST_P(EscapeSequences, ReadAsOneKeyOrNone) {
  const SequenceCase c = GetParam();
  EXPECT_EQ(EscapeSequenceEnds(c.after_escape), c.ends);
  const PcKey key = MapEscapeSequence(c.after_escape);
  EXPECT_EQ(key.valid, c.valid);
  if (c.valid) {
    EXPECT_EQ(key.character, 0);  // never an Esc
    EXPECT_EQ(key.scan, c.scan);
  }
}

// Letters give the scan code of their place on the keyboard, not in the alphabet: q is 0x10 and a
// is 0x1E. "[[" needs an exception, because a second "[" would otherwise count as the final
// character and leave the E of F5 behind as a typed letter.
INSTANTIATE_TEST_SUITE_P(Keyboard, EscapeSequences,
                         ::testing::Values(SequenceCase{"x", true, true, 0x2D},  // Alt-X
                                           SequenceCase{"X", true, true, 0x2D},  // Alt-Shift-X: the same key
                                           SequenceCase{"a", true, true, 0x1E}, SequenceCase{"q", true, true, 0x10},
                                           SequenceCase{"z", true, true, 0x2C}, SequenceCase{"m", true, true, 0x32},
                                           SequenceCase{"1", true, false, 0}, SequenceCase{"+", true, false, 0},
                                           SequenceCase{"[H", true, true, 0x47},  // Home under any TERM
                                           SequenceCase{"OH", true, true, 0x47}, SequenceCase{"[1~", true, true, 0x47},
                                           SequenceCase{"[4~", true, true, 0x4F}, SequenceCase{"OA", true, true, 0x48},
                                           SequenceCase{"[D", true, true, 0x4B}, SequenceCase{"[6~", true, true, 0x51},
                                           SequenceCase{"OP", true, true, 0x3B}, SequenceCase{"[21~", true, true, 0x44},
                                           SequenceCase{"[[E", true, true, 0x3F},  // Linux console F5
                                           SequenceCase{"[1;5H", true, false, 0},  // Ctrl-Home: not on the PC
                                           SequenceCase{"[1;2P", true, false, 0},  // its P is no key P
                                           SequenceCase{"[200~", true, false, 0},  // bracketed paste
                                           SequenceCase{"[", false, false, 0},     // Alt-[ or cut short
                                           SequenceCase{"[1;", false, false, 0}, SequenceCase{"[[", false, false, 0},
                                           SequenceCase{"O", false, true, 0x18},  // Alt-Shift-O when nothing follows
                                           SequenceCase{"", false, false, 0}));

struct CharacterCase {
  char32_t typed;
  bool valid;
  std::uint8_t character;
};

class CharacterKeys : public ::testing::TestWithParam<CharacterCase> {};

// A typed character carries no scan code, and its byte is the one of code page 437, not of
// Unicode: à is U+00E0 but reads as 0x85.
TEST_P(CharacterKeys, ReadAsTheirCodePageByte) {
  const CharacterCase c = GetParam();
  const PcKey key = MapCharacterKey(c.typed);
  EXPECT_EQ(key.valid, c.valid);
  if (c.valid) {
    EXPECT_EQ(key.character, c.character);
    EXPECT_EQ(key.scan, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Keyboard, CharacterKeys,
                         ::testing::Values(CharacterCase{0x1B, true, 0x1B},  // a lone Esc
                                           CharacterCase{U'a', true, 'a'}, CharacterCase{U'V', true, 'V'},
                                           CharacterCase{U'+', true, '+'}, CharacterCase{U'\r', true, 0x0D},
                                           CharacterCase{0x7F, true, 0x08},  // Backspace sent as DEL
                                           CharacterCase{U'à', true, 0x85}, CharacterCase{U'°', true, 0xF8},
                                           CharacterCase{U'€', false, 0},  // not in the code page
                                           CharacterCase{0, false, 0}),    // would read as a scan code pair
                         [](const auto& info) {
                           return CaseName(info.index, "U" + HexName(static_cast<unsigned>(info.param.typed)));
                         });

// The way back is checked for the upper half alone, as the lower one is not reversible throughout:
// 0x00 shows as a space, whose own byte is 0x20. 0xFF stays distinct because it shows as the
// no-break space.
TEST(Cp437, UpperHalfShowsAsItsUnicodeCharacters) {
  const struct {
    std::uint8_t byte;
    char32_t shown;
  } cases[] = {{0x80, U'Ç'}, {0x85, U'à'}, {0x9F, U'ƒ'}, {0xA0, U'á'}, {0xB3, U'│'}, {0xC4, U'─'},
               {0xDB, U'█'}, {0xDF, U'▀'}, {0xE0, U'α'}, {0xF8, U'°'}, {0xFD, U'²'}, {0xFF, U'\u00A0'},
               {0x41, U'A'}, {0x01, U'☺'}, {0x00, U' '}, {0x7F, U'⌂'}};
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.shown) << int{c.byte};
    if (c.byte >= 0x80) {
      EXPECT_EQ(UnicodeToCp437(c.shown), c.byte) << int{c.byte};
    }
  }
}

// The script outlives a test, so TearDown replaces it with an empty one. ResetMachine sets the
// time back, and the due times below count from there.
class ScriptedKeys : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachine(DefaultPollTickNs); }
  void TearDown() override { UseScriptedKeys({}); }
};

TEST_F(ScriptedKeys, ArriveOnlyOnceMachineTimeReachesThem) {
  // Times are in milliseconds and deliberately out of order: the key due at 20 must come before
  // the one due at 50, whatever their places in the list.
  UseScriptedKeys({{50, 'B'}, {20, 'A'}});
  // At 19 ms the first key is still 1 ms away; the next delay reaches 20 exactly, which is enough.
  MachineDelay(19);
  EXPECT_FALSE(KeyPressed());
  MachineDelay(1);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'A');
  EXPECT_FALSE(KeyPressed());
  // Nothing is waiting at 20 ms, so ReadKey itself has to move machine time on to 50 ms, the
  // 50'000'000 ns checked next.
  EXPECT_EQ(ReadKey(), 'B');  // waits, machine time going on
  EXPECT_GE(MachineTimeNs(), 50'000'000u);
  EXPECT_FALSE(KeyPressed());
}

// Both keys are due at 0, yet the two halves of F1 stay together: the reads give 0, ScanF1 and
// then the Esc.
TEST_F(ScriptedKeys, KeyWithoutCharacterReadsAsZeroThenScanCode) {
  UseScriptedKeys({{0, 0, ScanF1}, {0, 0x1B}});
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());  // the scan code is still waiting
  EXPECT_EQ(ReadKey(), ScanF1);
  EXPECT_EQ(ReadKey(), 0x1B);
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
