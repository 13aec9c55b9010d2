// The text console: an 80x25 cell screen, one current output window with its own cursor,
// and the current attribute. Coordinates are 1-based (column, row) within the window.
#pragma once

#include <cstdint>

#include "common/attributes.h"
#include "common/format.h"
#include "common/text.h"

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

constexpr std::uint16_t CursorHidden = 0x2020;     // start line 0x20: bit 5 turns the cursor off
constexpr std::uint16_t CursorUnderline = 0x0D0E;  // scan lines 13 to 14

// Makes the rectangle current (screen coordinates, inclusive) and puts its cursor at its top-left.
void OpenWindow(int left, int top, int right, int bottom);
void OpenFullScreen();

// Fills the window with blanks in the current attribute; cursor to the top-left corner.
void ClearWindow();
// Blanks from the cursor to the window's right edge in the current attribute; cursor stays.
void ClearToEndOfRow();

void GotoXY(int column, int row);  // within the current window; ignored outside it
int CursorColumn();                // within the current window
int CursorRow();

void SetAttribute(Attribute attribute);
Attribute CurrentAttribute();
void SetForeground(int color);  // keeps the background, clears blink
void SetBackground(int color);  // keeps foreground and blink

// Writes at the cursor with the current attribute. CR, LF, BS and BEL act as on the PC console;
// the last column wraps to the next row at once; a line feed on the last row scrolls the window.
void WriteChar(char c);
void WriteText(const Text& text);
void WriteLineEnd();  // CR LF
void WriteInt(long value, int width = 0);
void WriteFixed(Decimal value, int width, int decimals);

void SetCursorShape(std::uint16_t shape);
std::uint16_t CursorShape();

// Pauses; machine time advances by the milliseconds.
void Delay(unsigned delay_ms);

// What a screen cell holds (screen coordinates, 1-based). Used by the backends and the tests.
struct Cell {
  char character = ' ';
  Attribute attribute = 0x07;
};
Cell ScreenCell(int column, int row);  // a blank cell outside the screen
// Where the cursor stands on the screen (1-based screen coordinates).
struct ScreenPosition {
  int column, row;
};
ScreenPosition CursorOnScreen();

// Brings the display up to date with the cell model; called whenever the program waits (Delay,
// the pacing's sleeps, a key test).
void ConsoleFlush();

// Counts the operations that may have changed the model: a display whose last draw saw the same
// count has nothing new to show.
std::uint32_t ConsoleChanges();

// The power-on state of the model: a blank 80x25 screen in attribute 0x07, the full screen as
// window, the underline cursor.
void ResetConsole();
// What shows the model (the terminal): draw brings it up to date, bell rings. Without a display
// (nullptr) the model is all there is, as the tests read it.
struct ConsoleDisplay {
  void (*draw)();
  void (*bell)();
};
void SetConsoleDisplay(const ConsoleDisplay* display);
