// Programming a port's UART and hooking its IRQ on the first 8259.
#include "platform/pc/uart_regs.h"
#include "serial/serial_internal.h"

constexpr std::uint8_t FirstPicIrqCount = 8;

// For each hooked IRQ, the port whose SavedIrqVector holds the handler found before the hook:
// ports sharing an IRQ share that one saved vector, whichever of them is removed first.
static std::array<std::uint8_t, FirstPicIrqCount> HookingPort{};

void ClearDivisorLatch(std::uint16_t base) {
  PortOut(base + UART_LCR, static_cast<std::uint8_t>(PortIn(base + UART_LCR) & ~UART_LCR_DLAB));
}

void SetupCOMPort(std::uint8_t port, std::uint8_t divisor_index, std::uint8_t data_bits, std::uint8_t parity,
                  std::uint8_t stop_bits) {
  if (!CheckPort(port, PortRequirement::None)) {
    return;
  }
  const std::uint16_t base = PortBase[port];
  const std::uint16_t divisor = BaudDivisor[divisor_index < BaudDivisor.size() ? divisor_index : DefaultDivisorIndex];
  PortOut(base + UART_LCR, static_cast<std::uint8_t>(PortIn(base + UART_LCR) | UART_LCR_DLAB));
  PortOut(base + UART_DLL, static_cast<std::uint8_t>(divisor & 0xFF));
  PortOut(base + UART_DLM, static_cast<std::uint8_t>(divisor >> 8));
  // Out-of-range arguments are masked into their own field; DLAB ends up clear.
  const std::uint16_t line_control =
      static_cast<std::uint16_t>((((stop_bits - 1) * 4) & UART_LCR_STOP) | ((data_bits - 5) & UART_LCR_WLEN) |
                                 ((parity * 8) & UART_LCR_PARITY_CODE));
  PortOut(base + UART_LCR, static_cast<std::uint8_t>(line_control & 0xFF));
}

void Set_DTR_RTS(std::uint8_t port, bool drop) {
  if (!CheckPort(port, PortRequirement::None) || !DtrRtsEnabled[port]) {
    return;
  }
  const std::uint16_t mcr = PortBase[port] + UART_MCR;
  constexpr std::uint8_t dtr_rts = UART_MCR_DTR | UART_MCR_RTS;
  const std::uint8_t value = PortIn(mcr);
  PortOut(mcr, static_cast<std::uint8_t>(drop ? value & ~dtr_rts : value | dtr_rts));
}

static bool IrqIsHooked(std::uint8_t irq) { return irq < FirstPicIrqCount && (IrqHooked & (1u << irq)) != 0; }

void InstallInt(std::uint8_t port) {
  if (!CheckPort(port, PortRequirement::NotInstalled)) {
    return;
  }
  const std::uint8_t irq = PortIrq[port];
  if (irq >= FirstPicIrqCount) {
    // No line of the first controller and no bit of IrqHooked: refuse, touching nothing.
    SerialStatus = SerialBadPort;
    return;
  }
  const std::uint16_t base = PortBase[port];
  DisableInterrupts();
  // Discard a stale line status, a stale received byte and stale modem status changes: whether the
  // device came back counts from here.
  PortIn(base + UART_LSR);
  PortIn(base + UART_RX);
  PortIn(base + UART_MSR);
  DeviceDownSeen[port] = false;
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << irq);
  if (!IrqIsHooked(irq)) {
    IrqHooked |= mask;
    HookingPort[irq] = port;
    SavedIrqVector[port] = GetIntVec(IrqVectorBase + irq);
    SetIntVec(IrqVectorBase + irq, SerialIsr);
    PortOut(PicMaskPort, static_cast<std::uint8_t>(PortIn(PicMaskPort) & ~mask));
  }
  PortOut(base + UART_MCR, static_cast<std::uint8_t>(PortIn(base + UART_MCR) | UART_MCR_OUT2));
  ClearDivisorLatch(base);
  PortOut(base + UART_IER, UART_IER_RDI);
  PortInstalled[port] = true;
  EnableInterrupts();
}

void RemoveInt(std::uint8_t port) {
  if (!CheckPort(port, PortRequirement::Installed)) {
    return;
  }
  const std::uint16_t base = PortBase[port];
  DisableInterrupts();
  PortInstalled[port] = false;
  PortOut(base + UART_MCR, static_cast<std::uint8_t>(PortIn(base + UART_MCR) & ~UART_MCR_OUT2));
  ClearDivisorLatch(base);
  PortOut(base + UART_IER, 0x00);
  // An IRQ above 7 was never hooked (InstallInt refuses it), so only the UART is switched off.
  const std::uint8_t irq = PortIrq[port];
  if (IrqIsHooked(irq)) {
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << irq);
    PortOut(PicMaskPort, static_cast<std::uint8_t>(PortIn(PicMaskPort) | mask));
    SetIntVec(IrqVectorBase + irq, SavedIrqVector[HookingPort[irq]]);
    IrqHooked = static_cast<std::uint8_t>(IrqHooked & ~mask);
  }
  EnableInterrupts();
}
