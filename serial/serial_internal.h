// The serial driver's internals: the receive rings the interrupt routine fills, the saved vectors,
// the port check of every public operation, and the routines the driver hooks.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/pc.h"
#include "serial/serial.h"

constexpr int RxRingSize = 1025;  // holds at most 1024 bytes
constexpr std::uint16_t WaitPolls = 65535;

extern std::array<InterruptHandler, PortCount + 1> SavedIrqVector;
extern std::array<std::array<std::uint8_t, RxRingSize>, PortCount + 1> RxRing;
extern std::array<std::uint16_t, PortCount + 1> RxHead;
extern std::array<std::uint16_t, PortCount + 1> RxTail;
extern std::array<bool, PortCount + 1> DeviceDownSeen;  // LinkBackCOM found DSR down, not yet up again

// SetupCOMPort takes this divisor (4800 baud) for an index outside the table.
constexpr std::uint8_t DefaultDivisorIndex = 6;
extern std::uint8_t IrqHooked;  // bit n: the driver has replaced the vector of IRQ n

// Both ring indices advance by one, modulo the ring size.
constexpr std::uint16_t RingNext(std::uint16_t index) { return static_cast<std::uint16_t>((index + 1) % RxRingSize); }

enum class PortRequirement { None, NotInstalled, Installed };
bool CheckPort(std::uint8_t port, PortRequirement requirement);

// LCR := LCR AND 0x7F, so that base + 0 and base + 1 address RBR/THR and IER again.
void ClearDivisorLatch(std::uint16_t base);

void SerialIsr();

void SerialShutdown();  // the exit routine: removes still-installed ports 1..4, then chains
