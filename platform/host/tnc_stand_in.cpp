#include "platform/host/tnc_stand_in.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/host/notice.h"
#include "platform/pc/machine.h"

namespace {

constexpr std::uint64_t NsPerSecond = 1'000'000'000;
constexpr int LongestPauseAfter = 64;  // failures in a row by which every pause has stopped growing

std::string Seconds(std::uint64_t ns) { return std::to_string(ns / NsPerSecond) + " s"; }

}  // namespace

TncStandIn::TncStandIn(std::string label, std::unique_ptr<Link> transport, std::unique_ptr<PacketFraming> framing)
    : label_(std::move(label)), transport_(std::move(transport)), framing_(std::move(framing)) {}

bool TncStandIn::Open(std::uint64_t now_ns, std::string& /*error*/) {
  opened_ = true;
  if (state_ == State::Idle && !framing_->ConnectsInConverse()) Connect(now_ns);
  return true;
}

void TncStandIn::Close() {
  transport_->Close();
  state_ = State::Idle;
  opened_ = false;
  to_transport_.clear();
}

void TncStandIn::Connect(std::uint64_t now_ns) {
  std::string error;
  if (!transport_->Open(now_ns, error)) {
    Lost("cannot open: " + error, now_ns);
    return;
  }
  if (line_) transport_->Configure(*line_);
  state_ = State::Connecting;
  framing_->Restart();
  Step(now_ns, 0);
}

void TncStandIn::Lost(const std::string& reason, std::uint64_t now_ns) {
  transport_->Close();
  const bool packet_cut = !to_transport_.empty();
  to_transport_.clear();
  ++failures_;
  const std::uint64_t pause = framing_->ReconnectPauseNs(failures_);
  state_ = State::Paused;
  retry_at_ns_ = now_ns + pause;
  was_lost_ = true;
  // Said once per reason, not once per attempt.
  if (reason != reported_ || packet_cut) {
    const std::uint64_t longest = framing_->ReconnectPauseNs(LongestPauseAfter);
    PlatformNotice(label_ + ": " + reason + (packet_cut ? "; the packet being sent is lost" : "") +
                   (pause == longest
                        ? "; trying again every " + Seconds(pause)
                        : "; trying again in " + Seconds(pause) + ", the pause growing to " + Seconds(longest)));
    reported_ = reason;
  }
}

int TncStandIn::Fd() const {
  // Answers waiting: no descriptor, so that the port asks for them whenever the UART wants a byte.
  if (!answers_.empty()) return -1;
  return state_ == State::Connecting || state_ == State::Up ? transport_->Fd() : -1;
}

short TncStandIn::WaitEvents() const {
  return state_ == State::Connecting || state_ == State::Up ? transport_->WaitEvents() : 0;
}

void TncStandIn::Answer(const std::string& text) {
  if (text.empty()) return;
  answers_.append(text, 0, BufferLimit - std::min(BufferLimit, answers_.size()));
  MachineServeSoon();
}

long TncStandIn::Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& /*error*/) {
  Step(now_ns, 0);
  const std::size_t count = std::min(size, answers_.size());
  std::copy_n(answers_.begin(), count, buffer);
  answers_.erase(0, count);
  return static_cast<long>(count);
}

bool TncStandIn::Send(std::uint8_t byte, std::uint64_t now_ns, std::string& /*error*/) {
  const char text[1] = {static_cast<char>(byte)};
  tnc2::CommandInterpreter::Output out = tnc_.Feed(std::string_view(text, 1));
  Answer(out.reply);
  if (state_ == State::Idle && opened_ && framing_->ConnectsInConverse() &&
      tnc_.CurrentMode() == tnc2::CommandInterpreter::Mode::Converse) {
    Connect(now_ns);
  }
  for (const tnc2::Packet& packet : out.packets) Emit(packet, now_ns);
  MachineServeSoon();  // the next event may have changed: a connection begun, a packet held
  return true;
}

void TncStandIn::Emit(const tnc2::Packet& packet, std::uint64_t now_ns) {
  const std::uint64_t spacing = framing_->PacketSpacingNs();
  if (last_packet_ns_ && now_ns < *last_packet_ns_ + spacing) {
    if (!said_held_) {
      PlatformNotice(label_ + ": a packet came sooner than " + Seconds(spacing) +
                     " after the last one; the newest such packet goes when the " + Seconds(spacing) + " have passed");
      said_held_ = true;
    }
    held_ = packet;
    return;
  }
  Transmit(packet, now_ns);
}

void TncStandIn::Transmit(const tnc2::Packet& packet, std::uint64_t now_ns) {
  last_packet_ns_ = now_ns;
  const std::string header = tnc2::MonitorLine({packet.source, packet.destination, packet.path, {}});
  if (state_ == State::Paused || state_ == State::Idle) {
    PlatformNotice(label_ + ": not connected; the packet " + header.substr(0, header.size() - 1) + " is lost");
    return;
  }
  const std::string bytes = framing_->Encode(packet);
  if (to_transport_.size() + bytes.size() > BufferLimit) {
    PlatformNotice(label_ + ": does not take the packets; the packet " + header.substr(0, header.size() - 1) +
                   " is lost");
    return;
  }
  to_transport_ += bytes;
  Flush(now_ns);
}

void TncStandIn::Flush(std::uint64_t now_ns) {
  std::size_t sent = 0;
  std::string error;
  while (state_ == State::Up && sent < to_transport_.size() && transport_->CanSend(now_ns)) {
    if (!transport_->Send(static_cast<std::uint8_t>(to_transport_[sent]), now_ns, error)) {
      Lost("lost: " + error, now_ns);
      return;
    }
    ++sent;
  }
  to_transport_.erase(0, sent);
}

void TncStandIn::ReadTransport(std::uint64_t now_ns) {
  std::array<std::uint8_t, 1024> buffer{};
  while (state_ == State::Up) {
    std::string error;
    const long got = transport_->Receive(buffer.data(), buffer.size(), now_ns, error);
    if (got < 0) {
      Lost("lost: " + error, now_ns);
      return;
    }
    if (got == 0) return;
    failures_ = 0;  // the other side has spoken: the next loss starts with the shortest pause
    const std::string monitor = framing_->Decode({buffer.data(), static_cast<std::size_t>(got)});
    if (tnc_.Monitoring()) Answer(monitor);
  }
}

void TncStandIn::Step(std::uint64_t now_ns, short revents) {
  if (state_ == State::Paused && now_ns >= retry_at_ns_) Connect(now_ns);
  if (state_ == State::Connecting || state_ == State::Up) {
    std::string error;
    if (!transport_->Progress(now_ns, revents, error)) {
      Lost(error, now_ns);
    } else if (state_ == State::Connecting && transport_->Connected()) {
      state_ = State::Up;
      to_transport_.insert(0, framing_->Greeting(tnc_));
      if (was_lost_) PlatformNotice(label_ + (was_up_ ? ": connected again" : ": connected"));
      was_lost_ = false;
      was_up_ = true;
      reported_.clear();
    }
  }
  ReadTransport(now_ns);
  Flush(now_ns);
  if (held_ && now_ns >= *last_packet_ns_ + framing_->PacketSpacingNs()) {
    const tnc2::Packet packet = std::move(*held_);
    held_.reset();
    Transmit(packet, now_ns);
  }
}

bool TncStandIn::Progress(std::uint64_t now_ns, short revents, std::string& /*error*/) {
  Step(now_ns, revents);
  return true;
}

void TncStandIn::Configure(const LineSettings& line) {
  line_ = line;
  if (state_ == State::Connecting || state_ == State::Up) transport_->Configure(line);
}

std::uint64_t TncStandIn::NextEventNs() const {
  if (!answers_.empty()) return 0;
  std::uint64_t next = NoEventNs;
  if (state_ == State::Paused) next = retry_at_ns_;
  if (state_ == State::Connecting || state_ == State::Up) next = transport_->NextEventNs();
  if (held_) next = std::min(next, *last_packet_ns_ + framing_->PacketSpacingNs());
  return next;
}
