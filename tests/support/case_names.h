// Names of parameterised cases for the test list and ctest: the case's index, then its text with
// letters and digits kept, CR and LF spelt out and everything else "_" ("3_9600_" for "9600 ").
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

inline std::string CaseName(std::size_t index, std::string_view text) {
  constexpr std::size_t MostCharacters = 40;
  std::string name = std::to_string(index) + "_";
  for (const char c : text.substr(0, MostCharacters)) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else if (c == '\r') {
      name += "CR";
    } else if (c == '\n') {
      name += "LF";
    } else {
      name += '_';
    }
  }
  return name;
}

// A number in hexadecimal, for names made of register values and attributes.
inline std::string HexName(unsigned value) {
  constexpr const char* Digits = "0123456789ABCDEF";
  std::string hex;
  do {
    hex.insert(hex.begin(), Digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return hex;
}
