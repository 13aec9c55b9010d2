/*
 * Translates between code page 437 bytes and Unicode by table position, and encodes the result as
 * UTF-8.
 */
#include "platform/host/terminal_cp437.h"

#include <string_view>

namespace {

// The PC shows a glyph for every byte, the control characters included; byte 0 is a blank.
constexpr std::u32string_view ControlGlyphs = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char32_t House = U'⌂';  // 0x7F
constexpr std::u32string_view UpperHalf =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// The lookups index without a bounds check, so a glyph dropped from either table must fail the
// build.
static_assert(ControlGlyphs.size() == 0x20);
static_assert(UpperHalf.size() == 0x80);

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t character) {
  if (character < 0x20) return ControlGlyphs[character];
  if (character < 0x7F) return character;
  if (character == 0x7F) return House;
  return UpperHalf[character - 0x80];
}

int UnicodeToCp437(char32_t character) {
  if (character < 0x7F) return static_cast<int>(character);
  // The index gives the byte: é is at 2, so 0x82. Glyphs of the control bytes and the house are
  // not searched and give -1.
  for (std::size_t i = 0; i < UpperHalf.size(); ++i) {
    if (UpperHalf[i] == character) return static_cast<int>(0x80 + i);
  }
  return -1;
}

void AppendUtf8(std::string& out, char32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    // Three bytes hold 16 bits, split 4, 6 and 6: █ (U+2588) becomes E2 96 88.
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
}
