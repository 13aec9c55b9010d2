/*
 * Runs an epoll loop on one thread that accepts connections, gathers request heads, sends answers
 * and pushes events, while a small pool of threads works out the answers. A connection goes to the
 * pool as a pointer through jobs_ and comes back through answered_, both under mutex_; in between
 * the loop leaves it alone. An eventfd wakes the loop when an answer is back, an event is
 * published or a stop is asked for. ServeEvents and Listen come before Run, which returns after
 * Stop.
 */
#include "web/front.h"

#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t MostHeadBytes = 16 * 1024;
// Events a live page has not taken; beyond, it is too slow and is closed (it opens again).
constexpr std::size_t MostEventBacklogBytes = 256 * 1024;
// When the workers have been idle that long, the memory a burst freed goes back to the system.
constexpr long long GiveBackAfterMs = 1000;
constexpr long long AcceptPauseMs = 100;  // out of descriptors: a pause before the next accept
constexpr int MostWorkers = 8;

// Deadlines run on the monotonic clock, so setting the system's date neither expires a connection
// nor prolongs it.
long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Without a setting, counts the processors this process may run on, held to 2 to 8: one processor
// gives 2 workers, sixteen give 8.
int WorkersFor(int asked) {
  if (asked > 0) return asked;
  cpu_set_t set;
  CPU_ZERO(&set);
  const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
  return std::clamp(processors, 2, MostWorkers);
}

// glibc keeps freed memory in each thread's arena; a burst of year plots would stay in them.
void GiveMemoryBack() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

std::string Response(const char* status, std::string_view headers, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\nCache-Control: no-store\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

// Has no Content-Length, as the stream ends only with its connection. The retry line tells the
// browser to wait 5000 ms before it connects again.
constexpr std::string_view EventsHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\nX-Accel-Buffering: no\r\n\r\nretry: 5000\n\n";

}  // namespace

namespace {

// The method, the path and the query of a request's first line.
void RequestLine(std::string_view head, std::string_view& method, std::string_view& path, std::string_view& query) {
  // "GET /a?b=1 HTTP/1.1" gives GET, /a and b=1. The results are views into head, so they hold
  // only while that buffer is unchanged: TakeHead has channel_of_ read the query before OpenEvents
  // clears the buffer.
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const std::size_t space = line.find(' ');
  method = line.substr(0, space);
  if (space == std::string_view::npos) return;
  std::string_view target = line.substr(space + 1);
  target = target.substr(0, target.find(' '));
  const std::size_t mark = target.find('?');
  path = target.substr(0, mark);
  if (mark != std::string_view::npos) query = target.substr(mark + 1);
}

}  // namespace

WebFront::WebFront(FrontLimits limits, Answerer answer) : limits_(limits), answer_(std::move(answer)) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  // Non-blocking, so that the loop in Run that drains it ends once the counter is back at zero.
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wake_fd_;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake);
}

// Run must have returned, with its workers joined, since they hold pointers into connections_.
// Connections still open at the stop are closed here, not by Run.
WebFront::~WebFront() {
  for (auto& [fd, connection] : connections_) ::close(fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  ::close(wake_fd_);
  ::close(epoll_fd_);
}

void WebFront::ServeEvents(std::string path, std::size_t channels,
                           std::function<std::size_t(std::string_view query)> channel_of,
                           std::function<void(bool)> watched) {
  events_path_ = std::move(path);
  channel_of_ = std::move(channel_of);
  watched_ = std::move(watched);
  const std::lock_guard lock(mutex_);
  // At least one channel, or channels_.size() - 1 in OpenEvents would wrap round. sent_serials_
  // gets the same length because Broadcast uses one index for both.
  channels_.assign(std::max<std::size_t>(1, channels), Channel{});
  sent_serials_.assign(channels_.size(), 0);
}

std::string WebFront::Listen(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int looked_up = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (looked_up != 0) return ::gai_strerror(looked_up);
  std::string problem = "no address";
  // The first address that can be bound and listened on wins; problem keeps the latest failure in
  // case none can.
  for (const addrinfo* at = found; at != nullptr && listen_fd_ < 0; at = at->ai_next) {
    const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      problem = std::strerror(errno);
      continue;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      problem = std::strerror(errno);
      ::close(fd);
      continue;
    }
    listen_fd_ = fd;
  }
  ::freeaddrinfo(found);
  if (listen_fd_ < 0) return problem;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  SetAccepting(true);
  return "";
}

void WebFront::Run() {
  for (int i = 0; i < WorkersFor(limits_.workers); ++i) workers_.emplace_back([this] { Work(); });
  epoll_event events[64];
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    const int ready = ::epoll_wait(epoll_fd_, events, 64, WaitMs(MonotonicMs()));
    const long long now = MonotonicMs();
    for (int i = 0; i < ready; ++i) {
      // Events carry the descriptor, not a pointer: an earlier event of the same batch may have
      // closed the connection, and the lookup then finds nothing.
      const int fd = events[i].data.fd;
      if (fd == listen_fd_) {
        Accept(now);
      } else if (fd == wake_fd_) {
        std::uint64_t count = 0;
        while (::read(wake_fd_, &count, sizeof count) > 0) {
        }
      } else if (const auto found = connections_.find(fd); found != connections_.end()) {
        Connection& connection = *found->second;
        if ((events[i].events & EPOLLOUT) != 0) Send(connection, now);
        // Send may have closed and freed the connection, so it is looked up again before the
        // reference is used.
        if (connections_.count(fd) != 0 && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0) {
          Receive(connection, now);
        }
      }
    }
    // Swapped out under the lock and handled without it, because Returned can lead to ToWorker,
    // OpenEvents or Close, which lock mutex_ themselves.
    std::vector<Connection*> answered;
    {
      const std::lock_guard lock(mutex_);
      answered.swap(answered_);
    }
    for (Connection* connection : answered) Returned(*connection, now);
    Broadcast(now);
    Expire(now);
  }
  // A worker in the middle of an answer finishes it before it sees stopping_, so the joins can
  // wait that long. Jobs still queued are not answered.
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void WebFront::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Without this the loop could stay in epoll_wait, which has no time limit when no deadline is
  // set.
  Wake();
}

void WebFront::Publish(std::size_t channel, std::string event) {
  {
    const std::lock_guard lock(mutex_);
    if (channel >= channels_.size()) return;
    // Replaces the channel's event, so of two published before the loop comes round, open streams
    // get only the second. Serials are shared by the channels: one event to channel 0 and then one
    // to channel 1 get 1 and 2.
    channels_[channel] = Channel{std::move(event), ++event_serial_};
  }
  Wake();
}

void WebFront::Wake() {
  const std::uint64_t one = 1;
  // The counter adds up, so several wakes may end in one pass of the loop; that is enough, as each
  // pass looks at all the shared state.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

void WebFront::Work() {
  for (;;) {
    Connection* connection = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      connection = jobs_.front();
      jobs_.pop_front();
    }
    // Runs without the lock, so that workers answer side by side. The connection is this worker's
    // alone until it is pushed to answered_, and must not be touched after that.
    answer_(*connection);
    {
      const std::lock_guard lock(mutex_);
      answered_.push_back(connection);
    }
    Wake();
  }
}

void WebFront::Accept(long long now) {
  for (;;) {
    if (static_cast<int>(connections_.size()) >= limits_.connections && !DropIdle()) {
      SetAccepting(false);  // the next one waits in the listen queue until a slot frees
      return;
    }
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The waiting client keeps the listening socket readable, so epoll would report it again
        // at once and the loop would spin. While accept_paused_until_ is set, Close and KeepAlive
        // do not resume accepting; Expire does.
        SetAccepting(false);
        accept_paused_until_ = now + AcceptPauseMs;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->deadline = now + limits_.head_timeout_ms;
    // Taken before the pointer is moved into the map. The object itself stays where it is when the
    // map grows, which the pointers in jobs_ and answered_ rely on.
    Connection& added = *connection;
    connections_.emplace(fd, std::move(connection));
    Watch(added, EPOLLIN | EPOLLRDHUP);
  }
}

void WebFront::Receive(Connection& connection, long long now) {
  // A worker has it now (its answer sent in full just above, and the next request taken whole).
  if (connection.state == Connection::State::Worker) return;
  char part[4096];
  for (;;) {
    const ssize_t got = ::recv(connection.fd, part, sizeof part, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {
      connection.peer_ended = true;
      break;
    }
    // A live page sends nothing more; whatever comes is dropped.
    if (connection.state == Connection::State::Head) {
      // The first bytes of the next request end the idle time: DropIdle no longer picks this
      // connection, and the whole head is due within one head timeout, which later bytes do not
      // extend.
      if (connection.idle) {
        connection.idle = false;
        connection.deadline = now + limits_.head_timeout_ms;
      }
      connection.in.append(part, static_cast<std::size_t>(got));
      // Stops within one part of the limit, at 16384 + 4096 bytes at most; TakeHead then refuses
      // the request if its head is still not whole.
      if (connection.in.size() > MostHeadBytes) break;
    }
  }
  if (connection.state == Connection::State::Head) {
    // Copied beforehand, since the reference may be dead after TakeHead. A client that half-closed
    // after a whole request has left the Head state by then and still gets its answer.
    const int fd = connection.fd;
    const bool ended = connection.peer_ended;
    TakeHead(connection, now);  // which may close it
    const auto still = connections_.find(fd);
    if (ended && still != connections_.end() && still->second->state == Connection::State::Head) {
      Close(*still->second);  // ended before its request was whole
    }
  } else if (connection.peer_ended && connection.state == Connection::State::Events) {
    Close(connection);
  }
}

void WebFront::TakeHead(Connection& connection, long long now) {
  const std::size_t end = connection.in.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (connection.in.size() > MostHeadBytes) Refuse(connection, "431 Request Header Fields Too Large", now);
    return;
  }
  std::string_view method, path, query;
  RequestLine(connection.in, method, path, query);
  if (method != "GET" && method != "HEAD") return Refuse(connection, "405 Method Not Allowed", now);
  // Only GET opens a stream; a HEAD for the same path goes to a worker like other requests.
  if (!events_path_.empty() && method == "GET" && path == events_path_) {
    return OpenEvents(connection, channel_of_(query), now);
  }
  ToWorker(connection);
}

void WebFront::Refuse(Connection& connection, const char* status, long long now) {
  const std::string_view code(status);
  const std::string headers = code.starts_with("405") ? "Allow: GET, HEAD\r\n" : "";
  connection.out =
      Response(status, code.starts_with("503") ? "Retry-After: 30\r\n" : headers, std::string(code.substr(4)) + "\n");
  connection.out_sent = 0;
  // Whatever else came is dropped, as the response announces that the connection closes.
  connection.in.clear();
  connection.close_when_sent = true;
  connection.state = Connection::State::Sending;
  SendOrWait(connection, now);
}

void WebFront::OpenEvents(Connection& connection, std::size_t channel, long long now) {
  if (event_streams_ >= limits_.event_streams) {
    return Refuse(connection, "503 Service Unavailable", now);  // the page falls back to asking
  }
  connection.state = Connection::State::Events;
  connection.in.clear();
  // A quiet stream may stay open without limit; a deadline is set only while bytes are pending.
  connection.deadline = 0;
  connection.out = EventsHead;
  {
    // Text and serial are read under one lock, so Broadcast neither repeats this event nor skips a
    // later one, whose serial is higher.
    const std::lock_guard lock(mutex_);
    connection.channel = std::min(channel, channels_.size() - 1);
    connection.out += channels_[connection.channel].event;
    connection.event_serial = channels_[connection.channel].serial;
  }
  // Counted before the first send, so that Close can take it off again if that fails. watched_ is
  // called without mutex_ held, so it may call Publish.
  if (event_streams_++ == 0 && watched_) watched_(true);
  if (!connection.SendSome()) return Close(connection);
  if (connection.Pending() > 0) {
    connection.deadline = now + limits_.write_timeout_ms;
    Watch(connection, EPOLLIN | EPOLLRDHUP | EPOLLOUT);
  }
}

void WebFront::ToWorker(Connection& connection) {
  connection.state = Connection::State::Worker;
  // With a limit of 100, the request taken when answered is 99 is the last.
  connection.last = connection.answered + 1 >= limits_.requests_per_connection;
  // No deadline and no place in the epoll set, both before the job is queued: otherwise the loop
  // could close the connection while a worker uses it.
  connection.deadline = 0;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, connection.fd, nullptr);
  ++in_work_;
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(&connection);
  }
  work_ready_.notify_one();
}

void WebFront::Returned(Connection& connection, long long now) {
  --in_work_;
  worked_at_ = now;
  connection.state = Connection::State::Sending;
  SendOrWait(connection, now);
}

void WebFront::SendOrWait(Connection& connection, long long now) {
  if (!connection.SendSome()) return Close(connection);
  if (connection.Pending() > 0) {
    // Set anew each time bytes are left over, so the limit is for each part and not for the whole
    // answer.
    connection.deadline = now + limits_.write_timeout_ms;
    return Watch(connection, EPOLLOUT);  // a client that half-closed still gets its answer
  }
  if (connection.close_when_sent) return Close(connection);
  KeepAlive(connection, now);
}

void WebFront::KeepAlive(Connection& connection, long long now) {
  connection.state = Connection::State::Head;
  Watch(connection, EPOLLIN | EPOLLRDHUP);
  if (connection.in.empty()) {
    connection.idle = true;
    connection.idle_since = now;
    connection.deadline = now + limits_.idle_timeout_ms;
    if (!accepting_ && accept_paused_until_ == 0) SetAccepting(true);  // it may give its place
    return;
  }
  // These bytes have already left the socket, so epoll will not report them; the head has to be
  // looked for here.
  connection.deadline = now + limits_.head_timeout_ms;  // the next request came with the last
  TakeHead(connection, now);
}

void WebFront::Send(Connection& connection, long long now) {
  if (connection.state == Connection::State::Events) {
    if (!connection.SendSome()) return Close(connection);
    if (connection.Pending() == 0) {
      // Once all is taken EPOLLOUT goes too, or an idle writable socket would end every epoll_wait
      // at once.
      connection.deadline = 0;
      Watch(connection, EPOLLIN | EPOLLRDHUP);
    }
    return;
  }
  if (connection.state == Connection::State::Sending) SendOrWait(connection, now);
}

void WebFront::Broadcast(long long now) {
  // A channel with nothing new keeps serial 0 here, and no stream's event_serial is below 0, so
  // its streams are passed over.
  std::vector<Channel> due(sent_serials_.size());
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      if (channels_[c].serial != sent_serials_[c]) due[c] = channels_[c];
      sent_serials_[c] = channels_[c].serial;
    }
  }
  // Gathered first, because Close erases from connections_ and would break a loop over it.
  std::vector<Connection*> streams;
  for (auto& [fd, connection] : connections_) {
    if (connection->state == Connection::State::Events && connection->event_serial < due[connection->channel].serial) {
      streams.push_back(connection.get());
    }
  }
  for (Connection* stream : streams) {
    const Channel& channel = due[stream->channel];
    stream->event_serial = channel.serial;
    if (stream->Pending() + channel.event.size() > MostEventBacklogBytes) {
      Close(*stream);
      continue;
    }
    const bool was_waiting = stream->Pending() > 0;
    stream->out += channel.event;
    // EPOLLOUT is already watched and the deadline is running; leaving it alone keeps new events
    // from giving a stalled viewer more time.
    if (was_waiting) continue;
    if (!stream->SendSome()) {
      Close(*stream);
    } else if (stream->Pending() > 0) {
      stream->deadline = now + limits_.write_timeout_ms;
      Watch(*stream, EPOLLIN | EPOLLRDHUP | EPOLLOUT);
    }
  }
}

// Closes the connection that has been idle longest. New ones and those with part of a request in
// are not idle, so a full house of them gives false and Accept stops taking more.
bool WebFront::DropIdle() {
  Connection* oldest = nullptr;
  for (auto& [fd, connection] : connections_) {
    if (connection->state == Connection::State::Head && connection->idle &&
        (oldest == nullptr || connection->idle_since < oldest->idle_since)) {
      oldest = connection.get();
    }
  }
  if (oldest == nullptr) return false;
  Close(*oldest);
  return true;
}

// Frees the connection, so no caller may use its reference afterwards. The stream count goes down
// only for one in the Events state, as && skips the decrement for others.
void WebFront::Close(Connection& connection) {
  if (connection.state == Connection::State::Events && --event_streams_ == 0) {
    {
      const std::lock_guard lock(mutex_);
      for (Channel& channel : channels_) channel.event.clear();  // old by the time the next page opens
    }
    if (watched_) watched_(false);
  }
  // A copy, since erase destroys the connection that holds the field.
  const int fd = connection.fd;
  ::close(fd);  // also takes it out of the epoll set
  connections_.erase(fd);
  if (!accepting_ && accept_paused_until_ == 0) SetAccepting(true);
}

void WebFront::Expire(long long now) {
  std::vector<Connection*> late;
  for (auto& [fd, connection] : connections_) {
    if (connection->deadline != 0 && connection->deadline <= now) late.push_back(connection.get());
  }
  for (Connection* connection : late) Close(*connection);
  if (accept_paused_until_ != 0 && accept_paused_until_ <= now) {
    accept_paused_until_ = 0;
    SetAccepting(true);
  }
  // Waits until no worker is busy, and clearing worked_at_ makes it happen once after each burst
  // of answers.
  if (worked_at_ != 0 && in_work_ == 0 && now - worked_at_ >= GiveBackAfterMs) {
    worked_at_ = 0;
    GiveMemoryBack();
  }
}

int WebFront::WaitMs(long long now) const {
  long long next = 0;
  const auto sooner = [&next](long long at) {
    if (at != 0 && (next == 0 || at < next)) next = at;
  };
  for (const auto& [fd, connection] : connections_) sooner(connection->deadline);
  sooner(accept_paused_until_);
  if (worked_at_ != 0 && in_work_ == 0) sooner(worked_at_ + GiveBackAfterMs);
  if (next == 0) return -1;
  // A deadline of 12500 at time 12000 gives 500 ms; one already past gives 0, so the loop goes
  // straight on to Expire. With nothing due, the -1 above waits for an event or Wake.
  return static_cast<int>(std::clamp<long long>(next - now, 0, 60'000));
}

void WebFront::SetAccepting(bool on) {
  // Callers need not know the current state. Switched off, the socket still listens and clients
  // queue in the kernel; adding it again reports those already waiting.
  if (on == accepting_ || listen_fd_ < 0) return;
  accepting_ = on;
  if (on) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listen_fd_;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &event);
  } else {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
  }
}

void WebFront::Watch(Connection& connection, unsigned events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = connection.fd;
  // ENOENT means the descriptor is not in the set: it was just accepted, or ToWorker took it out.
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, connection.fd, &event) != 0 && errno == ENOENT) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, connection.fd, &event);
  }
}
