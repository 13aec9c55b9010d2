// 8250 register offsets from a port's base address and their bits, shared by the UART model and
// the driver.
#pragma once

#include <cstdint>

// DLAB = 0
constexpr std::uint16_t UART_RX = 0;   // In: receive buffer
constexpr std::uint16_t UART_TX = 0;   // Out: transmitter holding register
constexpr std::uint16_t UART_IER = 1;  // Out: interrupt enable
constexpr std::uint16_t UART_IIR = 2;  // In: interrupt identification
constexpr std::uint16_t UART_LCR = 3;  // Out: line control
constexpr std::uint16_t UART_MCR = 4;  // Out: modem control
constexpr std::uint16_t UART_LSR = 5;  // In: line status
// DLAB = 1
constexpr std::uint16_t UART_DLL = 0;  // Out: divisor latch low
constexpr std::uint16_t UART_DLM = 1;  // Out: divisor latch high

constexpr std::uint8_t UART_IER_RDI = 0x01;   // received data available interrupt
constexpr std::uint8_t UART_IIR_NO_INT = 0x01;
constexpr std::uint8_t UART_IIR_RDI = 0x04;
constexpr std::uint8_t UART_IIR_ID = 0x07;    // bits 0-2
constexpr std::uint8_t UART_LCR_WLEN = 0x03;  // data bits - 5
constexpr std::uint8_t UART_LCR_STOP = 0x04;  // 2 stop bits
constexpr std::uint8_t UART_LCR_PARITY = 0x38;
constexpr std::uint8_t UART_LCR_DLAB = 0x80;
constexpr std::uint8_t UART_MCR_DTR = 0x01;
constexpr std::uint8_t UART_MCR_RTS = 0x02;
constexpr std::uint8_t UART_MCR_OUT2 = 0x08;  // gates the UART's interrupt to the PIC
constexpr std::uint8_t UART_LSR_DR = 0x01;
constexpr std::uint8_t UART_LSR_THRE = 0x20;

constexpr long UartClockBaud = 115200;  // baud = 115200 / divisor
