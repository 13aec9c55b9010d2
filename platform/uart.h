// The four 8250 UARTs of the PC, each in front of its host link. Registers as uart_regs.h names
// them; no FIFO control register (writes to base + 2 are ignored). Modem status and scratch
// (base + 6, + 7) are not modelled and read as an empty bus.
#pragma once

#include <array>
#include <cstdint>

struct UartPlace {
  std::uint16_t base;
  int irq;
};
constexpr std::array<UartPlace, 4> UartPlaces{{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};
constexpr std::uint16_t UartRegisterSpan = 8;

void ResetUarts();
// The UART (0..3 for COM1..COM4) whose registers include port; -1 for none.
int UartAt(std::uint16_t port);
std::uint8_t UartRead(int uart, std::uint16_t offset, std::uint64_t now_ns);
void UartWrite(int uart, std::uint16_t offset, std::uint8_t value, std::uint64_t now_ns);
// The machine's service point: received bytes move into empty holding registers, held bytes out
// to links that can take them, and the interrupt lines follow.
void ServeUarts(std::uint64_t now_ns);
// Whether a transmitter still holds a byte its link could not take yet.
bool AnyHeldByte();
// The end of a run: a byte still in a transmitter holding register goes out on its line, as
// the 8250 would finish it after the program has ended.
void FinishHeldBytes(std::uint64_t now_ns);
