#include "platform/host/tcp_link.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Each link copies the resolver and the limits in its constructor, so a later change leaves
// existing links as they are.
NameResolver CurrentResolver = SystemResolve;
ConnectLimits CurrentLimits;

struct AddressListFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

ResolvedAddress FromAddrinfo(const addrinfo& info) {
  ResolvedAddress address;
  // A copy, because the addrinfo list is freed when SystemResolve returns; sockaddr_storage has
  // room for either family.
  std::memcpy(&address.address, info.ai_addr, info.ai_addrlen);
  address.length = info.ai_addrlen;
  return address;
}

// "192.0.2.1" or "[2001:db8::1]".
std::string AddressText(const ResolvedAddress& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address.address).sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]";
  }
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address.address).sin_addr, text, sizeof text);
  return text;
}

std::chrono::steady_clock::time_point WallAfter(std::uint64_t ns) {
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
}

}  // namespace

Resolution SystemResolve(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  Resolution resolution;
  if (status != 0) {
    resolution.error = ::gai_strerror(status);
    return resolution;
  }
  const AddressList list(found);
  std::vector<ResolvedAddress> addresses;
  for (const addrinfo* info = list.get(); info != nullptr; info = info->ai_next) {
    addresses.push_back(FromAddrinfo(*info));
  }
  resolution.addresses = InterleaveFamilies(addresses);
  return resolution;
}

std::vector<ResolvedAddress> InterleaveFamilies(const std::vector<ResolvedAddress>& addresses) {
  std::vector<ResolvedAddress> first;
  std::vector<ResolvedAddress> other;
  // For A6 B6 C4 D6, first holds A6 B6 D6 and other holds C4, giving A6 C4 B6 D6. An empty list
  // never reaches front().
  for (const ResolvedAddress& address : addresses) {
    (address.address.ss_family == addresses.front().address.ss_family ? first : other).push_back(address);
  }
  std::vector<ResolvedAddress> interleaved;
  for (std::size_t i = 0; i < first.size() || i < other.size(); ++i) {
    if (i < first.size()) interleaved.push_back(first[i]);
    if (i < other.size()) interleaved.push_back(other[i]);
  }
  return interleaved;
}

void SetNameResolver(NameResolver resolver) { CurrentResolver = std::move(resolver); }

Resolution ResolveName(const std::string& host, const std::string& port) { return CurrentResolver(host, port); }

void SetConnectLimits(ConnectLimits limits) { CurrentLimits = limits; }

// Shared with the resolving thread; done_signal becomes readable when the answer is in, so the
// machine can sleep on it instead of asking again and again.
struct TcpLink::Lookup {
  Lookup() : done_signal(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  // Runs when the last holder lets go, link or thread, so a late answer never writes to a
  // descriptor number that has been closed and reused.
  ~Lookup() {
    if (done_signal >= 0) ::close(done_signal);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  std::mutex mutex;
  // The mutex guards done and answer; done_signal is constant and is polled without it.
  bool done = false;
  Resolution answer;
  const int done_signal;
};

TcpLink::TcpLink(std::vector<TcpServer> servers)
    : servers_(std::move(servers)), resolver_(CurrentResolver), limits_(CurrentLimits) {}

TcpLink::~TcpLink() { TcpLink::Close(); }

std::string TcpLink::Server() const {
  const TcpServer& server = servers_[server_];
  // A colon in the host can only be an IPv6 literal, which needs brackets to stand apart from the
  // port.
  const bool v6 = server.host.find(':') != std::string::npos;
  return (v6 ? "[" + server.host + "]" : server.host) + ":" + server.port;
}

std::string TcpLink::Peer() const { return connecting_ || fd_ < 0 ? "" : Server() + " (" + address_text_ + ")"; }

std::string TcpLink::Prefix() const { return servers_.size() > 1 ? Server() + ": " : ""; }

bool TcpLink::Open(std::uint64_t now_ns, std::string& /*error*/) {
  // Three servers are taken as 0, 1, 2, 0; Close leaves attempted_ and server_ alone, so the turn
  // survives it.
  if (attempted_) server_ = (server_ + 1) % servers_.size();
  attempted_ = true;
  lookup_ = std::make_shared<Lookup>();
  // The thread captures copies and the shared lookup, never this, since the link may be gone
  // before the resolver returns.
  std::thread([lookup = lookup_, resolver = resolver_, server = servers_[server_]] {
    Resolution answer = resolver(server.host, server.port);
    const std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->answer = std::move(answer);
    lookup->done = true;
    // Signalled after done is set and under the lock, so a reader woken by it finds the answer
    // complete.
    const std::uint64_t one = 1;
    if (::write(lookup->done_signal, &one, sizeof one) < 0) {
      // The eventfd cannot be full after one write; the connect deadline covers any other failure.
    }
  }).detach();
  connecting_ = true;
  address_text_.clear();
  server_deadline_ns_ = now_ns + limits_.per_server_ns;
  server_deadline_ = WallAfter(limits_.per_server_ns);
  // No address is being tried yet, so the server's deadline stands for both.
  address_deadline_ns_ = server_deadline_ns_;
  address_deadline_ = server_deadline_;
  return true;
}

bool TcpLink::StartResolved(std::uint64_t now_ns, std::string& error) {
  {
    const std::lock_guard<std::mutex> lock(lookup_->mutex);
    if (!lookup_->done) {
      // Only the wait ends here: the thread cannot be cancelled and finishes on its own copy of
      // the lookup.
      if (Passed(now_ns, server_deadline_ns_, server_deadline_)) {
        error = Prefix() + "cannot resolve " + servers_[server_].host + ": timed out";
        return false;
      }
      return true;
    }
    addresses_ = std::move(lookup_->answer.addresses);
    error = lookup_->answer.error;
  }
  // Outside the block above, because this may destroy the mutex, which must be unlocked by then.
  // From here Fd and WaitEvents speak for the socket.
  lookup_.reset();
  if (!error.empty() || addresses_.empty()) {
    error = Prefix() + "cannot resolve " + servers_[server_].host + ": " + (error.empty() ? "no address" : error);
    return false;
  }
  next_address_ = 0;
  return TryNextAddress(now_ns, error);
}

// Connects to the next address; a refusal at once moves on to the one after.
bool TcpLink::TryNextAddress(std::uint64_t now_ns, std::string& error) {
  // Only the socket of the previous address is closed; TcpLink::Close would also clear the
  // addresses still to be tried.
  FdLink::Close();
  const ResolvedAddress& address = addresses_[next_address_++];
  trying_text_ = AddressText(address);
  // The server's limit caps the address's: with 10 s and 30 s, an address begun 25 s after Open
  // gets only 5 s.
  address_deadline_ns_ = std::min(server_deadline_ns_, now_ns + limits_.per_address_ns);
  address_deadline_ = std::min(server_deadline_, WallAfter(limits_.per_address_ns));
  fd_ = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return NextAddressOrFail(now_ns, std::strerror(errno), error);
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a TNC line goes out as typed
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
    connecting_ = false;
    address_text_ = trying_text_;
    return true;
  }
  // EINPROGRESS is the normal answer of a non-blocking connect; Progress learns the outcome later.
  if (errno != EINPROGRESS) return NextAddressOrFail(now_ns, std::strerror(errno), error);
  return true;
}

bool TcpLink::NextAddressOrFail(std::uint64_t now_ns, const std::string& why, std::string& error) {
  const bool time_left = !Passed(now_ns, server_deadline_ns_, server_deadline_);
  // TryNextAddress may call back here, but next_address_ grows each time, so the recursion ends
  // with the list.
  if (next_address_ < addresses_.size() && time_left) return TryNextAddress(now_ns, error);
  error = Prefix() + "cannot connect: " + (time_left ? why : "timed out");
  if (addresses_.size() > 1) {
    error += " (" + std::to_string(next_address_) + " of " + std::to_string(addresses_.size()) + " addresses tried)";
  }
  return false;
}

void TcpLink::Close() {
  FdLink::Close();
  lookup_.reset();
  addresses_.clear();
  address_text_.clear();
  connecting_ = false;
}

// A deadline counts when both clocks have reached it; a machine that reaches it early looks again
// a millisecond later.
bool TcpLink::Passed(std::uint64_t now_ns, std::uint64_t& deadline_ns, std::chrono::steady_clock::time_point deadline) {
  if (now_ns < deadline_ns) return false;
  if (std::chrono::steady_clock::now() >= deadline) return true;
  // Moving the caller's deadline also moves NextEventNs, so a simulated machine does not spin on a
  // moment already past.
  deadline_ns = now_ns + DeadlineLookNs;
  return false;
}

int TcpLink::Fd() const { return lookup_ ? lookup_->done_signal : FdLink::Fd(); }

short TcpLink::WaitEvents() const {
  if (lookup_) return POLLIN;
  return connecting_ ? static_cast<short>(POLLOUT) : FdLink::WaitEvents();
}

std::uint64_t TcpLink::NextEventNs() const {
  if (!connecting_) return NoEventNs;
  return lookup_ ? server_deadline_ns_ : address_deadline_ns_;
}

long TcpLink::Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) {
  return connecting_ ? 0 : FdLink::Receive(buffer, size, now_ns, error);
}

bool TcpLink::CanSend(std::uint64_t now_ns) const { return !connecting_ && FdLink::CanSend(now_ns); }

bool TcpLink::Progress(std::uint64_t now_ns, short revents, std::string& error) {
  if (!connecting_) {
    return FdLink::Progress(now_ns, revents, error);
  }
  // Asked whatever revents says, as the lookup's deadline must be noticed without an event too.
  if (lookup_) {
    return StartResolved(now_ns, error);
  }
  // A failed connect can show as an error or hang-up, and writable alone does not mean success:
  // SO_ERROR holds the result.
  if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
    int status = 0;
    socklen_t length = sizeof status;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &status, &length) != 0) {
      status = errno;
    }
    if (status != 0) return NextAddressOrFail(now_ns, std::strerror(status), error);
    connecting_ = false;
    address_text_ = trying_text_;
    return true;
  }
  if (Passed(now_ns, address_deadline_ns_, address_deadline_)) {
    return NextAddressOrFail(now_ns, "timed out", error);
  }
  return true;
}

// MSG_NOSIGNAL makes a send on a broken connection fail with EPIPE, where SIGPIPE would by default
// end the program.
long TcpLink::WriteBytes(const std::uint8_t* bytes, std::size_t size) { return ::send(fd_, bytes, size, MSG_NOSIGNAL); }
