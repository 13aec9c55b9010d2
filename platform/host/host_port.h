// One COM port's host link as its UART sees it: the open/absent/retry cycle and the one receive
// path shared by every kind of link.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/link.h"
#include "platform/host/status.h"
#include "platform/pc/serial_line.h"
#include "records/records.h"

constexpr std::uint64_t LinkRetryNs = 5'000'000'000;  // an absent link is opened again this often
// A weather station sends every few seconds: a station port silent this long has no station on it.
constexpr std::uint64_t StationSilenceNs = 60'000'000'000;

// One COM port's link as the UART sees it.
//
//   state     event                               next
//   Closed    first UART access                   Open (opened) | Absent (open failed: notice)
//   Open      read/write error, hang-up, closed   Absent (notice)
//   Absent    LinkRetryNs after the failure       Open | Absent (notice if the reason changed)
//   Open      transport up after a failure        Open (notice "open again")
//   Missing   (no link configured: "none" or an absent script)  stays Missing
//
// While not Open the UART is absent: no bytes in, bytes out vanish, the transmitter stays empty.
// A failure is a lasting problem of the port until it is open again.
//
// The station's port, as far as the port can tell: one the program has never sent to (the TNC is
// always spoken to in its set-up, a weather station only talks). Open for StationSilenceNs of
// machine time without a byte from its link, it is a problem ("nothing received"), over at the
// next byte or the first byte sent.
class HostPort final : public SerialLine {
 public:
  HostPort() = default;  // Missing
  HostPort(int com, std::string name, std::unique_ptr<Link> link);

  // The first access opens the link; every UART access comes through here.
  void Touch(std::uint64_t now_ns) override {
    if (state_ == State::Closed) {
      TryOpen(now_ns);
    }
  }
  bool TakeByte(std::uint8_t& byte, std::uint64_t now_ns) override;
  bool CanSend(std::uint64_t now_ns) const override;
  void Send(std::uint8_t byte, std::uint64_t now_ns) override;
  void Configure(const LineSettings& line) override;
  // Only an open link whose transport is up: a port never configured ("none"), not yet opened, or
  // absent after a failure has no device behind it; a TCP link still connecting has none yet.
  bool Present() const override { return state_ == State::Open && link_->Connected(); }
  void Serve(std::uint64_t now_ns) override;
  std::uint64_t NextEventNs() const override;

  // The descriptor to wait on and its events (-1: none), and what poll(2) then reported for it,
  // handed to the next Serve.
  int Fd() const;
  short WaitEvents() const;
  void NoteReady(short revents) { ready_events_ = static_cast<short>(ready_events_ | revents); }
  bool IsOpen() const { return state_ == State::Open; }
  // The paths this port's lines take (none for a port without a link).
  void AddBeaconPaths(HostHealth& health) const {
    if (state_ != State::Missing) link_->AddBeaconPaths(health, Present());
  }

 private:
  enum class State { Missing, Closed, Open, Absent };

  void TryOpen(std::uint64_t now_ns);
  void Fail(const std::string& reason, std::uint64_t now_ns);
  void AnnounceIfBack();
  void Fill(std::uint64_t now_ns);
  std::string Label() const;
  bool WatchingSilence() const { return state_ == State::Open && link_->Connected() && !sent_any_ && !silence_told_; }
  void EndSilence();
  // Hands a status record when the link's state (or the reason it is down) changed.
  void Report(StatusState state, const std::string& detail);

  State state_ = State::Missing;
  int com_ = 0;
  std::string name_;
  std::unique_ptr<Link> link_;
  LineSettings line_;
  bool configured_ = false;
  std::uint64_t retry_at_ns_ = 0;
  short ready_events_ = 0;
  std::string reported_error_;
  bool sent_any_ = false;
  std::uint64_t heard_at_ns_ = 0;  // the last byte from the link, or the time it was connected
  bool silence_told_ = false;
  LinkStatus status_{""};
  // Bytes the link has delivered and the UART not yet taken.
  std::array<std::uint8_t, 4096> queue_{};
  std::size_t queue_head_ = 0;
  std::size_t queue_count_ = 0;
};

// The machine's four links, by COM number 1..4 (element 0 unused); AttachHostPorts puts them behind
// the UARTs.
std::array<HostPort, ComPortCount + 1>& HostPorts();
void AttachHostPorts();
