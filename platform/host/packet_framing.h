// How a TNC stand-in (tnc_stand_in.h) puts packets on its transport and reads what comes back:
// KISS frames to a software TNC, or text lines to an APRS-IS server.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "devices/tnc2/command_interpreter.h"
#include "devices/tnc2/packet.h"

class PacketFraming {
 public:
  virtual ~PacketFraming() = default;
  // Bytes that open every new connection (a login), from the TNC's settings at that moment.
  virtual std::string Greeting(const tnc2::CommandInterpreter& /*tnc*/) const { return {}; }
  virtual std::string Encode(const tnc2::Packet& packet) const = 0;
  // The packet's header as it goes to the other side, "N0CALL>APRS,WIDE2-1" without the colon, for
  // the messages about it: with the radio path (a TNC's), or the network's.
  virtual std::string Header(const tnc2::Packet& packet) const {
    const std::string line = tnc2::MonitorLine({packet.source, packet.destination, packet.path, {}});
    return line.substr(0, line.size() - 1);
  }
  // Bytes from the transport; returns the text a TNC-2 would show for them while monitoring
  // (monitor lines, each ending in CR LF).
  virtual std::string Decode(std::span<const std::uint8_t> bytes) = 0;
  // A new connection: a half-read frame or line of the last one is forgotten.
  virtual void Restart() = 0;
  // The pause before the next attempt after `failures` failed ones in a row (from 1).
  virtual std::uint64_t ReconnectPauseNs(int failures) const = 0;
  // The least time between two packets of one kind (0: none); a packet that comes sooner is held.
  virtual std::uint64_t PacketSpacingNs() const { return 0; }
  // The kind a packet is spaced with ("": the one kind of every packet).
  virtual std::string SpacingKind(const tnc2::Packet& /*packet*/) const { return {}; }
  // Whether to connect only in converse mode, once the program has set MYCALL (for a login).
  virtual bool ConnectsInConverse() const { return false; }
  // A connection that brings nothing for this long is dead (0: silence is normal here).
  virtual std::uint64_t SilenceLimitNs() const { return 0; }
  // Whether the packets go out on the radio (else to the Internet).
  virtual bool OnRadio() const = 0;
  // The short name of the path in the TNC window ("kiss", "aprs-is").
  virtual const char* Kind() const = 0;
  // What the other side answered to the greeting ("logged in, verified, server T2TEST"); empty
  // before an answer, or for a framing without a greeting.
  virtual std::string Login() const { return {}; }
};
