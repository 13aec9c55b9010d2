// The PC's I/O bus and machine time: unused ports, polls, the bus trace, byte times, the poll tick.
#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/notice.h"
#include "platform/host/startup.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_regs.h"
#include "sim/simulated_machine.h"
#include "tests/support/case_names.h"
#include "tests/support/pc_fixture.h"

namespace {

using namespace pc_fixture;
using Bus = PcTest;

TEST_F(Bus, UnusedPortsReadEmptyAndIgnoreWrites) {
  StartSimulatedMachine(PresentPorts());
  // Several of these sit right at the edge of a device: 0x0022 after the interrupt controller,
  // 0x02F7 and 0x0300 around COM2, 0x03F7 and 0x0400 around COM1. A range wrong by one port would
  // show here.
  for (const std::uint16_t port : {0x0000, 0x0022, 0x02F7, 0x0300, 0x03F7, 0x0400, 0xFFFF}) {
    SCOPED_TRACE(port);
    PortOut(port, 0x00);
    EXPECT_EQ(PortIn(port), 0xFF);
  }
}

TEST_F(Bus, UartAccessesArePollsThatAdvanceMachineTime) {
  StartSimulatedMachine(PresentPorts());
  const std::uint64_t start_ns = MachineTimeNs();
  PortIn(Com1 + UART_LSR);
  PortOut(Com1 + UART_IER, 0);
  EnableInterrupts();
  // One tick each for the UART read, the UART write and EnableInterrupts.
  EXPECT_EQ(MachineTimeNs() - start_ns, 3 * DefaultPollTickNs);
  PortIn(PicMaskPort);
  PortIn(0x300);
  DisableInterrupts();
  EXPECT_EQ(MachineTimeNs() - start_ns, 3 * DefaultPollTickNs) << "only UART accesses and EnableInterrupts poll";
  MachineDelay(25);
  EXPECT_GE(MachineTimeNs() - start_ns, 25'000'000u);
  // Three ticks were spent before the delay, and the delay itself may overrun by less than one
  // more.
  EXPECT_LT(MachineTimeNs() - start_ns, 25'000'000u + 4 * DefaultPollTickNs);
}

TEST_F(Bus, TraceListsAccessesInOrder) {
  StartSimulatedMachine(PresentPorts());
  std::vector<PortAccess> trace;
  TracePorts([&trace](const PortAccess& access) { trace.push_back(access); });
  PortOut(Com1 + UART_LCR, 0x83);
  PortIn(PicMaskPort);
  // The callback holds a reference to the local vector, so it must be removed before the test
  // returns.
  TracePorts(nullptr);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_TRUE(trace[0].out);
  EXPECT_EQ(trace[0].port, Com1 + UART_LCR);
  EXPECT_EQ(trace[0].value, 0x83);
  EXPECT_FALSE(trace[1].out);
  EXPECT_EQ(trace[1].port, PicMaskPort);
  EXPECT_EQ(trace[1].value, PortIn(PicMaskPort));
}

// Idle polls pass in one step up to the next event and no further: the run limit fires at its
// own time, to the nanosecond.
TEST_F(Bus, IdleJumpsStopAtTheRunLimit) {
  StartSimulatedMachine({}, 1000);
  static std::uint64_t fired_at_ns = 0;
  fired_at_ns = 0;
  SetMachineLimit(10'000, [] { fired_at_ns = MachineTimeNs(); });
  while (fired_at_ns == 0 && MachineTimeNs() < 1'000'000) {
    EnableInterrupts();
    LetIdlePollsPass(1000);
  }
  EXPECT_EQ(fired_at_ns, 10'000u);
}

// An interrupt raised and not yet taken is taken at the next poll: no poll passes before it.
TEST_F(Bus, NoIdlePollPassesWhileAnInterruptIsPending) {
  StartSimulatedMachine({}, 1000);
  EnableInterrupts();
  LetIdlePollsPass(1000);  // the poll served the machine: that step lets nothing pass
  cpu_state::pending_irq = 4;
  EXPECT_EQ(LetIdlePollsPass(1000), 0u);
  cpu_state::pending_irq = -1;
  EXPECT_EQ(LetIdlePollsPass(1000), 1000u) << "the same step without it";
}

struct LineCase {
  LineSettings line;
  std::uint64_t byte_time_ns;
};

// The time is bits times divisor over 115200, cut to whole nanoseconds. For divisor 12 that is
// 9600 baud, and 10 bits take 1,041,666 ns; for divisor 3 it is 38400 baud, and 7 bits take
// 182,291 ns.
TEST(LineSettings, ByteTimeCountsEveryBitOfACharacter) {
  const LineCase cases[] = {
      {{12, 0x03, 0}, 1'041'666},     // 9600 8N1: 10 bits
      {{384, 0x1E, 0}, 36'666'666},   // 300 7E2: 1 + 7 + 1 + 2 bits
      {{3, 0x00, 0}, 182'291},        // 38400 5N1: 7 bits
      {{0, 0x03, 0}, 5'688'888'888},  // divisor 0 counts as 65536
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line.divisor);
    EXPECT_EQ(ByteTimeNs(c.line), c.byte_time_ns);
  }
}

TEST(PollTick, EnvironmentValueIsCheckedAndFallsBackToTheDefault) {
  struct Case {
    const char* value;
    std::uint64_t tick_ns;
    bool notice;
  };
  // The accepted range is 1 to 1,000,000,000, both ends included. An unset variable takes the
  // default silently, whereas an empty one is a bad value and gets a notice.
  const Case cases[] = {
      {nullptr, DefaultPollTickNs, false},
      {"2000", 2000, false},
      {"1", 1, false},
      {"1000000000", 1'000'000'000, false},
      {"", DefaultPollTickNs, true},
      {"0", DefaultPollTickNs, true},
      {"-5", DefaultPollTickNs, true},
      {"12x", DefaultPollTickNs, true},
      {"1000000001", DefaultPollTickNs, true},
      {"99999999999999999999999", DefaultPollTickNs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    // Notices add up over the whole process, so only growth during this call counts.
    const std::size_t notices_before = PlatformNotices().size();
    EXPECT_EQ(PollTickFromEnvironment(c.value), c.tick_ns);
    EXPECT_EQ(PlatformNotices().size() > notices_before, c.notice);
    if (c.notice) {
      // The notice has to name the variable, or the user could not tell which setting was refused.
      EXPECT_NE(PlatformNotices().back().find("METEOBCN_POLL_NS"), std::string::npos);
    }
  }
}

}  // namespace
