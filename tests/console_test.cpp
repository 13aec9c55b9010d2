// The console model: windows, wrapping, scrolling, clearing, attributes, control characters.
#include "platform/dos/console.h"

#include <gtest/gtest.h>

#include "sim/memory_console.h"
#include "tests/support/case_names.h"

namespace {

// Each test starts on a fresh in-memory screen, since SetUp runs again before it; no window,
// attribute or cursor carries over from the test before. ScreenCell and Row use screen coordinates
// counted from 1, while GotoXY, CursorColumn and CursorRow count from the corner of the open
// window.
class Console : public ::testing::Test {
 protected:
  void SetUp() override { UseMemoryConsole(); }

  // Both ends are included, so Row(5, 11, 20) gives ten characters. The row comes first here,
  // whereas ScreenCell takes the column first.
  static std::string Row(int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column) text += ScreenCell(column, row).character;
    return text;
  }

  // Marks every cell of the screen so that a write outside a window shows.
  static void FillScreen(char c, Attribute attribute) {
    OpenFullScreen();
    SetAttribute(attribute);
    // Stops one cell short: a character in the last column of the last row would scroll the screen
    // and leave a blank row at the bottom. The bottom right cell therefore stays unmarked.
    for (int i = 0; i < ScreenColumns * ScreenRows - 1; ++i) WriteChar(c);
  }
};

TEST_F(Console, LastColumnMovesCursorToNextRowAtOnce) {
  // The corners are left, top, right, bottom, all inside the window: ten columns by three rows, so
  // the ten digits fill the first row exactly.
  OpenWindow(11, 5, 20, 7);
  WriteText("0123456789");
  // The wrap belongs to the tenth character; it is not put off until an eleventh arrives.
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(Row(5, 11, 20), "0123456789");
  WriteChar('x');
  // Column 1, row 2 of the window is screen column 11 + 1 - 1 = 11 and row 5 + 2 - 1 = 6.
  EXPECT_EQ(ScreenCell(11, 6).character, 'x');
  EXPECT_EQ(ScreenCell(21, 5).character, ' ');  // nothing past the window's edge
}

TEST_F(Console, LastColumnOfLastRowScrollsTheWindow) {
  FillScreen('#', 0x07);
  OpenWindow(11, 5, 20, 6);
  SetAttribute(0x1E);
  WriteText("aaaaaaaaaa");
  // The tenth 'b' has no row below to move to, so the window scrolls at once: the 'a' row is lost,
  // the 'b' row takes its place and the cursor waits on a blank second row.
  WriteText("bbbbbbbbbb");
  EXPECT_EQ(Row(5, 11, 20), "bbbbbbbbbb");
  EXPECT_EQ(Row(6, 11, 20), std::string(10, ' '));
  // The row scrolled in takes the current attribute, not the 0x07 of the fill.
  EXPECT_EQ(ScreenCell(15, 6).attribute, 0x1E);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(Row(4, 11, 20), std::string(10, '#'));
  EXPECT_EQ(Row(7, 11, 20), std::string(10, '#'));
  EXPECT_EQ(ScreenCell(10, 5).character, '#');
  EXPECT_EQ(ScreenCell(21, 6).character, '#');
}

TEST_F(Console, LineFeedOnLastRowScrollsOnlyTheWindowInCurrentAttribute) {
  FillScreen('#', 0x07);
  OpenWindow(5, 10, 14, 12);
  SetAttribute(0x0E);
  ClearWindow();
  WriteText("one\r\ntwo\r\nthree");
  // Changed between the text and the line feed, so that the new row (0x4F) can be told from the
  // rows that only moved up (0x0E).
  SetAttribute(0x4F);
  WriteChar('\n');
  EXPECT_EQ(Row(10, 5, 14), "two       ");
  EXPECT_EQ(Row(11, 5, 14), "three     ");
  EXPECT_EQ(Row(12, 5, 14), std::string(10, ' '));
  for (int column = 5; column <= 14; ++column) EXPECT_EQ(ScreenCell(column, 12).attribute, 0x4F) << column;
  EXPECT_EQ(ScreenCell(5, 11).attribute, 0x0E);  // the rows moved up keep their own attribute
  EXPECT_EQ(CursorColumn(), 6);                  // a line feed keeps the column
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(Row(9, 5, 14), std::string(10, '#'));
  EXPECT_EQ(Row(13, 5, 14), std::string(10, '#'));
  EXPECT_EQ(ScreenCell(4, 10).character, '#');
  EXPECT_EQ(ScreenCell(15, 12).character, '#');
}

TEST_F(Console, ClearToEndOfRowStopsAtWindowEdgeAndKeepsCursor) {
  FillScreen('#', 0x07);
  OpenWindow(21, 3, 40, 4);
  SetAttribute(0x4E);
  // Screen column 21 + 6 - 1 = 26, row 3 + 2 - 1 = 4: five marks must survive to the left of the
  // cursor and 15 cells, 26 to 40, be cleared.
  GotoXY(6, 2);
  ClearToEndOfRow();
  EXPECT_EQ(Row(4, 21, 25), "#####");
  EXPECT_EQ(Row(4, 26, 40), std::string(15, ' '));
  EXPECT_EQ(ScreenCell(26, 4).attribute, 0x4E);
  EXPECT_EQ(ScreenCell(40, 4).attribute, 0x4E);
  EXPECT_EQ(ScreenCell(41, 4).character, '#');
  EXPECT_EQ(Row(3, 21, 40), std::string(20, '#'));
  EXPECT_EQ(CursorColumn(), 6);
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(Console, ClearWindowFillsOnlyTheWindowAndHomesCursor) {
  FillScreen('#', 0x07);
  OpenWindow(2, 2, 4, 3);
  SetAttribute(0x1E);
  // Moves the cursor off the corner first; otherwise the check that clearing homes it would prove
  // nothing.
  GotoXY(3, 2);
  ClearWindow();
  EXPECT_EQ(Row(2, 1, 5), "#   #");
  EXPECT_EQ(Row(3, 1, 5), "#   #");
  EXPECT_EQ(Row(4, 1, 5), "#####");
  EXPECT_EQ(ScreenCell(4, 3).attribute, 0x1E);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

// An attribute holds the foreground in bits 0-3, the background in bits 4-6 and blink in bit 7. A
// red background (4) on 0x9E thus gives 0xCE: the foreground E and the blink bit stay.
struct ColorCase {
  Attribute before;
  bool foreground;  // false: background
  int color;
  Attribute after;
};

class ColorSetters : public Console, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(ColorSetters, ChangeOnlyTheirPart) {
  const ColorCase c = GetParam();
  SetAttribute(c.before);
  if (c.foreground) {
    SetForeground(c.color);
  } else {
    SetBackground(c.color);
  }
  EXPECT_EQ(CurrentAttribute(), c.after);
  // Written as well as read back, so that the attribute is seen to reach the screen and not just
  // the getter.
  WriteChar('z');
  EXPECT_EQ(ScreenCell(1, 1).attribute, c.after);
}

// Setting the foreground keeps only the background bits: 0xCE with white is 0x40 + 0x0F = 0x4F. A
// foreground above 15 is cut to four bits, so 0x1F counts as 0x0F and leaves the background alone.
INSTANTIATE_TEST_SUITE_P(Console, ColorSetters,
                         ::testing::Values(ColorCase{0x7E, false, ColorBlue, 0x1E},   // start-up's weather band
                                           ColorCase{0x1E, false, ColorBlack, 0x0E},  // and its log band
                                           ColorCase{0x9E, false, ColorRed, 0xCE},    // blink kept
                                           ColorCase{0x17, false, 0x0F, 0x77},        // a colour above 7 wraps into 0-7
                                           ColorCase{0x1E, true, ColorLightGreen, 0x1A},
                                           ColorCase{0xCE, true, ColorWhite, 0x4F},  // blink cleared
                                           ColorCase{0x70, true, 0x1F, 0x7F}),
                         [](const auto& info) {
                           return CaseName(info.index, HexName(info.param.before) + "To" + HexName(info.param.after));
                         });

TEST_F(Console, ControlCharactersMoveTheCursorWithoutWriting) {
  OpenWindow(1, 1, 10, 3);
  // The three letters leave the cursor in column 4 and the backspace takes it to 3, so the 'X'
  // below replaces the 'c'.
  WriteText("abc\b");
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(ScreenCell(3, 1).character, 'c');  // backspace does not erase
  WriteChar('X');
  EXPECT_EQ(Row(1, 1, 4), "abX ");
  WriteText("\r\b\a");
  EXPECT_EQ(CursorColumn(), 1);  // a backspace in the first column stays there
  EXPECT_EQ(Row(1, 1, 4), "abX ");
  WriteText("def\n");
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(CursorRow(), 2);
  WriteLineEnd();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 3);
}

// A Decimal is units and a count of decimal places: {235, 1} is 23.5. When fixed is false only
// value.units and width are used.
struct NumberCase {
  bool fixed;
  Decimal value;
  int width;
  int decimals;
  const char* shown;
};

class NumberWrites : public Console, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberWrites, AppearAtTheCursorInTheCurrentAttribute) {
  const NumberCase c = GetParam();
  GotoXY(10, 4);
  SetAttribute(0x1B);
  if (c.fixed) {
    WriteFixed(c.value, c.width, c.decimals);
  } else {
    WriteInt(static_cast<long>(c.value.units), c.width);
  }
  const std::string shown = c.shown;
  // The text starts in column 10, so "23.5" ends in column 9 + 4 = 13 and the cursor must stand in
  // 14.
  const int last = 9 + static_cast<int>(shown.size());
  EXPECT_EQ(Row(4, 10, last), shown);
  EXPECT_EQ(ScreenCell(last, 4).attribute, 0x1B);
  EXPECT_EQ(ScreenCell(last + 1, 4).character, ' ');
  EXPECT_EQ(CursorColumn(), last + 1);
}

// A half rounds away from zero: 1013.5 shows as 1014 and -0.25 as -0.3. The width is a minimum,
// filled with spaces on the left.
INSTANTIATE_TEST_SUITE_P(
    Console, NumberWrites,
    ::testing::Values(NumberCase{true, {235, 1}, 4, 1, "23.5"}, NumberCase{true, {53, 1}, 4, 1, " 5.3"},
                      NumberCase{true, {10135, 1}, 4, 0, "1014"}, NumberCase{true, {-25, 2}, 5, 1, " -0.3"},
                      NumberCase{true, {123456, 2}, 3, 1, "1234.6"},  // widened, not cut
                      NumberCase{false, {42, 0}, 5, 0, "   42"}, NumberCase{false, {-1234, 0}, 2, 0, "-1234"}),
    [](const auto& info) { return CaseName(info.index, info.param.shown); });

TEST_F(Console, WindowsThatDoNotFitAreIgnored) {
  OpenWindow(11, 5, 20, 7);
  GotoXY(4, 2);
  // In order: left, top, right and bottom just off the screen, left beyond right, top beyond
  // bottom, and all negative.
  const int bad[][4] = {{0, 1, 10, 10},  {1, 0, 10, 10},  {1, 1, 81, 10},  {1, 1, 10, 26},
                        {20, 1, 10, 10}, {1, 20, 10, 10}, {-5, -5, -1, -1}};
  for (const auto& w : bad) {
    OpenWindow(w[0], w[1], w[2], w[3]);
    // The position on the screen is checked because it depends on the window's corner too: 11 + 4
    // - 1 = 14. A wrongly accepted window would show here.
    EXPECT_EQ(CursorOnScreen().column, 14) << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
    EXPECT_EQ(CursorOnScreen().row, 6);
  }
}

TEST_F(Console, PositionsOutsideTheWindowAreIgnored) {
  OpenWindow(11, 5, 20, 7);
  GotoXY(3, 2);
  // The window is ten columns by three rows, so column 11 and row 4 are the first ones outside,
  // although the screen has such cells. The cursor stays put rather than moving to the nearest
  // edge.
  const int bad[][2] = {{0, 1}, {1, 0}, {11, 1}, {1, 4}, {-1, -1}, {1000, 1000}};
  for (const auto& p : bad) {
    GotoXY(p[0], p[1]);
    EXPECT_EQ(CursorColumn(), 3) << p[0] << "," << p[1];
    EXPECT_EQ(CursorRow(), 2);
  }
  GotoXY(10, 3);
  EXPECT_EQ(CursorOnScreen().column, 20);
  EXPECT_EQ(CursorOnScreen().row, 7);
}

TEST_F(Console, CellsOutsideTheScreenReadAsBlank) {
  // The fill differs from the expected blank in both character and attribute, so a read that
  // landed on a real cell would be noticed.
  FillScreen('#', 0x4E);
  for (const auto& p : {std::pair{0, 1}, std::pair{81, 1}, std::pair{1, 26}, std::pair{-3, 200}}) {
    EXPECT_EQ(ScreenCell(p.first, p.second).character, ' ');
    EXPECT_EQ(ScreenCell(p.first, p.second).attribute, 0x07);
  }
}

TEST_F(Console, CursorShapeIsKeptAndAFreshConsoleStartsAsThePc) {
  SetCursorShape(CursorHidden);
  EXPECT_EQ(CursorShape(), CursorHidden);
  WriteText("abc");
  SetAttribute(0x1E);
  // Started a second time within the test, after shape, text, attribute and cursor have all been
  // changed, to show that each goes back to its starting value.
  UseMemoryConsole();
  EXPECT_EQ(CursorShape(), CursorUnderline);
  EXPECT_EQ(CurrentAttribute(), 0x07);
  EXPECT_EQ(ScreenCell(1, 1).character, ' ');
  EXPECT_EQ(CursorOnScreen().column, 1);
}

}  // namespace
