#include "platform/host/keyboard_map.h"

#include <curses.h>

#include <array>
#include <cstddef>
#include <string_view>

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

struct SequenceOf {
  std::string_view after_escape;
  std::uint8_t scan;
};

// What terminals send whatever TERM describes: a wrong TERM must not turn a cursor key into Esc
// and letters.
constexpr std::array<SequenceOf, 39> Sequences{{
    {"[A", ScanUp},       {"OA", ScanUp},       {"[B", ScanDown},     {"OB", ScanDown},     {"[C", ScanRight},
    {"OC", ScanRight},    {"[D", ScanLeft},     {"OD", ScanLeft},     {"[H", ScanHome},     {"OH", ScanHome},
    {"[1~", ScanHome},    {"[7~", ScanHome},    {"[F", ScanEnd},      {"OF", ScanEnd},      {"[4~", ScanEnd},
    {"[8~", ScanEnd},     {"[2~", ScanInsert},  {"[3~", ScanDelete},  {"[5~", ScanPageUp},  {"[6~", ScanPageDown},
    {"OP", ScanF1},       {"OQ", ScanF1 + 1},   {"OR", ScanF1 + 2},   {"OS", ScanF1 + 3},   {"[11~", ScanF1},
    {"[12~", ScanF1 + 1}, {"[13~", ScanF1 + 2}, {"[14~", ScanF1 + 3}, {"[15~", ScanF1 + 4}, {"[17~", ScanF1 + 5},
    {"[18~", ScanF1 + 6}, {"[19~", ScanF1 + 7}, {"[20~", ScanF1 + 8}, {"[21~", ScanF1 + 9}, {"[[A", ScanF1},
    {"[[B", ScanF1 + 1},  {"[[C", ScanF1 + 2},  {"[[D", ScanF1 + 3},  {"[[E", ScanF1 + 4},  // the Linux console's
                                                                                            // F1..F5
}};

// The PC's scan codes of the letter keys, a to z: Alt+letter gives 0 and these.
constexpr std::array<std::uint8_t, 26> LetterScans{0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                   0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                   0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

constexpr char Csi = '[';
constexpr char Ss3 = 'O';

bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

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

bool EscapeSequenceEnds(std::string_view after_escape) {
  if (after_escape.empty()) return false;
  if (after_escape[0] == Ss3) return after_escape.size() >= 2;
  if (after_escape[0] != Csi) return true;
  if (after_escape.size() < 2) return false;
  // The Linux console's F1..F5 are CSI, '[', and a letter.
  if (after_escape[1] == Csi) return after_escape.size() >= 3;
  return IsFinalByte(after_escape.back());
}

PcKey MapEscapeSequence(std::string_view after_escape) {
  for (const SequenceOf& entry : Sequences) {
    if (entry.after_escape == after_escape) return PcKey{true, 0, entry.scan};
  }
  if (after_escape.size() == 1) {
    const char c = after_escape[0];
    if (c >= 'a' && c <= 'z') return PcKey{true, 0, LetterScans[static_cast<std::size_t>(c - 'a')]};
    if (c >= 'A' && c <= 'Z') return PcKey{true, 0, LetterScans[static_cast<std::size_t>(c - 'A')]};
  }
  return PcKey{};
}
