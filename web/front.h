// meteobcn-web's connections. One thread holds every connection, bounded in number and in time per
// client, and reads each request's head whole; only then does one of a few workers answer it
// through httplib's routes. A slow or silent client therefore costs a slot, never a worker. The
// live page's server-sent events are written by the connections' thread too, so a viewer that
// keeps its page open holds no worker either.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct FrontLimits {
  int connections = 512;              // open at once: a kept-alive idle one gives its place to a new one
  int event_streams = 256;            // of those, live pages on server-sent events
  int workers = 0;                    // requests answered at once; 0: one per processor, 2 to 8
  int head_timeout_ms = 10'000;       // a request's head must come whole in that time
  int idle_timeout_ms = 5'000;        // a kept-alive connection waits that long for its next request
  int write_timeout_ms = 10'000;      // a client must take each part of a response in that time
  int requests_per_connection = 100;  // then the connection is closed
};

// The routes (AddRoutes) answered on a stream of the front's: process_request is httplib's own
// hook for a server that holds its connections itself.
class Routes : public httplib::Server {
 public:
  bool Answer(httplib::Stream& stream, bool last, bool& closed) {
    return process_request(stream, last, closed, nullptr);
  }
  // httplib ends its streamed (chunked) responses as soon as this is no socket.
  void SetListening(socket_t fd) { svr_sock_ = fd; }
};

class WebFront {
 public:
  WebFront(Routes& routes, FrontLimits limits);
  ~WebFront();
  WebFront(const WebFront&) = delete;
  WebFront& operator=(const WebFront&) = delete;

  // Requests for path get a server-sent event stream of what Publish gives; watched(true) when
  // the first stream opens, watched(false) when the last one closes (on the front's thread).
  void ServeEvents(std::string path, std::function<void(bool watched)> watched);
  // "" when listening; otherwise why not. Port 0: any free port, which Port() then tells.
  std::string Listen(const std::string& host, int port);
  int Port() const { return port_; }
  // Serves until Stop, which any thread may call.
  void Run();
  void Stop();
  // One event, "data: ...\n\n", for every open stream, and the first for those that open later.
  void Publish(std::string event);

  struct Connection;

 private:
  void Work();
  void Answer(Connection& connection);
  void Accept(long long now);
  void Receive(Connection& connection, long long now);
  void Send(Connection& connection, long long now);
  void TakeHead(Connection& connection, long long now);
  void OpenEvents(Connection& connection, long long now);
  void Refuse(Connection& connection, const char* status, long long now);
  void ToWorker(Connection& connection);
  void Returned(Connection& connection, long long now);
  void KeepAlive(Connection& connection, long long now);
  void SendOrWait(Connection& connection, long long now);
  void Broadcast(long long now);
  bool DropIdle();
  void Close(Connection& connection);
  void Expire(long long now);
  int WaitMs(long long now) const;
  void SetAccepting(bool on);
  void Watch(Connection& connection, unsigned events);
  void Wake();

  Routes& routes_;
  FrontLimits limits_;
  std::string events_path_;
  std::function<void(bool)> watched_;
  int listen_fd_ = -1;
  int port_ = 0;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  bool accepting_ = false;
  long long accept_paused_until_ = 0;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  int event_streams_ = 0;
  long long worked_at_ = 0;  // when the last answer came back since memory was last given back
  int in_work_ = 0;

  std::mutex mutex_;  // guards what follows, shared with the workers and Publish
  std::condition_variable work_ready_;
  std::deque<Connection*> jobs_;
  std::vector<Connection*> answered_;
  std::string event_;
  unsigned long long event_serial_ = 0;
  bool stopping_ = false;

  unsigned long long event_sent_serial_ = 0;
  std::vector<std::thread> workers_;
};
