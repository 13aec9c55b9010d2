// What the register-level tests of the PC model share: the COM ports' addresses, a machine with
// scripted links, line programming, the 8259's registers, and interrupt handlers that record what
// they saw.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_regs.h"
#include "sim/simulated_machine.h"

namespace pc_fixture {

constexpr std::uint16_t Com1 = 0x3F8;  // IRQ 4
constexpr std::uint16_t Com2 = 0x2F8;  // IRQ 3
constexpr std::uint16_t Com3 = 0x3E8;
constexpr std::uint8_t Irq3Bit = 1u << 3;
constexpr std::uint8_t Irq4Bit = 1u << 4;
constexpr std::uint8_t Irq3Vector = IrqVectorBase + 3;
constexpr std::uint8_t Irq4Vector = IrqVectorBase + 4;

inline std::array<LinkScript, ComPortCount + 1> PresentPorts() {
  std::array<LinkScript, ComPortCount + 1> com;
  for (int port = 1; port <= 4; ++port) {
    com[port].present = true;
  }
  return com;
}

inline void StartWithIncoming(int port, std::string bytes, std::uint64_t at_ms = 0) {
  auto com = PresentPorts();
  com[port].incoming.push_back({at_ms, std::move(bytes)});
  StartSimulatedMachine(com);
}

inline void ProgramLine(std::uint16_t base, std::uint16_t divisor, std::uint8_t format) {
  PortOut(base + UART_LCR, UART_LCR_DLAB);
  PortOut(base + UART_DLL, static_cast<std::uint8_t>(divisor & 0xFF));
  PortOut(base + UART_DLM, static_cast<std::uint8_t>(divisor >> 8));
  PortOut(base + UART_LCR, format);
}

inline void EnableReceiveInterrupt(std::uint16_t base) {
  PortOut(base + UART_IER, UART_IER_RDI);
  PortOut(base + UART_MCR, UART_MCR_OUT2);
}

inline void Unmask(std::uint8_t bits) { PortOut(PicMaskPort, static_cast<std::uint8_t>(PortIn(PicMaskPort) & ~bits)); }

inline std::uint8_t InService() {
  PortOut(PicCommandPort, PicReadIsr);
  return PortIn(PicCommandPort);
}

inline std::uint8_t Requests() {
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
inline std::vector<Entry> handled;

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

}  // namespace pc_fixture
