/*
 * Turns programmed UART settings into the time one character takes on the wire.
 */
#include "platform/pc/serial_line.h"
#include "platform/pc/uart_regs.h"

namespace {

constexpr std::uint64_t NsPerSecond = 1'000'000'000;

}  // namespace

std::uint32_t EffectiveDivisor(const LineSettings& line) { return line.divisor == 0 ? 65536u : line.divisor; }

int DataBits(const LineSettings& line) { return 5 + (line.format & UART_LCR_WLEN); }

int StopBits(const LineSettings& line) { return (line.format & UART_LCR_STOP) != 0 ? 2 : 1; }

bool ParityEnabled(const LineSettings& line) { return (line.format & UART_LCR_PARITY) != 0; }

std::uint64_t ByteTimeNs(const LineSettings& line) {
  const std::uint64_t bits = 1 + DataBits(line) + (ParityEnabled(line) ? 1 : 0) + StopBits(line);
  // Multiplying before dividing keeps precision: divisor 12 with 8N1 gives 10 bits, so 10 * 10^9 *
  // 12 / 115200 = 1041666 ns, rounded down.
  return bits * NsPerSecond * EffectiveDivisor(line) / UartClockBaud;
}
