// The simulation kit: whole runs of small programs in a forked child, read back from the parent.
#include "sim/scenario.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/keyboard.h"
#include "platform/dos/textfile.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_regs.h"
#include "sim/simulated_machine.h"
#include "tests/support/time_scale.h"

namespace {

constexpr std::uint16_t Com2 = 0x2F8;

// Sends the bytes as given, with no line end added. It waits without a limit for the transmit
// holding register to be empty before each byte, as a write to a full register would overwrite the
// byte waiting there.
void SendLine(std::uint16_t base, const std::string& bytes) {
  for (const char c : bytes) {
    while ((PortIn(base + UART_LSR) & UART_LSR_THRE) == 0) {
    }
    PortOut(base + UART_TX, static_cast<std::uint8_t>(c));
  }
}

// Polls a fixed number of times and returns whatever arrived, an empty string if nothing did.
// Reading the receive register is what clears the data-ready bit.
std::string ReceiveFor(std::uint16_t base, unsigned polls) {
  std::string got;
  for (unsigned i = 0; i < polls; ++i) {
    if ((PortIn(base + UART_LSR) & UART_LSR_DR) != 0) {
      got += static_cast<char>(PortIn(base + UART_RX));
    }
  }
  return got;
}

void WriteString(const std::string& text) {
  for (const char c : text) {
    WriteChar(c);
  }
}

// Paints two bands, asks the TNC on COM2 for a prompt, shows the clock after a pause, and ends
// on Esc with the cursor restored.
void BandsProgram() {
  SetCursorShape(CursorHidden);
  // Clearing paints the current window only, in the current attribute: rows 1 to 10, then row 11.
  // Row 12 keeps 0x07, which the test checks as the edge of the bands.
  OpenWindow(1, 1, 80, 10);
  SetAttribute(0x1F);
  ClearWindow();
  WriteString("METEO");
  OpenWindow(1, 11, 80, 11);
  SetAttribute(0x70);
  ClearWindow();
  OpenFullScreen();
  SetAttribute(0x07);
  SendLine(Com2, "\r");
  const std::string reply = ReceiveFor(Com2, 5000);  // about 7.6 ms: 4 bytes at 9600 baud
  PortOut(Com2 + UART_LCR, UART_LCR_DLAB);           // 300 baud: the last byte is still held when the run ends
  // While DLAB is set, offsets 0 and 1 are the divisor: 0x0180 is 384, and 115200 / 384 = 300
  // baud.
  PortOut(Com2 + UART_DLL, 0x80);
  PortOut(Com2 + UART_DLM, 0x01);
  // Selects 8 data bits, no parity and one stop bit, and clears DLAB; otherwise the bytes sent
  // later would go into the divisor.
  PortOut(Com2 + UART_LCR, 0x03);
  GotoXY(1, 15);
  WriteString(reply);
  // Takes the clock from 14:00:00 into second 1, hence "14:1", as WriteInt does not pad.
  Delay(1500);
  const ClockTime now = GetTime();
  GotoXY(1, 16);
  WriteInt(now.hour);
  WriteChar(':');
  WriteInt(now.second);
  for (;;) {
    // KeyPressed is asked first so that ReadKey finds a key waiting. The scripted x is read and
    // dropped; only Esc ends the loop.
    if (KeyPressed() && ReadKey() == 0x1B) {
      SetCursorShape(CursorUnderline);
      SendLine(Com2, "73");
      Halt(0);
    }
    Delay(10);
  }
}

TEST(Scenario, WholeRunComesBackWithScreenBytesAndExitCode) {
  Scenario scenario;
  scenario.com[2].present = true;
  // Called for each byte sent; only the carriage return gets an answer.
  scenario.com[2].responder = [](std::uint8_t sent, std::uint64_t) {
    return sent == '\r' ? std::string("cmd:") : std::string();
  };
  scenario.keys = {{3000, 'x'}, {4000, 0x1B}};
  scenario.start_time = {14, 0, 0, 0};
  // Real time, not machine time: a run of more than 4 simulated seconds must finish within about
  // one.
  const auto started = std::chrono::steady_clock::now();
  const ScenarioResult result = RunScenario(scenario, BandsProgram);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.stopped_at_limit);
  EXPECT_EQ(result.Row(1, 1, 5), "METEO");
  EXPECT_EQ(result.AttributeAt(80, 10), 0x1F);
  EXPECT_EQ(result.AttributeAt(1, 11), 0x70);
  EXPECT_EQ(result.AttributeAt(1, 12), 0x07);
  EXPECT_EQ(result.Row(15, 1, 4), "cmd:");
  EXPECT_EQ(result.Row(16, 1, 4), "14:1") << "the clock runs with machine time";
  EXPECT_EQ(result.cursor_shape, CursorUnderline);
  EXPECT_EQ(result.SentText(2), "\r73");
  // An assertion that stops the test, because the next line indexes the second byte, the 7 sent
  // after Esc.
  ASSERT_EQ(result.sent[2].size(), 3u);
  EXPECT_GE(result.sent[2][1].at_ms, 4000u) << "sent after the scripted Esc";
  EXPECT_TRUE(result.sent[1].empty());
  EXPECT_LT(elapsed, Scaled(std::chrono::seconds(1)));
}

void RoutineOnTheScreen() {
  GotoXY(1, 25);
  WriteString("chain ran");
}

// Never returns, so only the run limit can end it, and the exit routine must still write its line.
void EndlessProgram() {
  SetExitRoutine(RoutineOnTheScreen);
  for (;;) {
    Delay(100);
    GotoXY(1, 1);
    // Integer division gives whole seconds, so the last figure written before the 3 s limit is 2.
    WriteInt(static_cast<long>(MachineTimeNs() / 1'000'000'000));
  }
}

TEST(Scenario, RunLimitEndsTheRunLikeTheBreakKey) {
  Scenario scenario;
  scenario.run_limit_ms = 3'000;
  const ScenarioResult result = RunScenario(scenario, EndlessProgram);
  EXPECT_EQ(result.failure, "");
  EXPECT_TRUE(result.stopped_at_limit);
  EXPECT_EQ(result.exit_code, BreakExitCode);
  EXPECT_EQ(result.Row(25, 1, 9), "chain ran");
  EXPECT_EQ(result.Row(1, 1, 1), "2") << "the last full second before 3 s";
}

void ConfigurationProgram() {
  TextFile file;
  file.Open("meteobcn.ini");  // found whatever its letter case
  const Text first = file.ReadLine();
  GotoXY(1, 1);
  WriteText(first);
  // The serial line carries the child's working directory back to the parent, which cannot see it
  // otherwise.
  SendLine(0x3F8, std::filesystem::current_path().string());
  Halt(3);
}

TEST(Scenario, RunsInAScratchDirectoryWithTheConfigurationAndRemovesIt) {
  Scenario scenario{};  // g++ 12 at -O2 misreads the optional file name as uninitialised otherwise
  scenario.config_file = "IK0XYZ-13\r\nsecond\r\n";
  scenario.com[1].present = true;
  const ScenarioResult result = RunScenario(scenario, ConfigurationProgram);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.Row(1, 1, 9), "IK0XYZ-13");
  const std::string scratch = result.SentText(1);
  EXPECT_NE(scratch, std::filesystem::current_path().string());
  // Needed for the next check to mean anything: an empty path does not exist either.
  EXPECT_FALSE(scratch.empty());
  EXPECT_FALSE(std::filesystem::exists(scratch)) << scratch;
}

void CrashingProgram() {
  WriteString("about to fail");
  std::abort();
}

// The abort ends the forked child only; the parent turns the signal into 128 plus its number, the
// shell's convention.
TEST(Scenario, CrashIsReportedWithItsSignal) {
  const ScenarioResult result = RunScenario(Scenario{}, CrashingProgram);
  EXPECT_EQ(result.exit_code, 128 + SIGABRT);
  EXPECT_NE(result.failure.find("signal " + std::to_string(SIGABRT)), std::string::npos) << result.failure;
}

// A bounded wait of the serial driver's length, then the machine time it took, in microseconds.
void BoundedWaitProgram() {
  for (unsigned poll = 0; poll < 65'535; ++poll) {
    EnableInterrupts();
  }
  GotoXY(1, 1);
  WriteInt(static_cast<long>(MachineTimeNs() / 1'000));
}

TEST(Scenario, PollTickSetsHowLongABoundedWaitLasts) {
  for (const std::uint64_t tick_ns : {DefaultPollTickNs, std::uint64_t{123'457}}) {
    Scenario scenario;
    scenario.poll_tick_ns = tick_ns;
    const ScenarioResult result = RunScenario(scenario, BoundedWaitProgram);
    EXPECT_EQ(result.failure, "");
    // For a tick of 123,457 ns this is 8,090,754 microseconds.
    const std::string waited_us = std::to_string(65'535 * tick_ns / 1'000);
    // Reads one column more than the number has digits: the blank there proves that no further
    // digit follows.
    EXPECT_EQ(result.Row(1, 1, static_cast<int>(waited_us.size()) + 1), waited_us + " ") << "tick " << tick_ns << " ns";
  }
}

// Ends by returning, without Halt, which must count as exit code 0.
void ReturningProgram() { WriteString("done"); }

TEST(Scenario, ProgramThatReturnsEndsWithCodeZero) {
  const ScenarioResult result = RunScenario(Scenario{}, ReturningProgram);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.Row(1, 1, 4), "done");
}

}  // namespace
