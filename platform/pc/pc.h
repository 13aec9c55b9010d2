// The little of the PC that the serial driver touches: the interrupt flag, byte-wide I/O ports,
// the interrupt vector table. Handlers are plain functions.
#pragma once

#include <cstdint>

#include "platform/pc/cpu_state.h"
#include "platform/pc/machine.h"

using InterruptHandler = void (*)();

// Inline: a bounded wait runs them 65 535 times.
inline void DisableInterrupts() { cpu_state::interrupts_enabled = false; }
// One poll: links are served and a pending IRQ may be dispatched.
inline void EnableInterrupts() {
  cpu_state::interrupts_enabled = true;
  MachinePoll();
}

std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);

InterruptHandler GetIntVec(std::uint8_t vector);
void SetIntVec(std::uint8_t vector, InterruptHandler handler);

// 8259 ports and commands.
constexpr std::uint16_t PicCommandPort = 0x20;
constexpr std::uint16_t PicMaskPort = 0x21;
constexpr std::uint8_t PicReadIsr = 0x0B;  // OCW3: the next read of 0x20 gives the in-service register
constexpr std::uint8_t PicEoi = 0x20;      // non-specific end of interrupt
constexpr std::uint8_t IrqVectorBase = 8;  // IRQ n raises vector n + 8

// The machine's side: the power-on state (IF set, default handlers, PIC and UARTs reset), and the
// CPU taking the pending IRQ when IF is set. Entering a handler clears IF; its return sets it again.
void ResetPc();
bool InterruptsEnabled();

// Every I/O port access, in the order they happen, for whoever watches the bus (nullptr: none).
struct PortAccess {
  bool out;
  std::uint16_t port;
  std::uint8_t value;
};
using PortObserver = void (*)(const PortAccess& access);
void SetPortObserver(PortObserver observer);
