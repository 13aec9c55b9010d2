/*
 * Drives one packet connection as a state machine, reconnecting after failures and turning
 * received bytes into monitor text. Step is the engine: it connects when due, lets the transport
 * progress, reads, checks for silence, then sends waiting bytes and held packets. Take either
 * hands a packet over at once through Transmit and Flush or leaves it in kinds_, where a later
 * Step sends it or gives it up. Failures while opening, progressing, reading or sending end in
 * Fail, which sets the retry time, so a caller must look at state_ again after any call that can
 * fail. NextEventNs tells when Step has timed work to do.
 */
#include "platform/host/packet_path.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "devices/tnc2/callsign.h"
#include "platform/host/notice.h"
#include "platform/host/status.h"
#include "platform/pc/machine.h"

namespace {

constexpr std::uint64_t NsPerSecond = 1'000'000'000;
constexpr int LongestPauseAfter = 64;  // failures in a row by which every pause has stopped growing

// Whole seconds, rounded down: 1'500'000'000 ns reads "1 s". A caller that wants rounding up adds
// NsPerSecond - 1 first.
std::string Seconds(std::uint64_t ns) { return std::to_string(ns / NsPerSecond) + " s"; }

// A heard line as the TNC window shows it, with no prompt in it.
std::string Shown(std::string line, const char* kind, bool named) {
  // The replacement has the same length and no longer matches the search, so looking again from
  // the same position moves on to the next prompt and the loop ends.
  for (std::size_t at = line.find("cmd:"); at != std::string::npos; at = line.find("cmd:", at)) {
    line.replace(at, 3, "CMD");
  }
  return named ? "[" + std::string(kind) + "] " + line : line;
}

}  // namespace

// status_ is built from the member subject_, as the parameter has been moved from by then; this
// relies on subject_ being declared before status_ in the class.
PacketPath::PacketPath(std::string subject, std::string label, std::unique_ptr<Link> transport,
                       std::unique_ptr<PacketFraming> framing)
    : subject_(std::move(subject)),
      label_(std::move(label)),
      transport_(std::move(transport)),
      framing_(std::move(framing)),
      status_(subject_) {}

// started_ is set even when no connection is made yet: Step looks at it to connect once converse
// mode begins. A second call while connecting, up or paused changes nothing more.
void PacketPath::Start(std::uint64_t now_ns, const tnc2::CommandInterpreter& tnc) {
  started_ = true;
  if (state_ != State::Idle) return;
  if (!framing_->ConnectsInConverse() || tnc.CurrentMode() == tnc2::CommandInterpreter::Mode::Converse) {
    Connect(now_ns, tnc);
  }
}

// Clearing started_ is what keeps the next Step from connecting again in converse mode. Held
// packets, heard text and the loss count stay.
void PacketPath::Stop() {
  transport_->Close();
  state_ = State::Idle;
  started_ = false;
  to_transport_.clear();
  greeting_left_ = 0;
}

void PacketPath::Report(StatusState state, const std::string& detail) {
  status_.Report(state, label_ + (detail.empty() ? "" : ": " + detail));
}

std::string PacketPath::CallsignRefusal(const std::string& call) const {
  const std::optional<tnc2::Callsign> parsed = tnc2::ParseCallsign(call);
  if (!parsed) return "\"" + call + "\" is no AX.25 callsign";
  if (parsed->base == tnc2::PowerOnCallsign) return call + " is the TNC's power-on callsign";
  if (!framing_->OnRadio() && tnc2::IsPlaceholder(*parsed)) return call + " is the samples' placeholder";
  return "";
}

// Acts only when the answer differs from the one in refusal_, so asking for each packet and each
// connect raises the problem once. The first good callsign matches the empty refusal_ and reports
// nothing.
bool PacketPath::RefusesCallsign(const std::string& call) {
  const std::string why = CallsignRefusal(call);
  if (why == refusal_) return !why.empty();
  if (why.empty()) {
    EndPlatformProblem(label_);
  } else {
    PlatformProblem(label_, label_ + ": " + why + ": no beacon goes out with it" +
                                (framing_->ConnectsInConverse() ? " and no login is made" : "") +
                                "; set your callsign (MYCALL in METEOBCN.INI)");
  }
  refusal_ = why;
  return !why.empty();
}

void PacketPath::Connect(std::uint64_t now_ns, const tnc2::CommandInterpreter& tnc) {
  // The login names the callsign: it waits for one that will do.
  if (framing_->ConnectsInConverse() && RefusesCallsign(tnc.MyCall())) return;
  std::string error;
  if (!transport_->Open(now_ns, error)) {
    Fail("cannot open: " + error, now_ns);
    return;
  }
  // Settings may have come while the transport was closed, when Configure only stores them, so
  // each newly opened transport gets them here.
  if (line_) transport_->Configure(*line_);
  state_ = State::Connecting;
  framing_->Restart();
  Report(StatusState::Connecting, "");
  // A transport that is connected at once comes up and sends its greeting within this call. The
  // state is Connecting here, so the nested Step does not enter Connect again.
  Step(now_ns, 0, tnc);
}

void PacketPath::Fail(const std::string& reason, std::uint64_t now_ns) {
  transport_->Close();
  // Bytes beyond the unsent greeting belong to a packet. With 30 greeting bytes left, a buffer of
  // 110 means a packet was cut; a buffer of 30 means only the login was. This must be worked out
  // before the buffer is cleared.
  const bool packet_cut = to_transport_.size() > greeting_left_;
  to_transport_.clear();
  greeting_left_ = 0;
  if (packet_cut) ++lost_;
  ++failures_;
  // failures_ is already raised, so the framing is asked from 1 upwards. Received bytes set it
  // back to 0; merely connecting does not.
  const std::uint64_t pause = framing_->ReconnectPauseNs(failures_);
  state_ = State::Paused;
  retry_at_ns_ = now_ns + pause;
  was_lost_ = true;
  Report(StatusState::Down, reason);
  MachineServeSoon();
  // Said once per reason, not once per attempt.
  if (reason != reported_ || packet_cut) {
    const std::uint64_t longest = framing_->ReconnectPauseNs(LongestPauseAfter);
    PlatformNotice(label_ + ": " + reason +
                   (packet_cut ? "; the packet being sent is lost (" + std::to_string(lost_) + " lost so far)" : "") +
                   (pause >= longest
                        ? "; trying again every " + Seconds(pause)
                        : "; trying again in " + Seconds(pause) + ", the pause growing to " + Seconds(longest)));
    reported_ = reason;
  }
}

void PacketPath::LosePacket(const tnc2::Packet& packet, const std::string& why) {
  ++lost_;
  PlatformNotice(label_ + ": " + why + "; the packet " + framing_->Header(packet) + " is lost (" +
                 std::to_string(lost_) + " lost so far)");
}

// While idle or paused there is nothing to wait on; poll(2) ignores a negative descriptor.
int PacketPath::Fd() const { return Active() ? transport_->Fd() : -1; }

short PacketPath::WaitEvents() const { return Active() ? transport_->WaitEvents() : 0; }

// Hands out complete lines only. From "A\r\nB" it returns "A\r\n" and keeps "B" until the rest of
// that line has been decoded.
std::string PacketPath::TakeHeard(bool named) {
  std::string shown;
  std::size_t from = 0;
  for (std::size_t end = heard_.find('\n'); end != std::string::npos; end = heard_.find('\n', from)) {
    shown += Shown(heard_.substr(from, end + 1 - from), framing_->Kind(), named);
    from = end + 1;
  }
  heard_.erase(0, from);
  return shown;
}

void PacketPath::Take(const tnc2::Packet& packet, std::uint64_t now_ns, bool copy_beside) {
  if (RefusesCallsign(tnc2::CallsignText(packet.source))) {
    // Counted without a notice of its own, since RefusesCallsign has already raised the lasting
    // problem.
    ++lost_;
    return;
  }
  SpacedKind& kind = kinds_[framing_->SpacingKind(packet)];
  const std::string in_place = kind.held ? ", in place of the one held before" : "";
  if (state_ == State::Up) {
    if (now_ns >= SpacingOverNs(kind)) {
      // An older packet of this kind still held is superseded by the newer one, so it is dropped
      // rather than sent after it.
      kind.held.reset();
      Transmit(packet, kind, now_ns);
      return;
    }
    // The spacing is not over here, so the unsigned difference cannot wrap. A copy that would wait
    // more than 30 s is given up now, and a packet held earlier stays in its place.
    const std::uint64_t wait = SpacingOverNs(kind) - now_ns;
    if (copy_beside && wait > RadioCopyWindowNs) {
      NotBesideRadio(packet, wait);
      return;
    }
    // Rounded up, so that a wait of 2.3 s is announced as 3 s and not as 2 s.
    PlatformJournalLine(label_ + ": the packet " + framing_->Header(packet) + " is held " +
                        Seconds(wait + NsPerSecond - 1) + " (one packet per " + Seconds(framing_->PacketSpacingNs()) +
                        ")" + in_place);
  }
  kind.held = HeldPacket{packet, now_ns, copy_beside};
  if (state_ != State::Up) {
    PlatformJournalLine(label_ + ": the packet " + framing_->Header(packet) + " waits for the connection, " +
                        Seconds(HeldDeadlineNs(*kind.held) - now_ns) + " at most" + in_place);
  }
  MachineServeSoon();
}

std::uint64_t PacketPath::SpacingOverNs(const SpacedKind& kind) const {
  // Zero lies before any time, so the first packet of a kind goes at once. With a spacing of 60 s
  // and the last packet at 100 s, the next may go at 160 s.
  return kind.last_packet_ns ? *kind.last_packet_ns + framing_->PacketSpacingNs() : 0;
}

std::uint64_t PacketPath::HeldDeadlineNs(const HeldPacket& held) {
  return held.made_ns + (held.copy_beside ? RadioCopyWindowNs : ConnectWaitNs);
}

void PacketPath::NotBesideRadio(const tnc2::Packet& packet, std::uint64_t wait_ns) {
  PlatformJournalLine(label_ + ": the packet " + framing_->Header(packet) + " is not sent: one packet per " +
                      Seconds(framing_->PacketSpacingNs()) + " would hold it " + Seconds(wait_ns) +
                      ", longer than the " + Seconds(RadioCopyWindowNs) + " in which it may follow its radio copy");
}

// Packets made one after the other (a beacon, then telemetry) go in that order.
void PacketPath::MoveHeld(std::uint64_t now_ns) {
  // The map is ordered by kind name, not by age, hence the sort. The pointers stay valid because
  // moving held packets adds or removes no map entry.
  std::vector<SpacedKind*> held;
  for (auto& [name, kind] : kinds_) {
    if (kind.held) held.push_back(&kind);
  }
  std::sort(held.begin(), held.end(),
            [](const SpacedKind* a, const SpacedKind* b) { return a->held->made_ns < b->held->made_ns; });
  for (SpacedKind* kind : held) MoveHeld(*kind, now_ns);
}

// Needs a held packet in the kind. One that may neither go nor be given up yet is left for a later
// Step. Sending an earlier kind can fail and end the Up state, so the state is tested anew for
// each kind.
void PacketPath::MoveHeld(SpacedKind& kind, std::uint64_t now_ns) {
  HeldPacket& held = *kind.held;
  if (state_ != State::Up) {
    if (now_ns < HeldDeadlineNs(held)) return;
    // Moved out before the reset, which destroys the object that held refers to.
    const tnc2::Packet packet = std::move(held.packet);
    kind.held.reset();
    LosePacket(packet, "not connected");
    return;
  }
  if (now_ns >= SpacingOverNs(kind)) {
    const tnc2::Packet packet = std::move(held.packet);
    kind.held.reset();
    Transmit(packet, kind, now_ns);
    return;
  }
  // Up after a wait, with the spacing not over: beside the radio it may be too late already.
  if (held.copy_beside && SpacingOverNs(kind) > held.made_ns + RadioCopyWindowNs) {
    // A copy made at 120 s must go by 150 s; if the spacing ends at 160 s, it is given up now
    // instead of waiting in vain.
    NotBesideRadio(held.packet, SpacingOverNs(kind) - now_ns);
    kind.held.reset();
  }
}

// Only while up: the packet counts for the spacing once it is handed to the transport.
void PacketPath::Transmit(const tnc2::Packet& packet, SpacedKind& kind, std::uint64_t now_ns) {
  const std::string bytes = framing_->Encode(packet);
  // A packet is taken whole or not at all, so no partial frame enters the buffer. One refused here
  // leaves last_packet_ns alone and does not delay the next.
  if (to_transport_.size() + bytes.size() > BufferLimit) {
    LosePacket(packet, "does not take the packets");
    return;
  }
  kind.last_packet_ns = now_ns;
  to_transport_ += bytes;
  Flush(now_ns);
}

// Whatever is waiting goes in one block: a frame or a line is one write, not one per byte.
void PacketPath::Flush(std::uint64_t now_ns) {
  std::string error;
  while (state_ == State::Up && !to_transport_.empty() && transport_->CanSend(now_ns)) {
    const long taken = transport_->SendBlock(
        {reinterpret_cast<const std::uint8_t*>(to_transport_.data()), to_transport_.size()}, now_ns, error);
    if (taken < 0) {
      Fail("lost: " + error, now_ns);
      return;
    }
    to_transport_.erase(0, static_cast<std::size_t>(taken));
    // Limited to what is left of the greeting, so the unsigned count cannot wrap: with 40 left and
    // 100 bytes taken it becomes 0, the other 60 being packet bytes.
    greeting_left_ -= std::min(greeting_left_, static_cast<std::size_t>(taken));
    // The transport takes nothing now; the rest stays at the front of the buffer for a later Step.
    if (taken == 0) return;
  }
}

// A descriptor is read only when poll(2) reported it; a transport without one is asked each time.
void PacketPath::ReadTransport(std::uint64_t now_ns, short revents) {
  // Hang-up and error count as readable too, so that Receive is called and can report the loss.
  if (transport_->Fd() >= 0 && (revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  std::array<std::uint8_t, 1024> buffer{};
  while (state_ == State::Up) {
    std::string error;
    const long got = transport_->Receive(buffer.data(), buffer.size(), now_ns, error);
    if (got < 0) {
      Fail("lost: " + error, now_ns);
      return;
    }
    if (got == 0) return;
    failures_ = 0;  // the other side has spoken: the next loss starts with the shortest pause
    heard_at_ns_ = now_ns;
    const std::string monitor = framing_->Decode({buffer.data(), static_cast<std::size_t>(got)});
    // Appends only what still fits: with 16000 bytes waiting, at most 384 more are kept.
    heard_.append(monitor, 0, BufferLimit - std::min(BufferLimit, heard_.size()));
    // Less than asked: nothing more now (the descriptor is level-triggered, so no EAGAIN read).
    if (static_cast<std::size_t>(got) < buffer.size()) return;
  }
}

void PacketPath::Step(std::uint64_t now_ns, short revents, const tnc2::CommandInterpreter& tnc) {
  if (state_ == State::Idle && started_ && tnc.CurrentMode() == tnc2::CommandInterpreter::Mode::Converse) {
    Connect(now_ns, tnc);
  }
  if (state_ == State::Paused && now_ns >= retry_at_ns_) Connect(now_ns, tnc);
  if (Active()) {
    std::string error;
    if (!transport_->Progress(now_ns, revents, error)) {
      Fail(error, now_ns);
    } else if (state_ == State::Connecting && transport_->Connected()) {
      state_ = State::Up;
      // Silence is counted from the moment of connecting. With the time of the previous
      // connection's last bytes, a new one could be declared dead in this same Step.
      heard_at_ns_ = now_ns;
      const std::string greeting = framing_->Greeting(tnc);
      to_transport_.insert(0, greeting);
      greeting_left_ = greeting.size();
      const std::string peer = transport_->Peer();
      connected_to_ = peer.empty() ? "connected" : "connected to " + peer;
      PlatformJournalLine(label_ + ": " + connected_to_);
      if (was_lost_) PlatformNotice(label_ + (was_up_ ? ": connected again" : ": connected"));
      was_lost_ = false;
      was_up_ = true;
      // After a success, the same reason is news again and gets a notice at the next failure.
      reported_.clear();
    }
  }
  ReadTransport(now_ns, revents);
  const std::uint64_t silence = framing_->SilenceLimitNs();
  if (state_ == State::Up && silence != 0 && now_ns >= heard_at_ns_ + silence) {
    Fail("nothing heard for " + Seconds(silence) + ", the connection is dead; closed", now_ns);
  }
  // Bytes already buffered, the greeting among them, go before any held packet that MoveHeld adds.
  Flush(now_ns);
  MoveHeld(now_ns);
  ReportUp();
}

// Up: to which address, the answer to the login.
void PacketPath::ReportUp() {
  // Reported at the end of each Step, because the login's answer can arrive well after the
  // connection came up.
  if (state_ != State::Up) return;
  std::string detail = connected_to_;
  const std::string login = framing_->Login();
  if (!login.empty()) detail += "; " + login;
  Report(StatusState::Up, detail);
}

void PacketPath::Configure(const LineSettings& line) {
  line_ = line;
  if (Active()) transport_->Configure(line);
}

// The earliest of the times that matter in this state. Paused with a retry at 90 s and a held
// packet expiring at 80 s, it gives 80 s, so that the loss is noticed on time.
std::uint64_t PacketPath::NextEventNs() const {
  std::uint64_t next = NoEventNs;
  if (state_ == State::Paused) next = retry_at_ns_;
  if (Active()) next = transport_->NextEventNs();
  if (state_ == State::Up && framing_->SilenceLimitNs() != 0) {
    next = std::min(next, heard_at_ns_ + framing_->SilenceLimitNs());
  }
  for (const auto& [name, kind] : kinds_) {
    // While up, a held packet waits for its spacing to end; otherwise what counts is when it is
    // given up.
    if (kind.held) next = std::min(next, state_ == State::Up ? SpacingOverNs(kind) : HeldDeadlineNs(*kind.held));
  }
  return next;
}
