// A TNC stand-in: a link that answers the program as a TNC-2 with a command interpreter does,
// and carries the converse lines as packets over a transport that speaks only packets (a KISS TNC
// over TCP or a serial line, an APRS-IS server).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "devices/tnc2/command_interpreter.h"
#include "platform/host/link.h"
#include "platform/host/packet_framing.h"

// The bytes the program sends go into the TNC-2 model; its answers come back on Receive, and so do
// the packets heard on the transport, as monitor lines, while MONITOR is on. The transport's own
// failures never reach the UART: the stand-in keeps answering and connects again by itself.
//
//   state       event                                    next
//   Idle        Open (or converse mode, for a login)     Connecting (Paused if it cannot open)
//   Connecting  transport up                             Up (greeting sent; "connected again")
//   Connecting  transport fails                          Paused (notice once per reason)
//   Up          transport fails                          Paused (notice once per reason)
//   Paused      the framing's pause is over              Connecting
//
// A packet made while Paused is lost, and the notice says so; one made while Connecting waits.
class TncStandIn final : public Link {
 public:
  TncStandIn(std::string label, std::unique_ptr<Link> transport, std::unique_ptr<PacketFraming> framing);
  bool Open(std::uint64_t now_ns, std::string& error) override;
  void Close() override;
  int Fd() const override;
  short WaitEvents() const override;
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) override;
  bool CanSend(std::uint64_t /*now_ns*/) const override { return true; }  // the model takes every byte
  bool Send(std::uint8_t byte, std::uint64_t now_ns, std::string& error) override;
  bool Progress(std::uint64_t now_ns, short revents, std::string& error) override;
  void Configure(const LineSettings& line) override;
  std::uint64_t NextEventNs() const override;

  // Most bytes kept for the program or for the transport; beyond, answers and packets are lost.
  static constexpr std::size_t BufferLimit = 16384;

 private:
  enum class State { Idle, Connecting, Up, Paused };

  void Connect(std::uint64_t now_ns);
  void Lost(const std::string& reason, std::uint64_t now_ns);
  void Step(std::uint64_t now_ns, short revents);
  void ReadTransport(std::uint64_t now_ns);
  void Flush(std::uint64_t now_ns);
  void Answer(const std::string& text);
  void Emit(const tnc2::Packet& packet, std::uint64_t now_ns);
  void Transmit(const tnc2::Packet& packet, std::uint64_t now_ns);

  std::string label_;
  std::unique_ptr<Link> transport_;
  std::unique_ptr<PacketFraming> framing_;
  tnc2::CommandInterpreter tnc_;
  State state_ = State::Idle;
  bool opened_ = false;
  int failures_ = 0;       // failed attempts in a row
  bool was_lost_ = false;  // a failure was said since the transport was last up
  bool was_up_ = false;
  std::string reported_;  // the reason last said in a notice
  std::uint64_t retry_at_ns_ = 0;
  std::optional<LineSettings> line_;
  std::string answers_;       // for the program
  std::string to_transport_;  // for the transport, not yet taken
  std::optional<tnc2::Packet> held_;
  std::optional<std::uint64_t> last_packet_ns_;
  bool said_held_ = false;
};
