/*
 * Carries packets over KISS in both directions. Encode wraps a packet as a UI frame in a data
 * frame; Decode feeds decoder_ byte by byte and returns a monitor line for each good frame
 * completed in this call. As decoder_ is a member, a frame may be spread over several calls until
 * Restart. Unusable frames go to Drop.
 */
#include "platform/host/kiss_framing.h"

#include "devices/tnc2/ax25.h"
#include "platform/host/notice.h"

namespace {

// Said at the first drop and at each power of ten, so that a noisy channel is summarised.
bool Milestone(std::size_t count) {
  while (count % 10 == 0) count /= 10;
  // Only a power of ten comes down to 1: 100 does, 20 ends at 2.
  return count == 1;
}

}  // namespace

std::string KissFraming::Encode(const tnc2::Packet& packet) const {
  const std::vector<std::uint8_t> wire = tnc2::KissDataFrame(tnc2::EncodeUiFrame(packet));
  return std::string(wire.begin(), wire.end());
}

void KissFraming::Drop(const char* why) {
  // Counted before the test, since Milestone would never return for 0.
  ++dropped_;
  if (Milestone(dropped_)) {
    PlatformNotice(label_ + ": " + std::to_string(dropped_) + (dropped_ == 1 ? " frame" : " frames") +
                   " dropped so far (the last: " + why + ")");
  }
}

std::string KissFraming::Decode(std::span<const std::uint8_t> bytes) {
  std::string monitor;
  for (const std::uint8_t byte : bytes) {
    switch (decoder_.Take(byte)) {
      case tnc2::KissDecoder::Event::DataFrame: {
        if (decoder_.Port() != 0) break;  // a multi-port TNC's other radios are not ours
        const tnc2::DecodedFrame frame = tnc2::DecodeUiFrame(decoder_.Data());
        if (frame.problem != tnc2::FrameProblem::None) {
          Drop(tnc2::FrameProblemText(frame.problem));
        } else {
          monitor += tnc2::MonitorLine(frame.packet) + "\r\n";
        }
        break;
      }
      case tnc2::KissDecoder::Event::Broken:
        Drop("a broken KISS frame");
        break;
      case tnc2::KissDecoder::Event::OtherCommand:
      case tnc2::KissDecoder::Event::None:
        break;
    }
  }
  return monitor;
}
