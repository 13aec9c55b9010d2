// The keyboard, as the PC BIOS gave it: a buffer of 15 keys, a key test and a key read without
// echo. A key without a character (cursor, function keys) reads as 0 and then, at the next read,
// its scan code. Where the keys come from (the terminal, a script) is the key feed's business.
#pragma once

#include <cstdint>

struct PcKey {
  bool valid = false;  // false: a key the PC program cannot see (ignored)
  std::uint8_t character = 0;
  std::uint8_t scan = 0;  // read after the 0 when character is 0
};

bool KeyPressed();
std::uint8_t ReadKey();  // waits for a key

// Called at every key test and read: puts the keys that have come since into the buffer.
using KeyFeed = void (*)();
void SetKeyFeed(KeyFeed feed);
// A key into the buffer, as the BIOS stored a keystroke; dropped while 15 keys wait.
void PutKey(PcKey key);
// An empty buffer and no scan code owed.
void ResetKeyboard();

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
