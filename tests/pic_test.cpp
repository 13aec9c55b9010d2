// The 8259 model and the CPU's interrupt flag: dispatch, masking, priority, nesting, EOI.
#include "platform/pc/pic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_port.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_regs.h"
#include "sim/simulated_machine.h"
#include "tests/support/case_names.h"
#include "tests/support/pc_fixture.h"

namespace {

using namespace pc_fixture;
using Pic = PcTest;

// The handler notes the byte, the in-service bits and the interrupt flag as it finds them, and the
// test checks those notes afterwards.
TEST_F(Pic, HookedVectorReceivesTheInterruptWithIfClear) {
  StartWithIncoming(1, "Q");
  SetIntVec(Irq4Vector, TakeByteHandler<4, Com1>);
  EnableReceiveInterrupt(Com1);
  Unmask(Irq4Bit);
  // This call is itself a poll, so the waiting byte is dispatched inside it and no delay is
  // needed.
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
  // First half: the IRQ is unmasked but the interrupt flag is clear, so 10 ms bring nothing.
  DisableInterrupts();
  Unmask(Irq4Bit);
  MachineDelay(10);
  EXPECT_TRUE(handled.empty());
  // Second half: now the flag is set and every IRQ is masked.
  PortOut(PicMaskPort, 0xFF);
  EnableInterrupts();
  MachineDelay(10);
  EXPECT_TRUE(handled.empty());
  // The request outlasted both obstacles: the same byte is delivered once neither is in the way.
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
  // Several polls, so that both the default handler for IRQ 3 and the hooked one for IRQ 4 get
  // their turn.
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
  // All clear, all set, and two complementary patterns: 0xE7 clears only bits 3 and 4, 0x18 sets
  // only those.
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
  // Both requests must be pending before either is served; otherwise the order would only tell
  // which UART was enabled first.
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

// The bytes' arrival times decide which IRQ comes first. The in-service bits seen by the second
// handler tell nesting from waiting: both bits mean it ran inside the first, one bit means the
// first had ended.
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
  // Long enough for both bytes, which arrive at 0 and 1 ms, and for both handlers.
  MachineDelay(5);
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[0].irq, c.first);
  EXPECT_EQ(handled[1].irq, c.second);
  EXPECT_EQ(handled[1].in_service, c.second_in_service);
  // Whichever way the two were served, each end of interrupt must have matched a service, leaving
  // none open.
  EXPECT_EQ(InService(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Irq3AndIrq4, Nesting,
    ::testing::Values(
        // IRQ 4 is served first and opens IF; IRQ 3 comes during it and nests inside.
        NestCase{"Irq3InsideIrq4", 0, 1, TakeByteHandler<3, Com2>, NestingHandler<4, Com1>, 4, 3, Irq3Bit | Irq4Bit},
        // IRQ 3 opens IF; IRQ 4, lower, waits for IRQ 3's end of interrupt.
        NestCase{"Irq4AfterIrq3", 1, 0, NestingHandler<3, Com2>, TakeByteHandler<4, Com1>, 3, 4, Irq4Bit}),
    [](const ::testing::TestParamInfo<NestCase>& info) { return std::string(info.param.name); });

// At namespace scope because the handlers are lambdas without captures and can reach no local of
// the test.
std::vector<std::uint8_t> in_service_log;

TEST_F(Pic, EoiEndsTheHighestPriorityServiceFirst) {
  auto com = PresentPorts();
  com[1].incoming.push_back({0, "4"});
  com[2].incoming.push_back({1, "3"});
  StartSimulatedMachine(com);
  // The log outlives a test, so a repeated run in the same process would otherwise start with old
  // entries.
  in_service_log.clear();
  // IRQ 3 nests inside IRQ 4 and ends without an EOI: both are in service when IRQ 4's handler
  // sends two non-specific EOIs.
  SetIntVec(Irq3Vector, [] { PortIn(Com2 + UART_RX); });
  // Opens the interrupt flag and waits 2 ms. COM2's byte arrives at 1 ms, so IRQ 3 is served in
  // the middle of this handler.
  SetIntVec(Irq4Vector, [] {
    EnableInterrupts();
    MachineDelay(2);
    // Closed again so that no other interrupt can change the in-service bits between the readings
    // below.
    DisableInterrupts();
    PortIn(Com1 + UART_RX);
    in_service_log.push_back(InService());
    // A non-specific EOI names no IRQ: it ends the highest service open, here IRQ 3, although IRQ
    // 4's handler sends it. The second one then ends IRQ 4.
    PortOut(PicCommandPort, PicEoi);
    in_service_log.push_back(InService());
    PortOut(PicCommandPort, PicEoi);
    in_service_log.push_back(InService());
  });
  EnableReceiveInterrupt(Com1);
  EnableReceiveInterrupt(Com2);
  Unmask(Irq3Bit | Irq4Bit);
  MachineDelay(5);
  // Three readings: both in service, IRQ 4 alone after the first EOI, none after the second.
  EXPECT_EQ(in_service_log, (std::vector<std::uint8_t>{Irq3Bit | Irq4Bit, Irq4Bit, 0}));
}

}  // namespace
