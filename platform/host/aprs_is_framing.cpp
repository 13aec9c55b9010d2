#include "platform/host/aprs_is_framing.h"

#include <charconv>
#include <cstring>

#include "devices/tnc2/aprs_is.h"
#include "platform/host/notice.h"

namespace {

// What the login line names as the software.
constexpr const char* SoftwareName = "meteobcn";
constexpr const char* SoftwareVersion = METEOBCN_VERSION;

}  // namespace

std::string AprsIsFraming::Greeting(const tnc2::CommandInterpreter& tnc) const {
  return tnc2::LoginLine(tnc.MyCall(), passcode_, SoftwareName, SoftwareVersion);
}

std::string AprsIsFraming::Encode(const tnc2::Packet& packet) const { return tnc2::PacketLine(packet); }

std::uint64_t AprsIsFraming::ReconnectPauseNs(int failures) const {
  std::uint64_t pause = AprsIsFirstPauseNs;
  for (int i = 1; i < failures && pause < AprsIsLongestPauseNs; ++i) pause *= 2;
  return pause < AprsIsLongestPauseNs ? pause : AprsIsLongestPauseNs;
}

std::string AprsIsFraming::EndOfLine() {
  std::string line;
  line.swap(line_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  switch (tnc2::ReadLoginAnswer(line)) {
    case tnc2::LoginAnswer::Unverified:
      PlatformNotice(label_ + ": logged in unverified (" + line.substr(2) +
                     "); CWOP takes such packets, APRS-IS passes them on only with a passcode");
      break;
    case tnc2::LoginAnswer::Refused:
      PlatformNotice(label_ + ": the login was refused (" + line.substr(2) + ")");
      break;
    case tnc2::LoginAnswer::Verified:
    case tnc2::LoginAnswer::NotAnAnswer:
      break;
  }
  return line.empty() ? line : line + "\r\n";
}

std::string AprsIsFraming::Decode(std::span<const std::uint8_t> bytes) {
  std::string monitor;
  for (const std::uint8_t byte : bytes) {
    if (byte == '\n') {
      monitor += EndOfLine();
    } else if (line_.size() < tnc2::MaxAprsIsLine) {
      line_ += static_cast<char>(byte);
    }
  }
  return monitor;
}

int AprsIsPasscode(const char* value) {
  if (value == nullptr) return tnc2::UnverifiedPasscode;
  int passcode = 0;
  const char* end = value + std::strlen(value);
  const auto [rest, error] = std::from_chars(value, end, passcode);
  if (error == std::errc{} && rest == end && *value != '\0' &&
      (passcode == tnc2::UnverifiedPasscode || (passcode >= 0 && passcode <= tnc2::MaxPasscode))) {
    return passcode;
  }
  PlatformNotice(
      "METEOBCN_APRSIS_PASSCODE is not a passcode (a number from 0 to 32767, or -1); logging in with -1, "
      "unverified");
  return tnc2::UnverifiedPasscode;
}
