/*
 * Routes port accesses to the interrupt controller or a UART, and runs interrupt handlers from a
 * 256-entry vector table. A UART access polls first, which advances machine time and may run a
 * handler before the access itself takes place. Ports that belong to neither read as 0xFF and drop
 * writes, yet the observer still sees them.
 */
#include "platform/pc/pc.h"

#include <array>

#include "platform/pc/cpu_state.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"

namespace {

constexpr std::uint8_t EmptyBus = 0xFF;
constexpr int IrqCount = 8;

std::array<InterruptHandler, 256> vectors{};
PortObserver port_observer = nullptr;

// What DOS leaves on an IRQ no one hooked: acknowledge it so that lower IRQs are not held up.
void AcknowledgeIrq() { PortOut(PicCommandPort, PicEoi); }
void IgnoreInterrupt() {}

bool IsPicPort(std::uint16_t port) { return port == PicCommandPort || port == PicMaskPort; }

}  // namespace

void ResetPc() {
  cpu_state::interrupts_enabled = true;
  vectors.fill(IgnoreInterrupt);
  for (int irq = 0; irq < IrqCount; ++irq) {
    // IRQ 4, for example, lands on vector 12.
    vectors[IrqVectorBase + irq] = AcknowledgeIrq;
  }
  ResetPic();
  ResetUarts();
}

bool InterruptsEnabled() { return cpu_state::interrupts_enabled; }

void DispatchPendingInterrupt() {
  if (!cpu_state::interrupts_enabled) {
    return;
  }
  const int irq = PicPendingIrq();
  if (irq < 0) {
    return;
  }
  // Puts the IRQ in service first, so it and lower priorities stay blocked until the handler sends
  // an end of interrupt.
  PicAcknowledge(irq);
  machine_state::poll_moved = true;
  // Polls made by the handler's own port accesses then cannot nest another dispatch unless it
  // enables interrupts itself.
  cpu_state::interrupts_enabled = false;
  const InterruptHandler handler = vectors[IrqVectorBase + irq];
  (handler != nullptr ? handler : AcknowledgeIrq)();
  cpu_state::interrupts_enabled = true;
}

std::uint8_t PortIn(std::uint16_t port) {
  std::uint8_t value = EmptyBus;
  if (IsPicPort(port)) {
    value = PicRead(port);
  } else if (const int uart = UartAt(port); uart > 0) {
    MachinePoll();
    // The time is read after the poll, so the UART sees the advanced clock.
    value = UartRead(uart, static_cast<std::uint16_t>(port - UartPlaces[uart].base), MachineTimeNs());
  }
  if (port_observer != nullptr) {
    port_observer(PortAccess{false, port, value});
  }
  return value;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
  const int uart = UartAt(port);
  if (uart > 0) {
    MachinePoll();  // before the access, so that a trace lists accesses in the order they happen
  }
  if (port_observer != nullptr) {
    port_observer(PortAccess{true, port, value});
  }
  if (IsPicPort(port)) {
    PicWrite(port, value);
  } else if (uart > 0) {
    UartWrite(uart, static_cast<std::uint16_t>(port - UartPlaces[uart].base), value, MachineTimeNs());
  }
}

InterruptHandler GetIntVec(std::uint8_t vector) { return vectors[vector]; }

void SetIntVec(std::uint8_t vector, InterruptHandler handler) { vectors[vector] = handler; }

void SetPortObserver(PortObserver observer) { port_observer = observer; }
