#include "platform/pc/uart.h"

#include <algorithm>

#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_regs.h"

namespace {

constexpr std::uint8_t EmptyBus = 0xFF;
// Power-on line as the BIOS leaves a port: 9600 baud, 8 data bits, no parity, 1 stop bit.
constexpr std::uint16_t BootDivisor = 12;
constexpr std::uint8_t BootFormat = 0x03;
const std::uint64_t BootByteTimeNs = ByteTimeNs(LineSettings{BootDivisor, BootFormat, 0});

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
  // The line runs at one character per byte time: a byte enters the receiver no sooner than one
  // byte time after the one before, and the shift register takes a byte from the holding
  // register one byte time after the one before (THRE then comes back; TEMT once it is out).
  std::uint64_t byte_time_ns = BootByteTimeNs;
  std::uint64_t rx_ready_at_ns = 0;
  std::uint64_t shift_free_at_ns = 0;
  // The interrupt line as last given to the PIC, and a byte that moved in since: reading RBR
  // drops the line for a moment even when the next byte follows at once, a fresh request.
  bool line_up = false;
  bool fresh_byte = false;
  // DSR and DCD as the line last showed them, and the delta bits set since MSR was last read.
  std::uint8_t msr = 0;
};

std::array<Uart, ComPortCount + 1> uarts;  // [com], element 0 unused
std::array<SerialLine*, ComPortCount + 1> lines{};

// A UART with nothing attached: no byte comes in, every byte sent is lost.
class NoLine final : public SerialLine {
 public:
  void Touch(std::uint64_t) override {}
  bool TakeByte(std::uint8_t&, std::uint64_t) override { return false; }
  bool CanSend(std::uint64_t) const override { return true; }
  void Send(std::uint8_t, std::uint64_t) override {}
  void Configure(const LineSettings&) override {}
  bool Present() const override { return false; }
  void Serve(std::uint64_t) override {}
  std::uint64_t NextEventNs() const override { return NoEventNs; }
};
NoLine no_line;

SerialLine& LineOf(int com) { return lines[com] != nullptr ? *lines[com] : no_line; }

constexpr bool IsCom(int com) { return com >= 1 && com <= ComPortCount; }

bool Dlab(const Uart& uart) { return (uart.lcr & UART_LCR_DLAB) != 0; }

// What a device shows while it is there, as a modem or a TNC switched on raises both.
constexpr std::uint8_t DeviceLines = UART_MSR_DSR | UART_MSR_DCD;
constexpr std::uint8_t DeltaBits = UART_MSR_DDCD | UART_MSR_TERI | UART_MSR_DDSR | UART_MSR_DCTS;

// Called after every call that may open or lose the line, so that a loss and a return between two
// reads of MSR still leave their delta bits.
void FollowLine(int com) {
  Uart& uart = uarts[com];
  const std::uint8_t shown = LineOf(com).Present() ? DeviceLines : 0;
  const auto changed = static_cast<std::uint8_t>((uart.msr ^ shown) & DeviceLines);
  // Each delta bit sits four below its line: DCD 0x80 / DDCD 0x08, DSR 0x20 / DDSR 0x02.
  uart.msr = static_cast<std::uint8_t>((uart.msr & DeltaBits) | (changed >> 4) | shown);
}

void TouchLine(int com, std::uint64_t now_ns) {
  LineOf(com).Touch(now_ns);
  FollowLine(com);
}

std::uint8_t TransmitterStatus(const Uart& uart, std::uint64_t now_ns) {
  if (uart.thr_full) return 0;
  return now_ns >= uart.shift_free_at_ns ? UART_LSR_THRE | UART_LSR_TEMT : UART_LSR_THRE;
}

bool Requesting(const Uart& uart) {
  return uart.rbr_full && (uart.ier & UART_IER_RDI) != 0 && (uart.mcr & UART_MCR_OUT2) != 0;
}

void UpdateRequests() {
  std::uint8_t raised = 0;
  std::uint8_t lines = 0;
  for (int com = 1; com <= ComPortCount; ++com) {
    Uart& uart = uarts[com];
    const bool up = Requesting(uart);
    const auto bit = static_cast<std::uint8_t>(1u << UartPlaces[com].irq);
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

void Refill(int com, std::uint64_t now_ns) {
  Uart& uart = uarts[com];
  if (!uart.rbr_full && now_ns >= uart.rx_ready_at_ns && LineOf(com).TakeByte(uart.rbr, now_ns)) {
    uart.rbr_full = true;
    uart.rx_ready_at_ns = now_ns + uart.byte_time_ns;
    uart.fresh_byte = true;
  }
  FollowLine(com);
}

void MoveHeldByte(int com, std::uint64_t now_ns) {
  Uart& uart = uarts[com];
  if (!uart.thr_full) {
    return;
  }
  SerialLine& link = LineOf(com);
  if (now_ns >= uart.shift_free_at_ns && link.CanSend(now_ns)) {
    uart.thr_full = false;
    uart.shift_free_at_ns = now_ns + uart.byte_time_ns;
    link.Send(uart.thr, now_ns);
    FollowLine(com);
  }
}

void TellLink(int com) {
  Uart& uart = uarts[com];
  if (!Dlab(uart)) {
    uart.settled_divisor = uart.divisor;
    uart.settled_format = static_cast<std::uint8_t>(uart.lcr & UART_LCR_FORMAT);
  }
  const LineSettings line{uart.settled_divisor, uart.settled_format,
                          static_cast<std::uint8_t>(uart.mcr & UART_MCR_LINES)};
  if (!uart.told_once || !(line == uart.told)) {
    uart.told = line;
    uart.told_once = true;
    uart.byte_time_ns = ByteTimeNs(line);
    LineOf(com).Configure(line);
  }
}

}  // namespace

void ResetUarts() {
  uarts = {};
  UpdateRequests();
}

void AttachLine(int com, SerialLine* line) {
  if (IsCom(com)) {
    lines[com] = line;
  }
}

int UartAt(std::uint16_t port) {
  // Every poll of a status register comes through here: one comparison per UART at most.
  const auto base = static_cast<std::uint16_t>(port & ~(UartRegisterSpan - 1));
  for (int com = 1; com <= ComPortCount; ++com) {
    if (base == UartPlaces[com].base) {
      return com;
    }
  }
  return 0;
}

std::uint8_t UartRead(int com, std::uint16_t offset, std::uint64_t now_ns) {
  Uart& uart = uarts[com];
  TouchLine(com, now_ns);
  std::uint8_t value = EmptyBus;
  switch (offset) {
    case UART_RX:
      if (Dlab(uart)) {
        value = static_cast<std::uint8_t>(uart.divisor & 0xFF);
      } else {
        // The holding register keeps its last byte; reading takes it and the next moves in.
        value = uart.rbr;
        uart.rbr_full = false;
        Refill(com, now_ns);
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
      MoveHeldByte(com, now_ns);
      value = static_cast<std::uint8_t>((uart.rbr_full ? UART_LSR_DR : 0) | TransmitterStatus(uart, now_ns));
      break;
    case UART_MSR:
      // Reading takes the delta bits, as on the 8250.
      value = uart.msr;
      uart.msr = static_cast<std::uint8_t>(uart.msr & ~DeltaBits);
      break;
    default:
      break;
  }
  return value;
}

void UartWrite(int com, std::uint16_t offset, std::uint8_t value, std::uint64_t now_ns) {
  Uart& uart = uarts[com];
  TouchLine(com, now_ns);
  switch (offset) {
    case UART_TX:
      if (Dlab(uart)) {
        uart.divisor = static_cast<std::uint16_t>((uart.divisor & 0xFF00) | value);
      } else {
        // A byte written over a held one replaces it, as the 8250's holding register does.
        uart.thr = value;
        uart.thr_full = true;
        MoveHeldByte(com, now_ns);
        MachineServeSoon();  // the time the shift register frees is an event
      }
      break;
    case UART_IER:
      if (Dlab(uart)) {
        uart.divisor = static_cast<std::uint16_t>((uart.divisor & 0x00FF) | (value << 8));
      } else {
        uart.ier = static_cast<std::uint8_t>(value & UART_IER_ALL);
      }
      break;
    case UART_LCR:
      uart.lcr = value;
      break;
    case UART_MCR:
      uart.mcr = static_cast<std::uint8_t>(value & UART_MCR_ALL);
      break;
    default:
      break;  // IIR, LSR and MSR are read-only; 7 is not modelled
  }
  TellLink(com);
  UpdateRequests();
}

void ServeUarts(std::uint64_t now_ns) {
  for (int com = 1; com <= ComPortCount; ++com) {
    LineOf(com).Serve(now_ns);
    FollowLine(com);
  }
  for (int com = 1; com <= ComPortCount; ++com) {
    Refill(com, now_ns);
    MoveHeldByte(com, now_ns);
  }
  UpdateRequests();
}

std::uint64_t UartsNextEventNs(std::uint64_t now_ns) {
  std::uint64_t next = NoEventNs;
  for (int com = 1; com <= ComPortCount; ++com) {
    next = std::min(next, LineOf(com).NextEventNs());
    // A held byte moves into the shift register when that is free; a line that cannot take it
    // yet says when it can with events of its own.
    const Uart& uart = uarts[com];
    if (uart.thr_full && uart.shift_free_at_ns > now_ns) next = std::min(next, uart.shift_free_at_ns);
    if (uart.rx_ready_at_ns > now_ns) next = std::min(next, uart.rx_ready_at_ns);
  }
  return next;
}

void FinishHeldBytes(std::uint64_t now_ns) {
  for (int com = 1; com <= ComPortCount; ++com) {
    if (uarts[com].thr_full) {
      uarts[com].thr_full = false;
      LineOf(com).Send(uarts[com].thr, now_ns);
    }
  }
}
