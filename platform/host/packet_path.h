// One path of a TNC stand-in: a transport that takes packets in its framing (a KISS TNC, an
// APRS-IS server), with its own connection, its own losses and its own status.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "devices/tnc2/command_interpreter.h"
#include "platform/host/link.h"
#include "platform/host/packet_framing.h"
#include "platform/host/status.h"
#include "records/records.h"

// An APRS-IS copy of a packet that also went out on the radio must follow it within this time:
// later, APRS-IS takes the copy gated from the radio and this one as two packets.
constexpr std::uint64_t RadioCopyWindowNs = 30'000'000'000;
// A packet made while the path is not up waits this long for it (a reconnect takes seconds).
constexpr std::uint64_t ConnectWaitNs = 60'000'000'000;

// The transport's own failures never reach the UART: the path connects again by itself.
//
//   state       event                                    next
//   Idle        Start (or converse mode, for a login)    Connecting (Paused if it cannot open)
//   Connecting  transport up                             Up (greeting sent; journal "connected to ...")
//   Connecting  transport fails                          Paused (notice once per reason)
//   Up          transport fails, or silent too long      Paused (notice once per reason)
//   Paused      the framing's pause is over              Connecting
//
// A packet goes when the path is up and the framing's spacing since the last packet of its kind
// that went is over; until then the newest one of each kind is held, so that kinds never displace
// one another. One made while the path is not up waits ConnectWaitNs for it (RadioCopyWindowNs
// with a copy beside it), and is then lost, counted, and the notice says so.
// Each change is a status record with subject "COMn SETTING": connecting, up (to which address;
// the login's answer), down (why); retries of the same failure make none (LinkStatus).
class PacketPath {
 public:
  PacketPath(std::string subject, std::string label, std::unique_ptr<Link> transport,
             std::unique_ptr<PacketFraming> framing);

  // The port was opened: the path connects now, or once the model is in converse mode.
  void Start(std::uint64_t now_ns, const tnc2::CommandInterpreter& tnc);
  void Stop();
  // Moves on: a connect, the bytes heard, a held packet, a pause that is over.
  void Step(std::uint64_t now_ns, short revents, const tnc2::CommandInterpreter& tnc);
  // A converse line; copy_beside: the same packet also goes now by the other road to APRS-IS (the
  // radio beside the Internet, or the Internet beside the radio), which this one must follow
  // within RadioCopyWindowNs.
  void Take(const tnc2::Packet& packet, std::uint64_t now_ns, bool copy_beside);
  void Configure(const LineSettings& line);

  // What the path heard since last asked, as monitor lines; each line begins with "[KIND] " when
  // named is set, and a "cmd:" in it is shown as "CMD:", so that no heard text is taken for the
  // TNC's prompt.
  std::string TakeHeard(bool named);

  int Fd() const;
  short WaitEvents() const;
  std::uint64_t NextEventNs() const;
  bool OnRadio() const { return framing_->OnRadio(); }
  const char* Kind() const { return framing_->Kind(); }
  std::size_t Lost() const { return lost_; }
  bool Up() const { return state_ == State::Up; }

  // Most bytes kept for the program or for the transport; beyond, packets and heard text are lost.
  static constexpr std::size_t BufferLimit = 16384;

 private:
  enum class State { Idle, Connecting, Up, Paused };

  void Connect(std::uint64_t now_ns, const tnc2::CommandInterpreter& tnc);
  void Fail(const std::string& reason, std::uint64_t now_ns);
  void ReadTransport(std::uint64_t now_ns, short revents);
  struct HeldPacket {
    tnc2::Packet packet;
    std::uint64_t made_ns = 0;
    bool copy_beside = false;  // it also went by the other road when it was made
  };
  // The packets of one kind (PacketFraming::SpacingKind).
  struct SpacedKind {
    std::optional<HeldPacket> held;
    std::optional<std::uint64_t> last_packet_ns;  // the last one handed to the transport
  };

  void Flush(std::uint64_t now_ns);
  void Transmit(const tnc2::Packet& packet, SpacedKind& kind, std::uint64_t now_ns);
  // The held packets, oldest first, each sent once it may go, or given up once it can no longer.
  void MoveHeld(std::uint64_t now_ns);
  void MoveHeld(SpacedKind& kind, std::uint64_t now_ns);
  // When the next packet of the kind may go (0: at once).
  std::uint64_t SpacingOverNs(const SpacedKind& kind) const;
  // When a held packet that still waits for the path to be up is lost.
  static std::uint64_t HeldDeadlineNs(const HeldPacket& held);
  void NotBesideRadio(const tnc2::Packet& packet, std::uint64_t wait_ns);
  void LosePacket(const tnc2::Packet& packet, const std::string& why);
  void Report(StatusState state, const std::string& detail);
  // Never the TNC's power-on NOCALL nor a callsign that is no AX.25 callsign; on the Internet
  // not the samples' N0CALL either, which APRS-IS would take for a station. A refusal is a
  // lasting problem, over once the callsign will do.
  std::string CallsignRefusal(const std::string& call) const;
  bool RefusesCallsign(const std::string& call);
  void ReportUp();
  bool Active() const { return state_ == State::Connecting || state_ == State::Up; }

  std::string subject_;
  std::string label_;
  std::unique_ptr<Link> transport_;
  std::unique_ptr<PacketFraming> framing_;
  State state_ = State::Idle;
  bool started_ = false;
  int failures_ = 0;       // failed attempts in a row
  bool was_lost_ = false;  // a failure was said since the transport was last up
  bool was_up_ = false;
  std::string reported_;  // the reason last said in a notice
  std::uint64_t retry_at_ns_ = 0;
  std::uint64_t heard_at_ns_ = 0;  // the last bytes from the transport, or the time it came up
  std::optional<LineSettings> line_;
  std::string heard_;              // monitor lines for the program
  std::string to_transport_;       // for the transport, not yet taken
  std::size_t greeting_left_ = 0;  // of them, the login's at the front: no packet of the program's
  std::map<std::string, SpacedKind> kinds_;
  std::size_t lost_ = 0;
  std::string connected_to_;  // "connected to HOST:PORT (ADDRESS)"
  std::string refusal_;       // why the callsign will not do, while it will not
  LinkStatus status_;
};
