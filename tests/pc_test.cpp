// The PC model at register level: the 8250s, the 8259, the interrupt flag and dispatch, the bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "platform/host/startup.h"
#include "platform/host/notice.h"
#include "platform/host/host_port.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/pic.h"
#include "sim/scenario.h"
#include "sim/simulated_machine.h"
#include "platform/pc/uart_regs.h"
#include "tests/support/case_names.h"

namespace {

constexpr std::uint16_t Com1 = 0x3F8;  // IRQ 4
constexpr std::uint16_t Com2 = 0x2F8;  // IRQ 3
constexpr std::uint8_t Irq3Bit = 1u << 3;
constexpr std::uint8_t Irq4Bit = 1u << 4;
constexpr std::uint8_t Irq3Vector = IrqVectorBase + 3;
constexpr std::uint8_t Irq4Vector = IrqVectorBase + 4;

std::array<LinkScript, 5> PresentPorts() {
  std::array<LinkScript, 5> com;
  for (int port = 1; port <= 4; ++port) {
    com[port].present = true;
  }
  return com;
}

void StartWithIncoming(int port, std::string bytes, std::uint64_t at_ms = 0) {
  auto com = PresentPorts();
  com[port].incoming.push_back({at_ms, std::move(bytes)});
  StartSimulatedMachine(com);
}

void ProgramLine(std::uint16_t base, std::uint16_t divisor, std::uint8_t format) {
  PortOut(base + UART_LCR, UART_LCR_DLAB);
  PortOut(base + UART_DLL, static_cast<std::uint8_t>(divisor & 0xFF));
  PortOut(base + UART_DLM, static_cast<std::uint8_t>(divisor >> 8));
  PortOut(base + UART_LCR, format);
}

void EnableReceiveInterrupt(std::uint16_t base) {
  PortOut(base + UART_IER, UART_IER_RDI);
  PortOut(base + UART_MCR, UART_MCR_OUT2);
}

void Unmask(std::uint8_t bits) { PortOut(PicMaskPort, static_cast<std::uint8_t>(PortIn(PicMaskPort) & ~bits)); }

std::uint8_t InService() {
  PortOut(PicCommandPort, PicReadIsr);
  return PortIn(PicCommandPort);
}

std::uint8_t Requests() {
  PortOut(PicCommandPort, PicReadIrr);
  return PortIn(PicCommandPort);
}

// What the test handlers saw, in order.
struct Entry {
  int irq;
  std::uint8_t in_service;
  bool interrupts_enabled;
  std::uint8_t byte;
};
std::vector<Entry> handled;

// A serial handler as the driver writes one: take the byte, acknowledge.
template <int Irq, std::uint16_t Base>
void TakeByteHandler() {
  const std::uint8_t in_service = InService();
  const std::uint8_t byte = PortIn(Base + UART_RX);
  handled.push_back({Irq, in_service, InterruptsEnabled(), byte});
  PortOut(PicCommandPort, PicEoi);
}

// Lets other IRQs in for 2 ms of machine time before taking the byte.
template <int Irq, std::uint16_t Base>
void NestingHandler() {
  handled.push_back({Irq, InService(), InterruptsEnabled(), 0});
  EnableInterrupts();
  MachineDelay(2);
  PortIn(Base + UART_RX);
  DisableInterrupts();
  PortOut(PicCommandPort, PicEoi);
}

class PcTest : public ::testing::Test {
 protected:
  void SetUp() override { handled.clear(); }
  void TearDown() override { TracePorts(nullptr); }
};

using Uart = PcTest;
using Pic = PcTest;
using Bus = PcTest;

TEST_F(Uart, DivisorLatchNeedsDlab) {
  StartWithIncoming(1, "Z");
  ProgramLine(Com1, 384, 0x1E);
  EXPECT_EQ(PortIn(Com1 + UART_LCR), 0x1E);
  PortOut(Com1 + UART_IER, UART_IER_RDI);
  EXPECT_EQ(PortIn(Com1 + UART_RX), 'Z') << "with DLAB clear base + 0 is the receive buffer";
  EXPECT_EQ(PortIn(Com1 + UART_IER), UART_IER_RDI) << "with DLAB clear base + 1 is IER";

  PortOut(Com1 + UART_LCR, 0x1E | UART_LCR_DLAB);
  EXPECT_EQ(PortIn(Com1 + UART_DLL), 0x80);
  EXPECT_EQ(PortIn(Com1 + UART_DLM), 0x01);
  PortOut(Com1 + UART_DLL, 0x0C);  // the latch, not the transmitter
  PortOut(Com1 + UART_DLM, 0x00);  // the latch, not IER
  EXPECT_TRUE(ScriptedSent(1).empty());
  PortOut(Com1 + UART_LCR, 0x03);
  EXPECT_EQ(PortIn(Com1 + UART_IER), UART_IER_RDI);
  PortOut(Com1 + UART_LCR, UART_LCR_DLAB);
  EXPECT_EQ(PortIn(Com1 + UART_DLL), 0x0C);
}

TEST_F(Uart, EachPortHasItsOwnRegisters) {
  StartSimulatedMachine(PresentPorts());
  const std::uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int i = 0; i < 4; ++i) {
    ProgramLine(bases[i], static_cast<std::uint16_t>(10 + i), static_cast<std::uint8_t>(i));
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(bases[i]);
    EXPECT_EQ(PortIn(bases[i] + UART_LCR), i);
    PortOut(bases[i] + UART_LCR, UART_LCR_DLAB);
    EXPECT_EQ(PortIn(bases[i] + UART_DLL), 10 + i);
  }
}

TEST_F(Uart, IirReportsReceivedDataUntilTheLastByteIsRead) {
  StartWithIncoming(2, "AB");
  PortOut(Com2 + UART_IER, UART_IER_RDI);
  std::string read;
  std::vector<int> iir;
  for (int i = 0; i < 3; ++i) {
    iir.push_back(PortIn(Com2 + UART_IIR) & UART_IIR_EVENT);
    if ((PortIn(Com2 + UART_LSR) & UART_LSR_DR) != 0) {
      read += static_cast<char>(PortIn(Com2 + UART_RX));
    }
    MachineDelay(2);  // the next byte enters a byte time (1.04 ms at 9600 baud) after the one before
  }
  EXPECT_EQ(read, "AB");
  EXPECT_EQ(iir, (std::vector<int>{UART_IIR_RDI, UART_IIR_RDI, UART_IIR_NO_INT}));
}

TEST_F(Uart, IirIsQuietWithoutTheReceiveInterruptEnabled) {
  StartWithIncoming(1, "A");
  PortIn(Com1 + UART_LSR);
  EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  EXPECT_EQ(PortIn(Com1 + UART_IIR) & UART_IIR_EVENT, UART_IIR_NO_INT);
}

TEST_F(Uart, BytesArriveNoEarlierThanScripted) {
  StartWithIncoming(1, "X", 50);
  PortIn(Com1 + UART_LSR);
  EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  MachineDelay(49);
  EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  MachineDelay(1);
  EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  EXPECT_EQ(PortIn(Com1 + UART_RX), 'X');
}

struct GateCase {
  std::uint8_t ier;
  std::uint8_t mcr;
  bool requests;
};

class InterruptGate : public PcTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(InterruptGate, ReceivedDataRequestTheIrqOnlyWithIerAndOut2) {
  StartWithIncoming(1, "A");
  SetIntVec(Irq4Vector, TakeByteHandler<4, Com1>);
  PortOut(Com1 + UART_IER, GetParam().ier);
  PortOut(Com1 + UART_MCR, GetParam().mcr);
  DisableInterrupts();
  PortIn(Com1 + UART_LSR);  // a poll with IF clear: the byte moves in, nothing is dispatched
  EXPECT_EQ((Requests() & Irq4Bit) != 0, GetParam().requests);
  Unmask(Irq4Bit);
  EnableInterrupts();
  EXPECT_EQ(handled.size(), GetParam().requests ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    IerAndOut2, InterruptGate,
    ::testing::Values(GateCase{0, 0, false}, GateCase{UART_IER_RDI, 0, false},
                      GateCase{0, UART_MCR_OUT2, false},
                      GateCase{UART_IER_RDI, UART_MCR_OUT2 | UART_MCR_DTR | UART_MCR_RTS, true},
                      GateCase{UART_IER_RDI, UART_MCR_OUT2, true}),
    [](const auto& info) {
      return CaseName(info.index, "Ier" + HexName(info.param.ier) + "Mcr" + HexName(info.param.mcr));
    });

TEST_F(Uart, ThreFollowsASlowScriptedLine) {
  StartSimulatedMachine(PresentPorts());
  ProgramLine(Com1, 384, 0x03);  // 300 baud 8N1: a character takes 10/300 s
  const std::uint64_t byte_time_ns = 33'333'333;
  PortOut(Com1 + UART_TX, 'a');
  EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_THRE, 0) << "the first byte goes straight onto the line";
  PortOut(Com1 + UART_TX, 'b');
  const std::uint64_t held_at_ns = MachineTimeNs();
  EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_THRE, 0) << "the second waits for the line";
  while ((PortIn(Com1 + UART_LSR) & UART_LSR_THRE) == 0) {
  }
  const std::uint64_t waited_ns = MachineTimeNs() - held_at_ns;
  EXPECT_GE(waited_ns, byte_time_ns - 2 * DefaultPollTickNs);
  EXPECT_LE(waited_ns, byte_time_ns + 2 * DefaultPollTickNs);
  const auto& sent = ScriptedSent(1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].byte, 'b');
  EXPECT_EQ(sent[1].at_ms - sent[0].at_ms, 33u);
}

TEST_F(Uart, HeldByteLeavesWhenTheLineIsFreeWithoutAnotherAccess) {
  StartSimulatedMachine(PresentPorts());
  ProgramLine(Com1, 384, 0x03);
  PortOut(Com1 + UART_TX, 'a');
  PortOut(Com1 + UART_TX, '\r');
  ASSERT_EQ(ScriptedSent(1).size(), 1u);
  MachineDelay(100);  // the program goes on with other work and never looks at COM1 again
  const auto& sent = ScriptedSent(1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].byte, '\r');
  EXPECT_EQ(sent[1].at_ms - sent[0].at_ms, 33u);
}

TEST_F(Uart, ReplyToAHeldByteArrivesWithoutAnotherScriptedEvent) {
  auto com = PresentPorts();
  com[1].responder = [](std::uint8_t sent, std::uint64_t) {
    return sent == '\r' ? std::string("cmd:") : std::string();
  };
  StartSimulatedMachine(com);
  ProgramLine(Com1, 12, 0x03);
  PortOut(Com1 + UART_TX, 'a');
  PortOut(Com1 + UART_TX, '\r');  // held: it leaves, and is answered, while the machine serves its links
  MachineDelay(10);
  ASSERT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  EXPECT_EQ(PortIn(Com1 + UART_RX), 'c');
}

TEST_F(Uart, AbsentPortSwallowsBytesAndStaysEmpty) {
  StartSimulatedMachine({});
  PortOut(Com1 + UART_TX, 'a');
  PortOut(Com1 + UART_TX, 'b');
  MachineDelay(2);  // the transmitter still runs at its line's speed
  EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_THRE, 0);
  EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  EXPECT_TRUE(ScriptedSent(1).empty());
}

TEST_F(Uart, ResponderRepliesFollowBytesAlreadyDue) {
  auto com = PresentPorts();
  com[2].incoming.push_back({0, "cmd:"});
  com[2].responder = [](std::uint8_t sent, std::uint64_t) {
    return sent == '\r' ? std::string("ok") : std::string();
  };
  StartSimulatedMachine(com);
  PortOut(Com2 + UART_TX, 'x');
  PortOut(Com2 + UART_TX, '\r');
  std::string read;
  for (int i = 0; i < 100; ++i) {
    if ((PortIn(Com2 + UART_LSR) & UART_LSR_DR) != 0) {
      read += static_cast<char>(PortIn(Com2 + UART_RX));
    }
    MachineDelay(1);
  }
  EXPECT_EQ(read, "cmd:ok");
}

TEST_F(Pic, HookedVectorReceivesTheInterruptWithIfClear) {
  StartWithIncoming(1, "Q");
  SetIntVec(Irq4Vector, TakeByteHandler<4, Com1>);
  EnableReceiveInterrupt(Com1);
  Unmask(Irq4Bit);
  EnableInterrupts();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].byte, 'Q');
  EXPECT_EQ(handled[0].in_service, Irq4Bit);
  EXPECT_FALSE(handled[0].interrupts_enabled);
  EXPECT_TRUE(InterruptsEnabled()) << "the return from the handler sets IF again";
  EXPECT_EQ(InService(), 0) << "the handler's EOI ended the service";
}

TEST_F(Pic, NothingIsDispatchedWhileInterruptsAreDisabledOrTheIrqMasked) {
  StartWithIncoming(1, "Q");
  SetIntVec(Irq4Vector, TakeByteHandler<4, Com1>);
  EnableReceiveInterrupt(Com1);
  DisableInterrupts();
  Unmask(Irq4Bit);
  MachineDelay(10);
  EXPECT_TRUE(handled.empty());
  PortOut(PicMaskPort, 0xFF);
  EnableInterrupts();
  MachineDelay(10);
  EXPECT_TRUE(handled.empty());
  Unmask(Irq4Bit);
  EnableInterrupts();
  EXPECT_EQ(handled.size(), 1u);
}

TEST_F(Pic, UnhookedIrqIsAcknowledgedByTheDefaultHandler) {
  auto com = PresentPorts();
  com[1].incoming.push_back({0, "1"});
  com[2].incoming.push_back({0, "2"});
  StartSimulatedMachine(com);
  SetIntVec(Irq4Vector, TakeByteHandler<4, Com1>);  // IRQ 3 (higher) keeps its default handler
  EXPECT_NE(GetIntVec(Irq3Vector), nullptr);
  EnableReceiveInterrupt(Com1);
  EnableReceiveInterrupt(Com2);
  Unmask(Irq3Bit | Irq4Bit);
  for (int i = 0; i < 5; ++i) {
    EnableInterrupts();
  }
  // Had IRQ 3 stayed in service, IRQ 4 below it would never have been taken.
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].irq, 4);
  EXPECT_EQ(handled[0].in_service, Irq4Bit);
}

TEST_F(Pic, MaskRegisterReadsBack) {
  StartSimulatedMachine({});
  for (const std::uint8_t mask : {0x00, 0xFF, 0xE7, 0x18}) {
    PortOut(PicMaskPort, mask);
    EXPECT_EQ(PortIn(PicMaskPort), mask);
  }
}

TEST_F(Pic, Irq3IsTakenBeforeIrq4) {
  auto com = PresentPorts();
  com[1].incoming.push_back({0, "4"});
  com[2].incoming.push_back({0, "3"});
  StartSimulatedMachine(com);
  SetIntVec(Irq4Vector, TakeByteHandler<4, Com1>);
  SetIntVec(Irq3Vector, TakeByteHandler<3, Com2>);
  DisableInterrupts();
  EnableReceiveInterrupt(Com1);
  EnableReceiveInterrupt(Com2);
  Unmask(Irq3Bit | Irq4Bit);
  EXPECT_EQ(Requests() & (Irq3Bit | Irq4Bit), Irq3Bit | Irq4Bit);
  EnableInterrupts();
  EnableInterrupts();
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[0].irq, 3);
  EXPECT_EQ(handled[1].irq, 4);
}

struct NestCase {
  const char* name;
  std::uint64_t com1_at_ms, com2_at_ms;
  InterruptHandler irq3, irq4;
  int first, second;
  std::uint8_t second_in_service;
};

class Nesting : public PcTest, public ::testing::WithParamInterface<NestCase> {};

TEST_P(Nesting, OnlyAHigherPriorityIrqInterruptsAHandler) {
  const NestCase& c = GetParam();
  auto com = PresentPorts();
  com[1].incoming.push_back({c.com1_at_ms, "4"});
  com[2].incoming.push_back({c.com2_at_ms, "3"});
  StartSimulatedMachine(com);
  SetIntVec(Irq3Vector, c.irq3);
  SetIntVec(Irq4Vector, c.irq4);
  EnableReceiveInterrupt(Com1);
  EnableReceiveInterrupt(Com2);
  Unmask(Irq3Bit | Irq4Bit);
  MachineDelay(5);
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[0].irq, c.first);
  EXPECT_EQ(handled[1].irq, c.second);
  EXPECT_EQ(handled[1].in_service, c.second_in_service);
  EXPECT_EQ(InService(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Irq3AndIrq4, Nesting,
    ::testing::Values(
        // IRQ 4 is served first and opens IF; IRQ 3 comes during it and nests inside.
        NestCase{"Irq3InsideIrq4", 0, 1, TakeByteHandler<3, Com2>, NestingHandler<4, Com1>, 4, 3,
                 Irq3Bit | Irq4Bit},
        // IRQ 3 opens IF; IRQ 4, lower, waits for IRQ 3's end of interrupt.
        NestCase{"Irq4AfterIrq3", 1, 0, NestingHandler<3, Com2>, TakeByteHandler<4, Com1>, 3, 4, Irq4Bit}),
    [](const ::testing::TestParamInfo<NestCase>& info) { return std::string(info.param.name); });

std::vector<std::uint8_t> in_service_log;

TEST_F(Pic, EoiEndsTheHighestPriorityServiceFirst) {
  auto com = PresentPorts();
  com[1].incoming.push_back({0, "4"});
  com[2].incoming.push_back({1, "3"});
  StartSimulatedMachine(com);
  in_service_log.clear();
  // IRQ 3 nests inside IRQ 4 and ends without an EOI: both are in service when IRQ 4's handler
  // sends two non-specific EOIs.
  SetIntVec(Irq3Vector, [] { PortIn(Com2 + UART_RX); });
  SetIntVec(Irq4Vector, [] {
    EnableInterrupts();
    MachineDelay(2);
    DisableInterrupts();
    PortIn(Com1 + UART_RX);
    in_service_log.push_back(InService());
    PortOut(PicCommandPort, PicEoi);
    in_service_log.push_back(InService());
    PortOut(PicCommandPort, PicEoi);
    in_service_log.push_back(InService());
  });
  EnableReceiveInterrupt(Com1);
  EnableReceiveInterrupt(Com2);
  Unmask(Irq3Bit | Irq4Bit);
  MachineDelay(5);
  EXPECT_EQ(in_service_log, (std::vector<std::uint8_t>{Irq3Bit | Irq4Bit, Irq4Bit, 0}));
}

TEST_F(Bus, UnusedPortsReadEmptyAndIgnoreWrites) {
  StartSimulatedMachine(PresentPorts());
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
  EXPECT_EQ(MachineTimeNs() - start_ns, 3 * DefaultPollTickNs);
  PortIn(PicMaskPort);
  PortIn(0x300);
  DisableInterrupts();
  EXPECT_EQ(MachineTimeNs() - start_ns, 3 * DefaultPollTickNs) << "only UART accesses and EnableInterrupts poll";
  MachineDelay(25);
  EXPECT_GE(MachineTimeNs() - start_ns, 25'000'000u);
  EXPECT_LT(MachineTimeNs() - start_ns, 25'000'000u + 4 * DefaultPollTickNs);
}

TEST_F(Bus, TraceListsAccessesInOrder) {
  StartSimulatedMachine(PresentPorts());
  std::vector<PortAccess> trace;
  TracePorts([&trace](const PortAccess& access) { trace.push_back(access); });
  PortOut(Com1 + UART_LCR, 0x83);
  PortIn(PicMaskPort);
  TracePorts(nullptr);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_TRUE(trace[0].out);
  EXPECT_EQ(trace[0].port, Com1 + UART_LCR);
  EXPECT_EQ(trace[0].value, 0x83);
  EXPECT_FALSE(trace[1].out);
  EXPECT_EQ(trace[1].port, PicMaskPort);
  EXPECT_EQ(trace[1].value, PortIn(PicMaskPort));
}

struct LineCase {
  LineSettings line;
  std::uint64_t byte_time_ns;
};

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
  UseMemoryConsole();
  struct Case {
    const char* value;
    std::uint64_t tick_ns;
    bool notice;
  };
  const Case cases[] = {
      {nullptr, DefaultPollTickNs, false}, {"2000", 2000, false},           {"1", 1, false},
      {"1000000000", 1'000'000'000, false}, {"", DefaultPollTickNs, true},   {"0", DefaultPollTickNs, true},
      {"-5", DefaultPollTickNs, true},      {"12x", DefaultPollTickNs, true}, {"1000000001", DefaultPollTickNs, true},
      {"99999999999999999999999", DefaultPollTickNs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    const std::size_t notices_before = PlatformNotices().size();
    EXPECT_EQ(PollTickFromEnvironment(c.value), c.tick_ns);
    EXPECT_EQ(PlatformNotices().size() > notices_before, c.notice);
    if (c.notice) {
      EXPECT_NE(PlatformNotices().back().find("METEOBCN_POLL_NS"), std::string::npos);
    }
  }
}

}  // namespace
