// Polled transmit and the two readers of the receive rings. The interrupt routine is the only
// writer of RxTail, so the readers look at the indices only with interrupts disabled.
#include "core/shared.h"
#include "platform/pc/uart_regs.h"
#include "serial/serial_internal.h"

// Byte returned by ReadStationByte when its wait runs out. Its caller sums it into the group's
// checksum like a received byte; 0 is no group id, so a frame cut short is judged by its checksum
// and the next pass starts looking for a group id again.
static constexpr std::uint8_t NoStationByte = 0;

bool RxDataWaiting(std::uint8_t port) {
  if (!IsPortNumber(port)) {
    return false;
  }
  DisableInterrupts();
  const bool waiting = RxHead[port] != RxTail[port];
  EnableInterrupts();
  return waiting;
}

// Every poll enables interrupts, so the interrupt routine can deliver while we wait. Polls in which
// nothing can arrive are let pass in one step; they still count.
static bool WaitForRxByte(std::uint8_t port) {
  for (std::uint32_t poll = 0; poll < WaitPolls; ++poll) {
    if (RxDataWaiting(port)) {
      return true;
    }
    poll += LetIdlePollsPass(WaitPolls - 1 - poll);
  }
  return false;
}

static std::uint8_t TakeRxByte(std::uint8_t port) {
  DisableInterrupts();
  const std::uint8_t byte = RxRing[port][RxHead[port]];
  RxHead[port] = RingNext(RxHead[port]);
  EnableInterrupts();
  return byte;
}

bool TimedReadCOM(std::uint8_t port, std::uint8_t& byte) {
  if (!CheckPort(port, PortRequirement::Installed)) {
    return false;
  }
  if (!WaitForRxByte(port)) {
    SerialStatus = SerialReadTimeout;
    return false;
  }
  byte = TakeRxByte(port);
  return true;
}

// No port check: an out-of-range WxPort simply never has a byte waiting.
std::uint8_t ReadStationByte() {
  if (!WaitForRxByte(WxPort)) {
    return NoStationByte;
  }
  return TakeRxByte(WxPort);
}

static bool WaitTransmitterEmpty(std::uint16_t base) {
  for (std::uint32_t poll = 0; poll < WaitPolls; ++poll) {
    if ((PortIn(base + UART_LSR) & UART_LSR_THRE) != 0) {
      return true;
    }
    poll += LetIdlePollsPass(WaitPolls - 1 - poll);
  }
  return false;
}

bool WriteCOM(std::uint8_t port, Text data) {
  if (!CheckPort(port, PortRequirement::Installed)) {
    return false;
  }
  const std::uint16_t base = PortBase[port];
  for (int position = 1; position <= data.Length(); ++position) {
    if (!WaitTransmitterEmpty(base)) {
      SerialStatus = SerialWriteTimeout;
      return false;
    }
    ClearDivisorLatch(base);  // base + 0 must address the transmitter
    PortOut(base + UART_TX, static_cast<std::uint8_t>(data.At(position)));
  }
  return true;
}

Text SentLine(const Text& line) { return Copy(line, 1, TextCapacity - 1); }

bool WriteLineCOM(std::uint8_t port, const Text& line) { return WriteCOM(port, SentLine(line) + "\r"); }
