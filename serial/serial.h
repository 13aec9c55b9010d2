// Serial port driver for COM1..COM4 on 8250 UARTs: interrupt-driven receive into per-port rings,
// polled transmit, waits bounded by 65 535 polls, one status code of the last public operation.
// Its public operations and the port tables the configuration fills; the rings, the interrupt
// routine and the driver's own bookkeeping are in serial_internal.h.
#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"
#include "platform/pc/pc.h"

constexpr int PortCount = 4;

// A port number the tables have a place for, 1..4.
constexpr bool IsPortNumber(std::uint8_t port) { return port >= 1 && port <= PortCount; }

// Per-port tables, indexed by port number 1..4 (element 0 unused).
extern std::array<std::uint16_t, PortCount + 1> PortBase;
extern std::array<std::uint8_t, PortCount + 1> PortIrq;
extern std::array<bool, PortCount + 1> PortInstalled;
extern std::array<bool, PortCount + 1> DtrRtsEnabled;

extern const std::array<std::uint16_t, 10> BaudDivisor;
extern std::uint8_t SerialStatus;  // code of the last public operation

// Status codes.
constexpr std::uint8_t SerialOk = 0;
constexpr std::uint8_t SerialBadPort = 1;
constexpr std::uint8_t SerialAlreadyInstalled = 2;
constexpr std::uint8_t SerialNotInstalled = 3;
constexpr std::uint8_t SerialWriteTimeout = 4;
constexpr std::uint8_t SerialReadTimeout = 5;

bool WriteCOM(std::uint8_t port, Text data);
// Sends line and a CR. The CR always goes, since a receiver waits for it to end the line: a line
// too long for both gives up its end instead.
bool WriteLineCOM(std::uint8_t port, const Text& line);
// What WriteLineCOM sends of line before its CR.
Text SentLine(const Text& line);
bool TimedReadCOM(std::uint8_t port, std::uint8_t& byte);
// Takes the next byte of WxPort's ring; 0 when none came within the wait.
std::uint8_t ReadStationByte();
// The waiting-data test: bytes wait in the port's ring (false for a port outside 1..4).
bool RxDataWaiting(std::uint8_t port);
// Reads the modem status of an installed port: true when the device behind it came back since the
// last look (DSR up with a DSR or DCD change since, or DSR up again after a look that found it down).
bool LinkBackCOM(std::uint8_t port);
// Whether the last look of LinkBackCOM found the device away (DSR down), and none since found it
// back. Reads no register and leaves SerialStatus as it is.
bool DeviceAwayCOM(std::uint8_t port);

void SetupCOMPort(std::uint8_t port, std::uint8_t divisor_index, std::uint8_t data_bits, std::uint8_t parity,
                  std::uint8_t stop_bits);
void Set_DTR_RTS(std::uint8_t port, bool drop);
// A port whose PortIrq is above 7 (no line of the first 8259) is refused with SerialBadPort.
void InstallInt(std::uint8_t port);
void RemoveInt(std::uint8_t port);

void SerialStartup();  // before anything else; registers the driver's exit clean-up
// The installed ports removed, the standard port tables, empty rings.
void ResetSerialState();
