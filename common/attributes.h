// Text attributes (bits 0-3 foreground, 4-6 background, 7 blink) and code page 437 characters.
#pragma once

#include <cstdint>

using Attribute = std::uint8_t;

constexpr Attribute MakeAttribute(int foreground, int background, bool blink = false) {
  return static_cast<Attribute>((foreground & 0x0F) | ((background & 0x07) << 4) | (blink ? 0x80 : 0));
}

// Palette colours.
constexpr int ColorBlack = 0;
constexpr int ColorBlue = 1;
constexpr int ColorGreen = 2;
constexpr int ColorCyan = 3;
constexpr int ColorRed = 4;
constexpr int ColorMagenta = 5;
constexpr int ColorBrown = 6;
constexpr int ColorLightGrey = 7;
constexpr int ColorDarkGrey = 8;
constexpr int ColorLightBlue = 9;
constexpr int ColorLightGreen = 10;
constexpr int ColorLightCyan = 11;
constexpr int ColorLightRed = 12;
constexpr int ColorLightMagenta = 13;
constexpr int ColorYellow = 14;
constexpr int ColorWhite = 15;

constexpr Attribute BlinkBit = 0x80;

// Code page 437 characters the screens use. Write them as separate literals ("\xF8" "C"),
// since a hex escape swallows every hex digit after it.
constexpr char Cp437Degree = '\xF8';
constexpr char Cp437AGrave = '\x85';
constexpr char Cp437FullBlock = '\xDB';
