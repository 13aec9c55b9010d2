// The modem status of a port: whether the device behind it went away and came back, which leaves a
// TNC in a state of its own (half a line taken, or command mode after a power-on).
#include "platform/pc/uart_regs.h"
#include "serial/serial_internal.h"

bool LinkBackCOM(std::uint8_t port) {
  if (!CheckPort(port, PortRequirement::Installed)) {
    return false;
  }
  // Reading MSR takes its delta bits: a loss and a return between two looks still shows.
  const std::uint8_t status = PortIn(PortBase[port] + UART_MSR);
  if ((status & UART_MSR_DSR) == 0) {
    DeviceDownSeen[port] = true;
    return false;
  }
  const bool back = DeviceDownSeen[port] || (status & (UART_MSR_DDSR | UART_MSR_DDCD)) != 0;
  DeviceDownSeen[port] = false;
  return back;
}

bool DeviceAwayCOM(std::uint8_t port) { return IsPortNumber(port) && DeviceDownSeen[port]; }
