/*
 * Sends until nothing is pending or the socket is full; true with bytes still pending means call
 * again later.
 */
#include "web/connection.h"

#include <sys/socket.h>

#include <cerrno>

bool Connection::SendSome() {
  while (Pending() > 0) {
    const ssize_t sent = ::send(fd, out.data() + out_sent, Pending(), MSG_NOSIGNAL);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    out_sent += static_cast<std::size_t>(sent);
  }
  out.clear();
  out_sent = 0;
  return true;
}
