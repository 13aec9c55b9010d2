#include "platform/pc/pic.h"

#include <bit>

#include "platform/pc/cpu_state.h"
#include "platform/pc/pc.h"

namespace {

struct Pic {
  std::uint8_t mask = PicMaskAtBoot;
  std::uint8_t in_service = 0;
  std::uint8_t latched = 0;
  std::uint8_t lines = 0;
  bool read_isr = false;  // OCW3's choice stays until the next OCW3
};

Pic pic;

// Command words on port 0x20 are told apart by bits 3 and 4: ICW1 has bit 4 set, OCW3 bit 3.
constexpr std::uint8_t IcwBit = 0x10;
constexpr std::uint8_t Ocw3Bit = 0x08;
constexpr std::uint8_t Ocw3ReadRegister = 0x02;  // with bit 0 choosing ISR (1) or IRR (0)
constexpr std::uint8_t Ocw2Command = 0xE0;       // bits 5-7

std::uint8_t LowestBit(std::uint8_t bits) { return static_cast<std::uint8_t>(bits & -bits); }

int ComputePendingIrq() {
  const std::uint8_t open = static_cast<std::uint8_t>(pic.latched & pic.lines & ~pic.mask);
  if (open == 0) {
    return -1;
  }
  const int irq = std::countr_zero(open);
  if (pic.in_service != 0 && std::countr_zero(pic.in_service) <= irq) {
    return -1;
  }
  return irq;
}

// Kept up to date at every change: the CPU asks at every poll.
void Changed() { cpu_state::pending_irq = ComputePendingIrq(); }

}  // namespace

void ResetPic() {
  pic = Pic{};
  Changed();
}

std::uint8_t PicRead(std::uint16_t port) {
  if (port == PicMaskPort) {
    return pic.mask;
  }
  return pic.read_isr ? pic.in_service : static_cast<std::uint8_t>(pic.latched & pic.lines);
}

void PicWrite(std::uint16_t port, std::uint8_t value) {
  if (port == PicMaskPort) {
    pic.mask = value;
    Changed();
    return;
  }
  if ((value & IcwBit) != 0) {
    return;  // re-initialisation: the BIOS did it once, nothing here asks for it again
  }
  if ((value & Ocw3Bit) != 0) {
    if ((value & Ocw3ReadRegister) != 0) {
      pic.read_isr = (value & 0x01) != 0;
    }
    return;
  }
  if ((value & Ocw2Command) == PicEoi) {
    pic.in_service = static_cast<std::uint8_t>(pic.in_service & ~LowestBit(pic.in_service));
    Changed();
  }
}

void SetPicRequests(std::uint8_t raised, std::uint8_t lines) {
  pic.latched = static_cast<std::uint8_t>(pic.latched | raised);
  pic.lines = lines;
  Changed();
}

int PicPendingIrq() { return cpu_state::pending_irq; }

void PicAcknowledge(int irq) {
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  pic.in_service = static_cast<std::uint8_t>(pic.in_service | bit);
  pic.latched = static_cast<std::uint8_t>(pic.latched & ~bit);
  Changed();
}
