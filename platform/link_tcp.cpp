/*
 * Runs a TCP connection as a link whose connect finishes in the background. Open starts the
 * connect, and Progress settles it from poll events or the deadline. Until then connecting_ holds
 * back receiving and sending; afterwards the calls pass to FdLink.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/link_host.h"

namespace {

struct AddressListFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

bool TcpLink::Open(std::uint64_t now_ns, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // A numeric address or a name from /etc/hosts resolves at once; a name needing DNS may take
  // as long as the resolver does, once per attempt.
  if (const int status = ::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found); status != 0) {
    // getaddrinfo reports through its own codes, hence gai_strerror.
    error = ::gai_strerror(status);
    return false;
  }
  // Frees the list on every return below.
  const std::unique_ptr<addrinfo, AddressListFree> addresses(found);
  fd_ = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a TNC line goes out as typed
  if (::connect(fd_, found->ai_addr, found->ai_addrlen) == 0) {
    connecting_ = false;
    return true;
  }
  if (errno != EINPROGRESS) {
    error = std::strerror(errno);
    Close();
    return false;
  }
  connecting_ = true;
  // A connect begun at machine time 2 s is given up at 7 s.
  connect_deadline_ns_ = now_ns + ConnectTimeoutNs;
  return true;
}

void TcpLink::Close() {
  FdLink::Close();
  connecting_ = false;
}

short TcpLink::WaitEvents() const { return connecting_ ? static_cast<short>(POLLOUT) : FdLink::WaitEvents(); }

long TcpLink::Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) {
  // 0 means nothing yet, so a pending connect is not taken for a closed stream.
  return connecting_ ? 0 : FdLink::Receive(buffer, size, now_ns, error);
}

bool TcpLink::CanSend(std::uint64_t now_ns) const { return !connecting_ && FdLink::CanSend(now_ns); }

bool TcpLink::Progress(std::uint64_t now_ns, short revents, std::string& error) {
  if (!connecting_) {
    return FdLink::Progress(now_ns, revents, error);
  }
  // A failed connect also wakes poll, so SO_ERROR decides between success and failure.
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
  // Reached only without an event, so a connect that completes right at the deadline still counts.
  if (now_ns >= connect_deadline_ns_) {
    error = "cannot connect: timed out";
    return false;
  }
  return true;
}

// MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE that would end
// the process.
long TcpLink::WriteByte(std::uint8_t byte) { return ::send(fd_, &byte, 1, MSG_NOSIGNAL); }
