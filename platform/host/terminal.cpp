#include "platform/host/terminal.h"

#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/keyboard.h"
#include "platform/host/notice.h"
#include "platform/host/pacing.h"
#include "platform/host/terminal_cp437.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_title.h"

namespace {

// A terminal one row short of the screen leaves out one row of the program's log window (15-25).
constexpr int LogWindowTop = 15;
constexpr int ShortestRows = ScreenRows - 1;
// How long the latest notice covers the bottom row of a terminal without rows below the screen.
constexpr std::int64_t NoticeCoverNs = 10'000'000'000;
constexpr const char* PlainTitle = "meteobcn";

// PC colour number (0-7) to the curses/ANSI colour number.
constexpr std::array<short, 8> AnsiColor{COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                         COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Terminal {
  SCREEN* screen = nullptr;
  bool colors = false;
  bool sixteen_colors = false;  // bright foregrounds as colours 8-15, not as bold
  bool redraw_all = true;
  bool too_small_shown = false;
  int cursor_visibility = -1;   // as last given to curs_set; -1 before the first draw
  ScreenPosition cursor{0, 0};  // where the terminal's cursor was last put
  std::array<std::array<Cell, ScreenColumns + 1>, ScreenRows + 1> shown{};
  // The latest notices, oldest first: one per row below the screen, as many as the terminal has.
  std::array<std::string, 8> notices{};
  std::size_t notice_count = 0;
  bool notice_changed = false;
  std::uint32_t drawn_changes = 0;  // ConsoleChanges() at the last draw
  // The model row a 24-row terminal leaves out (0: none) and whether its notice is out.
  int row_left_out = 0;
  bool short_told = false;
  // The latest notice over the bottom row until its time is up, or its problem is over.
  std::string cover;
  bool cover_is_problem = false;
  std::int64_t cover_until_ns = 0;  // on the pacing's wall clock
  bool cover_shown = false;
  bool cover_changed = false;
  bool takes_title = false;
  bool title_saved = false;
  std::string title = PlainTitle;  // as last set; the user's own until a problem comes
};

Terminal Term;

int FgColor(Attribute attribute) { return attribute & 0x0F; }
int BgColor(Attribute attribute) { return (attribute >> 4) & 0x07; }

// Foreground colours with a pair of their own: 16, or 8 when the bright ones are drawn bold.
int PairForegrounds() { return Term.sixteen_colors ? 16 : 8; }

// The colour pair of a background and a foreground below PairForegrounds(); pair 0 is the default.
short ColorPair(int bg, int fg) { return static_cast<short>(1 + bg * PairForegrounds() + fg); }

void SetUpColors() {
  if (!has_colors()) return;
  start_color();
  Term.colors = COLOR_PAIRS > 8 * 8;
  if (!Term.colors) return;
  Term.sixteen_colors = COLORS >= 16 && COLOR_PAIRS > 8 * 16;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < PairForegrounds(); ++fg) {
      const short curses_fg = static_cast<short>(AnsiColor[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(ColorPair(bg, fg), curses_fg, AnsiColor[bg]);
    }
  }
}

void DrawCell(int terminal_row, int column, Cell cell) {
  const int fg = FgColor(cell.attribute);
  const short pair = Term.colors ? ColorPair(BgColor(cell.attribute), fg % PairForegrounds()) : 0;
  attr_t attributes = A_NORMAL;
  if (!Term.sixteen_colors && fg >= 8) attributes |= A_BOLD;
  if (cell.attribute & BlinkBit) attributes |= A_BLINK;
  const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(static_cast<std::uint8_t>(cell.character))), L'\0'};
  cchar_t shown;
  setcchar(&shown, glyph, attributes, pair, nullptr);
  mvadd_wch(terminal_row, column - 1, &shown);
}

void ShowTooSmall(int rows, int columns) {
  erase();
  const std::string size = std::to_string(ScreenColumns) + "x" + std::to_string(ScreenRows);
  const std::string lines[] = {"meteobcn needs an " + size + " terminal;",
                               "this one is " + std::to_string(columns) + "x" + std::to_string(rows) + ".",
                               "Enlarge it to see the screen",
                               "(at " + std::to_string(ScreenColumns) + "x" + std::to_string(ShortestRows) +
                                   " all but one row of the log show)."};
  int row = 0;
  for (const std::string& line : lines) {
    if (row < rows) mvaddnstr(row++, 0, line.c_str(), columns);
  }
  curs_set(0);
  Term.cursor_visibility = 0;
  refresh();
  Term.too_small_shown = true;
  Term.redraw_all = true;
}

// A row that shows nothing on a terminal's default black: blanks on a black background.
bool RowIsBlank(int row) {
  for (int column = 1; column <= ScreenColumns; ++column) {
    const Cell cell = ScreenCell(column, row);
    if ((cell.character != ' ' && cell.character != '\0') || BgColor(cell.attribute) != 0) return false;
  }
  return true;
}

// The log row that holds nothing newer than the rest: the bottom one while it is blank (the next
// entry goes there), else the top one, the oldest.
int RowToLeaveOut() { return RowIsBlank(ScreenRows) ? ScreenRows : LogWindowTop; }

// The terminal row (0-based) that shows a model row; a row left out shares its neighbour's.
int TerminalRowOf(int row) {
  if (Term.row_left_out == 0) return row - 1;
  return std::min(row > Term.row_left_out ? row - 2 : row - 1, ShortestRows - 1);
}

// Told once each time the terminal becomes short: a size the user chose, no problem for the title.
void FollowTerminalHeight(int rows) {
  const bool short_terminal = rows < ScreenRows;
  if (short_terminal && !Term.short_told) {
    PlatformNotice("the terminal has " + std::to_string(rows) + " rows: the log window shows 10 of its 11 rows");
  }
  Term.short_told = short_terminal;
}

// Only a terminal without rows below the screen needs the cover to show a notice.
bool CoverWanted(int rows) {
  if (rows > ScreenRows || Term.cover.empty() || PacingWallNs() >= Term.cover_until_ns) return false;
  return !Term.cover_is_problem || PlatformProblemLasts(Term.cover);
}

void DrawCover(int terminal_row) {
  attrset(A_REVERSE);
  mvhline(terminal_row, 0, ' ', ScreenColumns);
  mvaddnstr(terminal_row, 0, WithoutControls(Term.cover).c_str(), ScreenColumns);
  attrset(A_NORMAL);
}

// After curses has sent its output, so that the two never mix.
void FollowTitle() {
  if (!Term.takes_title) return;
  const std::string problem = LatestPlatformProblem();
  const std::string title = problem.empty() ? PlainTitle : std::string(PlainTitle) + ": " + problem;
  if (title == Term.title) return;
  std::string out;
  if (!Term.title_saved) out += SaveTitleSequence;
  Term.title_saved = true;
  out += TitleSequence(title);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  Term.title = title;
}

// The screen as text with ANSI colours, for the terminal after curses has left it: from the
// top-left corner, down to its last row that shows something, so that the shell's prompt comes
// right below it (below "Exit Program !") and no row above scrolls away.
std::string ScreenAsAnsiText(int terminal_rows) {
  int last_row = ScreenRows;
  while (last_row > 1 && RowIsBlank(last_row)) --last_row;
  // What the terminal showed before is scrolled up into its history, not overwritten.
  std::string out = "\x1b[" + std::to_string(terminal_rows) + ";1H" +
                    std::string(static_cast<std::size_t>(terminal_rows), '\n') + "\x1b[H";
  for (int row = 1; row <= last_row; ++row) {
    int last_attribute = -1;
    for (int column = 1; column <= ScreenColumns; ++column) {
      const Cell cell = ScreenCell(column, row);
      if (cell.attribute != last_attribute) {
        const int fg = FgColor(cell.attribute);
        out += "\x1b[0;" + std::to_string((fg >= 8 ? 90 : 30) + AnsiColor[fg & 7]) + ";" +
               std::to_string(40 + AnsiColor[BgColor(cell.attribute)]) + ((cell.attribute & BlinkBit) ? ";5m" : "m");
        last_attribute = cell.attribute;
      }
      AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(cell.character)));
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

}  // namespace

bool StartTerminal() {
  if (Term.screen != nullptr) return true;
  std::setlocale(LC_ALL, "");
  constexpr const char* Consequence =
      ": the screen is not shown and no key is read; Ctrl-C or SIGTERM ends the program";
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    PlatformNotice(std::string("standard input or output is not a terminal") + Consequence);
    return false;
  }
  Term.screen = newterm(nullptr, stdout, stdin);
  if (Term.screen == nullptr) {
    const char* term = std::getenv("TERM");
    PlatformNotice(std::string("no terminal to draw on (TERM=") + (term != nullptr ? term : "unset") + ")" +
                   Consequence);
    return false;
  }
  set_term(Term.screen);
  cbreak();  // Ctrl-C stays a signal: the break key
  noecho();
  nonl();  // Enter reads as CR, as on the PC
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  typeahead(-1);  // a refresh need not poll the keyboard first: the pacing watches it
  set_escdelay(EscapeDelayMs);
  SetUpColors();
  static constexpr ConsoleDisplay Display{DrawOnTerminal, RingTerminalBell};
  SetConsoleDisplay(&Display);
  SetNoticeDisplay(ShowNoticeOnTerminal);
  SetKeyFeed(FeedTerminalKeys);
  Term.redraw_all = true;
  Term.too_small_shown = false;
  Term.cursor_visibility = -1;
  Term.cursor = {0, 0};
  Term.takes_title = TermTakesTitle(std::getenv("TERM"));
  return true;
}

void DrawOnTerminal() {
  if (Term.screen == nullptr) return;
  int rows = 0;
  int columns = 0;
  getmaxyx(stdscr, rows, columns);
  if (rows < ShortestRows || columns < ScreenColumns) {
    if (!Term.too_small_shown) ShowTooSmall(rows, columns);
    return;
  }
  FollowTerminalHeight(rows);
  const int row_left_out = rows < ScreenRows ? RowToLeaveOut() : 0;
  if (row_left_out != Term.row_left_out) {
    Term.row_left_out = row_left_out;
    Term.redraw_all = true;
  }
  const bool cover = CoverWanted(rows);
  if (Term.cover_shown && !cover) Term.redraw_all = true;  // the screen again
  const int bottom_row = std::min(rows, ScreenRows) - 1;
  // The program flushes at every wait, most often with nothing new: then not even the cells are
  // compared, and otherwise only a change is sent.
  if (!Term.too_small_shown && !Term.redraw_all && !Term.notice_changed && !Term.cover_changed &&
      ConsoleChanges() == Term.drawn_changes) {
    return;
  }
  Term.drawn_changes = ConsoleChanges();
  bool changed = Term.too_small_shown || Term.redraw_all;
  if (changed) {
    erase();
    Term.too_small_shown = false;
    Term.notice_changed = true;
    Term.cover_changed = true;
  }
  for (int row = 1; row <= ScreenRows; ++row) {
    const int terminal_row = TerminalRowOf(row);
    if (row == Term.row_left_out || (cover && terminal_row == bottom_row)) continue;
    for (int column = 1; column <= ScreenColumns; ++column) {
      const Cell cell = ScreenCell(column, row);
      Cell& shown = Term.shown[row][column];
      if (Term.redraw_all || cell.character != shown.character || cell.attribute != shown.attribute) {
        DrawCell(terminal_row, column, cell);
        shown = cell;
        changed = true;
      }
    }
  }
  Term.redraw_all = false;
  if (cover && Term.cover_changed) {
    DrawCover(bottom_row);
    changed = true;
  }
  Term.cover_shown = cover;
  Term.cover_changed = false;
  if (Term.notice_changed && rows > ScreenRows) {
    attrset(A_NORMAL);
    const std::size_t shown = std::min(Term.notice_count, static_cast<std::size_t>(rows - ScreenRows));
    for (std::size_t i = 0; i < shown; ++i) {
      mvaddnstr(ScreenRows + static_cast<int>(i), 0, Term.notices[Term.notice_count - shown + i].c_str(), columns);
      clrtoeol();
    }
    changed = true;
  }
  Term.notice_changed = false;
  // Bit 5 of the start scan line turns the PC's cursor off.
  const int visibility = ((CursorShape() >> 8) & 0x20) ? 0 : 1;
  if (visibility != Term.cursor_visibility) {
    curs_set(visibility);
    Term.cursor_visibility = visibility;
    changed = true;
  }
  const ScreenPosition cursor = CursorOnScreen();
  // Drawing a cell moves the curses cursor too, so it is put back after any change.
  if (changed || cursor.column != Term.cursor.column || cursor.row != Term.cursor.row) {
    move(TerminalRowOf(cursor.row), cursor.column - 1);
    Term.cursor = cursor;
    changed = true;
  }
  if (changed) refresh();
  FollowTitle();
}

void RingTerminalBell() {
  if (Term.screen != nullptr) beep();
}

void ShowNoticeOnTerminal(const std::string& message) {
  if (Term.notice_count == Term.notices.size()) {
    std::rotate(Term.notices.begin(), Term.notices.begin() + 1, Term.notices.end());
    --Term.notice_count;
  }
  Term.notices[Term.notice_count++] = message;
  Term.notice_changed = true;
  Term.cover = message;
  Term.cover_is_problem = PlatformProblemLasts(message);
  Term.cover_until_ns = PacingWallNs() + NoticeCoverNs;
  WakeNoLaterThan(Term.cover_until_ns);
  Term.cover_changed = true;
}

void EndTerminal() {
  if (Term.screen == nullptr) return;
  DrawOnTerminal();
  const int rows = getmaxy(stdscr);
  SetConsoleDisplay(nullptr);
  SetNoticeDisplay(nullptr);
  SetKeyFeed(nullptr);
  endwin();
  delscreen(Term.screen);
  Term.screen = nullptr;
  std::string last_screen = ScreenAsAnsiText(rows);
  if (Term.title_saved) last_screen += RestoreTitleSequence;
  Term.title_saved = false;
  Term.title = PlainTitle;
  std::fwrite(last_screen.data(), 1, last_screen.size(), stdout);
  std::fflush(stdout);
}

TerminalKey ReadTerminalKey(int wait_ms) {
  if (Term.screen == nullptr) return {};
  wtimeout(stdscr, wait_ms);
  wint_t value = 0;
  const int status = wget_wch(stdscr, &value);
  if (status == ERR) return {};
  if (status == KEY_CODE_YES && value == KEY_RESIZE) {
    Term.redraw_all = true;
    DrawOnTerminal();
    return {};
  }
  return TerminalKey{true, status == KEY_CODE_YES, static_cast<char32_t>(value)};
}
