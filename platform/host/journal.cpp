/*
 * Makes text fit for one journal line by escaping what could break or control it. JournalText goes
 * through UTF-8 a whole character at a time, while JournalTextCp437 converts each byte by itself.
 * The backslash is escaped as well, so that a \x1b written here differs from the same four
 * characters in the input. WriteJournalLine escapes nothing: foreign text must pass through one of
 * the other two first.
 */
#include "platform/host/journal.h"

#include <algorithm>

#include "platform/host/terminal_cp437.h"

namespace {

constexpr unsigned char Delete = 0x7F;

bool IsControl(unsigned char c) { return c < 0x20 || c == Delete; }
// The C1 controls (0x9B is CSI), as single bytes in an 8-bit terminal and as U+0080..U+009F.
bool IsC1(unsigned char c) { return c >= 0x80 && c <= 0x9F; }
constexpr unsigned char C1Utf8Lead = 0xC2;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence of more than one byte at text[i] (0: none starts there).
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 lie beyond U+10FFFF.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  // A sequence cut off by the end of the text counts as none, so a caller given 2 or more may read
  // the bytes that follow.
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return 0;
  }
  return length;
}

void AppendEscaped(std::string& out, unsigned char c) {
  constexpr const char* Hex = "0123456789abcdef";
  if (c == '\\') {
    out += "\\\\";
  } else {
    out += "\\x";
    out += Hex[c >> 4];
    out += Hex[c & 0xF];
  }
}

}  // namespace

std::string JournalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : SequenceLength(text, i);
    if (length == 1) {
      if (IsControl(c) || c == '\\') {
        AppendEscaped(out, c);
      } else {
        out += text[i];
      }
    } else if (length == 0) {  // a byte that is no UTF-8: as it is, unless an 8-bit control
      if (IsC1(c)) {
        AppendEscaped(out, c);
      } else {
        out += text[i];
      }
    } else if (c == C1Utf8Lead && IsC1(static_cast<unsigned char>(text[i + 1]))) {
      AppendEscaped(out, c);
      AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
    } else {
      out.append(text.substr(i, length));
    }
    // A stray byte has length 0 but must still be stepped over, or the loop would not end.
    i += std::max<std::size_t>(length, 1);
  }
  return out;
}

std::string JournalTextCp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // No C1 check here: in code page 437 the bytes 0x80 to 0x9F are printable characters.
    if (IsControl(c) || c == '\\') {
      AppendEscaped(out, c);
    } else {
      AppendUtf8(out, Cp437ToUnicode(c));
    }
  }
  return out;
}

void WriteJournalLine(std::FILE* stream, const std::string& line) {
  const std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}
