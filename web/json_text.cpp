/*
 * Builds JSON strings and numbers as text, leaving bytes from 0x80 up unchanged so that UTF-8
 * survives.
 */
#include "web/json_text.h"

#include <cmath>
#include <cstdio>

std::string JsonText(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&' || c == '\'' || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonNumber(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return "null";
  char text[32];
  // Adding 0.0 turns a negative zero into plain zero: -0.001 rounds to -0 and is written "0", not
  // "-0".
  std::snprintf(text, sizeof text, "%.10g", std::round(*value * 100) / 100 + 0.0);
  return text;
}
