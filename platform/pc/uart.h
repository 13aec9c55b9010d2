// The four 8250 UARTs of the PC, COM1..COM4, each in front of the line attached to it. Registers as
// uart_regs.h names them; no FIFO control register (writes to base + 2 are ignored). The modem
// status register shows DSR and DCD up while the line's device is present, with their delta bits;
// CTS, RI and the modem status interrupt are not modelled. Scratch (base + 7) reads as an empty bus.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/serial_line.h"

struct UartPlace {
  std::uint16_t base;
  int irq;
};
// Indexed by COM number 1..4 (element 0 unused), as the driver's tables are.
constexpr std::array<UartPlace, ComPortCount + 1> UartPlaces{{{0, 0}, {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};
constexpr std::uint16_t UartRegisterSpan = 8;

// Power-on state; the attached lines stay.
void ResetUarts();
// What stands behind COMn (nullptr: nothing; the UART then is an absent one). Not owned.
void AttachLine(int com, SerialLine* line);
// The COM number (1..4) whose registers include port; 0 for none.
int UartAt(std::uint16_t port);
std::uint8_t UartRead(int com, std::uint16_t offset, std::uint64_t now_ns);
void UartWrite(int com, std::uint16_t offset, std::uint8_t value, std::uint64_t now_ns);
// The machine's service point: the lines move on, received bytes move into empty holding
// registers, held bytes out to lines that can take them, and the interrupt lines follow.
void ServeUarts(std::uint64_t now_ns);
// The earliest machine time at which a UART or its line has something to do.
std::uint64_t UartsNextEventNs(std::uint64_t now_ns);
// The end of a run: a byte still in a transmitter holding register goes out on its line, as
// the 8250 would finish it after the program has ended.
void FinishHeldBytes(std::uint64_t now_ns);
