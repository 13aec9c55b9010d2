#include "platform/host/tcp_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct AddressListFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

}  // namespace

// Shared with the resolving thread; done_signal becomes readable when the answer is in, so the
// machine can sleep on it instead of asking again and again.
struct TcpLink::Resolution {
  Resolution() : done_signal(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Resolution() {
    if (done_signal >= 0) ::close(done_signal);
  }
  Resolution(const Resolution&) = delete;
  Resolution& operator=(const Resolution&) = delete;

  std::mutex mutex;
  bool done = false;
  int status = 0;
  AddressList addresses;
  const int done_signal;
};

bool TcpLink::Open(std::uint64_t now_ns, std::string& /*error*/) {
  resolution_ = std::make_shared<Resolution>();
  std::thread([resolution = resolution_, host = host_, port = port_] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    const std::lock_guard<std::mutex> lock(resolution->mutex);
    resolution->status = status;
    resolution->addresses.reset(found);
    resolution->done = true;
    const std::uint64_t one = 1;
    if (::write(resolution->done_signal, &one, sizeof one) < 0) {
      // The eventfd cannot be full after one write; the connect deadline covers any other failure.
    }
  }).detach();
  connecting_ = true;
  connect_deadline_ns_ = now_ns + ConnectTimeoutNs;
  connect_deadline_ = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ConnectTimeoutNs);
  return true;
}

bool TcpLink::Connect(std::uint64_t now_ns, std::string& error) {
  AddressList addresses;
  {
    const std::lock_guard<std::mutex> lock(resolution_->mutex);
    if (!resolution_->done) {
      if (TimedOut(now_ns)) {
        error = "cannot resolve " + host_ + ": timed out";
        return false;
      }
      return true;
    }
    if (resolution_->status != 0) {
      error = "cannot resolve " + host_ + ": " + ::gai_strerror(resolution_->status);
      return false;
    }
    addresses = std::move(resolution_->addresses);
  }
  resolution_.reset();
  const addrinfo* address = addresses.get();
  fd_ = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a TNC line goes out as typed
  if (::connect(fd_, address->ai_addr, address->ai_addrlen) == 0) {
    connecting_ = false;
    return true;
  }
  if (errno != EINPROGRESS) {
    error = std::string("cannot connect: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void TcpLink::Close() {
  FdLink::Close();
  resolution_.reset();
  connecting_ = false;
}

// A name lookup and a TCP handshake take wall time, however fast machine time runs (a simulated
// machine jumps through seconds in microseconds): the deadline is kept in both, and a machine
// that reaches it early looks again a millisecond later.
bool TcpLink::TimedOut(std::uint64_t now_ns) {
  if (now_ns < connect_deadline_ns_) return false;
  if (std::chrono::steady_clock::now() >= connect_deadline_) return true;
  connect_deadline_ns_ = now_ns + DeadlineLookNs;
  return false;
}

int TcpLink::Fd() const { return resolution_ ? resolution_->done_signal : FdLink::Fd(); }

short TcpLink::WaitEvents() const {
  if (resolution_) return POLLIN;
  return connecting_ ? static_cast<short>(POLLOUT) : FdLink::WaitEvents();
}

std::uint64_t TcpLink::NextEventNs() const { return connecting_ ? connect_deadline_ns_ : NoEventNs; }

long TcpLink::Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) {
  return connecting_ ? 0 : FdLink::Receive(buffer, size, now_ns, error);
}

bool TcpLink::CanSend(std::uint64_t now_ns) const { return !connecting_ && FdLink::CanSend(now_ns); }

bool TcpLink::Progress(std::uint64_t now_ns, short revents, std::string& error) {
  if (!connecting_) {
    return FdLink::Progress(now_ns, revents, error);
  }
  if (resolution_) {
    return Connect(now_ns, error);
  }
  if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
    int status = 0;
    socklen_t length = sizeof status;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &status, &length) != 0) {
      status = errno;
    }
    if (status != 0) {
      error = std::string("cannot connect: ") + std::strerror(status);
      return false;
    }
    connecting_ = false;
    return true;
  }
  if (TimedOut(now_ns)) {
    error = "cannot connect: timed out";
    return false;
  }
  return true;
}

long TcpLink::WriteByte(std::uint8_t byte) { return ::send(fd_, &byte, 1, MSG_NOSIGNAL); }
