#include "platform/host/keyboard_map.h"

#include <curses.h>

#include <array>

#include "platform/host/terminal_cp437.h"

namespace {

constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t BackspaceCode = 0x08;
constexpr int FunctionKeys = 10;  // F1..F10 have scan codes in one run

struct ScanOf {
  int curses_key;
  std::uint8_t scan;
};

constexpr std::array<ScanOf, 10> ScanCodes{{
    {KEY_UP, ScanUp},
    {KEY_DOWN, ScanDown},
    {KEY_LEFT, ScanLeft},
    {KEY_RIGHT, ScanRight},
    {KEY_HOME, ScanHome},
    {KEY_END, ScanEnd},
    {KEY_PPAGE, ScanPageUp},
    {KEY_NPAGE, ScanPageDown},
    {KEY_IC, ScanInsert},
    {KEY_DC, ScanDelete},
}};

}  // namespace

PcKey MapFunctionKey(int curses_key) {
  for (const ScanOf& entry : ScanCodes) {
    if (entry.curses_key == curses_key) return PcKey{true, 0, entry.scan};
  }
  if (curses_key >= KEY_F(1) && curses_key <= KEY_F(FunctionKeys)) {
    return PcKey{true, 0, static_cast<std::uint8_t>(ScanF1 + (curses_key - KEY_F(1)))};
  }
  if (curses_key == KEY_ENTER) return PcKey{true, CarriageReturn, 0};
  if (curses_key == KEY_BACKSPACE) return PcKey{true, BackspaceCode, 0};
  return PcKey{};
}

PcKey MapCharacterKey(char32_t character) {
  // Terminals send DEL for the Backspace key; the PC gave BS.
  if (character == 0x7F) return PcKey{true, BackspaceCode, 0};
  const int code = UnicodeToCp437(character);
  // A byte 0 would read as the start of a scan code pair.
  if (code <= 0) return PcKey{};
  return PcKey{true, static_cast<std::uint8_t>(code), 0};
}
