/*
 * Turns a Packet into the bytes of a UI frame and back. Both directions share one address layout:
 * destination, source, then the digipeaters, the last address marked by bit 0 of its seventh byte.
 * DecodeUiFrame collects addresses until it meets that mark, returns at the first problem it
 * finds, and fills in the packet only after the last test has passed.
 */
#include "devices/tnc2/ax25.h"

namespace tnc2 {
namespace {

constexpr std::size_t MinAddresses = 2;

void PutAddress(std::vector<std::uint8_t>& frame, const Callsign& call, bool high_bit, bool last) {
  for (std::size_t i = 0; i < MaxCallsignBase; ++i) {
    const char c = i < call.base.size() ? call.base[i] : ' ';
    // The shift leaves bit 0 clear, since a set one would end the address field: 'N', 0x4E, goes
    // out as 0x9C.
    frame.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) << 1));
  }
  // N0CALL-9 as the last address, high bit clear: 0x60 | 0x12 | 0x01 = 0x73.
  frame.push_back(static_cast<std::uint8_t>(ReservedSsidBits | (call.ssid << 1) | (high_bit ? RepeatedBit : 0) |
                                            (last ? LastAddressBit : 0)));
}

// The callsign of the seven bytes at address, or nullopt when they hold none: letters and digits
// shifted left by one, padded with blanks at the end only.
std::optional<Callsign> GetAddress(std::span<const std::uint8_t> address) {
  Callsign call;
  bool padding = false;
  for (std::size_t i = 0; i < MaxCallsignBase; ++i) {
    // Only the seventh byte may carry the end mark; here it means that the field ends inside an
    // address.
    if ((address[i] & 0x01) != 0) return std::nullopt;
    const char c = static_cast<char>(address[i] >> 1);
    if (c == ' ') {
      padding = true;
    } else if (padding || !((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return std::nullopt;
    } else {
      call.base += c;
    }
  }
  if (call.base.empty()) return std::nullopt;
  // The mask drops the reserved bits and the high bit: 0x73 >> 1 is 0x39, which leaves SSID 9.
  call.ssid = static_cast<std::uint8_t>((address[6] >> 1) & 0x0F);
  return call;
}

}  // namespace

std::vector<std::uint8_t> EncodeUiFrame(const Packet& packet) {
  std::vector<std::uint8_t> frame;
  // A UI frame is a command: C bit set in the destination, clear in the source.
  PutAddress(frame, packet.destination, true, false);
  // The source ends the address field when no digipeater follows; otherwise the last digipeater
  // does.
  PutAddress(frame, packet.source, false, packet.path.empty());
  for (std::size_t i = 0; i < packet.path.size(); ++i) {
    PutAddress(frame, packet.path[i].call, packet.path[i].repeated, i + 1 == packet.path.size());
  }
  frame.push_back(UiControl);
  frame.push_back(NoLayer3Pid);
  frame.insert(frame.end(), packet.info.begin(), packet.info.end());
  return frame;
}

DecodedFrame DecodeUiFrame(std::span<const std::uint8_t> frame) {
  DecodedFrame decoded;
  std::vector<Callsign> calls;
  std::vector<bool> high_bits;
  std::size_t at = 0;
  bool last = false;
  while (!last) {
    // Must come before subspan, which may not reach past the end of the frame.
    if (frame.size() < at + AddressBytes) {
      decoded.problem = FrameProblem::TooShort;
      return decoded;
    }
    const std::span<const std::uint8_t> address = frame.subspan(at, AddressBytes);
    const std::optional<Callsign> call = GetAddress(address);
    // The count is tested before the address is added, so a frame that never sets the end mark
    // stops here at the latest.
    if (!call || calls.size() == MinAddresses + MaxDigipeaters) {
      decoded.problem = FrameProblem::BadAddress;
      return decoded;
    }
    calls.push_back(*call);
    high_bits.push_back((address[6] & RepeatedBit) != 0);
    last = (address[6] & LastAddressBit) != 0;
    at += AddressBytes;
  }
  if (calls.size() < MinAddresses) {
    decoded.problem = FrameProblem::BadAddress;
    return decoded;
  }
  if (frame.size() < at + 2) {
    decoded.problem = FrameProblem::TooShort;
    return decoded;
  }
  // The poll/final bit may be set in a UI frame; every other control is another kind of frame.
  if ((frame[at] & ~PollFinalBit) != UiControl) {
    decoded.problem = FrameProblem::NotUi;
    return decoded;
  }
  at += 2;  // control and PID
  // The size test above keeps at within the frame, so this unsigned difference cannot wrap.
  if (frame.size() - at > MaxInfoBytes) {
    decoded.problem = FrameProblem::TooLong;
    return decoded;
  }
  decoded.packet.destination = calls[0];
  decoded.packet.source = calls[1];
  // Only digipeaters keep their high bit; in the first two addresses it is the command/response
  // bit and is dropped.
  for (std::size_t i = MinAddresses; i < calls.size(); ++i) decoded.packet.path.push_back({calls[i], high_bits[i]});
  decoded.packet.info.assign(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
  return decoded;
}

const char* FrameProblemText(FrameProblem problem) {
  switch (problem) {
    case FrameProblem::None:
      return "none";
    case FrameProblem::TooShort:
      return "too short";
    case FrameProblem::BadAddress:
      return "bad address";
    case FrameProblem::NotUi:
      return "not a UI frame";
    case FrameProblem::TooLong:
      return "information field too long";
  }
  return "unknown";
}

}  // namespace tnc2
