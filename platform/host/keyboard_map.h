// Terminal keys as the PC keyboard gave them: a character code, or 0 and a scan code.
#pragma once

#include <string_view>

#include "platform/dos/keyboard.h"

// A curses key code (KEY_UP, KEY_F(1), ...).
PcKey MapFunctionKey(int curses_key);
// A typed character, Unicode; characters of code page 437 read as their byte.
PcKey MapCharacterKey(char32_t character);

// The bytes after an ESC that curses did not read as a key, as far as they have come: whether
// they make a whole sequence (a CSI ends at its final byte, SS3 after one byte, Alt+key at once).
bool EscapeSequenceEnds(std::string_view after_escape);
// The bytes after an ESC, whole or as far as they came: a cursor or function key as xterm, VT220
// and the Linux console send it, Alt+letter (0 and the letter key's scan code), or a key the PC
// did not have (not valid: dropped whole).
PcKey MapEscapeSequence(std::string_view after_escape);
