#include "platform/host/host_port.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "platform/host/notice.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart.h"

namespace {

constexpr std::uint64_t NsPerSecond = 1'000'000'000;

std::array<HostPort, ComPortCount + 1> host_ports;

}  // namespace

std::array<HostPort, ComPortCount + 1>& HostPorts() { return host_ports; }

void AttachHostPorts() {
  for (int com = 1; com <= ComPortCount; ++com) {
    AttachLine(com, &host_ports[com]);
  }
}

HostPort::HostPort(int com, std::string name, std::unique_ptr<Link> link)
    : state_(link ? State::Closed : State::Missing),
      com_(com),
      name_(std::move(name)),
      link_(std::move(link)),
      status_("COM" + std::to_string(com)) {}

std::string HostPort::Label() const { return "COM" + std::to_string(com_) + " (" + name_ + ")"; }

void HostPort::TryOpen(std::uint64_t now_ns) {
  std::string error;
  if (!link_->Open(now_ns, error)) {
    Fail("cannot open: " + error, now_ns);
    return;
  }
  state_ = State::Open;
  queue_head_ = 0;
  queue_count_ = 0;
  heard_at_ns_ = now_ns;
  silence_told_ = false;
  // Settings made while the link was closed or absent were only kept in line_; they reach the
  // transport here, after each opening.
  if (configured_) {
    link_->Configure(line_);
  }
  MachineServeSoon();
  Report(link_->Connected() ? StatusState::Up : StatusState::Connecting, "");
  AnnounceIfBack();
}

void HostPort::Report(StatusState state, const std::string& detail) {
  status_.Report(state, state == StatusState::Down ? Label() + ": " + detail : Label());
}

// Only once the transport is up: a TCP link that is still connecting may yet be refused again.
void HostPort::AnnounceIfBack() {
  // A non-empty reported_error_ means a failure was told and is not over. Clearing it lets the
  // same reason be told again after the next loss.
  if (!reported_error_.empty() && link_->Connected()) {
    EndPlatformProblem(Label());
    PlatformNotice(Label() + ": open again");
    reported_error_.clear();
  }
}

void HostPort::Fail(const std::string& reason, std::uint64_t now_ns) {
  link_->Close();
  state_ = State::Absent;
  retry_at_ns_ = now_ns + LinkRetryNs;
  // Bytes received but not yet taken by the UART go with the connection.
  queue_count_ = 0;
  Report(StatusState::Down, reason);
  MachineServeSoon();  // the retry is an event the machine must hear of, also after a first access
  // Said once per reason, not once per retry.
  if (reason != reported_error_) {
    PlatformProblem(Label(),
                    Label() + ": " + reason + "; retrying every " + std::to_string(LinkRetryNs / NsPerSecond) + " s");
    reported_error_ = reason;
  }
}

void HostPort::Fill(std::uint64_t now_ns) {
  while (state_ == State::Open && queue_count_ < queue_.size()) {
    // The free part may wrap round, so one read goes no further than the array's end. With the
    // head at 4000 and 50 bytes queued, tail is 4050 and room 46; the next turn goes on at index
    // 0.
    const std::size_t tail = (queue_head_ + queue_count_) % queue_.size();
    const std::size_t room = std::min(queue_.size() - queue_count_, queue_.size() - tail);
    std::string error;
    const long got = link_->Receive(queue_.data() + tail, room, now_ns, error);
    if (got < 0) {
      Fail("lost: " + error, now_ns);
      return;
    }
    if (got == 0) {
      return;
    }
    queue_count_ += static_cast<std::size_t>(got);
    heard_at_ns_ = now_ns;
    EndSilence();
  }
}

bool HostPort::TakeByte(std::uint8_t& byte, std::uint64_t now_ns) {
  if (state_ != State::Open) {
    return false;
  }
  // A descriptor is read when poll(2) reports it; a script is asked whenever the UART wants a byte.
  if (queue_count_ == 0 && link_->Fd() < 0) {
    Fill(now_ns);
  }
  if (queue_count_ == 0) {
    return false;
  }
  byte = queue_[queue_head_];
  queue_head_ = (queue_head_ + 1) % queue_.size();
  --queue_count_;
  return true;
}

bool HostPort::CanSend(std::uint64_t now_ns) const { return state_ != State::Open || link_->CanSend(now_ns); }

void HostPort::EndSilence() {
  if (silence_told_) EndPlatformProblem(Label());
  silence_told_ = false;
}

void HostPort::Send(std::uint8_t byte, std::uint64_t now_ns) {
  // Set even when the link is not open: the attempt alone shows that the program speaks to this
  // port, and nothing resets it, so the port is not watched for silence again.
  sent_any_ = true;
  EndSilence();
  if (state_ != State::Open) {
    return;
  }
  std::string error;
  if (!link_->Send(byte, now_ns, error)) {
    Fail("lost: " + error, now_ns);
  }
}

void HostPort::Configure(const LineSettings& line) {
  line_ = line;
  configured_ = true;
  if (state_ == State::Open) {
    link_->Configure(line);
  }
}

void HostPort::Serve(std::uint64_t now_ns) {
  const short revents = ready_events_;
  ready_events_ = 0;
  if (state_ == State::Absent && now_ns >= retry_at_ns_) {
    TryOpen(now_ns);
  }
  if (state_ != State::Open) {
    return;
  }
  std::string error;
  if (!link_->Progress(now_ns, revents, error)) {
    Fail(error, now_ns);
    return;
  }
  // Where a link that was still connecting when it opened becomes Up. Report drops repeats, so
  // calling it on every pass is harmless.
  if (link_->Connected()) Report(StatusState::Up, "");
  AnnounceIfBack();
  if (!link_->Connected()) {
    heard_at_ns_ = now_ns;  // silence counts once the transport is up
  }
  // A hang-up or an error is read too, since it is Receive that returns the reason. A link without
  // a descriptor has no events and is asked each time.
  if (link_->Fd() < 0 || (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    Fill(now_ns);
  }
  // With the last byte at 100 s this holds from 160 s on. Setting silence_told_ then stops the
  // watch, so the problem is told once until a byte ends it.
  if (WatchingSilence() && now_ns - heard_at_ns_ >= StationSilenceNs) {
    silence_told_ = true;
    // A list of links is for the TNC's port, and the program never speaks to a station.
    const bool list = name_.find(',') != std::string::npos;
    PlatformProblem(Label(), Label() + ": nothing received for " + std::to_string(StationSilenceNs / NsPerSecond) +
                                 " s: is the station on this port?" +
                                 (list ? " A list of links serves the TNC's port only" : ""));
  }
}

int HostPort::Fd() const { return state_ == State::Open ? link_->Fd() : -1; }

short HostPort::WaitEvents() const {
  if (state_ != State::Open) return 0;
  // With the queue full nothing is read, so a readable descriptor is no news until the UART takes some.
  const short events = link_->WaitEvents();
  return queue_count_ == queue_.size() ? static_cast<short>(events & ~POLLIN) : events;
}

std::uint64_t HostPort::NextEventNs() const {
  if (state_ == State::Absent) {
    return retry_at_ns_;
  }
  if (state_ != State::Open) {
    return NoEventNs;
  }
  // Once the silence has been told its deadline drops out; otherwise a time already past would
  // stay the next event.
  return WatchingSilence() ? std::min(link_->NextEventNs(), heard_at_ns_ + StationSilenceNs) : link_->NextEventNs();
}
