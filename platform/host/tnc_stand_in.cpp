#include "platform/host/tnc_stand_in.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/host/host_port.h"
#include "platform/host/notice.h"
#include "platform/host/status.h"
#include "platform/pc/machine.h"

namespace {

constexpr std::uint64_t NsPerSecond = 1'000'000'000;

bool OnRadio(const std::vector<std::unique_ptr<PacketPath>>& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const auto& path) { return path->OnRadio(); });
}

bool ToInternet(const std::vector<std::unique_ptr<PacketPath>>& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const auto& path) { return !path->OnRadio(); });
}

}  // namespace

TncStandIn::TncStandIn(std::string com, std::vector<std::unique_ptr<PacketPath>> paths)
    : com_(std::move(com)),
      paths_(std::move(paths)),
      on_radio_(OnRadio(paths_)),
      on_internet_(ToInternet(paths_)),
      named_(paths_.size() > 1),
      epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

// The listening model starts without echo: nothing it says goes anywhere.
TncStandIn::TncStandIn(std::string com, std::string raw_label, std::unique_ptr<Link> raw,
                       std::vector<std::unique_ptr<PacketPath>> paths)
    : com_(std::move(com)),
      paths_(std::move(paths)),
      tnc_(tnc2::CommandInterpreter::Mode::Command, false),
      on_radio_(true),
      on_internet_(ToInternet(paths_)),
      named_(true),
      raw_label_(std::move(raw_label)),
      raw_(std::move(raw)),
      raw_status_(com_ + " " + raw_label_),
      epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

TncStandIn::~TncStandIn() {
  TncStandIn::Close();
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

bool TncStandIn::Open(std::uint64_t now_ns, std::string& /*error*/) {
  opened_ = true;
  if (raw_) OpenRaw(now_ns);
  for (const auto& path : paths_) path->Start(now_ns, tnc_);
  Watch(true);
  return true;
}

void TncStandIn::Close() {
  if (raw_ && raw_open_) raw_->Close();
  raw_open_ = false;
  for (const auto& path : paths_) path->Stop();
  opened_ = false;
  raw_readable_ = false;
  Watch(true);
}

void TncStandIn::ReportRaw(StatusState state, const std::string& detail) {
  raw_status_.Report(state, detail.empty() ? raw_label_ : raw_label_ + ": " + detail);
}

void TncStandIn::OpenRaw(std::uint64_t now_ns) {
  std::string error;
  if (!raw_->Open(now_ns, error)) {
    RawFailed("cannot open: " + error, now_ns);
    return;
  }
  raw_open_ = true;
  raw_at_line_start_ = true;
  if (line_) raw_->Configure(*line_);
  ReportRaw(raw_->Connected() ? StatusState::Up : StatusState::Connecting, "");
}

void TncStandIn::RawFailed(const std::string& reason, std::uint64_t now_ns) {
  if (raw_open_) raw_->Close();
  raw_open_ = false;
  raw_readable_ = false;
  raw_retry_at_ns_ = now_ns + LinkRetryNs;
  ReportRaw(StatusState::Down, reason);
  MachineServeSoon();
  if (reason != raw_error_) {
    const std::string subject = com_ + " (" + raw_label_ + ")";
    PlatformProblem(subject,
                    subject + ": " + reason + "; retrying every " + std::to_string(LinkRetryNs / NsPerSecond) + " s");
    raw_error_ = reason;
  }
}

void TncStandIn::StepRaw(std::uint64_t now_ns, short revents) {
  if (!raw_open_ && now_ns >= raw_retry_at_ns_) OpenRaw(now_ns);
  if (!raw_open_) return;
  std::string error;
  if (!raw_->Progress(now_ns, revents, error)) {
    RawFailed(error, now_ns);
    return;
  }
  if (!raw_->Connected()) return;
  ReportRaw(StatusState::Up, "");
  if (!raw_error_.empty()) {
    const std::string subject = com_ + " (" + raw_label_ + ")";
    EndPlatformProblem(subject);
    PlatformNotice(subject + ": open again");
    raw_error_.clear();
  }
}

int TncStandIn::Fd() const {
  // Answers waiting: no descriptor, so that the port asks for them whenever the UART wants a byte.
  return answers_.empty() ? epoll_fd_ : -1;
}

short TncStandIn::WaitEvents() const { return POLLIN; }

// Level-triggered: the set is readable while any member has something for us. Only what changed
// is told to the kernel, except on a full pass: a member may have closed its descriptor and opened
// another under the same number and events (a TCP link on to its next address), which has left
// the set by itself.
void TncStandIn::Watch(bool full) {
  std::map<int, short> wanted;
  if (raw_ && raw_open_ && raw_->Fd() >= 0) wanted[raw_->Fd()] = raw_->WaitEvents();
  for (const auto& path : paths_) {
    if (path->Fd() >= 0) wanted[path->Fd()] = static_cast<short>(wanted[path->Fd()] | path->WaitEvents());
  }
  for (const auto& [fd, events] : watched_) {
    if (wanted.count(fd) == 0) ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  }
  for (const auto& [fd, events] : wanted) {
    const auto was = watched_.find(fd);
    if (!full && was != watched_.end() && was->second == events) continue;
    epoll_event event{};
    event.events = static_cast<std::uint32_t>(events);
    event.data.fd = fd;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event) != 0) ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  }
  watched_ = std::move(wanted);
}

// poll(2) and epoll share the values of these events.
static_assert(EPOLLIN == POLLIN && EPOLLOUT == POLLOUT && EPOLLERR == POLLERR && EPOLLHUP == POLLHUP);

// What the members' descriptors report now, in one epoll_wait(2) without waiting.
std::map<int, short> TncStandIn::Ready() const {
  std::vector<epoll_event> events(watched_.size() + 1);
  const int count = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), 0);
  std::map<int, short> ready;
  for (int i = 0; i < count; ++i) ready[events[i].data.fd] = static_cast<short>(events[i].events);
  return ready;
}

// look: the members' descriptors may have news (the set was reported readable, or was not waited
// on); otherwise only what falls due in machine time moves on, and no descriptor is touched.
void TncStandIn::Step(std::uint64_t now_ns, bool look) {
  if (!opened_) return;
  const bool due = now_ns >= NextEventNs();
  const std::map<int, short> ready = look ? Ready() : std::map<int, short>{};
  const auto revents = [&ready](int fd) -> short {
    const auto found = ready.find(fd);
    return found == ready.end() ? static_cast<short>(0) : found->second;
  };
  if (raw_) {
    const short raw_events = raw_open_ ? revents(raw_->Fd()) : static_cast<short>(0);
    if ((raw_events & (POLLIN | POLLHUP | POLLERR)) != 0) raw_readable_ = true;
    StepRaw(now_ns, raw_events);
  }
  for (const auto& path : paths_) path->Step(now_ns, revents(path->Fd()), tnc_);
  CollectHeard();
  if (!raw_) ReleaseHeard();
  Watch(look || due);
}

void TncStandIn::Answer(const std::string& text) {
  if (text.empty()) return;
  answers_.append(text, 0, BufferLimit - std::min(BufferLimit, answers_.size()));
  MachineServeSoon();
}

void TncStandIn::CollectHeard() {
  for (const auto& path : paths_) {
    const std::string heard = path->TakeHeard(named_);
    if (tnc_.Monitoring()) heard_.append(heard, 0, BufferLimit - std::min(BufferLimit, heard_.size()));
  }
}

// Heard lines wait for converse mode: in the set-up the TNC window shows the dialogue, whose
// answers would scroll a heard line out of its three rows at once. Beside a real TNC they wait
// for the end of its line too.
void TncStandIn::ReleaseHeard() {
  if (tnc_.CurrentMode() != tnc2::CommandInterpreter::Mode::Converse || heard_.empty()) return;
  if (raw_ && !raw_at_line_start_) return;
  Answer(std::exchange(heard_, {}));
}

// With answers waiting the port asks without having waited on the set (Fd() is -1), so the members
// are looked at here; otherwise Progress has just looked at what the set reported.
long TncStandIn::Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& /*error*/) {
  if (!answers_.empty()) Step(now_ns, true);
  std::size_t count = 0;
  if (raw_ && raw_open_ && raw_->Connected() && (raw_readable_ || raw_->Fd() < 0)) {
    std::string error;
    const long got = raw_->Receive(buffer, size, now_ns, error);
    // Less than asked: nothing more until the descriptor is reported again.
    if (got < static_cast<long>(size)) raw_readable_ = false;
    if (got < 0) {
      RawFailed("lost: " + error, now_ns);
      Watch(true);
    } else if (got > 0) {
      count = static_cast<std::size_t>(got);
      raw_at_line_start_ = buffer[count - 1] == '\n' || buffer[count - 1] == '\r';
    }
  }
  if (raw_ && count == 0) ReleaseHeard();
  const std::size_t taken = std::min(size - count, answers_.size());
  std::copy_n(answers_.begin(), taken, buffer + count);
  answers_.erase(0, taken);
  return static_cast<long>(count + taken);
}

bool TncStandIn::CanSend(std::uint64_t now_ns) const {
  // Without the real TNC the byte is lost to it, and still followed by the listening model.
  return !(raw_ && raw_open_ && raw_->Connected()) || raw_->CanSend(now_ns);
}

bool TncStandIn::Send(std::uint8_t byte, std::uint64_t now_ns, std::string& /*error*/) {
  if (raw_ && raw_open_ && raw_->Connected()) {
    std::string error;
    if (!raw_->Send(byte, now_ns, error)) RawFailed("lost: " + error, now_ns);
  }
  const char text[1] = {static_cast<char>(byte)};
  const tnc2::CommandInterpreter::Mode mode = tnc_.CurrentMode();
  tnc2::CommandInterpreter::Output out = tnc_.Feed(std::string_view(text, 1));
  if (!raw_) Answer(out.reply);
  for (const auto& path : paths_) {
    for (const tnc2::Packet& packet : out.packets)
      path->Take(packet, now_ns, path->OnRadio() ? on_internet_ : on_radio_);
  }
  // Converse mode begun (a login to make, heard lines to pass on) or a packet handed over.
  if (tnc_.CurrentMode() != mode || !out.packets.empty()) {
    Step(now_ns, true);
    MachineServeSoon();
  }
  return true;
}

bool TncStandIn::Progress(std::uint64_t now_ns, short revents, std::string& /*error*/) {
  Step(now_ns, (revents & (POLLIN | POLLHUP | POLLERR)) != 0 || !answers_.empty());
  return true;
}

bool TncStandIn::Connected() const { return !raw_ || (raw_open_ && raw_->Connected()); }

void TncStandIn::Configure(const LineSettings& line) {
  line_ = line;
  if (raw_ && raw_open_) raw_->Configure(line);
  for (const auto& path : paths_) path->Configure(line);
}

std::uint64_t TncStandIn::NextEventNs() const {
  if (!answers_.empty()) return 0;
  std::uint64_t next = NoEventNs;
  if (raw_) next = raw_open_ ? raw_->NextEventNs() : raw_retry_at_ns_;
  for (const auto& path : paths_) next = std::min(next, path->NextEventNs());
  return next;
}

void TncStandIn::AddBeaconPaths(HostHealth& health, bool /*present*/) const {
  if (raw_) AddBeaconPath(health, {BeaconPathKind::Tnc, raw_open_ && raw_->Connected()});
  for (const auto& path : paths_) {
    AddBeaconPath(health, {path->OnRadio() ? BeaconPathKind::Tnc : BeaconPathKind::AprsIs, path->Up()});
    health.packets_lost += path->Lost();
  }
}
