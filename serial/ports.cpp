// The driver's port tables, the port check that opens every public operation, and what the
// driver does at program start and end.
#include "platform/dos/exit.h"
#include "serial/serial_internal.h"

namespace {
constexpr std::array<std::uint16_t, PortCount + 1> StandardPortBase{0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<std::uint8_t, PortCount + 1> StandardPortIrq{0, 4, 3, 4, 3};
}  // namespace

std::array<std::uint16_t, PortCount + 1> PortBase = StandardPortBase;
std::array<std::uint8_t, PortCount + 1> PortIrq = StandardPortIrq;
std::array<bool, PortCount + 1> PortInstalled{};
std::array<bool, PortCount + 1> DtrRtsEnabled{};
std::array<InterruptHandler, PortCount + 1> SavedIrqVector{};
std::array<std::array<std::uint8_t, RxRingSize>, PortCount + 1> RxRing{};
std::array<std::uint16_t, PortCount + 1> RxHead{};
std::array<std::uint16_t, PortCount + 1> RxTail{};
std::array<bool, PortCount + 1> DeviceDownSeen{};

// 115 200 baud divided by each: 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400.
const std::array<std::uint16_t, 10> BaudDivisor{1047, 768, 384, 192, 96, 48, 24, 12, 6, 3};
std::uint8_t IrqHooked = 0;
std::uint8_t SerialStatus = SerialOk;

static ExitRoutine PreviousExitRoutine = nullptr;

bool CheckPort(std::uint8_t port, PortRequirement requirement) {
  SerialStatus = SerialOk;
  if (!IsPortNumber(port)) {
    SerialStatus = SerialBadPort;
  } else if (requirement == PortRequirement::NotInstalled && PortInstalled[port]) {
    SerialStatus = SerialAlreadyInstalled;
  } else if (requirement == PortRequirement::Installed && !PortInstalled[port]) {
    SerialStatus = SerialNotInstalled;
  }
  return SerialStatus == SerialOk;
}

void SerialStartup() {
  for (int port = 1; port <= PortCount; ++port) {
    RxHead[port] = 0;
    RxTail[port] = 0;
    DtrRtsEnabled[port] = false;
    PortInstalled[port] = false;
    DeviceDownSeen[port] = false;
  }
  SerialStatus = SerialOk;
  IrqHooked = 0;
  // A second start-up must not make the routine chain to itself.
  const ExitRoutine previous = SetExitRoutine(SerialShutdown);
  if (previous != SerialShutdown) {
    PreviousExitRoutine = previous;
  }
}

// The vectors belong to the driver only while ports are installed: give them back at every end
// of the program, not only at its normal end.
void SerialShutdown() {
  for (std::uint8_t port = 1; port <= PortCount; ++port) {
    if (PortInstalled[port]) {
      RemoveInt(port);
    }
  }
  if (PreviousExitRoutine != nullptr) {
    PreviousExitRoutine();
  }
}

void ResetSerialState() {
  for (std::uint8_t port = 1; port <= PortCount; ++port) {
    if (PortInstalled[port]) RemoveInt(port);
  }
  PortBase = StandardPortBase;
  PortIrq = StandardPortIrq;
  for (auto& ring : RxRing) ring.fill(0);
  RxHead.fill(0);
  RxTail.fill(0);
  DtrRtsEnabled.fill(false);
  DeviceDownSeen.fill(false);
  SerialStatus = SerialOk;
}
