// The receive interrupt routine: one byte per installed port of the IRQ in service.
#include "platform/pc/uart_regs.h"
#include "serial/serial_internal.h"

// Number of the lowest set bit; in_service must not be 0.
static std::uint8_t LowestIrq(std::uint8_t in_service) {
  std::uint8_t irq = 0;
  while ((in_service & (1u << irq)) == 0) {
    ++irq;
  }
  return irq;
}

static void ReceiveOneByte(std::uint8_t port) {
  const std::uint16_t base = PortBase[port];
  ClearDivisorLatch(base);  // base + 0 must address the receive buffer
  if ((PortIn(base + UART_IIR) & UART_IIR_EVENT) != UART_IIR_RDI) {
    return;
  }
  // Reading the buffer clears the UART's request even when the byte is dropped.
  const std::uint8_t byte = PortIn(base + UART_RX);
  const std::uint16_t next = RingNext(RxTail[port]);
  if (next != RxHead[port]) {
    RxRing[port][RxTail[port]] = byte;
    RxTail[port] = next;
  }
}

void SerialIsr() {
  const std::uint8_t entry_mask = PortIn(PicMaskPort);
  PortOut(PicCommandPort, PicReadIsr);
  const std::uint8_t in_service = PortIn(PicCommandPort);
  // Keep our own IRQs out while the timer and the keyboard may interrupt us.
  PortOut(PicMaskPort, static_cast<std::uint8_t>(entry_mask | IrqHooked));
  EnableInterrupts();
  if (in_service != 0) {
    const std::uint8_t irq = LowestIrq(in_service);
    for (std::uint8_t port = 1; port <= PortCount; ++port) {
      if (PortIrq[port] == irq && PortInstalled[port]) {
        ReceiveOneByte(port);
      }
    }
  }
  DisableInterrupts();
  PortOut(PicMaskPort, entry_mask);
  PortOut(PicCommandPort, PicEoi);
}
