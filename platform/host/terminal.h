// The terminal through curses: draws the console model (on 24 rows less one log row), takes the
// keys, keeps the latest lasting problem in the title, and at the end gives the terminal back with
// the last screen still readable.
#pragma once

#include <string>

// False (and a notice) when there is no terminal curses can drive; the console then shows nothing.
// Otherwise the terminal becomes the console's display, the notices' display and the key feed.
bool StartTerminal();
// Brings the terminal up to date with the console model: only changed cells are drawn.
void DrawOnTerminal();
void RingTerminalBell();
// Shown below the 80x25 screen when the terminal has rows there, the latest notices one a row;
// otherwise the latest covers the bottom row for ten seconds, or until its problem is over.
void ShowNoticeOnTerminal(const std::string& message);
// Leaves curses and prints the last screen on standard output, so it stays in the terminal.
void EndTerminal();

// A key from the terminal: a character (Unicode) or a curses key code.
struct TerminalKey {
  bool present = false;
  bool function_key = false;
  char32_t value = 0;
};
// Long enough for the bytes of one cursor or function key, short enough that Esc feels immediate.
constexpr int EscapeDelayMs = 25;
// Waits at most wait_ms for a key (0: never waits).
TerminalKey ReadTerminalKey(int wait_ms = 0);
