// meteobcn-web's connections. One thread holds every connection, bounded in number and in time per
// client, and reads each request's head whole; only then does one of a few workers answer it
// through httplib's routes. A slow or silent client therefore costs a slot, never a worker. The
// live page's server-sent events are written by the connections' thread too, so a viewer that
// keeps its page open holds no worker either.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "web/connection.h"

class WebFront {
 public:
  // Answers the request whose head a connection holds, on a worker (Routes::Answer).
  using Answerer = std::function<void(Connection& connection)>;
  WebFront(FrontLimits limits, Answerer answer);
  ~WebFront();
  WebFront(const WebFront&) = delete;
  WebFront& operator=(const WebFront&) = delete;

  // Requests for path get a server-sent event stream of what Publish gives to one of channels,
  // the one channel_of chooses by the request's query (the page's language); watched(true) when
  // the first stream opens, watched(false) when the last one closes (both on the front's thread).
  void ServeEvents(std::string path, std::size_t channels,
                   std::function<std::size_t(std::string_view query)> channel_of,
                   std::function<void(bool watched)> watched);
  // "" when listening; otherwise why not. Port 0: any free port, which Port() then tells.
  std::string Listen(const std::string& host, int port);
  int Port() const { return port_; }
  int ListeningSocket() const { return listen_fd_; }
  // Serves until Stop, which any thread may call.
  void Run();
  void Stop();
  // One event, "data: ...\n\n", for every open stream of a channel, and the first for those that
  // open later.
  void Publish(std::size_t channel, std::string event);

 private:
  void Work();
  void Accept(long long now);
  void Receive(Connection& connection, long long now);
  void Send(Connection& connection, long long now);
  void TakeHead(Connection& connection, long long now);
  void OpenEvents(Connection& connection, std::size_t channel, long long now);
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

  FrontLimits limits_;
  Answerer answer_;
  std::string events_path_;
  std::function<std::size_t(std::string_view)> channel_of_;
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
  struct Channel {
    std::string event;
    unsigned long long serial = 0;  // of the last published, counted over every channel
  };
  std::vector<Channel> channels_;
  unsigned long long event_serial_ = 0;
  bool stopping_ = false;

  std::vector<unsigned long long> sent_serials_;  // the front's thread's: what it has broadcast
  std::vector<std::thread> workers_;
};
