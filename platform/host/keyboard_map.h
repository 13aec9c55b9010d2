// Terminal keys as the PC keyboard gave them: a character code, or 0 and a scan code.
#pragma once

#include "platform/dos/keyboard.h"

// A curses key code (KEY_UP, KEY_F(1), ...).
PcKey MapFunctionKey(int curses_key);
// A typed character, Unicode; characters of code page 437 read as their byte.
PcKey MapCharacterKey(char32_t character);
