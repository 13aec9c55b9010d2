// The terminal: the console model drawn with curses on a real pseudo-terminal, its keys, notices
// below and over the screen, the title, the last screen after the end.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/keyboard.h"
#include "platform/dos/platform_end.h"
#include "platform/host/link_setting.h"
#include "platform/host/notice.h"
#include "platform/host/pacing.h"
#include "platform/host/startup.h"
#include "platform/host/terminal_title.h"
#include "platform/pc/uart_regs.h"
#include "sim/simulated_machine.h"
#include "tests/support/time_scale.h"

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
                          const std::vector<TypedStep>& typed = {}, const char* term = "xterm-256color") {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("TERM", term, 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    program();
    _exit(120);
  }
  TerminalRun run;
  if (child < 0) return run;
  bool typed_yet = false;
  const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(20));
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

// What the program leaves in the terminal after curses has gone: from xterm's leave of the
// alternate screen, or from the bottom-left corner where curses leaves the cursor otherwise.
std::string AfterCurses(const std::string& output) {
  std::size_t end = output.rfind("\x1b[?1049l");
  if (end == std::string::npos) end = output.rfind("\x1b[25;1H");
  return end == std::string::npos ? std::string() : output.substr(end);
}

// What the terminal was sent while curses ran.
std::string WhileCursesRan(const std::string& output) {
  return output.substr(0, output.size() - AfterCurses(output).size());
}

TEST(Terminal, LastScreenStaysAsUnicodeInItsColours) {
  const TerminalRun run = RunOnTerminal(80, 25, [] {
    StartLiveConsole();
    SetAttribute(0x1E);
    WriteText(
        "23.5\xF8"
        "C ");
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

// The exit message on row 20 and blank rows below it: the last screen is printed from the top-left
// corner down to row 20 and no further, so on an 80x25 terminal the prompt comes on row 21 and
// row 1 (the date and clock) stays on the terminal.
TEST(Terminal, LastScreenEndsAtItsLastRowThatShows) {
  const TerminalRun run = RunOnTerminal(80, 25, [] {
    StartLiveConsole();
    OpenWindow(1, 1, 80, 10);
    SetAttribute(0x1E);
    ClearWindow();
    WriteText("CLOCK");
    OpenWindow(1, 20, 80, 25);
    SetAttribute(0x07);
    ClearWindow();
    WriteText("Exit Program !");
    WriteLineEnd();
    OpenFullScreen();
    Halt(0);
  });
  const std::string after = AfterCurses(run.output);
  const std::size_t home = after.rfind("\x1b[H");
  ASSERT_NE(home, std::string::npos) << after;
  const std::string printed = after.substr(home);
  std::size_t line_ends = 0;
  for (std::size_t at = printed.find('\n'); at != std::string::npos; at = printed.find('\n', at + 1)) ++line_ends;
  EXPECT_EQ(line_ends, 20u) << printed;
  EXPECT_EQ(printed.find("CLOCK"), printed.find("m", 3) + 1) << "row 1 first: " << printed;
  const std::size_t exit_message = printed.find("Exit Program !");
  ASSERT_NE(exit_message, std::string::npos);
  EXPECT_EQ(printed.find_first_not_of(' ', exit_message + 14), printed.rfind("\x1b[0m")) << "row 20 last: " << printed;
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

// At 80x25 there is no row below the screen: a notice covers the bottom row, and a lasting problem
// stays in the title. The end of the problem brings the bottom row and the plain title back.
TEST(Terminal, At80x25ANoticeCoversTheBottomRowAndItsProblemStaysInTheTitle) {
  const TerminalRun run = RunOnTerminal(80, 25, [] {
    StartLiveConsole();
    GotoXY(1, ScreenRows);
    WriteText("BOTTOM");
    ConsoleFlush();
    PlatformProblem("COM1 (/dev/ttyUSB0)",
                    "COM1 (/dev/ttyUSB0): cannot open: \x1b]0;No such file\a; retrying every 5 s");
    ConsoleFlush();
    EndPlatformProblem("COM1 (/dev/ttyUSB0)");
    ConsoleFlush();
    Halt(0);
  });
  const std::string shown = WhileCursesRan(run.output);
  const std::string notice = "COM1 (/dev/ttyUSB0): cannot open: ?]0;No such file?; retrying every 5 s";
  const std::size_t covered = shown.find(notice);
  ASSERT_NE(covered, std::string::npos) << shown;
  EXPECT_LT(shown.find("BOTTOM"), covered);
  const std::size_t title = shown.find("\x1b]2;meteobcn: " + notice + "\x07");
  EXPECT_NE(title, std::string::npos) << "control characters never reach the title: " << shown;
  EXPECT_LT(shown.find("\x1b[22;2t"), title) << "the user's title is saved first";
  const std::size_t plain = shown.find("\x1b]2;meteobcn\x07", title);
  ASSERT_NE(plain, std::string::npos) << "the problem is over";
  EXPECT_NE(shown.find("BOTTOM", covered), std::string::npos) << "the bottom row comes back: " << shown.substr(covered);
  EXPECT_NE(AfterCurses(run.output).find("\x1b[23;2t"), std::string::npos) << "the user's title comes back";
}

TEST(Terminal, TitleOnlyWhereTheTerminalTakesOne) {
  for (const char* term : {"xterm", "xterm-256color", "screen.xterm-256color", "tmux-256color", "rxvt-unicode"}) {
    EXPECT_TRUE(TermTakesTitle(term)) << term;
  }
  for (const char* term : {"linux", "vt100", "dumb", ""}) {
    EXPECT_FALSE(TermTakesTitle(term)) << term;
  }
  EXPECT_FALSE(TermTakesTitle(nullptr));
}

// The station's port and a missing device, each with nothing below the screen to show it in.
struct PortProblemCase {
  const char* name;
  const char* setting;  // COM1's link; nullptr: a scripted station that stays silent
  const char* notice;
};

const PortProblemCase* PortProblem = nullptr;  // the case the child runs

class PortProblemsAt80x25 : public ::testing::TestWithParam<PortProblemCase> {};

TEST_P(PortProblemsAt80x25, ShowOnTheScreenAndInTheTitle) {
  PortProblem = &GetParam();
  const TerminalRun run = RunOnTerminal(80, 25, [] {
    StartLiveConsole();
    std::array<LinkScript, ComPortCount + 1> com{};
    com[1] = LinkScript{true, {}, nullptr, {}};
    StartSimulatedMachine(com);
    StartPacing(false);  // machine time jumps: the 60 s of silence pass at once
    if (PortProblem->setting != nullptr) HostPorts()[1] = HostPortFromSetting(1, PortProblem->setting);
    PortIn(0x3F8 + UART_LSR);
    MachineDelay(61'000);
    ConsoleFlush();
    Halt(0);
  });
  const std::string shown = WhileCursesRan(run.output);
  EXPECT_NE(shown.find(GetParam().notice), std::string::npos) << shown;
  EXPECT_NE(shown.find(std::string("\x1b]2;meteobcn: ") + GetParam().notice), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, PortProblemsAt80x25,
    ::testing::Values(PortProblemCase{"SilentStation", nullptr,
                                      "COM1 (script): nothing received for 60 s: is the station on this port?"},
                      PortProblemCase{"MissingDevice", "/nonexistent/ttyUSB9",
                                      "COM1 (/nonexistent/ttyUSB9): cannot open: No such file or directory; "
                                      "retrying every 5 s"}),
    [](const ::testing::TestParamInfo<PortProblemCase>& info) { return std::string(info.param.name); });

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
  for (const auto& [columns, rows, size] : {std::tuple{60, 20, "60x20"}, std::tuple{80, 23, "80x23"}}) {
    const TerminalRun run = RunOnTerminal(static_cast<unsigned short>(columns), static_cast<unsigned short>(rows), [] {
      StartLiveConsole();
      WriteText("hidden");
      ConsoleFlush();
      Halt(0);
    });
    EXPECT_EQ(run.exit_code, 0);
    const std::string shown = WhileCursesRan(run.output);
    for (const std::string& line :
         {std::string("meteobcn needs an 80x25 terminal;"), "this one is " + std::string(size) + "."}) {
      EXPECT_NE(shown.find(line), std::string::npos) << size << ": " << run.output;
    }
    EXPECT_EQ(shown.find("hidden"), std::string::npos) << size;
  }
}

// Every band on 24 rows, less one row of the log window (15-25): the bottom one while it is blank,
// the top one, the oldest, once the bottom holds something. The choice follows the screen.
TEST(Terminal, TwentyFourRowsLeaveOutTheLogRowHoldingNothingNewer) {
  const TerminalRun run = RunOnTerminal(80, 24, [] {
    StartLiveConsole();
    for (int row = 1; row <= ScreenRows; ++row) {
      GotoXY(1, row);
      WriteText(Text("ROW") + IntToText(row) + ".");
    }
    ConsoleFlush();
    GotoXY(1, ScreenRows);
    ClearToEndOfRow();  // the bottom row blank again: the top row of the log comes back
    ConsoleFlush();
    Halt(0);
  });
  const std::string shown = WhileCursesRan(run.output);
  // The terminal's bottom row holds the notice of the short terminal first, drawn last.
  const std::size_t notice = shown.find("the terminal has 24 rows: the log window shows 10 of its 11 rows");
  ASSERT_NE(notice, std::string::npos) << shown;
  const std::string first = shown.substr(0, notice);
  for (int row = 1; row <= 24; ++row) {
    if (row == 15) continue;
    EXPECT_NE(first.find("ROW" + std::to_string(row) + "."), std::string::npos) << row;
  }
  EXPECT_EQ(first.find("ROW15."), std::string::npos) << "the oldest log row is left out: " << first;
  EXPECT_NE(shown.find("ROW15.", notice), std::string::npos) << "the bottom row is blank: the top one shows again";
}

TEST(Terminal, CtrlCEndsWithBreakCodeAfterTheExitChain) {
  const TerminalRun run = RunOnTerminal(80, 25,
                                        [] {
                                          InstallBreakHandlers();
                                          StartLiveConsole();
                                          SetExitRoutine([] { std::fputs("CHAIN-RAN", stdout); });
                                          WriteText("READY");
                                          for (;;) KeyPressed();
                                        },
                                        {{0, "\x03"}});
  EXPECT_EQ(run.exit_code, BreakExitCode);
  EXPECT_NE(run.output.find("CHAIN-RAN"), std::string::npos);
  EXPECT_NE(run.output.find("\x1b[?1049l"), std::string::npos);  // the terminal was given back
}

// A program that dies of a signal gives the terminal back first: the user's shell is usable.
struct FatalCase {
  const char* name;
  void (*die)();
  int signal_number;
};

std::ostream& operator<<(std::ostream& os, const FatalCase& c) { return os << c.name; }

const FatalCase* Fatal = nullptr;  // the case the child runs

class FatalEnd : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalEnd, GivesTheTerminalBack) {
  Fatal = &GetParam();
  const TerminalRun run = RunOnTerminal(80, 25, [] {
    InstallFatalHandlers();
    StartLiveConsole();
    WriteText("READY");
    ConsoleFlush();
    Fatal->die();
  });
  EXPECT_EQ(run.exit_code, 128 + GetParam().signal_number);
  EXPECT_NE(run.output.find("\x1b[?1049l"), std::string::npos) << "the alternate screen is left";
}

INSTANTIATE_TEST_SUITE_P(Terminal, FatalEnd,
                         ::testing::Values(FatalCase{"Segfault", [] { std::raise(SIGSEGV); }, SIGSEGV},
                                           FatalCase{"Abort", [] { std::abort(); }, SIGABRT},
                                           FatalCase{"Terminate", [] { std::terminate(); }, SIGABRT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A live console that shows the codes of the first Count keys on its second row, then ends.
template <int Count>
void ShowKeys() {
  ResetMachine(DefaultPollTickNs);
  StartLiveConsole();
  WriteText("READY");
  ConsoleFlush();
  GotoXY(1, 2);
  for (int i = 0; i < Count; ++i) WriteInt(ReadKey(), 4);
  Halt(0);
}

TEST(Terminal, KeysReadAsPcCodes) {
  const TerminalRun run =
      RunOnTerminal(80, 25, ShowKeys<7>, {{0, "\x1bOA"}, {100, "\x1b"}, {100, "a"}, {0, "\xC3\xA0"}, {0, "\x1b[15~"}});
  EXPECT_EQ(run.exit_code, 0);
  //                  Up: 0 72, Esc 27, a 97, à 133, F5: 0 63
  EXPECT_NE(AfterCurses(run.output).find("   0  72  27  97 133   0  63"), std::string::npos) << run.output;
}

// Alt-X, Home as xterm, VT220 and the Linux console send it, an unknown sequence holding a command
// letter, then a lone Esc: under each terminal description only the lone Esc reads as 27.
class EscapeUnderTerm : public ::testing::TestWithParam<const char*> {};

TEST_P(EscapeUnderTerm, OnlyALoneEscReadsAsEsc) {
  const TerminalRun run = RunOnTerminal(80, 25, ShowKeys<10>,
                                        {{0, "\x1bx"},
                                         {50, "\x1bOH"},
                                         {50, "\x1b[H"},
                                         {50, "\x1b[1~"},
                                         {50, "\x1b[1;2P"},
                                         {50, "\x1b[9;9R"},
                                         {50, "\x1b"},
                                         {100, "a"}},
                                        GetParam());
  EXPECT_EQ(run.exit_code, 0);
  //                          Alt-X: 0 45, Home three times: 0 71, Esc 27, a 97
  EXPECT_NE(AfterCurses(run.output).find("   0  45   0  71   0  71   0  71  27  97"), std::string::npos)
      << GetParam() << ": " << AfterCurses(run.output);
}

// Alt with a cursor key, as many terminals send it: Esc, then the key's own sequence.
TEST_P(EscapeUnderTerm, EscBeforeACursorSequenceReadsAsTheCursorKey) {
  const TerminalRun run =
      RunOnTerminal(80, 25, ShowKeys<5>, {{0, "\x1b\x1b[A"}, {50, "\x1b\x1bOB"}, {50, "a"}}, GetParam());
  EXPECT_EQ(run.exit_code, 0);
  //                          Up: 0 72, Down: 0 80, a 97
  EXPECT_NE(AfterCurses(run.output).find("   0  72   0  80  97"), std::string::npos)
      << GetParam() << ": " << AfterCurses(run.output);
}

INSTANTIATE_TEST_SUITE_P(Terminal, EscapeUnderTerm, ::testing::Values("xterm", "screen", "linux"));

TEST(Terminal, KeysBeyondTheKeyboardBufferAreDropped) {
  const TerminalRun run =
      RunOnTerminal(80, 25,
                    [] {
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
                    },
                    {{0, std::string(20, 'k')}});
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
  const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(5));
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
            std::string::npos)
      << said;
  const std::size_t first = said.find(notice);
  EXPECT_EQ(said.find(notice, first + 1), std::string::npos) << "said twice: " << said;
}

}  // namespace
