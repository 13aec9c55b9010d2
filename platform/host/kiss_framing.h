// A software or hardware TNC that speaks KISS: each packet an AX.25 UI frame in a KISS data frame on
// port 0; heard UI frames come back as TNC-2 monitor lines, other frames are dropped and counted.
#pragma once

#include <cstddef>
#include <string>

#include "devices/tnc2/kiss.h"
#include "platform/host/packet_framing.h"

constexpr std::uint64_t KissReconnectNs = 5'000'000'000;

class KissFraming final : public PacketFraming {
 public:
  explicit KissFraming(std::string label) : label_(std::move(label)) {}
  std::string Encode(const tnc2::Packet& packet) const override;
  std::string Decode(std::span<const std::uint8_t> bytes) override;
  void Restart() override { decoder_ = {}; }
  std::uint64_t ReconnectPauseNs(int /*failures*/) const override { return KissReconnectNs; }
  bool OnRadio() const override { return true; }
  const char* Kind() const override { return "kiss"; }
  std::size_t Dropped() const { return dropped_; }

 private:
  void Drop(const char* why);

  std::string label_;  // for notices
  tnc2::KissDecoder decoder_;
  std::size_t dropped_ = 0;
};
