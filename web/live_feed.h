// The live page's events: while someone watches, the archive is looked at twice a second
// (PRAGMA data_version, which changes with every transaction of another connection), and what the
// now page draws is published when it changed, and every 30 s all the same, so that ages and the
// marks of a stopped station stay true without a write: once per language, each on its channel.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class LiveFeed {
 public:
  static constexpr int LookEveryMs = 500;
  static constexpr int PublishAtLeastEveryMs = 30'000;

  // The channels, one per language of the page, and the channel of a stream's query ("lang=it").
  static constexpr std::size_t Channels = 2;
  static std::size_t ChannelOf(std::string_view query);

  // publish gets each event, "data: JSON\n\n", with its channel, on the feed's own thread.
  LiveFeed(std::string archive, std::function<void(std::size_t channel, std::string event)> publish);
  ~LiveFeed();
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  // Someone watches (the first event at once) or nobody does (the archive is left alone).
  void Watched(bool watched);

 private:
  void Run();

  std::string archive_;
  std::function<void(std::size_t, std::string)> publish_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool watched_ = false;
  unsigned long long watches_ = 0;  // each start of a watch wants an event at once
  bool stopping_ = false;
  std::thread thread_;
};
