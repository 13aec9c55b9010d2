/*
 * Wraps data into KISS frames and takes a received stream apart byte by byte. Take gathers the
 * unescaped bytes in frame_, command byte first, and leaves it to End to judge the frame at the
 * closing FEND. A frame handed out must be read before the next Take, which clears it.
 */
#include "devices/tnc2/kiss.h"

namespace tnc2 {

std::vector<std::uint8_t> KissDataFrame(std::span<const std::uint8_t> data, std::uint8_t port) {
  std::vector<std::uint8_t> wire{KissFend, static_cast<std::uint8_t>((port << 4) | KissDataCommand)};
  for (const std::uint8_t byte : data) {
    if (byte == KissFend) {
      wire.insert(wire.end(), {KissFesc, KissTfend});
    } else if (byte == KissFesc) {
      wire.insert(wire.end(), {KissFesc, KissTfesc});
    } else {
      wire.push_back(byte);
    }
  }
  wire.push_back(KissFend);
  return wire;
}

KissDecoder::Event KissDecoder::End() {
  const bool broken = state_ == State::Broken || state_ == State::Escaped;
  const bool begun = !frame_.empty();
  // The FEND that ends one frame also opens the next, so a single FEND between two frames is
  // enough.
  state_ = State::Inside;
  if (broken) {
    frame_.clear();
    return Event::Broken;
  }
  if (!begun) return Event::None;
  // frame_ is kept until the next byte so that Data() can be read.
  handed_out_ = true;
  // A frame for any port counts as data, since only the low nibble is tested.
  return (frame_[0] & 0x0F) == KissDataCommand ? Event::DataFrame : Event::OtherCommand;
}

KissDecoder::Event KissDecoder::Take(std::uint8_t byte) {
  if (handed_out_) {  // the frame handed out by the last byte
    frame_.clear();
    handed_out_ = false;
  }
  if (byte == KissFend) {
    if (state_ == State::Outside) {
      state_ = State::Inside;
      return Event::None;
    }
    return End();
  }
  switch (state_) {
    case State::Outside:
    case State::Broken:
      return Event::None;
    case State::Escaped:
      if (byte != KissTfend && byte != KissTfesc) {
        state_ = State::Broken;
        return Event::None;
      }
      byte = byte == KissTfend ? KissFend : KissFesc;
      state_ = State::Inside;
      break;
    case State::Inside:
      if (byte == KissFesc) {
        state_ = State::Escaped;
        return Event::None;
      }
      break;
  }
  // The extra 1 is the command byte: 512 bytes may follow it, and one more breaks the frame.
  if (frame_.size() == MaxKissFrame + 1) {
    state_ = State::Broken;
    return Event::None;
  }
  frame_.push_back(byte);
  return Event::None;
}

}  // namespace tnc2
