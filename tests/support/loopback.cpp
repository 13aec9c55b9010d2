/*
 * Opens one TCP socket through socket, bind, an optional listen and getsockname, and hands the
 * descriptor to the caller, who closes it. A failure at any step gives the default result with fd
 * -1.
 */
#include "tests/support/loopback.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackSocket OpenLoopback(Loopback kind, std::uint16_t port, bool reuse) {
  LoopbackSocket opened;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return opened;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const int one = 1;
  socklen_t length = sizeof address;
  // SO_REUSEADDR must be set before bind to count. getsockname then replaces a requested port 0
  // with the one the kernel chose.
  if ((reuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (kind == Loopback::Listening && ::listen(fd, 4) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return opened;
  }
  opened.fd = fd;
  opened.port = ntohs(address.sin_port);
  return opened;
}
