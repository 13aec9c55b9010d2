// Code page 437, the PC's character set, as Unicode: how the screen cells are shown on a
// terminal, and how a typed character becomes the byte the program reads.
#pragma once

#include <cstdint>
#include <string>

char32_t Cp437ToUnicode(std::uint8_t character);
// The code page 437 byte that shows as the Unicode character; -1 when there is none.
int UnicodeToCp437(char32_t character);
// Appends the character in UTF-8 (code page 437 has none beyond U+FFFF).
void AppendUtf8(std::string& out, char32_t character);
