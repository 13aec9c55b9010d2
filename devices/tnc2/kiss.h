// KISS framing between a host and a TNC: each frame between FEND bytes, its first byte the port
// (high nibble) and the command (low nibble, 0 for data), FEND and FESC inside escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tnc2 {

constexpr std::uint8_t KissFend = 0xC0;
constexpr std::uint8_t KissFesc = 0xDB;
constexpr std::uint8_t KissTfend = 0xDC;
constexpr std::uint8_t KissTfesc = 0xDD;
constexpr std::uint8_t KissDataCommand = 0x00;
// A longer frame is no AX.25 frame a TNC passes on: 10 addresses, control, PID, 256 bytes of info.
constexpr std::size_t MaxKissFrame = 512;

// One data frame for port, ready for the wire.
std::vector<std::uint8_t> KissDataFrame(std::span<const std::uint8_t> data, std::uint8_t port = 0);

// Splits the byte stream from a TNC into frames, however the reads cut it.
//
//   state     byte                       next
//   Outside   FEND                       Inside (bytes before the first FEND are no frame)
//   Inside    FEND                       Inside; a frame ends if one was begun (an empty one is skipped)
//   Inside    FESC                       Escaped
//   Escaped   TFEND / TFESC              Inside, with FEND / FESC as data
//   Escaped   FEND                       Inside (the frame is counted as broken)
//   Escaped   anything else              Broken
//   Inside    data beyond MaxKissFrame   Broken
//   Broken    FEND                       Inside (the broken frame is counted)
class KissDecoder {
 public:
  enum class Event { None, DataFrame, OtherCommand, Broken };

  // Takes one byte; DataFrame when it completed a data frame, then in Data() and Port().
  Event Take(std::uint8_t byte);
  std::span<const std::uint8_t> Data() const { return {frame_.data() + 1, frame_.size() - 1}; }
  std::uint8_t Port() const { return static_cast<std::uint8_t>(frame_[0] >> 4); }

 private:
  enum class State { Outside, Inside, Escaped, Broken };
  Event End();

  State state_ = State::Outside;
  bool handed_out_ = false;
  std::vector<std::uint8_t> frame_;
};

}  // namespace tnc2
