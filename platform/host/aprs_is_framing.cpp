#include "platform/host/aprs_is_framing.h"

#include <charconv>
#include <cstring>
#include <utility>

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

std::string AprsIsFraming::SpacingKind(const tnc2::Packet& packet) const {
  const std::string& info = packet.info;
  if (info.starts_with("T#")) return "telemetry";
  // ":ADDRESSEE:PARM.": a message to the 9 characters of its addressee.
  constexpr std::size_t TextAt = 11;
  if (info.size() > TextAt + 5 && info[0] == ':' && info[TextAt - 1] == ':') {
    const std::string word = info.substr(TextAt, 5);
    for (const char* definition : {"PARM.", "UNIT.", "EQNS.", "BITS."}) {
      if (word == definition) return word;
    }
  }
  return {};
}

// "N0CALL>APRS,TCPIP*": the packet enters the network here, without the radio's path.
std::string AprsIsFraming::Header(const tnc2::Packet& packet) const {
  const std::string line = tnc2::PacketLine({packet.source, packet.destination, {}, {}});
  return line.substr(0, line.find(':'));
}

// Failures 0 and 1 give the first pause, 2 twice that, 3 four times, up to the longest. The loop
// stops once the limit is reached, so a large count cannot overflow the product.
std::uint64_t AprsIsFraming::ReconnectPauseNs(int failures) const {
  std::uint64_t pause = AprsIsFirstPauseNs;
  for (int i = 1; i < failures && pause < AprsIsLongestPauseNs; ++i) pause *= 2;
  if (pause > AprsIsLongestPauseNs) pause = AprsIsLongestPauseNs;
  // Applied after the cap, so a refused login waits at least AprsIsRefusedPauseNs even if that is
  // more than the longest ordinary pause.
  return refused_ && pause < AprsIsRefusedPauseNs ? AprsIsRefusedPauseNs : pause;
}

// "# logresp N0CALL verified, server T2TEST"; the server's name goes in the journal.
void AprsIsFraming::ReadLoginAnswer(const std::string& line) {
  const std::size_t server = line.find(", server ");
  // The 9 skips ", server " itself, leaving "T2TEST" in the example above.
  const std::string name = server == std::string::npos ? "" : ", server " + line.substr(server + 9);
  switch (tnc2::ReadLoginAnswer(line)) {
    case tnc2::LoginAnswer::Verified:
      login_ = "logged in, verified" + name;
      // Withdraws the lasting problem that an earlier refusal may have raised under the same
      // label.
      EndPlatformProblem(label_);
      PlatformJournalLine(label_ + ": " + login_);
      break;
    case tnc2::LoginAnswer::Unverified:
      login_ = "logged in, unverified" + name;
      PlatformJournalLine(label_ + ": " + login_);
      PlatformNotice(label_ + ": logged in unverified (" + line.substr(2) +
                     "); CWOP takes such packets, APRS-IS passes them on only with a passcode");
      break;
    case tnc2::LoginAnswer::Refused:
      refused_ = true;
      login_ = "login refused" + name;
      // With a real passcode the refusal stays shown as a problem until a verified login ends it;
      // without one it is a single notice.
      if (passcode_ != tnc2::UnverifiedPasscode) {
        PlatformProblem(label_, label_ + ": the login was refused (" + line.substr(2) +
                                    "); is METEOBCN_APRSIS_PASSCODE the passcode of this callsign?");
      } else {
        PlatformNotice(label_ + ": the login was refused (" + line.substr(2) + ")");
      }
      break;
    case tnc2::LoginAnswer::NotAnAnswer:
      break;
  }
}

std::string AprsIsFraming::EndOfLine() {
  // Masking comes before anything else reads the line, because parts of it go on to login_, the
  // journal and the notices. The exchange leaves line_ empty for the next line.
  std::string line = MaskPasscode(std::exchange(line_, {}), passcode_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ReadLoginAnswer(line);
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

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string MaskPasscode(std::string line, int passcode) {
  if (passcode != tnc2::UnverifiedPasscode) {
    const std::string digits = std::to_string(passcode);
    for (std::size_t at = line.find(digits); at != std::string::npos; at = line.find(digits, at + 1)) {
      // Only a whole number counts: passcode 123 is masked in "pass 123," but not inside 91234.
      const bool alone = (at == 0 || !IsDigit(line[at - 1])) &&
                         (at + digits.size() == line.size() || !IsDigit(line[at + digits.size()]));
      if (alone) line.replace(at, digits.size(), digits.size(), '*');
    }
  }
  // An echoed login, whatever the server made of it: "# bad: user N0CALL pass 12345 vers ...".
  std::string lower = line;
  // Lower case is used for searching only. Each replacement keeps the length, so positions found
  // in lower stay valid in line.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const std::size_t user = lower.find("user ");
  if (user == std::string::npos) return line;
  for (std::size_t at = lower.find(" pass ", user); at != std::string::npos; at = lower.find(" pass ", at + 1)) {
    // Steps onto the "p", so that 5 more reach the value: in "user A pass 12" the match at 6 gives
    // word 12.
    ++at;
    std::size_t word = at + 5;  // after "pass "
    while (word < line.size() && line[word] == ' ') ++word;
    std::size_t end = word;
    while (end < line.size() && line[end] != ' ' && line[end] != ',' && line[end] != '\r') ++end;
    if (end > word) line.replace(word, end - word, end - word, '*');
  }
  return line;
}

std::optional<int> ParseAprsIsPasscode(const char* value) {
  if (value == nullptr) return tnc2::UnverifiedPasscode;
  int passcode = 0;
  const char* end = value + std::strlen(value);
  const auto [rest, error] = std::from_chars(value, end, passcode);
  if (error == std::errc{} && rest == end && *value != '\0' &&
      (passcode == tnc2::UnverifiedPasscode || (passcode >= 0 && passcode <= tnc2::MaxPasscode))) {
    return passcode;
  }
  return std::nullopt;
}

int AprsIsPasscode(const char* value) {
  if (const std::optional<int> passcode = ParseAprsIsPasscode(value)) return *passcode;
  PlatformNotice(
      "METEOBCN_APRSIS_PASSCODE is not a passcode (a number from 0 to 32767, or -1); logging in with -1, "
      "unverified");
  return tnc2::UnverifiedPasscode;
}
