/*
 * Lets httplib answer a request on a connection that it does not hold itself. Answer wraps the
 * Connection in a ConnectionStream for the length of one process_request call, which reads the
 * request from in and leaves the response in out. A small response waits there for the SendSome at
 * the end, while a large one is drained during write. A failed write is remembered in failed_, and
 * Answer turns it, like the other reasons to end, into close_when_sent.
 */
#include "web/routes.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A connection as httplib sees it while a worker answers: the head already received, then the
// socket; the response gathered, and written by the worker itself beyond BufferedResponseBytes.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Connection& connection, const FrontLimits& limits) : connection_(connection), limits_(limits) {}
  bool failed() const { return failed_; }

  // Tells of bytes already received; the socket itself is not asked.
  bool is_readable() const override { return connection_.in_used < connection_.in.size(); }
  bool is_writable() const override { return !failed_; }

  ssize_t read(char* data, std::size_t size) override {
    if (connection_.in_used == connection_.in.size()) {
      // More than the head (a body): from the socket, each part within the head's timeout.
      char part[4096];
      if (!Wait(POLLIN, limits_.head_timeout_ms)) return -1;
      const ssize_t got = ::recv(connection_.fd, part, sizeof part, 0);
      if (got <= 0) return got;
      // Appended to in and not handed straight over, so that what exceeds size stays for the next
      // read.
      connection_.in.append(part, static_cast<std::size_t>(got));
    }
    const std::size_t taken = std::min(size, connection_.in.size() - connection_.in_used);
    std::memcpy(data, connection_.in.data() + connection_.in_used, taken);
    connection_.in_used += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* data, std::size_t size) override {
    if (failed_) return -1;
    connection_.out.append(data, size);
    // Holds the worker until no more than BufferedResponseBytes are unsent. A client that takes
    // nothing for write_timeout_ms ends the answer.
    while (connection_.Pending() > BufferedResponseBytes) {
      if (!connection_.SendSome() ||
          (connection_.Pending() > BufferedResponseBytes && !Wait(POLLOUT, limits_.write_timeout_ms))) {
        failed_ = true;
        return -1;
      }
    }
    // Sent bytes are dropped in large steps: a long answer does not pile up in memory, and the
    // remainder is not moved on every write.
    if (connection_.out_sent > BufferedResponseBytes) {
      connection_.out.erase(0, connection_.out_sent);
      connection_.out_sent = 0;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
  socket_t socket() const override { return connection_.fd; }

 private:
  bool Wait(short events, int timeout_ms) const {
    pollfd one{connection_.fd, events, 0};
    int ready = 0;
    do {
      ready = ::poll(&one, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    // poll also returns for an error or a hang-up alone, which must not pass for the awaited
    // event.
    return ready > 0 && (one.revents & events) != 0;
  }
  void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    // The numeric flags keep getnameinfo from looking up names. On failure ip and port keep what
    // the caller put there.
    if (get(connection_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }

  Connection& connection_;
  const FrontLimits& limits_;
  bool failed_ = false;
};

}  // namespace

Routes::Routes(const FrontLimits& limits) : limits_(limits) {
  // httplib counts this in whole seconds: 1500 ms becomes 1, and less than a second is raised from
  // 0 to 1.
  set_keep_alive_timeout(std::max(1, limits_.idle_timeout_ms / 1000));
  set_keep_alive_max_count(static_cast<std::size_t>(limits_.requests_per_connection));
}

void Routes::Answer(Connection& connection) {
  ConnectionStream stream(connection, limits_);
  bool closed = false;
  const bool answered = process_request(stream, connection.last, closed, nullptr);
  ++connection.answered;
  connection.close_when_sent = !answered || closed || connection.last || stream.failed() || connection.peer_ended;
  // Bytes after the answered request stay in place, as the beginning of a next one sent without
  // waiting for this answer.
  connection.in.erase(0, connection.in_used);
  connection.in_used = 0;
  // Most answers leave here whole; what the client does not take at once the front's thread sends.
  if (!stream.failed() && !connection.SendSome()) connection.close_when_sent = true;
}
