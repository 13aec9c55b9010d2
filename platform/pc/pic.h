// The first 8259 interrupt controller of the PC: eight request lines in fully nested mode
// (IRQ 0 highest), the mask register, the in-service register and the request register.
#pragma once

#include <cstdint>

// The mask a PC BIOS leaves: timer, keyboard and cascade open, the serial and printer lines shut.
constexpr std::uint8_t PicMaskAtBoot = 0xB8;
constexpr std::uint8_t PicReadIrr = 0x0A;  // OCW3: the next read of 0x20 gives the request register

void ResetPic();
std::uint8_t PicRead(std::uint16_t port);
void PicWrite(std::uint16_t port, std::uint8_t value);

// The devices' request lines (bit n is IRQ n): raised, the lines that went up or gave a fresh
// request since the last call; lines, those up now. The request register latches a raised line
// until the CPU takes it, and a line that has dropped by then is not taken.
void SetPicRequests(std::uint8_t raised, std::uint8_t lines);

// The IRQ the CPU takes next: the highest-priority request that is unmasked and above every
// IRQ in service; -1 when there is none.
int PicPendingIrq();
// The CPU's acknowledge: the IRQ moves into service.
void PicAcknowledge(int irq);
