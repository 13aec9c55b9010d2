// What stands behind a UART's connector: the line the program has programmed, and the interface
// through which a UART reaches the device at the other end (on Linux, a host link).
#pragma once

#include <cstdint>
#include <limits>

constexpr std::uint64_t NoEventNs = std::numeric_limits<std::uint64_t>::max();
constexpr int ComPortCount = 4;  // COM1..COM4

// What the program has programmed into a UART: the divisor latch, the line format, DTR and RTS.
struct LineSettings {
  std::uint16_t divisor = 0;  // 0 counts as 65536, as the 8250's counter does
  std::uint8_t format = 0;    // LCR without DLAB and break
  std::uint8_t modem = 0;     // MCR's DTR and RTS
  bool operator==(const LineSettings&) const = default;
};

std::uint32_t EffectiveDivisor(const LineSettings& line);
int DataBits(const LineSettings& line);
int StopBits(const LineSettings& line);  // 2 for LCR bit 2 (1.5 with five data bits, counted as 2)
bool ParityEnabled(const LineSettings& line);
// One character on the wire: start bit, data bits, parity bit, stop bits, at 115200 / divisor baud.
std::uint64_t ByteTimeNs(const LineSettings& line);

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Every access of the program to the UART comes through here first (a link opens on the first).
  virtual void Touch(std::uint64_t now_ns) = 0;
  // A byte that has arrived from the device, if any.
  virtual bool TakeByte(std::uint8_t& byte, std::uint64_t now_ns) = 0;
  // Whether the device takes a byte now; a line that is absent takes (and loses) every byte.
  virtual bool CanSend(std::uint64_t now_ns) const = 0;
  virtual void Send(std::uint8_t byte, std::uint64_t now_ns) = 0;
  virtual void Configure(const LineSettings& line) = 0;
  // Whether the device is there (the link is open); the UART shows it as DSR and DCD.
  virtual bool Present() const = 0;
  // The machine's service point: the line moves on (reads what arrived, retries an open).
  virtual void Serve(std::uint64_t now_ns) = 0;
  // The machine time at which the line has something to do; NoEventNs for none known.
  virtual std::uint64_t NextEventNs() const = 0;
};
