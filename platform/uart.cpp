#include "platform/uart.h"

#include <algorithm>

#include "platform/link.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::uint8_t UartLsrTemt = 0x40;       // transmitter empty: nothing held, nothing shifting
constexpr std::uint8_t LcrFormatBits = 0x3F;     // word length, stop bits, parity
constexpr std::uint8_t UartIerBits = 0x0F;
constexpr std::uint8_t UartMcrBits = 0x1F;
constexpr std::uint8_t McrLineBits = UART_MCR_DTR | UART_MCR_RTS;
constexpr std::uint8_t EmptyBus = 0xFF;
// Power-on line as the BIOS leaves a port: 9600 baud, 8 data bits, no parity, 1 stop bit.
constexpr std::uint16_t BootDivisor = 12;
constexpr std::uint8_t BootFormat = 0x03;

struct Uart {
  std::uint8_t rbr = 0;
  bool rbr_full = false;
  std::uint8_t thr = 0;
  bool thr_full = false;
  std::uint8_t ier = 0;
  std::uint8_t lcr = BootFormat;
  std::uint8_t mcr = 0;
  std::uint16_t divisor = BootDivisor;
  // The divisor and format as they stood when DLAB was last clear: a half-written divisor
  // never reaches the link.
  std::uint16_t settled_divisor = BootDivisor;
  std::uint8_t settled_format = BootFormat;
  LineSettings told;
  bool told_once = false;
  // The interrupt line as last given to the PIC, and a byte that moved in since: reading RBR
  // drops the line for a moment even when the next byte follows at once, a fresh request.
  bool line_up = false;
  bool fresh_byte = false;
};

std::array<Uart, 4> uarts;

bool Dlab(const Uart& uart) { return (uart.lcr & UART_LCR_DLAB) != 0; }

bool Requesting(const Uart& uart) {
  return uart.rbr_full && (uart.ier & UART_IER_RDI) != 0 && (uart.mcr & UART_MCR_OUT2) != 0;
}

void UpdateRequests() {
  std::uint8_t raised = 0;
  std::uint8_t lines = 0;
  for (std::size_t i = 0; i < uarts.size(); ++i) {
    Uart& uart = uarts[i];
    const bool up = Requesting(uart);
    const auto bit = static_cast<std::uint8_t>(1u << UartPlaces[i].irq);
    if (up) {
      lines = static_cast<std::uint8_t>(lines | bit);
      if (!uart.line_up || uart.fresh_byte) {
        raised = static_cast<std::uint8_t>(raised | bit);
      }
    }
    uart.line_up = up;
    uart.fresh_byte = false;
  }
  SetPicRequests(raised, lines);
}

void Refill(int index, std::uint64_t now_ns) {
  Uart& uart = uarts[index];
  if (!uart.rbr_full && HostPorts()[index].TakeByte(uart.rbr, now_ns)) {
    uart.rbr_full = true;
    uart.fresh_byte = true;
  }
}

void MoveHeldByte(int index, std::uint64_t now_ns) {
  Uart& uart = uarts[index];
  if (!uart.thr_full) {
    return;
  }
  HostPort& link = HostPorts()[index];
  if (link.CanSend(now_ns)) {
    uart.thr_full = false;
    link.Send(uart.thr, now_ns);
  }
}

void TellLink(int index) {
  Uart& uart = uarts[index];
  if (!Dlab(uart)) {
    uart.settled_divisor = uart.divisor;
    uart.settled_format = static_cast<std::uint8_t>(uart.lcr & LcrFormatBits);
  }
  const LineSettings line{uart.settled_divisor, uart.settled_format,
                          static_cast<std::uint8_t>(uart.mcr & McrLineBits)};
  if (!uart.told_once || !(line == uart.told)) {
    uart.told = line;
    uart.told_once = true;
    HostPorts()[index].Configure(line);
  }
}

}  // namespace

void ResetUarts() {
  uarts = {};
  UpdateRequests();
}

int UartAt(std::uint16_t port) {
  // Every poll of a status register comes through here: one comparison per UART at most.
  const auto base = static_cast<std::uint16_t>(port & ~(UartRegisterSpan - 1));
  for (std::size_t i = 0; i < UartPlaces.size(); ++i) {
    if (base == UartPlaces[i].base) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::uint8_t UartRead(int index, std::uint16_t offset, std::uint64_t now_ns) {
  Uart& uart = uarts[index];
  HostPorts()[index].Touch(now_ns);
  std::uint8_t value = EmptyBus;
  switch (offset) {
    case UART_RX:
      if (Dlab(uart)) {
        value = static_cast<std::uint8_t>(uart.divisor & 0xFF);
      } else {
        // The holding register keeps its last byte; reading takes it and the next moves in.
        value = uart.rbr;
        uart.rbr_full = false;
        Refill(index, now_ns);
        UpdateRequests();
      }
      break;
    case UART_IER:
      value = Dlab(uart) ? static_cast<std::uint8_t>(uart.divisor >> 8) : uart.ier;
      break;
    case UART_IIR:
      value = (uart.rbr_full && (uart.ier & UART_IER_RDI) != 0) ? UART_IIR_RDI : UART_IIR_NO_INT;
      break;
    case UART_LCR:
      value = uart.lcr;
      break;
    case UART_MCR:
      value = uart.mcr;
      break;
    case UART_LSR:
      MoveHeldByte(index, now_ns);
      value = static_cast<std::uint8_t>((uart.rbr_full ? UART_LSR_DR : 0) |
                                        (uart.thr_full ? 0 : UART_LSR_THRE | UartLsrTemt));
      break;
    default:
      break;
  }
  return value;
}

void UartWrite(int index, std::uint16_t offset, std::uint8_t value, std::uint64_t now_ns) {
  Uart& uart = uarts[index];
  HostPorts()[index].Touch(now_ns);
  switch (offset) {
    case UART_TX:
      if (Dlab(uart)) {
        uart.divisor = static_cast<std::uint16_t>((uart.divisor & 0xFF00) | value);
      } else {
        // A byte written over a held one replaces it, as the 8250's holding register does.
        uart.thr = value;
        uart.thr_full = true;
        MoveHeldByte(index, now_ns);
        if (uart.thr_full) {
          MachineServeSoon();  // from then on the machine serves until the line takes the byte
        }
      }
      break;
    case UART_IER:
      if (Dlab(uart)) {
        uart.divisor = static_cast<std::uint16_t>((uart.divisor & 0x00FF) | (value << 8));
      } else {
        uart.ier = static_cast<std::uint8_t>(value & UartIerBits);
      }
      break;
    case UART_LCR:
      uart.lcr = value;
      break;
    case UART_MCR:
      uart.mcr = static_cast<std::uint8_t>(value & UartMcrBits);
      break;
    default:
      break;  // IIR and LSR are read-only; 6 and 7 are not modelled
  }
  TellLink(index);
  UpdateRequests();
}

void ServeUarts(std::uint64_t now_ns) {
  for (int i = 0; i < static_cast<int>(uarts.size()); ++i) {
    Refill(i, now_ns);
    MoveHeldByte(i, now_ns);
  }
  UpdateRequests();
}

bool AnyHeldByte() {
  return std::any_of(uarts.begin(), uarts.end(), [](const Uart& uart) { return uart.thr_full; });
}

void FinishHeldBytes(std::uint64_t now_ns) {
  for (int i = 0; i < static_cast<int>(uarts.size()); ++i) {
    if (uarts[i].thr_full) {
      uarts[i].thr_full = false;
      HostPorts()[i].Send(uarts[i].thr, now_ns);
    }
  }
}
