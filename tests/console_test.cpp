#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "platform/host/startup.h"
#include "platform/host/notice.h"
#include "platform/dos/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/dos/platform_end.h"
#include "tests/support/case_names.h"

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override { UseMemoryConsole(); }

  static std::string Row(int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column) text += ScreenCell(column, row).character;
    return text;
  }

  // Marks every cell of the screen so that a write outside a window shows.
  static void FillScreen(char c, Attribute attribute) {
    OpenFullScreen();
    SetAttribute(attribute);
    for (int i = 0; i < ScreenColumns * ScreenRows - 1; ++i) WriteChar(c);
  }
};

TEST_F(Console, LastColumnMovesCursorToNextRowAtOnce) {
  OpenWindow(11, 5, 20, 7);
  WriteText("0123456789");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(Row(5, 11, 20), "0123456789");
  WriteChar('x');
  EXPECT_EQ(ScreenCell(11, 6).character, 'x');
  EXPECT_EQ(ScreenCell(21, 5).character, ' ');  // nothing past the window's edge
}

TEST_F(Console, LastColumnOfLastRowScrollsTheWindow) {
  FillScreen('#', 0x07);
  OpenWindow(11, 5, 20, 6);
  SetAttribute(0x1E);
  WriteText("aaaaaaaaaa");
  WriteText("bbbbbbbbbb");
  EXPECT_EQ(Row(5, 11, 20), "bbbbbbbbbb");
  EXPECT_EQ(Row(6, 11, 20), std::string(10, ' '));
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
  GotoXY(3, 2);
  ClearWindow();
  EXPECT_EQ(Row(2, 1, 5), "#   #");
  EXPECT_EQ(Row(3, 1, 5), "#   #");
  EXPECT_EQ(Row(4, 1, 5), "#####");
  EXPECT_EQ(ScreenCell(4, 3).attribute, 0x1E);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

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
  WriteChar('z');
  EXPECT_EQ(ScreenCell(1, 1).attribute, c.after);
}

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
  const int last = 9 + static_cast<int>(shown.size());
  EXPECT_EQ(Row(4, 10, last), shown);
  EXPECT_EQ(ScreenCell(last, 4).attribute, 0x1B);
  EXPECT_EQ(ScreenCell(last + 1, 4).character, ' ');
  EXPECT_EQ(CursorColumn(), last + 1);
}

INSTANTIATE_TEST_SUITE_P(Console, NumberWrites,
                         ::testing::Values(NumberCase{true, {235, 1}, 4, 1, "23.5"},
                                           NumberCase{true, {53, 1}, 4, 1, " 5.3"},
                                           NumberCase{true, {10135, 1}, 4, 0, "1014"},
                                           NumberCase{true, {-25, 2}, 5, 1, " -0.3"},
                                           NumberCase{true, {123456, 2}, 3, 1, "1234.6"},  // widened, not cut
                                           NumberCase{false, {42, 0}, 5, 0, "   42"},
                                           NumberCase{false, {-1234, 0}, 2, 0, "-1234"}),
    [](const auto& info) { return CaseName(info.index, info.param.shown); });

TEST_F(Console, WindowsThatDoNotFitAreIgnored) {
  OpenWindow(11, 5, 20, 7);
  GotoXY(4, 2);
  const int bad[][4] = {{0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 81, 10}, {1, 1, 10, 26},
                        {20, 1, 10, 10}, {1, 20, 10, 10}, {-5, -5, -1, -1}};
  for (const auto& w : bad) {
    OpenWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(CursorOnScreen().column, 14) << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
    EXPECT_EQ(CursorOnScreen().row, 6);
  }
}

TEST_F(Console, PositionsOutsideTheWindowAreIgnored) {
  OpenWindow(11, 5, 20, 7);
  GotoXY(3, 2);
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
  UseMemoryConsole();
  EXPECT_EQ(CursorShape(), CursorUnderline);
  EXPECT_EQ(CurrentAttribute(), 0x07);
  EXPECT_EQ(ScreenCell(1, 1).character, ' ');
  EXPECT_EQ(CursorOnScreen().column, 1);
}

}  // namespace

// The terminal backend on a real pseudo-terminal: the child draws through curses, the parent
// plays the user and reads what the terminal was sent.
namespace {

struct TerminalRun {
  int exit_code = -1;
  std::string output;  // every byte the program sent to the terminal
};

// Input sent once the program has shown "READY"; a step's bytes go out after its pause.
struct TypedStep {
  int pause_ms;
  std::string bytes;
};

TerminalRun RunOnTerminal(unsigned short columns, unsigned short rows, void (*program)(),
                          const std::vector<TypedStep>& typed = {}) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    program();
    _exit(120);
  }
  TerminalRun run;
  if (child < 0) return run;
  bool typed_yet = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the child has gone and closed its side
      run.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (!typed_yet && run.output.find("READY") != std::string::npos) {
      typed_yet = true;
      for (const TypedStep& step : typed) {
        usleep(static_cast<useconds_t>(step.pause_ms) * 1000);
        if (write(master, step.bytes.data(), step.bytes.size()) < 0) break;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// What the program leaves in the terminal after curses has gone.
std::string AfterCurses(const std::string& output) {
  const std::size_t end = output.rfind("\x1b[?1049l");  // xterm's leave of the alternate screen
  return end == std::string::npos ? std::string() : output.substr(end);
}

TEST(Terminal, LastScreenStaysAsUnicodeInItsColours) {
  const TerminalRun run = RunOnTerminal(80, 25, [] {
    StartLiveConsole();
    SetAttribute(0x1E);
    WriteText("23.5\xF8" "C ");
    WriteChar(Cp437AGrave);
    WriteChar(Cp437FullBlock);
    SetAttribute(0xCF);
    WriteText("al");
    Halt(3);
  });
  EXPECT_EQ(run.exit_code, 3);
  const std::string after = AfterCurses(run.output);
  EXPECT_NE(after.find("\x1b[0;93;44m23.5\u00B0C \u00E0\u2588\x1b[0;97;41;5mal"), std::string::npos) << after;
}

TEST(Terminal, NoticeShowsBelowTheScreenAndAgainAtTheEnd) {
  const TerminalRun run = RunOnTerminal(80, 26, [] {
    StartLiveConsole();
    PlatformNotice("COM2 (/dev/ttyUSB1): link lost");
    ConsoleFlush();
    Halt(0);
  });
  const std::size_t end = run.output.rfind("\x1b[?1049l");
  ASSERT_NE(end, std::string::npos);
  const std::size_t shown = run.output.find("COM2 (/dev/ttyUSB1): link lost");
  EXPECT_LT(shown, end) << "shown while curses runs";
  EXPECT_NE(run.output.find("meteobcn: COM2 (/dev/ttyUSB1): link lost", end), std::string::npos);
}

TEST(Terminal, NoticesOfSeveralPortsEachKeepARowBelowTheScreen) {
  const TerminalRun run = RunOnTerminal(80, 27, [] {
    StartLiveConsole();
    PlatformNotice("COM1 (/dev/ttyUSB0): cannot open");
    PlatformNotice("COM2 (tcp:127.0.0.1:4001): cannot connect");
    ConsoleFlush();
    Halt(0);
  });
  const std::size_t end = run.output.rfind("\x1b[?1049l");
  ASSERT_NE(end, std::string::npos);
  for (const char* notice : {"COM1 (/dev/ttyUSB0): cannot open", "COM2 (tcp:127.0.0.1:4001): cannot connect"}) {
    EXPECT_LT(run.output.find(notice), end) << notice << " shown while curses runs";
  }
}

TEST(Terminal, TooSmallTerminalGetsAClearMessage) {
  const TerminalRun run = RunOnTerminal(60, 20, [] {
    StartLiveConsole();
    WriteText("hidden");
    ConsoleFlush();
    Halt(0);
  });
  EXPECT_EQ(run.exit_code, 0);
  for (const char* line : {"meteobcn needs an 80x25 terminal;", "this one is 60x20."}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
  }
}

TEST(Terminal, CtrlCEndsWithBreakCodeAfterTheExitChain) {
  const TerminalRun run = RunOnTerminal(80, 25, [] {
    InstallBreakHandlers();
    StartLiveConsole();
    SetExitRoutine([] { std::fputs("CHAIN-RAN", stdout); });
    WriteText("READY");
    for (;;) KeyPressed();
  }, {{0, "\x03"}});
  EXPECT_EQ(run.exit_code, BreakExitCode);
  EXPECT_NE(run.output.find("CHAIN-RAN"), std::string::npos);
  EXPECT_NE(run.output.find("\x1b[?1049l"), std::string::npos);  // the terminal was given back
}

TEST(Terminal, KeysReadAsPcCodes) {
  const TerminalRun run = RunOnTerminal(80, 25, [] {
    ResetMachine(DefaultPollTickNs);
    StartLiveConsole();
    WriteText("READY");
    ConsoleFlush();
    GotoXY(1, 2);
    for (int i = 0; i < 7; ++i) {
      WriteInt(ReadKey(), 4);
    }
    Halt(0);
  }, {{0, "\x1bOA"}, {100, "\x1b"}, {100, "a"}, {0, "\xC3\xA0"}, {0, "\x1b[15~"}});
  EXPECT_EQ(run.exit_code, 0);
  //                  Up: 0 72, Esc 27, a 97, à 133, F5: 0 63
  EXPECT_NE(AfterCurses(run.output).find("   0  72  27  97 133   0  63"), std::string::npos) << run.output;
}

TEST(Terminal, KeysBeyondTheKeyboardBufferAreDropped) {
  const TerminalRun run = RunOnTerminal(80, 25, [] {
    StartLiveConsole();
    WriteText("READY");
    ConsoleFlush();
    // The program is busy until every key has arrived.
    for (int waited_ms = 0, waiting = 0; waiting < 20 && waited_ms < 5000; waited_ms += 10) {
      usleep(10'000);
      ioctl(STDIN_FILENO, FIONREAD, &waiting);
    }
    int keys = 0;
    while (KeyPressed()) {
      ReadKey();
      ++keys;
    }
    GotoXY(1, 2);
    WriteText("keys:");
    WriteInt(keys);
    Halt(0);
  }, {{0, std::string(20, 'k')}});
  EXPECT_NE(AfterCurses(run.output).find("keys:15"), std::string::npos) << run.output;
}

// Without a terminal (output into a file or a pipe) there is no screen to show a notice below:
// it goes to standard error when it comes, not only when the program ends, and only once.
TEST(Terminal, WithoutATerminalNoticesGoToStandardErrorAtOnceAndOnce) {
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(errors[1], STDERR_FILENO);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "r", stdin);
    InstallBreakHandlers();
    StartLiveConsole();
    PlatformNotice("COM1 (/dev/ttyUSB0): cannot open");
    std::fflush(stderr);
    for (;;) {  // until the test has read the notice and sends SIGTERM
      usleep(10'000);
      WriteChar(' ');
    }
  }
  ASSERT_GT(child, 0);
  close(errors[1]);
  const std::string notice = "meteobcn: COM1 (/dev/ttyUSB0): cannot open\n";
  std::string said;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!ended && said.find(notice) != std::string::npos) {
      kill(child, SIGTERM);
      ended = true;
    }
    pollfd fd{errors[0], POLLIN, 0};
    if (poll(&fd, 1, 50) <= 0) continue;
    char buffer[512];
    const ssize_t got = read(errors[0], buffer, sizeof buffer);
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(errors[0]);
  EXPECT_TRUE(ended) << "the notice came only at the end: " << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == BreakExitCode) << said;
  EXPECT_NE(said.find("meteobcn: standard input or output is not a terminal: the screen is not shown"),
            std::string::npos) << said;
  const std::size_t first = said.find(notice);
  EXPECT_EQ(said.find(notice, first + 1), std::string::npos) << "said twice: " << said;
}

}  // namespace
