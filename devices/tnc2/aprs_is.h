// The APRS-IS client protocol: a login line, then one packet per line in monitor form; the
// server's own lines begin with "#" (its banner, keep-alives and the answer to the login).
#pragma once

#include <string>
#include <string_view>

#include "devices/tnc2/packet.h"

namespace tnc2 {

// The passcode of a login that the servers take unverified, as CWOP stations log in.
constexpr int UnverifiedPasscode = -1;
constexpr int MaxPasscode = 32767;
// A line longer than this is cut (the servers' own limit is 512 bytes with the line end).
constexpr std::size_t MaxAprsIsLine = 510;

// "user CALL pass PASSCODE vers SOFTWARE VERSION" and CR LF.
std::string LoginLine(std::string_view call, int passcode, std::string_view software, std::string_view version);
// "SOURCE>DEST,TCPIP*:info" and CR LF: a packet that enters the network here, not from the radio,
// so it carries no radio path.
std::string PacketLine(const Packet& packet);

enum class LoginAnswer { NotAnAnswer, Verified, Unverified, Refused };
// What a server line says about the login: "# logresp N0CALL verified, server T2TEST".
LoginAnswer ReadLoginAnswer(std::string_view line);

}  // namespace tnc2
