// An APRS-IS server (CWOP's too): a login with MYCALL and the passcode, then each packet as one
// text line; the server's lines are monitor text, its answer to the login a notice when it is not
// "verified". The passcode is a secret: it goes into the login line and nowhere else.
#pragma once

#include <string>

#include "platform/host/packet_framing.h"

constexpr std::uint64_t AprsIsFirstPauseNs = 5'000'000'000;
constexpr std::uint64_t AprsIsLongestPauseNs = 60'000'000'000;
// APRS-IS and CWOP take no more than one packet per 5 minutes from a station.
constexpr std::uint64_t AprsIsPacketSpacingNs = 300'000'000'000;

class AprsIsFraming final : public PacketFraming {
 public:
  AprsIsFraming(std::string label, int passcode) : label_(std::move(label)), passcode_(passcode) {}
  std::string Greeting(const tnc2::CommandInterpreter& tnc) const override;
  std::string Encode(const tnc2::Packet& packet) const override;
  std::string Decode(std::span<const std::uint8_t> bytes) override;
  void Restart() override { line_.clear(); }
  std::uint64_t ReconnectPauseNs(int failures) const override;
  std::uint64_t PacketSpacingNs() const override { return AprsIsPacketSpacingNs; }
  bool ConnectsInConverse() const override { return true; }

 private:
  std::string EndOfLine();

  std::string label_;  // for notices
  int passcode_;
  std::string line_;  // the server line being read, at most MaxAprsIsLine characters
};

// The passcode from METEOBCN_APRSIS_PASSCODE's value (nullptr: unset): a number from 0 to 32767,
// or -1. Anything else gets a notice, which never repeats the value, and -1.
int AprsIsPasscode(const char* value);
