/*
 * Builds the lines a client sends to an APRS-IS server and reads the server's answer to the login.
 * The answer counts as a refusal unless its second word is exactly "verified" or "unverified".
 */
#include "devices/tnc2/aprs_is.h"

namespace tnc2 {

std::string LoginLine(std::string_view call, int passcode, std::string_view software, std::string_view version) {
  return "user " + std::string(call) + " pass " + std::to_string(passcode) + " vers " + std::string(software) + " " +
         std::string(version) + "\r\n";
}

std::string PacketLine(const Packet& packet) {
  return CallsignText(packet.source) + ">" + CallsignText(packet.destination) + ",TCPIP*:" + packet.info + "\r\n";
}

LoginAnswer ReadLoginAnswer(std::string_view line) {
  constexpr std::string_view Mark = "# logresp ";
  if (line.substr(0, Mark.size()) != Mark) return LoginAnswer::NotAnAnswer;
  // "# logresp CALL verified, server NAME" / "# logresp CALL unverified, server NAME"
  const std::string_view rest = line.substr(Mark.size());
  const std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return LoginAnswer::Refused;
  // In "N0CALL verified, server T2TEST" the blank is at 6 and the comma at 15, so 8 characters are
  // taken. With nothing after the word, substr stops at the end.
  const std::string_view word = rest.substr(blank + 1, rest.find_first_of(", ", blank + 1) - blank - 1);
  if (word == "verified") return LoginAnswer::Verified;
  if (word == "unverified") return LoginAnswer::Unverified;
  return LoginAnswer::Refused;
}

}  // namespace tnc2
