/*
 * Keeps the screen as an array of cells that the output calls change in memory; a registered
 * display only draws from it or rings. Text passes through PutChar, which handles control
 * characters, wrapping and scrolling inside the current window. Operations that write, move or set
 * something first go through EnterConsole, so a pending break ends the program before the change
 * is made. Drawing is separate: it happens in ConsoleFlush, which Delay calls before it waits.
 */
#include "platform/dos/console.h"

#include <array>

#include "platform/dos/platform_end.h"
#include "platform/pc/machine.h"

namespace {

constexpr Attribute StartAttribute = 0x07;
constexpr char Bell = '\a';
constexpr char Backspace = '\b';
constexpr char LineFeed = '\n';
constexpr char CarriageReturn = '\r';

struct Window {
  int left, top, right, bottom;  // screen coordinates, inclusive
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

constexpr Window FullScreen{1, 1, ScreenColumns, ScreenRows};

// [row][column], 1-based; row 0 and column 0 are never used.
std::array<std::array<Cell, ScreenColumns + 1>, ScreenRows + 1> Screen{};
Window Current = FullScreen;
// Counted from 1 at the window's edge: with Current.left at 10, CursorX 3 is screen column 12.
int CursorX = 1;  // within Current
int CursorY = 1;
Attribute TextAttribute = StartAttribute;
std::uint16_t Shape = CursorUnderline;
const ConsoleDisplay* Display = nullptr;

// Display and Changes are left alone: a registered display stays attached, and the count must not
// go back to a value it has already seen.
void ResetModel() {
  for (auto& row : Screen) row.fill(Cell{' ', StartAttribute});
  Current = FullScreen;
  CursorX = 1;
  CursorY = 1;
  TextAttribute = StartAttribute;
  Shape = CursorUnderline;
}

// Both arguments are screen coordinates; cells right of the window are not touched.
void BlankRow(int row, int from_column) {
  for (int column = from_column; column <= Current.right; ++column) Screen[row][column] = Cell{' ', TextAttribute};
}

// Rows are copied from the top down, so each is read before it is overwritten. A window of one row
// skips the copy and is just blanked.
void ScrollWindowUp() {
  for (int row = Current.top; row < Current.bottom; ++row) {
    for (int column = Current.left; column <= Current.right; ++column) Screen[row][column] = Screen[row + 1][column];
  }
  BlankRow(Current.bottom, Current.left);
}

// The column stays as it is, so a line feed alone continues below the same column. On the last row
// the text moves instead of the cursor.
void NextRow() {
  if (CursorY < Current.Height()) {
    ++CursorY;
  } else {
    ScrollWindowUp();
  }
}

void PutChar(char c) {
  switch (c) {
    case CarriageReturn:
      CursorX = 1;
      return;
    case LineFeed:
      NextRow();
      return;
    case Backspace:
      if (CursorX > 1) --CursorX;
      return;
    case Bell:
      if (Display != nullptr) Display->bell();
      return;
    default:
      // Window edge and cursor both count from 1, hence the -1: top 5 with CursorY 1 is row 5.
      Screen[Current.top + CursorY - 1][Current.left + CursorX - 1] = Cell{c, TextAttribute};
      // The wrap does not wait for the next character: filling the bottom-right cell scrolls the
      // window at once.
      if (CursorX < Current.Width()) {
        ++CursorX;
      } else {
        CursorX = 1;
        NextRow();
      }
  }
}

std::uint32_t Changes = 0;

// Every console operation is a point where a pending break ends the program, and may change
// what the display shows.
void EnterConsole() {
  ServeBreak();
  ++Changes;
}

}  // namespace

void ResetConsole() {
  ResetModel();
  ++Changes;
}

std::uint32_t ConsoleChanges() { return Changes; }

void SetConsoleDisplay(const ConsoleDisplay* display) { Display = display; }

void OpenWindow(int left, int top, int right, int bottom) {
  EnterConsole();
  // A rectangle that does not fit the screen leaves the current window as it is.
  if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || left > right || top > bottom) return;
  Current = Window{left, top, right, bottom};
  CursorX = 1;
  CursorY = 1;
}

void OpenFullScreen() { OpenWindow(FullScreen.left, FullScreen.top, FullScreen.right, FullScreen.bottom); }

void ClearWindow() {
  EnterConsole();
  for (int row = Current.top; row <= Current.bottom; ++row) BlankRow(row, Current.left);
  CursorX = 1;
  CursorY = 1;
}

void ClearToEndOfRow() {
  EnterConsole();
  BlankRow(Current.top + CursorY - 1, Current.left + CursorX - 1);
}

void GotoXY(int column, int row) {
  EnterConsole();
  if (column < 1 || row < 1 || column > Current.Width() || row > Current.Height()) return;
  CursorX = column;
  CursorY = row;
}

int CursorColumn() {
  EnterConsole();
  return CursorX;
}

int CursorRow() {
  EnterConsole();
  return CursorY;
}

void SetAttribute(Attribute attribute) {
  EnterConsole();
  TextAttribute = attribute;
}

// Like CursorShape, ScreenCell and CursorOnScreen, a plain read: it serves no break and counts no
// change, so drawing code can use it without making the screen look changed again.
Attribute CurrentAttribute() { return TextAttribute; }

void SetForeground(int color) {
  EnterConsole();
  // The mask 0x70 drops bit 7 along with the old foreground: 0x9E with color 3 becomes 0x13.
  TextAttribute = static_cast<Attribute>((TextAttribute & 0x70) | (color & 0x0F));
}

void SetBackground(int color) {
  EnterConsole();
  // Bit 7 survives here: 0x9E with color 4 becomes 0xCE.
  TextAttribute = static_cast<Attribute>((TextAttribute & 0x8F) | ((color & 0x07) << 4));
}

void WriteChar(char c) {
  EnterConsole();
  PutChar(c);
}

// The break is served once, before the first character, so a break arriving midway does not cut
// the text short.
void WriteText(const Text& text) {
  EnterConsole();
  for (const char c : text.View()) PutChar(c);
}

void WriteLineEnd() {
  EnterConsole();
  PutChar(CarriageReturn);
  PutChar(LineFeed);
}

void WriteInt(long value, int width) { WriteText(IntInWidth(value, width)); }

void WriteFixed(Decimal value, int width, int decimals) { WriteText(FixedInWidth(value, width, decimals)); }

void SetCursorShape(std::uint16_t shape) {
  EnterConsole();
  Shape = shape;
}

std::uint16_t CursorShape() { return Shape; }

void Delay(unsigned delay_ms) {
  EnterConsole();
  // Drawn before the wait, so that what was just written is visible during the pause.
  ConsoleFlush();
  MachineDelay(delay_ms);
  // A break that came during the wait takes effect here, not at the next console operation.
  ServeBreak();
}

Cell ScreenCell(int column, int row) {
  if (column < 1 || row < 1 || column > ScreenColumns || row > ScreenRows) return Cell{};
  return Screen[row][column];
}

ScreenPosition CursorOnScreen() { return {Current.left + CursorX - 1, Current.top + CursorY - 1}; }

void ConsoleFlush() {
  if (Display != nullptr) Display->draw();
}
