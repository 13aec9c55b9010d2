#include "platform/host/journal.h"

#include "platform/host/terminal_cp437.h"

namespace {

constexpr unsigned char Delete = 0x7F;

bool IsControl(unsigned char c) { return c < 0x20 || c == Delete; }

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
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsControl(c) || c == '\\') {
      AppendEscaped(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string JournalTextCp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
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
