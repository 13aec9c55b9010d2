// The 8250 model at register level: the divisor latch, the receiver and transmitter at their
// line's speed, IIR, the interrupt gate, modem status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_port.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_regs.h"
#include "sim/simulated_machine.h"
#include "tests/support/case_names.h"
#include "tests/support/pc_fixture.h"

namespace {

using namespace pc_fixture;
using Uart = PcTest;

TEST_F(Uart, DivisorLatchNeedsDlab) {
  StartWithIncoming(1, "Z");
  ProgramLine(Com1, 384, 0x1E);
  EXPECT_EQ(PortIn(Com1 + UART_LCR), 0x1E);
  PortOut(Com1 + UART_IER, UART_IER_RDI);
  EXPECT_EQ(PortIn(Com1 + UART_RX), 'Z') << "with DLAB clear base + 0 is the receive buffer";
  EXPECT_EQ(PortIn(Com1 + UART_IER), UART_IER_RDI) << "with DLAB clear base + 1 is IER";

  PortOut(Com1 + UART_LCR, 0x1E | UART_LCR_DLAB);
  // The divisor 384 is 0x180, so the low byte reads 0x80 and the high byte 0x01.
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
  // All four ports are programmed before any is read back, so registers shared by mistake would
  // show the last port's values. Divisors 10 to 13 fit in the low latch byte, and the LCR values 0
  // to 3 leave DLAB clear.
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
    // IIR is read before the byte is taken, because reading the receive buffer ends the interrupt
    // condition. The third pass finds both bytes gone and reports no interrupt.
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
  // This read is made for the poll that moves the byte in; the next one checks the result.
  PortIn(Com1 + UART_LSR);
  EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  EXPECT_EQ(PortIn(Com1 + UART_IIR) & UART_IIR_EVENT, UART_IIR_NO_INT);
}

TEST_F(Uart, BytesArriveNoEarlierThanScripted) {
  StartWithIncoming(1, "X", 50);
  PortIn(Com1 + UART_LSR);
  EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  // Checking at 49 ms and again 1 ms later pins the arrival to the scripted 50 ms.
  MachineDelay(49);
  EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  MachineDelay(1);
  EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
  EXPECT_EQ(PortIn(Com1 + UART_RX), 'X');
}

// One setting of IER and MCR, and whether a received byte must then raise a request.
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
  // With interrupts off, the request stays visible in the controller instead of being served at
  // once. The line is unmasked and interrupts are enabled only after that check, so the handler
  // count then shows whether the same request was delivered.
  DisableInterrupts();
  PortIn(Com1 + UART_LSR);  // a poll with IF clear: the byte moves in, nothing is dispatched
  EXPECT_EQ((Requests() & Irq4Bit) != 0, GetParam().requests);
  Unmask(Irq4Bit);
  EnableInterrupts();
  EXPECT_EQ(handled.size(), GetParam().requests ? 1u : 0u);
}

// Neither IER nor OUT2 is enough alone. The last two cases differ in DTR and RTS and expect the
// same, so those bits play no part in the gate.
INSTANTIATE_TEST_SUITE_P(IerAndOut2, InterruptGate,
                         ::testing::Values(GateCase{0, 0, false}, GateCase{UART_IER_RDI, 0, false},
                                           GateCase{0, UART_MCR_OUT2, false},
                                           GateCase{UART_IER_RDI, UART_MCR_OUT2 | UART_MCR_DTR | UART_MCR_RTS, true},
                                           GateCase{UART_IER_RDI, UART_MCR_OUT2, true}),
                         [](const auto& info) {
                           return CaseName(info.index,
                                           "Ier" + HexName(info.param.ier) + "Mcr" + HexName(info.param.mcr));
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
  // Reading LSR moves the simulated time on, so this loop ends without a delay. The wait is known
  // only to within the steps of that polling, which is why the bounds allow two ticks either way.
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
  // The first byte occupies the line and the CR waits in the holding register, so one byte has
  // been sent so far.
  ASSERT_EQ(ScriptedSent(1).size(), 1u);
  // 100 ms is well over the 33.3 ms that the first character takes; the delay itself must send the
  // held byte.
  MachineDelay(100);  // the program goes on with other work and never looks at COM1 again
  const auto& sent = ScriptedSent(1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].byte, '\r');
  EXPECT_EQ(sent[1].at_ms - sent[0].at_ms, 33u);
}

TEST_F(Uart, ReplyToAHeldByteArrivesWithoutAnotherScriptedEvent) {
  auto com = PresentPorts();
  // Called with each byte that leaves the port. It answers the CR alone, so a reply proves that
  // the held byte really went out.
  com[1].responder = [](std::uint8_t sent, std::uint64_t) {
    return sent == '\r' ? std::string("cmd:") : std::string();
  };
  StartSimulatedMachine(com);
  ProgramLine(Com1, 12, 0x03);
  PortOut(Com1 + UART_TX, 'a');
  PortOut(Com1 + UART_TX, '\r');  // held: it leaves, and is answered, while the machine serves its links
  // At 9600 baud a character takes about 1.04 ms, so two sent bytes and the first byte of the
  // reply need a little over 3 ms.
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

// DSR and DCD follow the device behind the line; each change sets its delta bit until MSR is read.
TEST_F(Uart, ModemStatusShowsTheDeviceComingAndGoing) {
  constexpr std::uint8_t Up = UART_MSR_DSR | UART_MSR_DCD;
  constexpr std::uint8_t Changed = UART_MSR_DDSR | UART_MSR_DDCD;
  auto com = PresentPorts();
  // Each pair gives the start and end of an absence in ms. A lost link is tried again 5 s after
  // the loss: COM1 lost at 1 s opens at 6 s, and lost at 7 s opens at 12 s.
  com[1].away = {{1'000, 3'000}, {7'000, 8'000}};
  com[2].present = false;
  com[3].away = {{0, 2'000}};
  StartSimulatedMachine(com);

  EXPECT_EQ(PortIn(Com1 + UART_MSR), Up | Changed) << "the first access opens the link";
  EXPECT_EQ(PortIn(Com1 + UART_MSR), Up) << "reading took the delta bits";
  EXPECT_EQ(PortIn(Com2 + UART_MSR), 0) << "nothing behind COM2";
  EXPECT_EQ(PortIn(Com3 + UART_MSR), 0) << "COM3's first open fails: retried at 5 s";

  MachineDelay(1'500);
  EXPECT_EQ(PortIn(Com1 + UART_MSR), Changed) << "lost at 1 s, without an access";
  EXPECT_EQ(PortIn(Com1 + UART_MSR), 0);
  MachineDelay(4'400);  // 5.9 s: back since 3 s, but the next open is due at 6 s
  EXPECT_EQ(PortIn(Com1 + UART_MSR), 0);
  MachineDelay(200);
  EXPECT_EQ(PortIn(Com1 + UART_MSR), Up | Changed);
  // COM3's device was back at 2 s and its retry at 5 s succeeded; the delta bits have waited for
  // this read, at 6.1 s.
  EXPECT_EQ(PortIn(Com3 + UART_MSR), Up | Changed);

  // Lost at 7 s, open again at 12 s: up at both reads, and the delta bits tell what happened between.
  MachineDelay(7'000);
  EXPECT_EQ(PortIn(Com1 + UART_MSR), Up | Changed);
  EXPECT_EQ(PortIn(Com1 + UART_MSR), Up);
}

TEST_F(Uart, ResponderRepliesFollowBytesAlreadyDue) {
  auto com = PresentPorts();
  com[2].incoming.push_back({0, "cmd:"});
  com[2].responder = [](std::uint8_t sent, std::uint64_t) { return sent == '\r' ? std::string("ok") : std::string(); };
  StartSimulatedMachine(com);
  // The x takes the line first, so the CR is held and its reply is produced later, behind the
  // prompt that was due from the start.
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

}  // namespace
