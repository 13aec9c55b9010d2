/*
 * Decides from the TERM name whether a title can be set, and builds the sequence from cleaned
 * text.
 */
#include "platform/host/terminal_title.h"

#include <array>
#include <string_view>

namespace {

constexpr char Bel = 0x07;
constexpr char Del = 0x7F;

constexpr std::array<std::string_view, 12> TitledTerms{"xterm", "rxvt",  "screen",  "tmux",    "alacritty", "foot",
                                                       "kitty", "putty", "wezterm", "konsole", "gnome",     "vte"};

}  // namespace

bool TermTakesTitle(const char* term) {
  if (term == nullptr) return false;
  const std::string_view name(term);
  for (const std::string_view prefix : TitledTerms) {
    // A prefix match, so xterm-256color counts as xterm; a shorter name simply compares unequal.
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

std::string WithoutControls(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Without the cast, a signed char would make UTF-8 bytes negative and turn them into '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == Del) c = '?';
  }
  return out;
}

std::string TitleSequence(const std::string& title) { return "\x1b]2;" + WithoutControls(title) + Bel; }
