/*
 * Edits, searches and parses strings kept in a fixed buffer with a one-byte length. The
 * constructors and both appends hold that length to TextCapacity, and Delete and Insert inherit
 * the limit because they rebuild the text from Copy pieces joined by append. TextToNumber only
 * reads a view and reports failure through its valid flag.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdio>

Text::Text(const char* chars) : Text(chars == nullptr ? std::string_view{} : std::string_view{chars}) {}

Text::Text(std::string_view chars) {
  // The cut comes before the narrowing: 300 characters give length 255, where a bare cast would
  // wrap to 44.
  length_ = static_cast<std::uint8_t>(std::min<std::size_t>(chars.size(), TextCapacity));
  std::copy_n(chars.data(), length_, chars_.data());
}

Text Text::OfChar(char c) {
  Text text;
  text += c;
  return text;
}

char Text::At(int position) const { return position >= 1 && position <= length_ ? chars_[position - 1] : '\0'; }

void Text::Set(int position, char c) {
  if (position >= 1 && position <= length_) chars_[position - 1] = c;
}

Text& Text::operator+=(const Text& tail) {
  const int room = TextCapacity - length_;
  const int taken = std::min(room, tail.Length());
  // Appending a text to itself works because length_ changes only after the copy; 200 characters
  // leave room for their first 55.
  std::copy_n(tail.chars_.data(), taken, chars_.data() + length_);
  length_ = static_cast<std::uint8_t>(length_ + taken);
  return *this;
}

Text& Text::operator+=(char c) {
  if (length_ < TextCapacity) chars_[length_++] = c;
  return *this;
}

int Pos(const Text& needle, const Text& haystack) {
  if (needle.Empty()) return 0;
  const auto found = haystack.View().find(needle.View());
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

Text Copy(const Text& text, int position, int count) {
  // A range that starts before the first character starts at the first one.
  position = std::max(position, 1);
  if (count <= 0 || position > text.Length()) return {};
  // For "ABCDE", position 4 and count 10, this is min(10, 2), giving "DE".
  const int taken = std::min(count, text.Length() - position + 1);
  return Text(text.View().substr(position - 1, taken));
}

void Delete(Text& text, int position, int count) {
  if (position < 1 || position > text.Length() || count <= 0) return;
  const int removed = std::min(count, text.Length() - position + 1);
  text = Copy(text, 1, position - 1) + Copy(text, position + removed, TextCapacity);
}

void Insert(const Text& insertion, Text& text, int position) {
  position = std::clamp(position, 1, text.Length() + 1);
  text = Copy(text, 1, position - 1) + insertion + Copy(text, position, TextCapacity);
}

Text IntToText(long value) {
  char digits[24];
  const int written = std::snprintf(digits, sizeof digits, "%ld", value);
  return Text(std::string_view(digits, static_cast<std::size_t>(written)));
}

namespace {

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  // The base decides about letters: 'A' is 10, a digit in base 16 but -1 in base 10.
  return value < base ? value : -1;
}

}  // namespace

ParsedNumber TextToNumber(const Text& text) {
  const std::string_view s = text.View();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == s.size()) return {};
  // Decimal values must fit 32 signed bits; hexadecimal ones fill 32 bits as a bit pattern.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const int digit = DigitValue(s[i], base);
    if (digit < 0) return {};
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Checked after each digit, so magnitude never exceeds 32 bits before the next multiplication
    // and the 64-bit product cannot overflow.
    if (magnitude > limit) return {};
  }
  auto bits = static_cast<std::uint32_t>(magnitude);
  // Negating as unsigned avoids signed overflow: "-2147483648" has magnitude 0x80000000, which
  // maps to itself and reads as the lowest 32-bit value.
  if (negative) bits = ~bits + 1u;
  return {static_cast<std::int32_t>(bits), true};
}
