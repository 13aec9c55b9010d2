// An APRS-IS server (CWOP's too): a login with MYCALL and the passcode, then each packet as one
// text line; the server's lines are monitor text, its answer to the login is read. The passcode
// is a secret: it goes into the login line and nowhere else, and is masked in whatever comes back
// (a server that echoes the login).
#pragma once

#include <optional>
#include <string>

#include "platform/host/packet_framing.h"

constexpr std::uint64_t AprsIsFirstPauseNs = 5'000'000'000;
constexpr std::uint64_t AprsIsLongestPauseNs = 60'000'000'000;
// A refused login is not tried again sooner.
constexpr std::uint64_t AprsIsRefusedPauseNs = 60'000'000'000;
// APRS-IS and CWOP take no more than one packet per 5 minutes from a station.
constexpr std::uint64_t AprsIsPacketSpacingNs = 300'000'000'000;
// The servers send a "#" comment every 20 to 30 s: a connection silent this long is dead.
constexpr std::uint64_t AprsIsSilenceNs = 120'000'000'000;

class AprsIsFraming final : public PacketFraming {
 public:
  AprsIsFraming(std::string label, int passcode) : label_(std::move(label)), passcode_(passcode) {}
  std::string Greeting(const tnc2::CommandInterpreter& tnc) const override;
  std::string Encode(const tnc2::Packet& packet) const override;
  std::string Header(const tnc2::Packet& packet) const override;
  std::string Decode(std::span<const std::uint8_t> bytes) override;
  void Restart() override {
    line_.clear();
    refused_ = false;
    login_.clear();
  }
  std::uint64_t ReconnectPauseNs(int failures) const override;
  std::uint64_t PacketSpacingNs() const override { return AprsIsPacketSpacingNs; }
  // The weather beacon (and any other packet), a telemetry report, and each of the telemetry's
  // four definitions: the rule is for a station's reports of one kind, so a report of one never
  // holds back, nor takes the place of, one of another.
  std::string SpacingKind(const tnc2::Packet& packet) const override;
  bool ConnectsInConverse() const override { return true; }
  std::uint64_t SilenceLimitNs() const override { return AprsIsSilenceNs; }
  bool OnRadio() const override { return false; }
  const char* Kind() const override { return "aprs-is"; }
  std::string Login() const override { return login_; }

 private:
  std::string EndOfLine();
  void ReadLoginAnswer(const std::string& line);

  std::string label_;  // for notices
  int passcode_;
  std::string line_;      // the server line being read, at most MaxAprsIsLine characters
  bool refused_ = false;  // this connection's login was refused
  std::string login_;
};

inline constexpr const char* AprsIsPasscodeVariable = "METEOBCN_APRSIS_PASSCODE";

// The passcode METEOBCN_APRSIS_PASSCODE's value gives (nullptr: unset, -1): a number from 0 to
// 32767, or -1; nothing for anything else.
std::optional<int> ParseAprsIsPasscode(const char* value);
// The same for the login: anything else gets a notice, which never repeats the value, and -1.
int AprsIsPasscode(const char* value);

// The line with the passcode's digits (where no other digit touches them), and in an echoed login
// the word after "pass", each replaced by asterisks.
std::string MaskPasscode(std::string line, int passcode);
