// Serial port driver for COM1..COM4 on 8250 UARTs: interrupt-driven receive into per-port rings,
// polled transmit, waits bounded by 65 535 polls, one status code of the last public operation.
#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"
#include "platform/pc/pc.h"

constexpr int PortCount = 4;
constexpr int RxRingSize = 1025;  // holds at most 1024 bytes
constexpr std::uint16_t WaitPolls = 65535;

// A port number the tables have a place for, 1..4.
constexpr bool IsPortNumber(std::uint8_t port) { return port >= 1 && port <= PortCount; }

// Per-port tables, indexed by port number 1..4 (element 0 unused).
extern std::array<std::uint16_t, PortCount + 1> PortBase;
extern std::array<std::uint8_t, PortCount + 1> PortIrq;
extern std::array<bool, PortCount + 1> PortInstalled;
extern std::array<bool, PortCount + 1> DtrRtsEnabled;
extern std::array<InterruptHandler, PortCount + 1> SavedIrqVector;
extern std::array<std::array<std::uint8_t, RxRingSize>, PortCount + 1> RxRing;
extern std::array<std::uint16_t, PortCount + 1> RxHead;
extern std::array<std::uint16_t, PortCount + 1> RxTail;
extern std::array<bool, PortCount + 1> DeviceDownSeen;  // LinkBackCOM found DSR down, not yet up again

extern const std::array<std::uint16_t, 10> BaudDivisor;
// SetupCOMPort takes this divisor (4800 baud) for an index outside the table.
constexpr std::uint8_t DefaultDivisorIndex = 6;
extern std::uint8_t IrqHooked;     // bit n: the driver has replaced the vector of IRQ n
extern std::uint8_t SerialStatus;  // code of the last public operation

// Status codes.
constexpr std::uint8_t SerialOk = 0;
constexpr std::uint8_t SerialBadPort = 1;
constexpr std::uint8_t SerialAlreadyInstalled = 2;
constexpr std::uint8_t SerialNotInstalled = 3;
constexpr std::uint8_t SerialWriteTimeout = 4;
constexpr std::uint8_t SerialReadTimeout = 5;

// Both ring indices advance by one, modulo the ring size.
constexpr std::uint16_t RingNext(std::uint16_t index) {
  return static_cast<std::uint16_t>((index + 1) % RxRingSize);
}

enum class PortRequirement { None, NotInstalled, Installed };
bool CheckPort(std::uint8_t port, PortRequirement requirement);

bool WriteCOM(std::uint8_t port, Text data);
// Sends line and a CR. The CR always goes, since a receiver waits for it to end the line: a line
// too long for both gives up its end instead.
bool WriteLineCOM(std::uint8_t port, const Text& line);
bool TimedReadCOM(std::uint8_t port, std::uint8_t& byte);
// Takes the next byte of WxPort's ring; 0 when none came within the wait.
std::uint8_t ReadStationByte();
// The waiting-data test: bytes wait in the port's ring (false for a port outside 1..4).
bool RxDataWaiting(std::uint8_t port);
// Reads the modem status of an installed port: true when the device behind it came back since the
// last look (DSR up with a DSR or DCD change since, or DSR up again after a look that found it down).
bool LinkBackCOM(std::uint8_t port);

void SetupCOMPort(std::uint8_t port, std::uint8_t divisor_index, std::uint8_t data_bits,
                  std::uint8_t parity, std::uint8_t stop_bits);
void Set_DTR_RTS(std::uint8_t port, bool drop);
// A port whose PortIrq is above 7 (no line of the first 8259) is refused with SerialBadPort.
void InstallInt(std::uint8_t port);
void RemoveInt(std::uint8_t port);

// LCR := LCR AND 0x7F, so that base + 0 and base + 1 address RBR/THR and IER again.
void ClearDivisorLatch(std::uint16_t base);

void SerialIsr();
void SerialStartup();   // before anything else; registers SerialShutdown as an exit routine
void SerialShutdown();  // the exit routine: removes still-installed ports 1..4, then chains
