// Text: the system's string, at most 255 single-byte characters (code page 437),
// positions counted from 1, silently cut at 255 on every assignment and append.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int TextCapacity = 255;

class Text {
 public:
  Text() = default;
  Text(const char* chars);       // NOLINT: literals convert, as in the system's notation
  Text(std::string_view chars);  // NOLINT
  static Text OfChar(char c);

  int Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  // Character at a 1-based position; 0 outside 1..Length().
  char At(int position) const;
  void Set(int position, char c);  // ignored outside 1..Length()

  Text& operator+=(const Text& tail);
  Text& operator+=(char c);
  void Clear() { length_ = 0; }

  std::string_view View() const { return {chars_.data(), length_}; }
  std::string Str() const { return std::string(View()); }

  friend bool operator==(const Text& a, const Text& b) { return a.View() == b.View(); }
  friend Text operator+(Text a, const Text& b) { return a += b; }

 private:
  std::array<char, TextCapacity> chars_{};
  std::uint8_t length_ = 0;
};

// Position of the first occurrence of needle in haystack, 1-based; 0 when absent or needle is empty.
int Pos(const Text& needle, const Text& haystack);
// count characters from position (1-based); the part outside the text is left out.
Text Copy(const Text& text, int position, int count);
// Removes count characters from position; nothing when position is outside the text.
void Delete(Text& text, int position, int count);
// Inserts insertion before position (Length()+1 appends); cut at 255.
void Insert(const Text& insertion, Text& text, int position);
// Decimal text of a value, "-" in front of a negative one.
Text IntToText(long value);

// The number rule: leading blanks, an optional sign, then decimal digits or "$" and hex digits,
// and nothing after them. The value is 32-bit signed (wrapping); invalid text gives 0.
struct ParsedNumber {
  std::int32_t value = 0;
  bool valid = false;
};
ParsedNumber TextToNumber(const Text& text);
