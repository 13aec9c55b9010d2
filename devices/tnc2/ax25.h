// AX.25 UI frames as a KISS TNC carries them (no flags, no frame check sequence): the address
// field of 2 to 10 seven-byte addresses, control 0x03 and PID 0xF0, then the information field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "devices/tnc2/packet.h"

namespace tnc2 {

constexpr std::uint8_t UiControl = 0x03;
constexpr std::uint8_t PollFinalBit = 0x10;
constexpr std::uint8_t NoLayer3Pid = 0xF0;
constexpr std::size_t AddressBytes = 7;
// Address byte 7: bit 0 ends the address field, bit 7 is the has-been-repeated bit of a digipeater
// (the command/response bit of the destination), bits 5 and 6 are reserved and sent as 1.
constexpr std::uint8_t LastAddressBit = 0x01;
constexpr std::uint8_t RepeatedBit = 0x80;
constexpr std::uint8_t ReservedSsidBits = 0x60;
// The longest information field a frame may carry (AX.25's default N1 is 256).
constexpr std::size_t MaxInfoBytes = 256;

std::vector<std::uint8_t> EncodeUiFrame(const Packet& packet);

enum class FrameProblem { None, TooShort, BadAddress, NotUi, TooLong };
struct DecodedFrame {
  FrameProblem problem = FrameProblem::None;
  Packet packet;  // meaningful when problem is None
};
DecodedFrame DecodeUiFrame(std::span<const std::uint8_t> frame);

// "too short" and the like, for a notice.
const char* FrameProblemText(FrameProblem problem);

}  // namespace tnc2
