// Terminal keys as the PC keyboard gave them: a character code, or 0 and a scan code.
#pragma once

#include <cstdint>

struct PcKey {
  bool valid = false;  // false: a key the PC program cannot see (ignored)
  std::uint8_t character = 0;
  std::uint8_t scan = 0;  // read after the 0 when character is 0
};

// A curses key code (KEY_UP, KEY_F(1), ...).
PcKey MapFunctionKey(int curses_key);
// A typed character, Unicode; characters of code page 437 read as their byte.
PcKey MapCharacterKey(char32_t character);
