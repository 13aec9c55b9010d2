// A host link: one transport that stands behind a UART on Linux (a tty, a TCP connection, a
// script). HostPort (host_port.h) wraps it with the one receive path and the open/absent/retry cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/pc/serial_line.h"
#include "records/host_health.h"

class Link {
 public:
  virtual ~Link() = default;

  // Opens the transport (a TCP link may still be connecting); false with the reason.
  virtual bool Open(std::uint64_t now_ns, std::string& error) = 0;
  virtual void Close() = 0;
  // The descriptor to wait on in poll(2) and its events; -1 for a link without one.
  virtual int Fd() const { return -1; }
  virtual short WaitEvents() const { return 0; }
  // Moves what has arrived into buffer: the count (0: nothing yet), or -1 with the reason.
  virtual long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) = 0;
  // Whether the transport takes a byte now (false while a pty is full or a slow line busy).
  virtual bool CanSend(std::uint64_t now_ns) const = 0;
  // Hands one byte over (CanSend was true); false with the reason when the link failed.
  virtual bool Send(std::uint8_t byte, std::uint64_t now_ns, std::string& error) = 0;
  // Hands a whole frame or line over, in one write where the transport allows: the count taken
  // (fewer once CanSend turns false), or -1 with the reason when the link failed.
  virtual long SendBlock(std::span<const std::uint8_t> bytes, std::uint64_t now_ns, std::string& error) {
    long taken = 0;
    for (const std::uint8_t byte : bytes) {
      if (!CanSend(now_ns)) break;
      if (!Send(byte, now_ns, error)) return -1;
      ++taken;
    }
    return taken;
  }
  // Lets the transport move on (finish a connect, flush a held byte) after poll(2) reported
  // revents for Fd(); false with the whole reason ("cannot connect: Connection refused").
  virtual bool Progress(std::uint64_t /*now_ns*/, short /*revents*/, std::string& /*error*/) { return true; }
  // Whether the transport is up: false while a TCP link is still resolving or connecting.
  virtual bool Connected() const { return true; }
  virtual void Configure(const LineSettings& /*line*/) {}
  // The machine time at which the link has something to do (a scripted byte falls due).
  virtual std::uint64_t NextEventNs() const { return NoEventNs; }
  // Where a connected network link leads, "HOST:PORT (ADDRESS)"; empty for others.
  virtual std::string Peer() const { return {}; }
  // The paths a TNC port's lines take over this link, up or not (present: the port has the link
  // open and up): by itself, the link to the TNC.
  virtual void AddBeaconPaths(HostHealth& health, bool present) const {
    AddBeaconPath(health, {BeaconPathKind::Tnc, present});
  }
};
