// The keyboard, as the PC BIOS gave it: a key test and a key read without echo. A key without
// a character (cursor, function keys) reads as 0 and then, at the next read, its scan code.
#pragma once

#include <cstdint>

bool KeyPressed();
std::uint8_t ReadKey();  // waits for a key

// PC scan codes of the keys without a character code.
constexpr std::uint8_t ScanUp = 0x48;
constexpr std::uint8_t ScanDown = 0x50;
constexpr std::uint8_t ScanLeft = 0x4B;
constexpr std::uint8_t ScanRight = 0x4D;
constexpr std::uint8_t ScanHome = 0x47;
constexpr std::uint8_t ScanEnd = 0x4F;
constexpr std::uint8_t ScanPageUp = 0x49;
constexpr std::uint8_t ScanPageDown = 0x51;
constexpr std::uint8_t ScanInsert = 0x52;
constexpr std::uint8_t ScanDelete = 0x53;
constexpr std::uint8_t ScanF1 = 0x3B;  // F1..F10 are 0x3B..0x44
