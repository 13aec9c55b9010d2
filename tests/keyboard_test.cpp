#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "platform/host/notice.h"
#include "platform/dos/keyboard.h"
#include "platform/host/keyboard_map.h"
#include "platform/pc/machine.h"
#include "platform/host/terminal_cp437.h"
#include "tests/support/case_names.h"

namespace {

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

TEST(Keyboard, KeysThePcDidNotHaveAreIgnored) {
  for (const int key : {KEY_F(11), KEY_F(12), KEY_RESIZE, KEY_MOUSE, KEY_BTAB, KEY_F(0)}) {
    EXPECT_FALSE(MapFunctionKey(key).valid) << key;
  }
}

struct CharacterCase {
  char32_t typed;
  bool valid;
  std::uint8_t character;
};

class CharacterKeys : public ::testing::TestWithParam<CharacterCase> {};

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
                                           CharacterCase{0, false, 0}),  // would read as a scan code pair
    [](const auto& info) { return CaseName(info.index, "U" + HexName(static_cast<unsigned>(info.param.typed))); });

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

class ScriptedKeys : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachine(DefaultPollTickNs); }
  void TearDown() override { UseScriptedKeys({}); }
};

TEST_F(ScriptedKeys, ArriveOnlyOnceMachineTimeReachesThem) {
  UseScriptedKeys({{50, 'B'}, {20, 'A'}});
  MachineDelay(19);
  EXPECT_FALSE(KeyPressed());
  MachineDelay(1);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'A');
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'B');  // waits, machine time going on
  EXPECT_GE(MachineTimeNs(), 50'000'000u);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(ScriptedKeys, KeyWithoutCharacterReadsAsZeroThenScanCode) {
  UseScriptedKeys({{0, 0, ScanF1}, {0, 0x1B}});
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());  // the scan code is still waiting
  EXPECT_EQ(ReadKey(), ScanF1);
  EXPECT_EQ(ReadKey(), 0x1B);
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
