// 8250 registers, as offsets from a port's base address with their bits, in the order and with the
// names of the standard serial header. One header for the UART model and the driver.
#pragma once

#include <cstdint>

// DLAB = 0
constexpr std::uint16_t UART_RX = 0;  // In: receive buffer
constexpr std::uint16_t UART_TX = 0;  // Out: transmitter holding register

constexpr std::uint16_t UART_IER = 1;         // Out: interrupt enable
constexpr std::uint8_t UART_IER_MSI = 0x08;   // modem status interrupt
constexpr std::uint8_t UART_IER_RLSI = 0x04;  // receiver line status interrupt
constexpr std::uint8_t UART_IER_THRI = 0x02;  // transmitter holding register empty interrupt
constexpr std::uint8_t UART_IER_RDI = 0x01;   // received data available interrupt

constexpr std::uint16_t UART_IIR = 2;           // In: interrupt identification
constexpr std::uint8_t UART_IIR_NO_INT = 0x01;  // no interrupt pending
constexpr std::uint8_t UART_IIR_MSI = 0x00;     // modem status
constexpr std::uint8_t UART_IIR_THRI = 0x02;    // transmitter holding register empty
constexpr std::uint8_t UART_IIR_RDI = 0x04;     // received data available
constexpr std::uint8_t UART_IIR_RLSI = 0x06;    // receiver line status

constexpr std::uint16_t UART_LCR = 3;           // Out: line control
constexpr std::uint8_t UART_LCR_DLAB = 0x80;    // divisor latch access bit
constexpr std::uint8_t UART_LCR_SBC = 0x40;     // set break control
constexpr std::uint8_t UART_LCR_SPAR = 0x20;    // stick parity
constexpr std::uint8_t UART_LCR_EPAR = 0x10;    // even parity select
constexpr std::uint8_t UART_LCR_PARITY = 0x08;  // parity enable
constexpr std::uint8_t UART_LCR_STOP = 0x04;    // 2 stop bits (1.5 with 5 data bits)
constexpr std::uint8_t UART_LCR_WLEN5 = 0x00;   // word length: 5 bits
constexpr std::uint8_t UART_LCR_WLEN6 = 0x01;
constexpr std::uint8_t UART_LCR_WLEN7 = 0x02;
constexpr std::uint8_t UART_LCR_WLEN8 = 0x03;

constexpr std::uint16_t UART_MCR = 4;         // Out: modem control
constexpr std::uint8_t UART_MCR_LOOP = 0x10;  // loopback test mode
constexpr std::uint8_t UART_MCR_OUT2 = 0x08;  // on the PC: gates the UART's interrupt to the PIC
constexpr std::uint8_t UART_MCR_OUT1 = 0x04;
constexpr std::uint8_t UART_MCR_RTS = 0x02;
constexpr std::uint8_t UART_MCR_DTR = 0x01;

constexpr std::uint16_t UART_LSR = 5;         // In: line status
constexpr std::uint8_t UART_LSR_TEMT = 0x40;  // transmitter empty: nothing held, nothing shifting
constexpr std::uint8_t UART_LSR_THRE = 0x20;  // transmitter holding register empty
constexpr std::uint8_t UART_LSR_BI = 0x10;    // break interrupt
constexpr std::uint8_t UART_LSR_FE = 0x08;    // framing error
constexpr std::uint8_t UART_LSR_PE = 0x04;    // parity error
constexpr std::uint8_t UART_LSR_OE = 0x02;    // overrun error
constexpr std::uint8_t UART_LSR_DR = 0x01;    // receiver data ready

constexpr std::uint16_t UART_MSR = 6;         // In: modem status
constexpr std::uint8_t UART_MSR_DCD = 0x80;   // data carrier detect
constexpr std::uint8_t UART_MSR_RI = 0x40;    // ring indicator
constexpr std::uint8_t UART_MSR_DSR = 0x20;   // data set ready
constexpr std::uint8_t UART_MSR_CTS = 0x10;   // clear to send
constexpr std::uint8_t UART_MSR_DDCD = 0x08;  // delta DCD
constexpr std::uint8_t UART_MSR_TERI = 0x04;  // trailing edge ring indicator
constexpr std::uint8_t UART_MSR_DDSR = 0x02;  // delta DSR
constexpr std::uint8_t UART_MSR_DCTS = 0x01;  // delta CTS

constexpr std::uint16_t UART_SCR = 7;  // I/O: scratch register

// DLAB = 1
constexpr std::uint16_t UART_DLL = 0;  // Out: divisor latch low
constexpr std::uint16_t UART_DLM = 1;  // Out: divisor latch high

// Combined masks.
constexpr std::uint8_t UART_IER_ALL = UART_IER_MSI | UART_IER_RLSI | UART_IER_THRI | UART_IER_RDI;
// Bits 0 to 2, all an 8250 has: the pending flag and the source.
constexpr std::uint8_t UART_IIR_EVENT = UART_IIR_NO_INT | UART_IIR_RLSI;
constexpr std::uint8_t UART_LCR_WLEN = UART_LCR_WLEN8;  // the word-length field: data bits - 5
constexpr std::uint8_t UART_LCR_PARITY_CODE = UART_LCR_SPAR | UART_LCR_EPAR | UART_LCR_PARITY;
constexpr std::uint8_t UART_LCR_FORMAT = UART_LCR_PARITY_CODE | UART_LCR_STOP | UART_LCR_WLEN;
constexpr std::uint8_t UART_MCR_ALL = UART_MCR_LOOP | UART_MCR_OUT2 | UART_MCR_OUT1 | UART_MCR_RTS | UART_MCR_DTR;
constexpr std::uint8_t UART_MCR_LINES = UART_MCR_DTR | UART_MCR_RTS;  // the lines that reach the connector

constexpr long UartClockBaud = 115200;  // 1.8432 MHz / 16: baud = 115200 / divisor
